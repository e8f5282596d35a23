// Hostile and inconsistent models: every read returns an error code and stays inside the
// loaded bytes (run under AddressSanitizer in CI to prove the latter).
#include <gtest/gtest.h>

#include <functional>

#include "accessor_model.h"

namespace {

// Checks that the accessor functions answer broken models and bad arguments with the exact error
// code, or with 0 from unpacking. Good builds one small valid model; each Row alters a fresh
// instance through its breakit function, and the main test expects the row's code from both single
// reads. The edits come after finish() has linked the model, so they must not append bytes, which
// could move the storage the buffer points at. The last two tests cover misuse by the caller and
// an accessor with no bytes behind it.
constexpr uint64_t kMax = ~static_cast<uint64_t>(0);

// A valid sparse VEC3 float accessor of 4 elements: base view 0, indices view 1 (u8 0, 2),
// values view 2. Each row below breaks one thing.
struct Good : HandModel {
    // The base takes bytes 0 to 47, the indices 48 and 49, and after padding the values 52 to 75.
    // Sparse values 0, -1, -2 replace element 0 and -3, -4, -5 replace element 2.
    Good() {
        std::vector<uint8_t> base;
        for (int i = 0; i < 12; ++i)
            put_component(base, base.size(), 5126, i);
        const uint64_t b = append(base);
        const uint64_t idx = append({0, 2});
        std::vector<uint8_t> vals;
        for (int i = 0; i < 6; ++i)
            put_component(vals, vals.size(), 5126, -i);
        const uint64_t v = append(vals);
        view(0, b, 48);
        view(1, idx, 2);
        view(2, v, 24);
        acc.buffer_view = 0;
        acc.component_type = 5126;
        acc.type = QEL_TYPE_VEC3;
        acc.count = 4;
        acc.sparse.is_sparse = 1;
        acc.sparse.count = 2;
        acc.sparse.indices.buffer_view = 1;
        acc.sparse.indices.component_type = 5121;
        acc.sparse.values.buffer_view = 2;
        finish();
    }
};

struct Row {
    const char* name;
    std::function<void(Good&)> breakit;
    qel_error_code code;
};

TEST(HostileAccessors, EveryDefectIsAnErrorCode) {
    // Some rows use numbers whose 64-bit sum or product wraps to a plausible one. Offset kMax - 3
    // plus the accessor's 48 bytes gives 44, which would fit the view; a count of kMax / 12 + 2
    // times stride 12 gives 20. Buffer view -7 is an error, unlike -1, which stands for no view.
    const Row rows[] = {
        {"accessor offset near 2^64", [](Good& g) { g.acc.byte_offset = kMax - 3; },
         QEL_ERR_INVALID_ACCESSOR},
        {"accessor offset past the view", [](Good& g) { g.acc.byte_offset = 4; },
         QEL_ERR_INVALID_ACCESSOR},
        {"count near 2^64", [](Good& g) { g.acc.count = kMax; }, QEL_ERR_INVALID_ACCESSOR},
        {"count * stride wraps to a small span", [](Good& g) { g.acc.count = (kMax / 12) + 2; },
         QEL_ERR_INVALID_ACCESSOR},
        {"view offset near 2^64", [](Good& g) { g.views[0].byte_offset = kMax - 8; },
         QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"view length near 2^64", [](Good& g) { g.views[0].byte_length = kMax; },
         QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"stride smaller than the element", [](Good& g) { g.views[0].byte_stride = 8; },
         QEL_ERR_INVALID_ACCESSOR},
        {"fewer bytes loaded than declared", [](Good& g) { g.buffer.data.count = 40; },
         QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"no bytes loaded at all", [](Good& g) { g.buffer.data.data = nullptr; },
         QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"buffer view index out of range", [](Good& g) { g.acc.buffer_view = 4; },
         QEL_ERR_INVALID_INDEX},
        {"negative buffer view index", [](Good& g) { g.acc.buffer_view = -7; },
         QEL_ERR_INVALID_INDEX},
        {"buffer index out of range", [](Good& g) { g.views[0].buffer = 1; },
         QEL_ERR_INVALID_INDEX},
        {"no buffers array", [](Good& g) { g.model.buffers = nullptr; }, QEL_ERR_INVALID_INDEX},
        {"component type 5130", [](Good& g) { g.acc.component_type = 5130; },
         QEL_ERR_INVALID_ACCESSOR},
        {"component type 5124", [](Good& g) { g.acc.component_type = 5124; },
         QEL_ERR_INVALID_ACCESSOR},
        {"unknown type", [](Good& g) { g.acc.type = 5; }, QEL_ERR_INVALID_ACCESSOR},
        {"sparse indices out of order",
         [](Good& g) {
             // Sparse indices must strictly increase. The bytes change inside the existing
             // storage, which the buffer already points at.
             g.bytes[g.views[1].byte_offset] = 2;
             g.bytes[g.views[1].byte_offset + 1] = 1;
         },
         QEL_ERR_INVALID_INDEX},
        {"sparse indices repeated", [](Good& g) { g.bytes[g.views[1].byte_offset] = 2; },
         QEL_ERR_INVALID_INDEX},
        {"sparse index out of range", [](Good& g) { g.bytes[g.views[1].byte_offset + 1] = 4; },
         QEL_ERR_INVALID_INDEX},
        {"sparse count above count", [](Good& g) { g.acc.sparse.count = 5; },
         QEL_ERR_INVALID_ACCESSOR},
        {"negative sparse count", [](Good& g) { g.acc.sparse.count = -1; },
         QEL_ERR_INVALID_ACCESSOR},
        {"sparse index type float", [](Good& g) { g.acc.sparse.indices.component_type = 5126; },
         QEL_ERR_INVALID_ACCESSOR},
        {"sparse indices offset near 2^64",
         [](Good& g) { g.acc.sparse.indices.byte_offset = kMax; }, QEL_ERR_INVALID_ACCESSOR},
        {"sparse values beyond their view", [](Good& g) { g.acc.sparse.values.byte_offset = 4; },
         QEL_ERR_INVALID_ACCESSOR},
        {"sparse without index view", [](Good& g) { g.acc.sparse.indices.buffer_view = -1; },
         QEL_ERR_INVALID_ACCESSOR},
        {"sparse value view out of range", [](Good& g) { g.acc.sparse.values.buffer_view = 9; },
         QEL_ERR_INVALID_INDEX},
    };
    {
        // This control shows that a failure in the rows comes from the defect. Elements 0 and 2
        // hold sparse values, element 1 the base.
        Good g; // the unbroken model reads
        float all[12];
        ASSERT_EQ(qel_accessor_unpack_floats(&g.model, &g.acc, all, 12), 12u);
        EXPECT_EQ(all[0], 0.0f);
        EXPECT_EQ(all[1], -1.0f);
        EXPECT_EQ(all[3], 3.0f);
        EXPECT_EQ(all[6], -3.0f);
    }
    for (const Row& r : rows) {
        Good g;
        r.breakit(g);
        float f[3];
        double d[3];
        float all[12];
        // Elements 3 and 1 are not among the sparse indices 0 and 2, and in the row with 40 loaded
        // bytes element 1 lies wholly inside them. The error is still expected, so a defect
        // elsewhere in the accessor must fail these reads too.
        EXPECT_EQ(qel_accessor_read_float(&g.model, &g.acc, 3, f, 3), r.code) << r.name;
        EXPECT_EQ(qel_accessor_read_double(&g.model, &g.acc, 1, d, 3), r.code) << r.name;
        EXPECT_EQ(qel_accessor_unpack_floats(&g.model, &g.acc, all, 12), 0u) << r.name;
    }
}

TEST(HostileAccessors, CallerMistakes) {
    Good g;
    float f[3];
    EXPECT_EQ(qel_accessor_read_float(&g.model, &g.acc, 0, f, 2), QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(qel_accessor_read_float(&g.model, &g.acc, 0, nullptr, 3), QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(qel_accessor_read_float(nullptr, &g.acc, 0, f, 3), QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(qel_accessor_read_float(&g.model, nullptr, 0, f, 3), QEL_ERR_INVALID_VALUE);
    // With count 4, the first index past the end and the largest possible one must give the same
    // code.
    EXPECT_EQ(qel_accessor_read_float(&g.model, &g.acc, 4, f, 3), QEL_ERR_INVALID_INDEX);
    EXPECT_EQ(qel_accessor_read_float(&g.model, &g.acc, kMax, f, 3), QEL_ERR_INVALID_INDEX);
    float all[12];
    // Eleven slots are one short of the 12 needed, and the result must be 0 instead of a partial
    // count.
    EXPECT_EQ(qel_accessor_unpack_floats(&g.model, &g.acc, all, 11), 0u);
    EXPECT_EQ(qel_accessor_unpack_floats(nullptr, &g.acc, all, 12), 0u);
}

TEST(HostileAccessors, NoViewReadsZerosWithoutTouchingMemory) {
    Good g;
    g.acc.buffer_view = -1;
    // Sparse substitution is switched off as well, otherwise its index and value views would still
    // come into play.
    g.acc.sparse.is_sparse = 0;
    g.acc.count = kMax / 2; // huge, but there are no bytes to read
    // Starting from ones shows that the zeros are written by the read.
    float f[3] = {1, 1, 1};
    EXPECT_EQ(qel_accessor_read_float(&g.model, &g.acc, kMax / 2 - 1, f, 3), QEL_OK);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    // count * 3 does not fit 64 bits: no size can be reported.
    EXPECT_EQ(qel_accessor_unpack_floats(&g.model, &g.acc, nullptr, 0), 0u);
}

} // namespace
