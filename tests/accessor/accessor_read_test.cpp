// Reading accessors: every component type x every accessor type x normalized or not x
// packed or strided, against values computed here from the bytes written; sparse
// substitution; primitive indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "accessor_model.h"

namespace {

// Runs the accessor-reading functions on hand-built models and compares the results with values
// worked out in the test itself. The first test crosses the component table with the type table:
// element_size gives the layout, put_component writes raw values into it, and expected_value tells
// what a read of each must return. The other tests use small literal inputs for column padding,
// sparse substitution and index reading. Where a model has bytes, they are appended before
// finish() is called, because appending may move the storage that finish() points the buffer at.
struct ComponentType {
    int32_t code;
    uint32_t size;
    bool is_signed;
    bool is_float;
    std::vector<double> raws; // raw values cycled through the elements
};

// The signed rows hold both the minimum and the value above it, since both must normalize to -1.
// The float row adds a value near the binary32 maximum, a subnormal (-1e-40) and 0.1, which
// binary32 can only approximate.
const std::vector<ComponentType>& component_types() {
    static const std::vector<ComponentType> k = {
        {5120, 1, true, false, {-128, -127, -1, 0, 1, 64, 127}},
        {5121, 1, false, false, {0, 1, 128, 254, 255}},
        {5122, 2, true, false, {-32768, -32767, -1, 0, 1, 1000, 32767}},
        {5123, 2, false, false, {0, 1, 32768, 65534, 65535}},
        {5125, 4, false, false, {0, 1, 2147483648.0, 4294967294.0, 4294967295.0, 123456789}},
        {5126, 4, false, true, {0, -0.5, 1.25, 3.4e38, -1e-40, 7.0, 0.1}},
    };
    return k;
}

// Vectors are described as one column of several rows, so that the test can place scalars, vectors
// and matrices with the same column and row loops.
struct AccessorType {
    int32_t code;
    const char* name;
    uint32_t cols, rows;
};

const AccessorType kTypes[] = {
    {QEL_TYPE_SCALAR, "SCALAR", 1, 1}, {QEL_TYPE_VEC2, "VEC2", 1, 2}, {QEL_TYPE_VEC3, "VEC3", 1, 3},
    {QEL_TYPE_VEC4, "VEC4", 1, 4},     {QEL_TYPE_MAT2, "MAT2", 2, 2}, {QEL_TYPE_MAT3, "MAT3", 3, 3},
    {QEL_TYPE_MAT4, "MAT4", 4, 4},
};

// glTF's element sizes, matrices with their column padding, written out rather than derived.
uint32_t element_size(const AccessorType& t, uint32_t cs) {
    // Each matrix column starts on a 4-byte boundary. A MAT2 of bytes has columns of 2 bytes
    // padded to 4, hence 8; a MAT3 of 2-byte components has columns of 6 padded to 8, hence 24.
    // MAT4 columns take 4 * cs bytes and need no padding.
    if (t.code == QEL_TYPE_MAT2) return cs == 4 ? 16 : 8;
    if (t.code == QEL_TYPE_MAT3) return cs == 1 ? 12 : (cs == 2 ? 24 : 36);
    if (t.code == QEL_TYPE_MAT4) return 16 * cs;
    return t.rows * cs;
}

// Gives the double that a read must return for a raw value. Floats ignore the normalized flag and
// are rounded through float, because that is what the bytes store.
double expected_value(const ComponentType& c, double raw, bool normalized) {
    if (c.is_float) return static_cast<double>(static_cast<float>(raw));
    if (!normalized) return raw;
    const double bits = 8.0 * c.size;
    if (!c.is_signed) return raw / (std::pow(2.0, bits) - 1.0);
    // A signed byte divides by 127, so 127 gives 1 and -127 gives -1, while -128 gives about
    // -1.008 and is clamped to -1.
    return std::max(raw / (std::pow(2.0, bits - 1) - 1.0), -1.0);
}

TEST(AccessorReadTable, EveryLayoutAndConversion) {
    constexpr uint64_t kCount = 5;
    constexpr uint64_t kOffset = 4; // the accessor starts inside its view
    for (const ComponentType& c : component_types()) {
        for (const AccessorType& t : kTypes) {
            for (int normalized = 0; normalized < 2; ++normalized) {
                for (int strided = 0; strided < 2; ++strided) {
                    const std::string name = std::to_string(c.code) + " " + t.name +
                                             (normalized ? " normalized" : "") +
                                             (strided ? " strided" : " packed");
                    SCOPED_TRACE(name);
                    const uint32_t esize = element_size(t, c.size);
                    const uint32_t col_stride = esize / t.cols;
                    // The strided layout rounds the element up to a multiple of 4 and adds 4 more,
                    // so that a gap always separates elements: a VEC3 of bytes has esize 3 and
                    // stride 8.
                    const uint32_t stride = strided ? ((esize + 3) / 4) * 4 + 4 : esize;
                    HandModel h;
                    std::vector<uint8_t> data(kOffset + stride * kCount, 0xEE); // padding poison
                    std::vector<double> expected;
                    size_t next = 0;
                    for (uint64_t e = 0; e < kCount; ++e) {
                        for (uint32_t col = 0; col < t.cols; ++col) {
                            for (uint32_t row = 0; row < t.rows; ++row) {
                                // next runs on across elements, so consecutive elements start at
                                // different raws and a read at the wrong element shows up. A
                                // SCALAR accessor takes only the first five raws; wider types wrap
                                // around the list.
                                const double raw = c.raws[next++ % c.raws.size()];
                                put_component(
                                    data, kOffset + e * stride + col * col_stride + row * c.size,
                                    c.code, raw);
                                expected.push_back(expected_value(c, raw, normalized != 0));
                            }
                        }
                    }
                    const uint64_t at = h.append(data);
                    // A packed view passes stride 0, which has to be read as elements laid end to
                    // end.
                    h.view(0, at, data.size(), strided ? stride : 0);
                    h.acc.buffer_view = 0;
                    h.acc.byte_offset = kOffset;
                    h.acc.component_type = c.code;
                    h.acc.type = t.code;
                    h.acc.normalized = normalized;
                    h.acc.count = kCount;
                    qel_model* m = h.finish();

                    const uint32_t k = t.cols * t.rows;
                    std::vector<float> unpacked(kCount * k, -99.0f);
                    ASSERT_EQ(qel_accessor_unpack_floats(m, &h.acc, nullptr, 0), kCount * k);
                    ASSERT_EQ(
                        qel_accessor_unpack_floats(m, &h.acc, unpacked.data(), unpacked.size()),
                        kCount * k);
                    for (uint64_t e = 0; e < kCount; ++e) {
                        float f[16];
                        double d[16];
                        // One read gets room for 16 values and the other for exactly k, so both
                        // spare and exact capacity must be accepted.
                        ASSERT_EQ(qel_accessor_read_float(m, &h.acc, e, f, 16), QEL_OK);
                        ASSERT_EQ(qel_accessor_read_double(m, &h.acc, e, d, k), QEL_OK);
                        for (uint32_t i = 0; i < k; ++i) {
                            const double want = expected[e * k + i];
                            EXPECT_EQ(d[i], want) << "element " << e << " component " << i;
                            EXPECT_EQ(f[i], static_cast<float>(want))
                                << "element " << e << " component " << i;
                            EXPECT_EQ(unpacked[e * k + i], f[i])
                                << "element " << e << " component " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST(AccessorReadTable, PaddedMatrixBytesByHand) {
    // MAT2 of unsigned bytes: columns (1,2) and (3,4), each padded to 4 bytes.
    HandModel h;
    // The 0xFF padding would surface as 255 in f[2] if the columns were taken as adjacent.
    const uint64_t at = h.append({1, 2, 0xFF, 0xFF, 3, 4, 0xFF, 0xFF});
    h.view(0, at, 8);
    h.acc.buffer_view = 0;
    h.acc.component_type = 5121;
    h.acc.type = QEL_TYPE_MAT2;
    h.acc.count = 1;
    qel_model* m = h.finish();
    float f[4];
    ASSERT_EQ(qel_accessor_read_float(m, &h.acc, 0, f, 4), QEL_OK);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], 3.0f);
    EXPECT_EQ(f[3], 4.0f);
    // The last component ends at byte 6, yet the read must fail: the padding of the last column
    // belongs to the element. The model points at h.views, so the change takes effect without
    // another finish().
    h.views[0].byte_length = 7; // one byte short of the padded element
    EXPECT_EQ(qel_accessor_read_float(m, &h.acc, 0, f, 4), QEL_ERR_INVALID_ACCESSOR);
}

TEST(AccessorSparse, SubstitutesOverBaseAndOverZeros) {
    HandModel h;
    std::vector<uint8_t> base;
    for (int i = 0; i < 6; ++i)
        put_component(base, base.size(), 5126, 10.0 + i); // 6 SCALARs
    const uint64_t base_at = h.append(base);
    const uint64_t idx_at = h.append({1, 0, 4, 0}); // u16 indices 1, 4
    std::vector<uint8_t> vals;
    put_component(vals, 0, 5126, -1.5);
    put_component(vals, 4, 5126, -4.5);
    const uint64_t val_at = h.append(vals);
    h.view(0, base_at, base.size());
    h.view(1, idx_at, 4);
    h.view(2, val_at, 8);
    h.acc.buffer_view = 0;
    h.acc.component_type = 5126;
    h.acc.type = QEL_TYPE_SCALAR;
    h.acc.count = 6;
    h.acc.sparse.is_sparse = 1;
    h.acc.sparse.count = 2;
    h.acc.sparse.indices.buffer_view = 1;
    h.acc.sparse.indices.component_type = 5123;
    h.acc.sparse.values.buffer_view = 2;
    qel_model* m = h.finish();

    const float with_base[6] = {10, -1.5f, 12, 13, -4.5f, 15};
    const float with_zeros[6] = {0, -1.5f, 0, 0, -4.5f, 0};
    for (int pass = 0; pass < 2; ++pass) {
        const float* want = pass == 0 ? with_base : with_zeros;
        // Dropping the base view leaves the sparse part in force, so elements 1 and 4 keep their
        // values and the other four become 0.
        if (pass == 1) h.acc.buffer_view = -1;
        float all[6];
        ASSERT_EQ(qel_accessor_unpack_floats(m, &h.acc, all, 6), 6u);
        for (int i = 0; i < 6; ++i) {
            float one;
            ASSERT_EQ(qel_accessor_read_float(m, &h.acc, static_cast<uint64_t>(i), &one, 1),
                      QEL_OK);
            EXPECT_EQ(one, want[i]) << "pass " << pass << " element " << i;
            EXPECT_EQ(all[i], want[i]) << "pass " << pass << " element " << i;
        }
    }
}

TEST(AccessorIndices, UnsignedScalarsOnly) {
    const struct {
        int32_t ct;
        std::vector<uint8_t> bytes;
        uint32_t want[2];
    } rows[] = {
        {5121, {7, 255}, {7, 255}},
        {5123, {1, 2, 0xFF, 0xFF}, {0x0201, 0xFFFF}},
        {5125, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, {0x04030201u, 0xFFFFFFFFu}},
    };
    for (const auto& r : rows) {
        HandModel h;
        const uint64_t at = h.append(r.bytes);
        h.view(0, at, r.bytes.size());
        h.acc.buffer_view = 0;
        h.acc.component_type = r.ct;
        h.acc.type = QEL_TYPE_SCALAR;
        h.acc.count = 2;
        h.acc.normalized = 1; // ignored for indices
        qel_model* m = h.finish();
        for (uint64_t i = 0; i < 2; ++i) {
            uint32_t v = 0;
            ASSERT_EQ(qel_accessor_read_index(m, &h.acc, i, &v), QEL_OK) << r.ct;
            EXPECT_EQ(v, r.want[i]) << r.ct;
        }
        uint32_t v;
        EXPECT_EQ(qel_accessor_read_index(m, &h.acc, 2, &v), QEL_ERR_INVALID_INDEX);
        EXPECT_EQ(qel_accessor_read_index(m, &h.acc, 0, nullptr), QEL_ERR_INVALID_VALUE);
        // As one VEC2 the same bytes still fit the view, so the type alone is what must be
        // refused.
        h.acc.type = QEL_TYPE_VEC2;
        h.acc.count = 1;
        EXPECT_EQ(qel_accessor_read_index(m, &h.acc, 0, &v), QEL_ERR_INVALID_ACCESSOR);
    }
    // This model has no bytes and keeps the constructor's buffer_view of -1, so the float
    // component type must be refused even though there is nothing to read.
    HandModel h;
    h.acc.component_type = 5126;
    h.acc.type = QEL_TYPE_SCALAR;
    h.acc.count = 1;
    uint32_t v;
    EXPECT_EQ(qel_accessor_read_index(h.finish(), &h.acc, 0, &v), QEL_ERR_INVALID_ACCESSOR);
    h.acc.component_type = 5121; // no buffer view: zeros
    ASSERT_EQ(qel_accessor_read_index(&h.model, &h.acc, 0, &v), QEL_OK);
    EXPECT_EQ(v, 0u);
}

} // namespace
