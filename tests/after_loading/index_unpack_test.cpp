// Index unpacking into 16- and 32-bit arrays: every source width, strides, sparse
// substitution, values that do not fit, and the refusals of malformed accessors.
#include <gtest/gtest.h>

#include "after_loading_support.h"

namespace {

// One buffer, two views (data, sparse indices/values) and one accessor, built by hand.
struct IndexModel {
    // Backing store of all three views. Every offset counts from its start, and get() hands its
    // address to the buffer.
    std::vector<uint8_t> bytes;
    qel_buffer buffer;
    // View 0 holds the elements, view 1 the sparse positions and view 2 the sparse values. The
    // last two stay zero unless sparse() is called.
    qel_buffer_view views[3];
    qel_accessor acc;
    qel_model model;

    // Lays the values out as a file would. A stride of 0 means tightly packed elements; any other
    // stride must be at least the component size, or the elements would overwrite each other.
    IndexModel(int32_t component_type, const std::vector<uint32_t>& values, uint32_t stride = 0) {
        std::memset(&buffer, 0, sizeof buffer);
        std::memset(views, 0, sizeof views);
        std::memset(&acc, 0, sizeof acc);
        std::memset(&model, 0, sizeof model);
        model.default_scene = -1;
        const uint32_t size = static_cast<uint32_t>(qel_component_size(component_type));
        const uint32_t step = stride ? stride : size;
        // The gaps between elements keep 0xEE, so a reader that ignores the stride gets a wrong
        // value: with bytes at stride 4, element 1 is at offset 4, while offset 1 holds 238.
        bytes.assign(values.size() * step, 0xEE);
        // Written low byte first whatever the host's byte order, as glTF stores numbers: 254 as an
        // unsigned short becomes FE 00. Bits above the component size are dropped.
        for (size_t i = 0; i < values.size(); ++i)
            for (uint32_t b = 0; b < size; ++b)
                bytes[i * step + b] = static_cast<uint8_t>(values[i] >> (8 * b));
        views[0].byte_length = bytes.size();
        views[0].byte_stride = stride;
        acc.buffer_view = 0;
        acc.component_type = component_type;
        acc.type = QEL_TYPE_SCALAR;
        acc.count = values.size();
        // Zero would refer to view 0, so the absence of a view has to be written as -1.
        acc.sparse.indices.buffer_view = -1;
        acc.sparse.values.buffer_view = -1;
    }
    // Sparse substitution: unsigned-short positions in view 1, values in view 2.
    void sparse(const std::vector<uint16_t>& at, const std::vector<uint32_t>& values) {
        const uint32_t size = static_cast<uint32_t>(qel_component_size(acc.component_type));
        // Pads so that the positions start at a multiple of 4: three unsigned shorts take 6 bytes,
        // and view 1 then starts at 8.
        while (bytes.size() % 4)
            bytes.push_back(0);
        views[1].byte_offset = bytes.size();
        for (uint16_t a : at) {
            bytes.push_back(static_cast<uint8_t>(a));
            bytes.push_back(static_cast<uint8_t>(a >> 8));
        }
        views[1].byte_length = at.size() * 2;
        // Pads again, because an odd number of 2-byte positions ends between multiples of 4, and
        // the values may be 4 bytes wide.
        while (bytes.size() % 4)
            bytes.push_back(0);
        views[2].byte_offset = bytes.size();
        for (uint32_t v : values)
            for (uint32_t b = 0; b < size; ++b)
                bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
        views[2].byte_length = values.size() * size;
        acc.sparse.is_sparse = 1;
        // The count comes from the positions alone, so the caller must pass as many values as
        // positions.
        acc.sparse.count = static_cast<int32_t>(at.size());
        acc.sparse.indices.buffer_view = 1;
        acc.sparse.indices.component_type = 5123;
        acc.sparse.values.buffer_view = 2;
    }
    // Connects the model to the current bytes. Call it after sparse(), which can move the vector's
    // storage. It also resets the buffer sizes, so a test that falsifies them has to do that
    // afterwards. The model points into this object, which must therefore stay where it is while
    // the model is in use.
    qel_model* get() {
        buffer.data.data = bytes.data();
        buffer.data.count = bytes.size();
        buffer.byte_length = bytes.size();
        model.buffers = &buffer;
        model.buffers_count = 1;
        model.buffer_views = views;
        model.buffer_views_count = 3;
        model.accessors = &acc;
        model.accessors_count = 1;
        return &model;
    }
};

TEST(IndexUnpacking, EverySourceWidthIntoBothWidths) {
    // No value exceeds 255, so the same list fits all three source widths.
    const std::vector<uint32_t> small = {0, 1, 2, 254, 3, 7};
    for (int32_t ct : {5121, 5123, 5125}) {
        for (uint32_t stride : {0u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << "type " << ct << " stride " << stride);
            IndexModel m(ct, small, stride);
            // 99 is not among the values, so an element left unwritten shows up in the comparison.
            std::vector<uint32_t> out32(small.size(), 99);
            ASSERT_EQ(QEL_OK,
                      qel_accessor_unpack_indices_u32(m.get(), &m.acc, out32.data(), out32.size()));
            EXPECT_EQ(small, out32);
            std::vector<uint16_t> out16(small.size(), 99);
            ASSERT_EQ(QEL_OK,
                      qel_accessor_unpack_indices_u16(m.get(), &m.acc, out16.data(), out16.size()));
            EXPECT_EQ(std::vector<uint16_t>(small.begin(), small.end()), out16);
            // The element reader agrees value by value.
            for (size_t i = 0; i < small.size(); ++i) {
                uint32_t v = 0;
                ASSERT_EQ(QEL_OK, qel_accessor_read_index(m.get(), &m.acc, i, &v));
                EXPECT_EQ(small[i], v);
            }
        }
    }
}

TEST(IndexUnpacking, ValuesOver65535DoNotFitSixteenBits) {
    // The two values around the limit: 65535 still fits, and 65536 is the first that makes the
    // 16-bit call fail.
    IndexModel m(5125, {1, 65535, 65536, 2});
    std::vector<uint16_t> out16(4);
    EXPECT_EQ(QEL_ERR_INVALID_VALUE,
              qel_accessor_unpack_indices_u16(m.get(), &m.acc, out16.data(), out16.size()));
    std::vector<uint32_t> out32(4);
    ASSERT_EQ(QEL_OK, qel_accessor_unpack_indices_u32(m.get(), &m.acc, out32.data(), 4));
    EXPECT_EQ(65536u, out32[2]);
    // The largest 32-bit value has to come through unchanged, not be treated as an error.
    IndexModel top(5125, {65535, 4294967295u});
    ASSERT_EQ(QEL_OK, qel_accessor_unpack_indices_u32(top.get(), &top.acc, out32.data(), 2));
    EXPECT_EQ(4294967295u, out32[1]);
    EXPECT_EQ(QEL_ERR_INVALID_VALUE,
              qel_accessor_unpack_indices_u16(top.get(), &top.acc, out16.data(), 2));
}

TEST(IndexUnpacking, SparseSubstitutionAndItsChecks) {
    IndexModel m(5125, {10, 11, 12, 13, 14});
    // Replaces element 1 (11) by 70000 and element 3 (13) by 5; the other three keep the values
    // from view 0.
    m.sparse({1, 3}, {70000, 5});
    std::vector<uint32_t> out(5);
    ASSERT_EQ(QEL_OK, qel_accessor_unpack_indices_u32(m.get(), &m.acc, out.data(), out.size()));
    EXPECT_EQ((std::vector<uint32_t>{10, 70000, 12, 5, 14}), out);
    std::vector<uint16_t> out16(5);
    // A substituted value decides the range check as well.
    EXPECT_EQ(QEL_ERR_INVALID_VALUE,
              qel_accessor_unpack_indices_u16(m.get(), &m.acc, out16.data(), out16.size()));

    // Positions 2 and 1 both exist, so their descending order is the only reason for the refusal.
    IndexModel disordered(5123, {1, 2, 3});
    disordered.sparse({2, 1}, {9, 9});
    EXPECT_EQ(QEL_ERR_INVALID_INDEX,
              qel_accessor_unpack_indices_u32(disordered.get(), &disordered.acc, out.data(), 3));
    // Three elements have the positions 0 to 2, so 3 is the first one outside.
    IndexModel beyond(5123, {1, 2, 3});
    beyond.sparse({3}, {9});
    EXPECT_EQ(QEL_ERR_INVALID_INDEX,
              qel_accessor_unpack_indices_u32(beyond.get(), &beyond.acc, out.data(), 3));
}

TEST(IndexUnpacking, RefusesWhatIsNotAnIndexAccessor) {
    std::vector<uint32_t> out(8);
    {
        // The accessor itself is sound here; the arguments are at fault: room for 2 of 3 elements,
        // no output array, no model.
        IndexModel m(5123, {1, 2, 3});
        EXPECT_EQ(QEL_ERR_INVALID_VALUE,
                  qel_accessor_unpack_indices_u32(m.get(), &m.acc, out.data(), 2)); // short
        EXPECT_EQ(QEL_ERR_INVALID_VALUE,
                  qel_accessor_unpack_indices_u32(m.get(), &m.acc, nullptr, 8));
        EXPECT_EQ(QEL_ERR_INVALID_VALUE,
                  qel_accessor_unpack_indices_u32(nullptr, &m.acc, out.data(), 8));
    }
    {
        // A scalar accessor with data in place, refused because floats cannot be indices.
        IndexModel m(5126, {0, 0});
        EXPECT_EQ(QEL_ERR_INVALID_ACCESSOR,
                  qel_accessor_unpack_indices_u32(m.get(), &m.acc, out.data(), 8));
    }
    {
        // Four unsigned shorts are exactly two VEC2 elements, so the data suffices and only the
        // type is wrong.
        IndexModel m(5123, {1, 2, 3, 4});
        m.acc.type = QEL_TYPE_VEC2;
        m.acc.count = 2;
        EXPECT_EQ(QEL_ERR_INVALID_ACCESSOR,
                  qel_accessor_unpack_indices_u32(m.get(), &m.acc, out.data(), 8));
    }
    {
        IndexModel m(5123, {1, 2, 3});
        // Four elements need 8 bytes, and the view has 6.
        m.acc.count = 4; // one element beyond the view
        EXPECT_EQ(QEL_ERR_INVALID_ACCESSOR,
                  qel_accessor_unpack_indices_u32(m.get(), &m.acc, out.data(), 8));
        m.acc.count = 3;
        // Called before the size is falsified, because get() would set it back. For the same
        // reason the call below takes the model directly.
        m.get();
        m.buffer.data.count = 4; // the view reaches beyond the loaded bytes
        EXPECT_EQ(QEL_ERR_BUFFER_SIZE_MISMATCH,
                  qel_accessor_unpack_indices_u32(&m.model, &m.acc, out.data(), 8));
    }
    {
        IndexModel m(5123, {1, 2, 3});
        m.acc.buffer_view = -1; // no view: zeros
        // Starts at 5 to show that the zeros are really written.
        std::vector<uint16_t> z(3, 5);
        ASSERT_EQ(QEL_OK, qel_accessor_unpack_indices_u16(m.get(), &m.acc, z.data(), 3));
        EXPECT_EQ((std::vector<uint16_t>{0, 0, 0}), z);
    }
}

} // namespace
