// Component utilities, string equality, byte stride, bit-level float tests, the checked
// arithmetic and byte-order helpers, and the shared record initialisers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "qel_internal.h"

namespace {

TEST(ComponentUtilities, SizesAndCounts) {
    // The codes that give -1 lie between and around the valid ones. The row with -5126 shows that
    // the sign is not dropped before the lookup.
    const struct {
        int32_t code, size;
    } sizes[] = {
        {5120, 1}, {5121, 1},  {5122, 2},  {5123, 2},  {5124, 4}, {5125, 4},   {5126, 4},
        {5130, 8}, {5127, -1}, {5128, -1}, {5129, -1}, {0, -1},   {-5126, -1}, {5131, -1},
    };
    for (const auto& r : sizes)
        EXPECT_EQ(qel_component_size(r.code), r.size) << r.code;
    // The matrix codes 34, 35 and 36 give 4, 9 and 16 components, the squares of 2, 3 and 4. The
    // failing codes sit directly beside the valid groups, such as 1 and 5 around 2 to 4, to catch
    // a range check that is off by one.
    const struct {
        int32_t type, count;
    } counts[] = {
        {65, 1}, {2, 2},  {3, 3},  {4, 4},   {34, 4},  {35, 9},  {36, 16},
        {0, -1}, {1, -1}, {5, -1}, {33, -1}, {37, -1}, {64, -1}, {-1, -1},
    };
    for (const auto& r : counts)
        EXPECT_EQ(qel_num_components(r.type), r.count) << r.type;
}

TEST(ComponentUtilities, ByteStride) {
    // The other accessor fields stay zero, so a row's result depends on the component type and
    // element type alone.
    auto acc = [](int32_t ct, int32_t type) {
        qel_accessor a;
        std::memset(&a, 0, sizeof a);
        a.component_type = ct;
        a.type = type;
        return a;
    };
    auto view = [](uint32_t stride) {
        qel_buffer_view v;
        std::memset(&v, 0, sizeof v);
        v.byte_stride = stride;
        return v;
    };
    const qel_accessor vec3f = acc(5126, QEL_TYPE_VEC3), bad_type = acc(5126, 0),
                       bad_ct = acc(5127, QEL_TYPE_SCALAR), mat4d = acc(5130, QEL_TYPE_MAT4),
                       u8s = acc(5121, QEL_TYPE_SCALAR);
    // 0x80000000 is 2147483648, one more than an int32_t can hold, so that stride cannot be
    // returned and the result is -1 instead of a negative number that looks like a stride.
    const qel_buffer_view s12 = view(12), s0 = view(0), huge = view(0x80000000u);
    // A non-zero view stride decides the result before the element type matters, which is why the
    // unknown type still gives 12. Otherwise the stride is component size times component count: 4
    // * 3 = 12 for a float vec3 and 8 * 16 = 128 for a double mat4.
    const struct {
        const char* name;
        const qel_accessor* a;
        const qel_buffer_view* v;
        int32_t want;
    } rows[] = {
        {"view stride wins", &bad_type, &s12, 12},
        {"packed vec3 float", &vec3f, &s0, 12},
        {"no view", &vec3f, nullptr, 12},
        {"unknown type", &bad_type, &s0, -1},
        {"unknown component", &bad_ct, nullptr, -1},
        {"mat4 double", &mat4d, nullptr, 128},
        {"u8 scalar", &u8s, nullptr, 1},
        {"stride beyond int32", &vec3f, &huge, -1},
        {"no accessor, no stride", nullptr, &s0, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(qel_accessor_byte_stride(r.a, r.v), r.want) << r.name;
}

TEST(StringEquality, Views) {
    const char buf[] = "abcd";
    // Length decides first: two empty views are equal whatever their pointers, while a view that
    // claims 3 bytes but has null data is unequal to a real one and must not be read.
    const struct {
        const char* name;
        qel_str a, b;
        int32_t want;
    } rows[] = {
        {"null empty vs non-null empty", {nullptr, 0}, {buf, 0}, 1},
        {"ab vs abc", {"ab", 2}, {"abc", 3}, 0},
        {"abc vs abd", {"abc", 3}, {"abd", 3}, 0},
        {"same bytes, other pointers", {buf, 3}, {"abc", 3}, 1},
        {"non-empty with null data", {nullptr, 3}, {"abc", 3}, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(qel_str_equals(r.a, r.b), r.want) << r.name;

    // A null C string acts as the empty string. The view needs no terminator: {buf, 2} equals "ab"
    // although the next byte in buf is 'c'.
    const struct {
        const char* name;
        qel_str a;
        const char* b;
        int32_t want;
    } crows[] = {
        {"null b, empty view", {nullptr, 0}, nullptr, 1},
        {"null b, a", {"a", 1}, nullptr, 0},
        {"empty equals \"\"", {nullptr, 0}, "", 1},
        {"prefix differs in length", {"abc", 2}, "abc", 0},
        {"view without NUL", {buf, 2}, "ab", 1},
        {"different bytes", {"abc", 3}, "abd", 0},
        {"null data, non-empty", {nullptr, 2}, "ab", 0},
    };
    for (const auto& r : crows)
        EXPECT_EQ(qel_str_equals_cstr(r.a, r.b), r.want) << r.name;
}

TEST(FloatBits, FiniteAndAbs) {
    const double inf = std::numeric_limits<double>::infinity();
    // The value is built from its bits because the usual NaN sources do not give this pattern. Its
    // mantissa is 1, so a test that looked only at the high mantissa bits would take it for
    // infinity.
    double nan_payload;
    const uint64_t bits = 0x7FF0000000000001ull; // signalling NaN with the smallest payload
    std::memcpy(&nan_payload, &bits, sizeof bits);
    EXPECT_EQ(qel__isfinite(inf), 0);
    EXPECT_EQ(qel__isfinite(-inf), 0);
    EXPECT_EQ(qel__isfinite(std::nan("")), 0);
    EXPECT_EQ(qel__isfinite(-std::nan("")), 0);
    EXPECT_EQ(qel__isfinite(nan_payload), 0);
    EXPECT_EQ(qel__isfinite(DBL_MAX), 1);
    EXPECT_EQ(qel__isfinite(-DBL_MAX), 1);
    EXPECT_EQ(qel__isfinite(std::numeric_limits<double>::denorm_min()), 1);
    EXPECT_EQ(qel__isfinite(0.0), 1);
    // Since -0.0 == 0.0, the equality check alone cannot tell whether the sign was cleared;
    // signbit can.
    const double z = qel__fabs(-0.0);
    EXPECT_EQ(z, 0.0);
    EXPECT_FALSE(std::signbit(z));
    EXPECT_EQ(qel__fabs(-2.5), 2.5);
    EXPECT_TRUE(std::isinf(qel__fabs(-inf)));
}

TEST(CheckedArithmetic, SumsAndProductsAtTheEdges) {
    // The 7 is a marker: after a failed sum or product it must still be there, so callers may rely
    // on out being untouched on overflow.
    uint64_t out = 7;
    EXPECT_TRUE(qel__add_u64(UINT64_MAX - 1, 1, &out));
    EXPECT_EQ(out, UINT64_MAX);
    out = 7;
    EXPECT_FALSE(qel__add_u64(UINT64_MAX, 1, &out));
    EXPECT_EQ(out, 7u);
    EXPECT_TRUE(qel__mul_u64(0, UINT64_MAX, &out));
    EXPECT_EQ(out, 0u);
    // The product is 2^64 - 2^32, which still fits. Raising the second factor by one, as in the
    // failing call below, gives 2^64, the first value that does not.
    EXPECT_TRUE(qel__mul_u64(UINT64_C(1) << 32, (UINT64_C(1) << 32) - 1, &out));
    EXPECT_EQ(out, (UINT64_C(1) << 32) * ((UINT64_C(1) << 32) - 1));
    out = 7;
    EXPECT_FALSE(qel__mul_u64(UINT64_C(1) << 32, UINT64_C(1) << 32, &out));
    EXPECT_EQ(out, 7u);
    // The expected answer depends on the platform: true where size_t has 64 bits, false where it
    // has 32.
    EXPECT_EQ(qel__fits_size(UINT64_MAX), sizeof(size_t) >= 8);
}

TEST(ByteOrder, LittleEndianLoadsAndStores) {
    // Bytes with the top bit set expose sign extension in the loads. The first two give 0x01 +
    // (0x80 << 8) = 0x8001.
    const uint8_t b[4] = {0x01, 0x80, 0x7F, 0xFE};
    EXPECT_EQ(qel__load_u16le(b), 0x8001u);
    EXPECT_EQ(qel__load_u32le(b), 0xFE7F8001u);
    uint8_t s[4] = {0, 0, 0, 0};
    // The lowest byte is stored first: 0x67 is 'g', then 0x6C 'l', 0x54 'T' and 0x46 'F'.
    qel__store_u32le(s, 0x46546C67u);
    EXPECT_EQ(std::memcmp(s, "glTF", 4), 0);
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F}; // 1.0f
    EXPECT_EQ(qel__load_f32le(one), 1.0f);
    EXPECT_EQ(qel__bits_of_f64(-0.0), UINT64_C(1) << 63);
    EXPECT_EQ(qel__f64_from_bits(UINT64_C(0x3FF0000000000000)), 1.0);
}

TEST(ComponentUtilities, ComponentTypeCodes) {
    for (int32_t ct : {5120, 5121, 5122, 5123, 5125, 5126})
        EXPECT_TRUE(qel__is_component_type(ct)) << ct;
    // This set is narrower than the one qel_component_size knows: 5124 and 5130 have sizes there
    // but are refused here.
    for (int32_t ct : {0, 5119, 5124, 5127, 5130, -5126})
        EXPECT_FALSE(qel__is_component_type(ct)) << ct;
}

TEST(RecordInitialisers, ModelNodeMaterialParts) {
    qel_model m;
    // Under this fill a pointer that is not reset reads as non-null and a count as its largest
    // value.
    std::memset(&m, 0xFF, sizeof m);
    qel__model_init(&m);
    EXPECT_EQ(m.default_scene, -1);
    EXPECT_EQ(m.arena_, nullptr);
    EXPECT_EQ(m.nodes, nullptr);
    EXPECT_EQ(m.audio_sources_count, 0u);
    EXPECT_EQ(m.asset.version.data, nullptr);

    qel_node n;
    // Doubles left at this fill are NaN and equal nothing, so a transform entry that init misses
    // fails its comparison.
    std::memset(&n, 0xFF, sizeof n);
    qel__init_node(&n);
    EXPECT_EQ(n.camera, -1);
    EXPECT_EQ(n.skin, -1);
    EXPECT_EQ(n.mesh, -1);
    EXPECT_EQ(n.light, -1);
    EXPECT_EQ(n.emitter, -1);
    // The identity quaternion, with the scalar part last.
    const double rot[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(n.rotation[i], rot[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(n.scale[i], 1.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(n.translation[i], 0.0);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, the multiples of 5, so this
    // expects the identity. has_matrix is still 0, so the flag cannot be inferred from the
    // contents.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(n.matrix[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    EXPECT_EQ(n.has_matrix, 0);
    EXPECT_EQ(n.children, nullptr);
    EXPECT_EQ(n.ext.extensions_count, 0u);

    qel_pbr_metallic_roughness p;
    std::memset(&p, 0xFF, sizeof p);
    qel__init_pbr(&p);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.base_color_factor[i], 1.0);
    EXPECT_EQ(p.metallic_factor, 1.0);
    EXPECT_EQ(p.roughness_factor, 1.0);
    EXPECT_EQ(p.base_color_texture.index, -1);
    EXPECT_EQ(p.metallic_roughness_texture.index, -1);
    EXPECT_EQ(p.metallic_roughness_texture.tex_coord, 0);

    qel_normal_texture_info nt;
    qel__init_normal_texture_info(&nt);
    EXPECT_EQ(nt.index, -1);
    EXPECT_EQ(nt.scale, 1.0);
    qel_occlusion_texture_info ot;
    qel__init_occlusion_texture_info(&ot);
    EXPECT_EQ(ot.index, -1);
    EXPECT_EQ(ot.strength, 1.0);
    EXPECT_EQ(ot.ext.extras, nullptr);
}

} // namespace
