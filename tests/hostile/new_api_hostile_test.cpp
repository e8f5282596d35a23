// Hostile models for the after-loading helpers, the typed extension views and the
// validation pass: models assembled by hand with garbage indices, data counts and offsets
// far beyond their buffers, strides and sizes whose products overflow, NULL arrays with
// non-zero counts where the records tolerate them, cyclic node graphs and extension values
// of every JSON kind. Every call must return (no crash, hang or out-of-bounds access under
// the sanitizers) and report a failure as a failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "qel.h"
#ifdef QEL_HOSTILE_HAVE_DECODE
#include "qel_decode.h"
#endif

namespace {

// Owns every array of one hand-built model.
struct Pool {
    // Deleters with the element type captured inside, so arrays of unrelated types can share one
    // list.
    std::vector<std::function<void()>> frees;
    // Gives zeroed memory that lives as long as the pool, and null for n == 0, so an empty array
    // in a model is a null pointer with count 0. The caller must not delete the result.
    template <typename T> T* arr(size_t n) {
        if (n == 0) return nullptr;
        T* p = new T[n]();
        frees.push_back([p] { delete[] p; });
        return p;
    }
    Pool() = default;
    // A copy would hold the same deleters and free each array twice.
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        for (auto& f : frees)
            f();
    }
};

// Member names that the extension views look up, so that random objects often get past the first
// lookup and into the checks on the value's type and range.
const char* const kKeys[] = {"index",
                             "texCoord",
                             "scale",
                             "variants",
                             "mappings",
                             "material",
                             "name",
                             "buffer",
                             "byteOffset",
                             "byteLength",
                             "byteStride",
                             "count",
                             "mode",
                             "filter",
                             "fallback",
                             "bufferView",
                             "attributes",
                             "source",
                             "TRANSLATION",
                             "ROTATION",
                             "SCALE",
                             "extensions",
                             "KHR_texture_transform",
                             "offset",
                             "rotation",
                             "clearcoatFactor",
                             "ior",
                             "POSITION",
                             "texture",
                             "clearcoatTexture",
                             "thicknessFactor",
                             "attenuationColor",
                             "diffuseFactor",
                             "uri"};

// Mixes extensions that have a typed view with others that have none, ending in a name made up for
// the unknown case.
const char* const kExtensions[] = {"KHR_materials_variants",
                                   "EXT_meshopt_compression",
                                   "KHR_meshopt_compression",
                                   "KHR_draco_mesh_compression",
                                   "EXT_mesh_gpu_instancing",
                                   "KHR_texture_basisu",
                                   "EXT_texture_webp",
                                   "EXT_texture_avif",
                                   "MSFT_texture_dds",
                                   "KHR_texture_transform",
                                   "KHR_materials_clearcoat",
                                   "KHR_materials_ior",
                                   "KHR_materials_unlit",
                                   "KHR_materials_pbrSpecularGlossiness",
                                   "KHR_materials_sheen",
                                   "KHR_materials_volume",
                                   "KHR_materials_specular",
                                   "KHR_materials_transmission",
                                   "KHR_materials_iridescence",
                                   "KHR_materials_anisotropy",
                                   "KHR_materials_dispersion",
                                   "KHR_materials_emissive_strength",
                                   "KHR_materials_diffuse_transmission",
                                   "KHR_mesh_quantization",
                                   "EXT_unknown"};

// Besides regular semantics it has a set name without its number, a custom name and a two-digit
// set, to exercise the parsing of the suffix.
const char* const kAttributes[] = {"POSITION",   "NORMAL",  "TANGENT",  "TEXCOORD_0",
                                   "TEXCOORD_1", "COLOR_0", "JOINTS_0", "WEIGHTS_0",
                                   "TEXCOORD_",  "_CUSTOM", "JOINTS_1", "COLOR_12"};

// One table serves the alpha mode, animation path, interpolation and string values, so a field
// often receives a word that is valid elsewhere but not there. The empty entry becomes a null
// pointer in str().
const char* const kStrings[] = {
    "OCTAHEDRAL",  "ATTRIBUTES", "TRIANGLES", "INDICES", "NONE", "LINEAR", "STEP", "CUBICSPLINE",
    "translation", "rotation",   "scale",     "weights", "MASK", "BLEND",  ""};

// Source of the random choices for one model. The C++ standard fixes the output of mt19937 and the
// draws are reduced with plain arithmetic instead of a library distribution, so a seed identifies
// a model. Adding, removing or reordering a draw changes the models of all later steps.
class Gen {
  public:
    explicit Gen(uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. For n == 0 it gives 0 without a draw, which avoids a remainder by zero but
    // is not a valid index into an empty array; index() handles that case itself.
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }
    // True for draws 0 to percent - 1 out of 0 to 99, so 0 can't succeed and 100 can't fail.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // Takes the array by reference so its length is deduced; entries listed twice are picked twice
    // as often.
    template <typename T, size_t N> T pick(const T (&a)[N]) { return a[below(N)]; }

    // An index into an array of n: mostly valid, often just outside, sometimes absurd.
    int32_t index(uint32_t n) {
        // Out of eight equal cases, five are in range and one each gives -1, n and a table value.
        // With n == 0 those five give -1 and the second gives 0, which is already past the end, so
        // an empty array still receives dangling references.
        switch (below(8)) {
        case 0:
            return -1;
        case 1:
            return static_cast<int32_t>(n);
        case 2:
            return pick(kBadInts);
        default:
            return n ? static_cast<int32_t>(below(n)) : -1;
        }
    }
    uint64_t size() {
        // Values around the places where arithmetic breaks: the two sides of the 32-bit limit,
        // UINT64_MAX - 3, which wraps to 0 when 4 is added, and 2^62 + 1, which times 4 wraps to 4
        // and would pass a naive size check.
        static const uint64_t kSizes[] = {0,
                                          1,
                                          2,
                                          3,
                                          4,
                                          7,
                                          12,
                                          16,
                                          64,
                                          0xFFFFFFFFu,
                                          0x100000000ull,
                                          UINT64_MAX,
                                          UINT64_MAX - 3,
                                          (1ull << 62) + 1};
        // The common range 0 to 23 fits inside many of the buffers of up to 79 bytes, so a good
        // share of the models gets past the bounds checks.
        return chance(60) ? below(24) : pick(kSizes);
    }
    double number() {
        // Includes both infinities, NaN and negative zero, 2^32 as the first value beyond
        // uint32_t, and 2^53 + 1, which a double can't hold and which is therefore stored as 2^53.
        static const double kNumbers[] = {0.0,
                                          -0.0,
                                          0.5,
                                          1.0,
                                          -1.0,
                                          2.0,
                                          1e300,
                                          -1e300,
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(),
                                          4294967296.0,
                                          9007199254740993.0,
                                          3.5};
        return pick(kNumbers);
    }
    // Borrows the characters without copying, so s must outlive the model; the callers pass
    // literals and static tables. An empty text turns into null with length 0, the form in which
    // readers must not touch the pointer.
    qel_str str(const char* s) {
        qel_str r = {s, static_cast<uint32_t>(std::strlen(s))};
        if (r.len == 0) r.data = nullptr;
        return r;
    }

    qel_value value(Pool& pool, int depth) {
        qel_value v;
        // Clears the fields of the other kinds as well, so reading the wrong member sees zero or
        // null instead of leftover stack bytes.
        std::memset(&v, 0, sizeof v);
        // Kinds 0 to 4 are scalars, 5 and 6 arrays and the rest objects. At depth 0 just the
        // scalars can be drawn, which is what ends the recursion; above it half of the values are
        // scalars, a fifth arrays and three tenths objects.
        const uint32_t kind = depth <= 0 ? below(5) : below(10);
        switch (kind) {
        case 0:
            v.type = QEL_VALUE_NULL;
            break;
        case 1:
            v.type = QEL_VALUE_BOOL;
            v.bool_val = static_cast<int32_t>(below(2));
            break;
        case 2:
            v.type = QEL_VALUE_INT;
            // Half of the integers are 0 to 5, plausible as an index or a count in these small
            // models; the others test narrowing to 32 bits.
            v.int_val = chance(50) ? below(6) : pick(kBadInts64);
            break;
        case 3:
            v.type = QEL_VALUE_REAL;
            v.real_val = number();
            break;
        case 4:
            v.type = QEL_VALUE_STRING;
            v.string_val = str(chance(50) ? pick(kStrings) : pick(kExtensions));
            break;
        case 5:
        case 6: {
            v.type = QEL_VALUE_ARRAY;
            const uint32_t n = below(5);
            qel_value* items = pool.arr<qel_value>(n);
            for (uint32_t i = 0; i < n; ++i)
                items[i] = value(pool, depth - 1);
            v.array_data = items;
            v.array_count = n;
            break;
        }
        default: {
            v.type = QEL_VALUE_OBJECT;
            const uint32_t n = below(6);
            qel_kv_pair* members = pool.arr<qel_kv_pair>(n);
            for (uint32_t i = 0; i < n; ++i) {
                // Keys are drawn independently, so an object can hold the same key twice, and a
                // key seldom comes with the kind of value it should have.
                members[i].key = str(chance(80) ? pick(kKeys) : pick(kExtensions));
                members[i].value = value(pool, depth - 1);
            }
            v.object_data = members;
            v.object_count = n;
            break;
        }
        }
        return v;
    }

    qel_extras_ext ext(Pool& pool) {
        qel_extras_ext e;
        std::memset(&e, 0, sizeof e);
        // Two in five records carry no extensions, which leaves the null list with count 0.
        if (chance(40)) return e;
        const uint32_t n = 1 + below(3);
        // One to three entries whose names may repeat, so a lookup by name can meet duplicates.
        qel_extension* list = pool.arr<qel_extension>(n);
        for (uint32_t i = 0; i < n; ++i) {
            list[i].name = str(pick(kExtensions));
            list[i].value = value(pool, 3);
            // Extension values are objects in practice: make most of them one.
            while (chance(70) && list[i].value.type != QEL_VALUE_OBJECT)
                list[i].value = value(pool, 3);
        }
        e.extensions = list;
        e.extensions_count = n;
        return e;
    }

    // An object of integer members (keys and values given), e.g. a compression entry.
    qel_value ints(Pool& pool, const char* const* keys, const int64_t* values, uint32_t n) {
        // The two input arrays run in parallel and need at least n entries. The key texts are
        // borrowed while the numbers are copied, so the values array may be a local of the caller.
        qel_value v;
        std::memset(&v, 0, sizeof v);
        v.type = QEL_VALUE_OBJECT;
        qel_kv_pair* members = pool.arr<qel_kv_pair>(n);
        for (uint32_t i = 0; i < n; ++i) {
            members[i].key = str(keys[i]);
            members[i].value.type = QEL_VALUE_INT;
            members[i].value.int_val = values[i];
        }
        v.object_data = members;
        v.object_count = n;
        return v;
    }

    // A compression entry close enough to well-formed to reach the decoders.
    qel_extras_ext compression(Pool& pool, bool meshopt, uint32_t buffers, uint32_t views) {
        // Builds the member names and kinds correctly and randomizes the numbers, because wholly
        // random values would nearly always be refused before reaching a decoder. The meshopt form
        // is for buffer views, the other for primitives.
        qel_extras_ext e;
        std::memset(&e, 0, sizeof e);
        qel_extension* x = pool.arr<qel_extension>(1);
        if (meshopt) {
            static const char* const kMembers[] = {"buffer", "byteOffset", "byteLength",
                                                   "byteStride", "count"};
            // The last stride is not a multiple of 4 or 2, so it tests the alignment rules of the
            // codecs while the other four look ordinary.
            static const int64_t kStrides[] = {2, 4, 8, 12, 3};
            // In the order of kMembers: buffer, byteOffset, byteLength, byteStride, count. The
            // elements of a braced list are evaluated left to right, which keeps the order of the
            // draws fixed.
            const int64_t values[] = {index(buffers), below(8), 1 + below(40), pick(kStrides),
                                      1 + below(9)};
            x->name = str(chance(50) ? "EXT_meshopt_compression" : "KHR_meshopt_compression");
            x->value = ints(pool, kMembers, values, 5);
            // mode and filter as strings, appended to the same members
            qel_kv_pair* members = pool.arr<qel_kv_pair>(7);
            // The array from ints() has exactly five slots, so the members move to one with seven.
            // The old array remains the pool's and is simply no longer referenced.
            std::memcpy(members, x->value.object_data, 5 * sizeof(qel_kv_pair));
            // Mode and filter are drawn separately, so a filter also turns up with index modes and
            // with the unknown mode X.
            static const char* const kModes[] = {"ATTRIBUTES", "TRIANGLES", "INDICES", "X"};
            static const char* const kFilters[] = {"NONE", "OCTAHEDRAL", "QUATERNION",
                                                   "EXPONENTIAL", "COLOR"};
            members[5].key = str("mode");
            members[5].value.type = QEL_VALUE_STRING;
            members[5].value.string_val = str(pick(kModes));
            members[6].key = str("filter");
            members[6].value.type = QEL_VALUE_STRING;
            members[6].value.string_val = str(pick(kFilters));
            x->value.object_data = members;
            x->value.object_count = 7;
        } else {
            static const char* const kAttr[] = {"POSITION", "NORMAL"};
            // Two ids are drawn even if just one is used below, so the number of draws here does
            // not depend on the attribute count.
            const int64_t ids[] = {below(3), below(3)};
            qel_value attrs = ints(pool, kAttr, ids, 1 + below(2));
            qel_kv_pair* members = pool.arr<qel_kv_pair>(2);
            members[0].key = str("bufferView");
            members[0].value.type = QEL_VALUE_INT;
            // The view may be missing or out of range, so the lookup has to be checked before any
            // compressed bytes are read.
            members[0].value.int_val = index(views);
            members[1].key = str("attributes");
            members[1].value = attrs;
            x->name = str("KHR_draco_mesh_compression");
            x->value.type = QEL_VALUE_OBJECT;
            x->value.object_data = members;
            x->value.object_count = 2;
        }
        e.extensions = x;
        e.extensions_count = 1;
        return e;
    }

    // An int32 array of n entries, each an index into `range`, or NULL with n kept.
    const int32_t* indices(Pool& pool, uint32_t n, uint32_t range) {
        // The caller stores n as the count either way, so one time in twenty the model claims
        // entries behind a null pointer.
        if (n == 0 || chance(5)) return nullptr;
        int32_t* a = pool.arr<int32_t>(n);
        for (uint32_t i = 0; i < n; ++i)
            a[i] = index(range);
        return a;
    }

  private:
    // 1 << 30 is positive, yet times 4 it reaches 2^32 and wraps to 0 in 32 bits.
    static constexpr int32_t kBadInts[] = {INT32_MIN, INT32_MAX, -2, 1 << 30};
    // 2^32 becomes 0 when cut to 32 bits, so a reader that narrows before its range check would
    // accept it as the first index.
    static constexpr int64_t kBadInts64[] = {-1, INT64_MIN, INT64_MAX, 1ll << 32, 255, 65536};
    std::mt19937 rng_;
};

// pick() binds these arrays by reference, which before C++17 requires a definition outside the
// class; from C++17 on these lines are redundant but allowed.
constexpr int32_t Gen::kBadInts[];
constexpr int64_t Gen::kBadInts64[];

// Six component types that glTF defines, then 5124, which sits inside their numeric range without
// being one of them, and values far outside.
const int32_t kComponentTypes[] = {5120, 5121, 5122, 5123, 5125, 5126, 5124, -1, 0, 9999};
const int32_t kTypes[] = {QEL_TYPE_SCALAR,
                          QEL_TYPE_VEC2,
                          QEL_TYPE_VEC3,
                          QEL_TYPE_VEC4,
                          QEL_TYPE_MAT2,
                          QEL_TYPE_MAT3,
                          QEL_TYPE_MAT4,
                          -1,
                          0,
                          99};

// A model of a few elements per kind, all cross-references random.
void build(Gen& g, Pool& pool, qel_model* m) {
    // Zeroing first makes the sections and fields not filled below, such as cameras and samplers,
    // empty lists with null pointers.
    std::memset(m, 0, sizeof *m);
    // Drawn as if there were two scenes, whatever nscene turns out to be, so the default scene may
    // not exist.
    m->default_scene = g.index(2);
    // All section sizes are drawn before any section is filled, because elements refer forward: a
    // node needs the number of skins and meshes, an image the number of views. Each size can be 0.
    const uint32_t nb = g.below(4), nv = g.below(5), na = g.below(6), nn = g.below(7);
    const uint32_t nmesh = g.below(3), nmat = g.below(3), ntex = g.below(3), nimg = g.below(3);
    const uint32_t nskin = g.below(3), nscene = g.below(3), nanim = g.below(3);

    qel_buffer* buffers = pool.arr<qel_buffer>(nb);
    for (uint32_t i = 0; i < nb; ++i) {
        const uint32_t bytes = g.below(80);
        uint8_t* data = pool.arr<uint8_t>(bytes);
        for (uint32_t k = 0; k < bytes; ++k)
            data[k] = static_cast<uint8_t>(g.below(256));
        buffers[i].data.data = data;
        // One time in ten the count is drawn apart from the real allocation and may be smaller or
        // larger.
        buffers[i].data.count = g.chance(10) ? g.size() : bytes; // the count may lie
        // No reader can detect a valid pointer with too large a count, so such a model would only
        // test the test. Dropping the pointer keeps the lie detectable: 10 real bytes with a count
        // of 64 become null with 64, while a count of 4 keeps its pointer.
        if (buffers[i].data.count > bytes) buffers[i].data.data = nullptr;
        // The declared length is independent of the loaded count, so code must bound its reads by
        // the loaded bytes and not by this field.
        buffers[i].byte_length = g.chance(70) ? bytes : g.size();
        buffers[i].uri = g.str(g.chance(50) ? "" : "a.bin");
        buffers[i].ext = g.ext(pool);
    }
    m->buffers = buffers;
    m->buffers_count = nb;

    qel_buffer_view* views = pool.arr<qel_buffer_view>(nv);
    for (uint32_t i = 0; i < nv; ++i) {
        views[i].buffer = g.index(nb);
        views[i].byte_offset = g.size();
        views[i].byte_length = g.size();
        // Zero is listed twice to give tightly packed views more weight; 252 is the largest stride
        // glTF allows and 253 the first beyond it.
        static const uint32_t kStrides[] = {0, 0, 1, 2, 4, 8, 12, 252, 253, 0xFFFFFFFFu};
        views[i].byte_stride = g.pick(kStrides);
        views[i].target = g.chance(50) ? 34962 : 34963;
        // A quarter of the views get a nearly well-formed compression entry, whose buffer index is
        // drawn separately from the view's own.
        views[i].ext = g.chance(25) ? g.compression(pool, true, nb, nv) : g.ext(pool);
    }
    m->buffer_views = views;
    m->buffer_views_count = nv;

    qel_accessor* accessors = pool.arr<qel_accessor>(na);
    for (uint32_t i = 0; i < na; ++i) {
        qel_accessor& a = accessors[i];
        a.buffer_view = g.index(nv);
        a.byte_offset = g.size();
        a.normalized = static_cast<int32_t>(g.below(2));
        a.component_type = g.pick(kComponentTypes);
        a.type = g.pick(kTypes);
        // Mostly 0 to 7 elements, so that many accessors fit their view; otherwise a value that
        // may overflow once multiplied by the stride.
        a.count = g.chance(70) ? g.below(8) : g.size();
        // Up to 16 limits, as many as a MAT4 has components, drawn without regard to the
        // accessor's type, so the lists are often too short or too long for it.
        const uint32_t nmin = g.below(17), nmax = g.below(17);
        double* mins = pool.arr<double>(nmin);
        double* maxs = pool.arr<double>(nmax);
        for (uint32_t k = 0; k < nmin; ++k)
            mins[k] = g.number();
        for (uint32_t k = 0; k < nmax; ++k)
            maxs[k] = g.number();
        a.min_values = mins;
        a.min_values_count = nmin;
        a.max_values = maxs;
        a.max_values_count = nmax;
        if (g.chance(30)) {
            a.sparse.is_sparse = 1;
            // The count is a signed field, so -1 checks that it is not converted to a huge
            // unsigned number, and INT32_MAX reaches past any bytes built here.
            static const int32_t kCounts[] = {-1, 0, 1, 2, 3, INT32_MAX};
            a.sparse.count = g.pick(kCounts);
            a.sparse.indices.buffer_view = g.index(nv);
            a.sparse.indices.byte_offset = g.size();
            a.sparse.indices.component_type = g.pick(kComponentTypes);
            a.sparse.values.buffer_view = g.index(nv);
            a.sparse.values.byte_offset = g.size();
        }
        a.ext = g.ext(pool);
    }
    m->accessors = accessors;
    m->accessors_count = na;

    qel_mesh* meshes = pool.arr<qel_mesh>(nmesh);
    for (uint32_t i = 0; i < nmesh; ++i) {
        const uint32_t np = g.below(3);
        qel_primitive* prims = pool.arr<qel_primitive>(np);
        for (uint32_t p = 0; p < np; ++p) {
            qel_primitive& pr = prims[p];
            const uint32_t nattr = g.below(5);
            qel_str_int_pair* attrs = pool.arr<qel_str_int_pair>(nattr);
            for (uint32_t k = 0; k < nattr; ++k) {
                attrs[k].key = g.str(g.pick(kAttributes));
                attrs[k].value = g.index(na);
            }
            // The pool still owns the array when the pointer is dropped here; nattr stays as the
            // count, so readers have to test the pointer as well.
            pr.attributes = g.chance(5) ? nullptr : attrs;
            pr.attributes_count = nattr;
            pr.material = g.index(nmat);
            pr.indices = g.index(na);
            // 0 to 6 are the glTF primitive modes; the rest come from index(100), hence mostly in
            // range for an index but not for a mode.
            pr.mode = g.chance(80) ? static_cast<int32_t>(g.below(7)) : g.index(100);
            const uint32_t nt = g.below(3);
            // Morph targets are an array of pointers with a parallel array of attribute counts.
            // Either array, or a single target in it, can be null on its own while targets_count
            // stays, so each level needs its own check.
            const qel_str_int_pair** targets = pool.arr<const qel_str_int_pair*>(nt);
            uint32_t* counts = pool.arr<uint32_t>(nt);
            for (uint32_t t = 0; t < nt; ++t) {
                counts[t] = g.below(3);
                qel_str_int_pair* ta = pool.arr<qel_str_int_pair>(counts[t]);
                for (uint32_t k = 0; k < counts[t]; ++k) {
                    ta[k].key = g.str(g.pick(kAttributes));
                    ta[k].value = g.index(na);
                }
                targets[t] = g.chance(5) ? nullptr : ta;
            }
            pr.targets = g.chance(5) ? nullptr : targets;
            pr.target_attribute_counts = g.chance(5) ? nullptr : counts;
            pr.targets_count = nt;
            pr.ext = g.chance(25) ? g.compression(pool, false, nb, nv) : g.ext(pool);
        }
        meshes[i].primitives = prims;
        meshes[i].primitives_count = np;
        const uint32_t nw = g.below(3);
        // The weights stay zero, because just their count matters here: 0 to 2, unrelated to the
        // number of morph targets.
        double* w = pool.arr<double>(nw);
        meshes[i].weights = w;
        meshes[i].weights_count = nw;
        meshes[i].ext = g.ext(pool);
    }
    m->meshes = meshes;
    m->meshes_count = nmesh;

    qel_node* nodes = pool.arr<qel_node>(nn);
    for (uint32_t i = 0; i < nn; ++i) {
        qel_node& n = nodes[i];
        // This model has no cameras, so index(0) gives a missing or a dangling reference.
        n.camera = g.index(0);
        n.skin = g.index(nskin);
        n.mesh = g.index(nmesh);
        // The pool leaves 0 here, which would be an index, so the absence is written out.
        n.light = -1;
        n.emitter = -1;
        const uint32_t nc = g.below(4);
        // Children may be any nodes, including the parent itself or its ancestors, so the walks
        // over the graph must end without relying on a tree.
        n.children = g.indices(pool, nc, nn);
        n.children_count = nc;
        // Set before the loop, which keeps the present value four times in five; the usual outcome
        // is the identity quaternion 0, 0, 0, 1 with an occasional bad component.
        n.rotation[3] = 1;
        for (int k = 0; k < 4; ++k)
            n.rotation[k] = g.chance(80) ? n.rotation[k] : g.number();
        for (int k = 0; k < 3; ++k) {
            n.scale[k] = g.chance(80) ? 1.0 : g.number();
            n.translation[k] = g.chance(80) ? 0.0 : g.number();
        }
        for (int k = 0; k < 16; ++k)
            n.matrix[k] = g.chance(80) ? (k % 5 == 0 ? 1.0 : 0.0) : g.number();
        // Matrix and separate transform are both filled whatever this says, so either path of the
        // local matrix code gets data that may be infinite or NaN.
        n.has_matrix = static_cast<int32_t>(g.below(2));
        const uint32_t nw = g.below(3);
        n.weights = pool.arr<double>(nw);
        n.weights_count = nw;
        n.ext = g.ext(pool);
    }
    m->nodes = nodes;
    m->nodes_count = nn;

    qel_material* materials = pool.arr<qel_material>(nmat);
    for (uint32_t i = 0; i < nmat; ++i) {
        qel_material& mt = materials[i];
        mt.alpha_mode = g.str(g.pick(kStrings));
        mt.alpha_cutoff = g.number();
        mt.pbr_metallic_roughness.base_color_texture.index = g.index(ntex);
        mt.pbr_metallic_roughness.base_color_texture.tex_coord = g.index(3);
        // Just this texture and the normal texture receive extensions, the same two that
        // read_everything asks for a texture transform.
        mt.pbr_metallic_roughness.base_color_texture.ext = g.ext(pool);
        mt.pbr_metallic_roughness.metallic_roughness_texture.index = g.index(ntex);
        mt.normal_texture.index = g.index(ntex);
        mt.normal_texture.ext = g.ext(pool);
        mt.occlusion_texture.index = g.index(ntex);
        mt.emissive_texture.index = g.index(ntex);
        mt.ext = g.ext(pool);
    }
    m->materials = materials;
    m->materials_count = nmat;

    qel_texture* textures = pool.arr<qel_texture>(ntex);
    for (uint32_t i = 0; i < ntex; ++i) {
        // No samplers are built, so each reference that is not -1 dangles.
        textures[i].sampler = g.index(0);
        textures[i].source = g.index(nimg);
        textures[i].ext = g.ext(pool);
    }
    m->textures = textures;
    m->textures_count = ntex;

    qel_image* images = pool.arr<qel_image>(nimg);
    for (uint32_t i = 0; i < nimg; ++i) {
        // Drawn independently of the uri below, so an image may have both sources, one or none.
        images[i].buffer_view = g.index(nv);
        images[i].mime_type = g.str(g.chance(50) ? "image/png" : "image/jpeg");
        images[i].uri = g.str(g.chance(50) ? "" : "../x.png");
        images[i].width = images[i].height = images[i].component = -1;
        images[i].ext = g.ext(pool);
    }
    m->images = images;
    m->images_count = nimg;

    qel_skin* skins = pool.arr<qel_skin>(nskin);
    for (uint32_t i = 0; i < nskin; ++i) {
        skins[i].inverse_bind_matrices = g.index(na);
        skins[i].skeleton = g.index(nn);
        const uint32_t nj = g.below(4);
        // Joints follow the same rules as children: repeats, dangling entries and a null list with
        // its count kept.
        skins[i].joints = g.indices(pool, nj, nn);
        skins[i].joints_count = nj;
    }
    m->skins = skins;
    m->skins_count = nskin;

    qel_scene* scenes = pool.arr<qel_scene>(nscene);
    for (uint32_t i = 0; i < nscene; ++i) {
        const uint32_t nr = g.below(4);
        // Roots are any nodes, so a scene can start in the middle of a hierarchy or inside a
        // cycle, or list a node twice.
        scenes[i].nodes = g.indices(pool, nr, nn);
        scenes[i].nodes_count = nr;
    }
    m->scenes = scenes;
    m->scenes_count = nscene;

    qel_animation* animations = pool.arr<qel_animation>(nanim);
    for (uint32_t i = 0; i < nanim; ++i) {
        const uint32_t nc = g.below(3), ns = g.below(3);
        qel_animation_channel* ch = pool.arr<qel_animation_channel>(nc);
        qel_animation_sampler* sa = pool.arr<qel_animation_sampler>(ns);
        for (uint32_t k = 0; k < nc; ++k) {
            // Refers to the samplers of this animation, not to a global list, so its range is ns.
            ch[k].sampler = g.index(ns);
            ch[k].target.node = g.index(nn);
            ch[k].target.path = g.str(g.pick(kStrings));
        }
        for (uint32_t k = 0; k < ns; ++k) {
            sa[k].input = g.index(na);
            sa[k].output = g.index(na);
            sa[k].interpolation = g.str(g.pick(kStrings));
        }
        animations[i].channels = ch;
        animations[i].channels_count = nc;
        animations[i].samplers = sa;
        animations[i].samplers_count = ns;
    }
    m->animations = animations;
    m->animations_count = nanim;

    const uint32_t nu = g.below(3), nr = g.below(2);
    qel_str* used = pool.arr<qel_str>(nu);
    qel_str* required = pool.arr<qel_str>(nr);
    for (uint32_t i = 0; i < nu; ++i)
        used[i] = g.str(g.pick(kExtensions));
    // Drawn apart from the used list, so a required extension is often not declared as used.
    for (uint32_t i = 0; i < nr; ++i)
        required[i] = g.str(g.pick(kExtensions));
    m->extensions_used = used;
    m->extensions_used_count = nu;
    m->extensions_required = required;
    m->extensions_required_count = nr;
    // One model in five has a version other than 2.0, and validation must carry on from there.
    m->asset.version = g.str(g.chance(80) ? "2.0" : "1.0");
    m->ext = g.ext(pool);
}

// Calls every read-only helper on the model; whatever they return, they must return.
void read_everything(qel_model* m) {
    // One stack collects the errors of all calls below, so the helpers must cope with a stack that
    // already has entries.
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_hierarchy_report hr;
    qel_model_check_hierarchy(m, &errors, &hr);
    // The extra matrix keeps data() non-null for a model without nodes and leaves the buffer
    // larger than needed, never smaller.
    std::vector<double> world(16 * (m->nodes_count + 1));
    // Runs from two below the first index to one past the last, so both ends of the range check
    // are crossed even with no scenes at all.
    for (int32_t scene = -2; scene <= static_cast<int32_t>(m->scenes_count); ++scene)
        qel_model_world_matrices(m, &errors, scene, world.data(), world.size());
    for (uint32_t i = 0; i < m->nodes_count; ++i) {
        double local[16], t[3], r[4], s[3];
        qel_node_local_matrix(&m->nodes[i], local);
        // The decomposition gets whatever the previous call produced, including singular matrices
        // and NaN, and must not loop or divide its way into a trap.
        qel_matrix_decompose(local, t, r, s);
        qel_mesh_gpu_instancing inst;
        qel_node_gpu_instancing_get(m, &m->nodes[i], &errors, &inst);
    }
    for (uint32_t i = 0; i < m->accessors_count; ++i) {
        const qel_accessor* a = &m->accessors[i];
        uint32_t small32[32];
        uint16_t small16[32];
        // The true capacity: an accessor with more than 32 elements has to be refused.
        qel_accessor_unpack_indices_u32(m, a, small32, 32);
        qel_accessor_unpack_indices_u16(m, a, small16, 32);
        // A capacity that claims more than is there must not matter for a short accessor,
        // and a long one must be refused before anything is written.
        if (a->count <= 32) {
            // Here count is at most 32, so a correct unpacker stays within the real arrays
            // whatever capacity it is told; the condition keeps the test itself from inviting an
            // overrun.
            qel_accessor_unpack_indices_u32(m, a, small32, UINT64_MAX);
            qel_accessor_unpack_indices_u16(m, a, small16, UINT64_MAX);
        }
        qel_attribute_check_shape("POSITION", 8, a, QEL_SHAPE_QUANTIZED);
        qel_attribute_check_shape("TEXCOORD_0", 10, a, QEL_SHAPE_MORPH_TARGET);
    }
    for (uint32_t i = 0; i < m->meshes_count; ++i) {
        const qel_mesh& mesh = m->meshes[i];
        for (uint32_t p = 0; p < mesh.primitives_count; ++p) {
            const qel_primitive* pr = &mesh.primitives[p];
            int32_t target = 0;
            uint32_t attribute = 0;
            qel_primitive_check_attributes(m, pr, &target, &attribute);
            qel_primitive_attribute_accessor(m, pr, "POSITION");
            // The bound is inclusive on purpose: t == targets_count asks for one target past the
            // end, which has to be answered without touching the arrays.
            for (uint32_t t = 0; t <= pr->targets_count; ++t)
                qel_primitive_find_target_attribute(pr, t, "NORMAL");
            qel_draco_compression draco;
            qel_primitive_draco_get(m, pr, &errors, &draco);
            const uint32_t nm = qel_primitive_variant_mappings_count(m, pr);
            // Inclusive for the same reason, so a primitive without mappings still gets one
            // request, for mapping 0.
            for (uint32_t k = 0; k <= nm; ++k) {
                qel_variant_mapping vm;
                qel_primitive_variant_mapping_get(m, pr, k, &errors, &vm);
            }
            int32_t material = 0;
            // Three variants are tried whether or not the model declares that many.
            for (uint32_t v = 0; v < 3; ++v)
                qel_primitive_variant_material(m, pr, v, &errors, &material);
        }
    }
    for (uint32_t i = 0; i < m->materials_count; ++i) {
        const qel_material* mt = &m->materials[i];
        // The views are written to locals and dropped: with random extension values the result can
        // be present, absent or an error, and the sanitizers judge the accesses.
        qel_texture_transform tt;
        qel_texture_transform_get(m, &mt->pbr_metallic_roughness.base_color_texture.ext, &errors,
                                  &tt);
        qel_texture_transform_get(m, &mt->normal_texture.ext, &errors, &tt);
        qel_material_emissive_strength es;
        qel_material_emissive_strength_get(m, mt, &errors, &es);
        qel_material_ior ior;
        qel_material_ior_get(m, mt, &errors, &ior);
        qel_material_specular sp;
        qel_material_specular_get(m, mt, &errors, &sp);
        qel_material_transmission tr;
        qel_material_transmission_get(m, mt, &errors, &tr);
        qel_material_volume vo;
        qel_material_volume_get(m, mt, &errors, &vo);
        qel_material_clearcoat cc;
        qel_material_clearcoat_get(m, mt, &errors, &cc);
        qel_material_sheen sh;
        qel_material_sheen_get(m, mt, &errors, &sh);
        qel_material_iridescence ir;
        qel_material_iridescence_get(m, mt, &errors, &ir);
        qel_material_anisotropy an;
        qel_material_anisotropy_get(m, mt, &errors, &an);
        qel_material_dispersion di;
        qel_material_dispersion_get(m, mt, &errors, &di);
        qel_material_unlit ul;
        qel_material_unlit_get(m, mt, &errors, &ul);
        qel_material_diffuse_transmission dt;
        qel_material_diffuse_transmission_get(m, mt, &errors, &dt);
        qel_material_pbr_specular_glossiness sg;
        qel_material_pbr_specular_glossiness_get(m, mt, &errors, &sg);
    }
    for (uint32_t i = 0; i < m->textures_count; ++i) {
        qel_texture_sources ts;
        qel_texture_sources_get(m, &m->textures[i], &errors, &ts);
    }
    for (uint32_t i = 0; i < m->buffer_views_count; ++i) {
        qel_meshopt_compression mo;
        qel_buffer_view_meshopt_get(m, &m->buffer_views[i], &errors, &mo);
    }
    for (uint32_t i = 0; i < m->buffers_count; ++i)
        qel_buffer_is_meshopt_fallback(m, &m->buffers[i]);
    qel_material_variants variants;
    // The names are read just after a success, because otherwise nothing guarantees that variants
    // was filled in. The loop goes one past the end.
    if (qel_material_variants_get(m, &errors, &variants) == QEL_OK) {
        for (uint32_t i = 0; i <= variants.variants_count; ++i)
            qel_material_variant_name(&variants, i);
    }
    qel_str unsupported[4];
    qel_unsupported_required_extensions(m, 0, unsupported, 4);
    // Null with capacity 0 asks for the answer without a place to store names, so the library must
    // not write any.
    qel_unsupported_required_extensions(m, QEL_REQUIRE_NO_DECODING, nullptr, 0);

    qel_validate_options vo;
    qel_validate_options_init(&vo);
    qel_validation_report report;
    qel_validation_report_init(&report);
    // The first pass uses the default options, the second skips the data checks and stops at three
    // issues. The report goes through free between the passes and is used again, so that call must
    // leave it in a reusable state.
    qel_validate_model(m, &report, &vo);
    qel_validation_report_free(&report);
    vo.check_data = 0;
    vo.max_issues = 3;
    qel_validate_model(m, &report, &vo);
    qel_validation_report_free(&report);
    qel_error_stack_free(&errors);
}

TEST(NewApiHostile, RandomHandBuiltModels) {
    // The trace adds the seed to any failure message; running the loop body with that seed alone
    // rebuilds the same model.
    for (uint32_t seed = 1; seed <= 10000; ++seed) {
        SCOPED_TRACE(seed);
        Gen g(seed);
        // Declared before the model and destroyed at the end of the round, after qel_model_free.
        // The arrays belong to this pool, so the library may free just what it allocated itself;
        // deleting these as well would free them twice.
        Pool pool;
        qel_model m;
        build(g, pool, &m);
        read_everything(&m);
        // Packing changes the model, so it runs last; the helpers then see the new arrays.
        qel_error_stack errors;
        qel_error_stack_init(&errors);
#ifdef QEL_HOSTILE_HAVE_DECODE
        // Decoding replaces buffers and views (all or nothing); the helpers see the result.
        if (qel_decode_model(&m, &errors, nullptr) == QEL_OK) read_everything(&m);
#endif
        // Runs whether or not decoding succeeded. After success the buffers are merged into one,
        // or none if there was nothing to keep, and views and offsets are read again in their new
        // form.
        if (qel_model_pack_buffers(&m, &errors) == QEL_OK) {
            ASSERT_LE(m.buffers_count, 1u);
            read_everything(&m);
        }
        qel_error_stack_free(&errors);
        qel_model_free(&m);
    }
}

// A ring of nodes, a node listing itself, two parents and a child out of range: each is
// found, named, and leaves the world matrices untouched.
TEST(NewApiHostile, NodeGraphsThatAreNoForest) {
    struct Case {
        const char* what;
        // Entry i lists the children of node i, so the outer size is also the number of nodes.
        std::vector<std::vector<int32_t>> children;
        qel_hierarchy_problem problem;
    };
    // In the ring below a root, 0 -> 1 -> 2 -> 3 -> 1, node 1 has the parents 0 and 3, so the
    // second parent is reported and not the cycle. In the detached ring nodes 1 and 2 have one
    // parent apiece and no root leads to them, so a walk from the roots alone would miss it.
    // Listing a child twice counts as two parents, even under the same node.
    const Case cases[] = {
        {"ring", {{1}, {2}, {0}}, QEL_HIERARCHY_CYCLE},
        {"ring below a root", {{1}, {2}, {3}, {1}}, QEL_HIERARCHY_TWO_PARENTS},
        {"detached ring", {{}, {2}, {1}}, QEL_HIERARCHY_CYCLE},
        {"self", {{0}}, QEL_HIERARCHY_SELF_PARENT},
        {"twice", {{1, 1}, {}}, QEL_HIERARCHY_TWO_PARENTS},
        {"out of range", {{5}}, QEL_HIERARCHY_CHILD_OUT_OF_RANGE},
        {"negative", {{INT32_MIN}}, QEL_HIERARCHY_CHILD_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<qel_node> nodes(c.children.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::memset(&nodes[i], 0, sizeof nodes[i]);
            nodes[i].rotation[3] = 1;
            // Borrows the lists from the cases table, which outlives the model, so nothing has to
            // be freed here.
            nodes[i].children = c.children[i].empty() ? nullptr : c.children[i].data();
            nodes[i].children_count = static_cast<uint32_t>(c.children[i].size());
        }
        qel_model m;
        std::memset(&m, 0, sizeof m);
        m.nodes = nodes.data();
        m.nodes_count = static_cast<uint32_t>(nodes.size());
        qel_hierarchy_report r;
        // Passes no error stack, so the problem has to arrive through the report alone.
        EXPECT_NE(qel_model_check_hierarchy(&m, nullptr, &r), QEL_OK);
        EXPECT_EQ(r.problem, c.problem);
        // 7.0 is a marker that a refused call must leave in every slot, which means the graph has
        // to be checked before the first matrix is written.
        std::vector<double> world(16 * nodes.size(), 7.0);
        EXPECT_NE(qel_model_world_matrices(&m, nullptr, -1, world.data(), world.size()), QEL_OK);
        for (double d : world)
            ASSERT_EQ(d, 7.0);
    }
}

// Index accessors whose element range or sparse lists reach past their bytes, and counts
// whose byte sizes overflow 64 bits, are refused with an error, never read.
TEST(NewApiHostile, IndexAccessorsPastTheirBytes) {
    uint8_t bytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // One intact buffer of 16 bytes serves the whole table, so the fault lies in the view or the
    // accessor of each case.
    qel_buffer buffer;
    std::memset(&buffer, 0, sizeof buffer);
    buffer.data.data = bytes;
    buffer.data.count = sizeof bytes;
    buffer.byte_length = sizeof bytes;
    struct Case {
        const char* what;
        uint64_t view_offset, view_length;
        uint32_t stride;
        uint64_t offset, count;
        int32_t component_type;
        int32_t sparse_count;
    };
    // Worked sums: 8 + 16 = 24 is past 16 bytes; UINT64_MAX + 2 wraps to 1 and 4 + (UINT64_MAX -
    // 3) to 0, both of which look small enough; 5 elements of 2 bytes need 10 of 8; 2^62 * 4 wraps
    // to 0; a stride of 0xFFFFFFFF puts the second element's end at 2^32, which is 0 in 32 bits.
    // In the sparse cases the 4 base elements fit and the count alone is wrong.
    const Case cases[] = {
        {"view past buffer", 8, 16, 0, 0, 4, 5123, 0},
        {"view offset wraps", UINT64_MAX, 2, 0, 0, 1, 5121, 0},
        {"length wraps", 4, UINT64_MAX - 3, 0, 0, 2, 5121, 0},
        {"elements past view", 0, 8, 0, 0, 5, 5123, 0},
        {"offset past view", 0, 8, 0, UINT64_MAX - 1, 1, 5121, 0},
        {"count times stride overflows", 0, 16, 4, 0, 1ull << 62, 5125, 0},
        {"huge stride", 0, 16, 0xFFFFFFFFu, 0, 2, 5121, 0},
        {"sparse past view", 0, 16, 0, 0, 4, 5121, INT32_MAX},
        {"negative sparse count", 0, 16, 0, 0, 4, 5121, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qel_buffer_view view;
        std::memset(&view, 0, sizeof view);
        view.buffer = 0;
        view.byte_offset = c.view_offset;
        view.byte_length = c.view_length;
        view.byte_stride = c.stride;
        qel_accessor a;
        std::memset(&a, 0, sizeof a);
        a.buffer_view = 0;
        a.byte_offset = c.offset;
        a.count = c.count;
        a.component_type = c.component_type;
        a.type = QEL_TYPE_SCALAR;
        // Leaves the sparse part zeroed for the other cases, so they are refused for their dense
        // range.
        if (c.sparse_count != 0) {
            a.sparse.is_sparse = 1;
            a.sparse.count = c.sparse_count;
            a.sparse.indices.buffer_view = 0;
            a.sparse.indices.component_type = 5121;
            a.sparse.values.buffer_view = 0;
        }
        qel_model m;
        std::memset(&m, 0, sizeof m);
        m.buffers = &buffer;
        m.buffers_count = 1;
        m.buffer_views = &view;
        m.buffer_views_count = 1;
        m.accessors = &a;
        m.accessors_count = 1;
        std::vector<uint32_t> out32(64, 0xAAAAAAAAu);
        std::vector<uint16_t> out16(64, 0xAAAA);
        // The capacity is claimed to be unlimited so that it can't be the reason for the refusal;
        // that has to come from the accessor's byte ranges.
        EXPECT_NE(qel_accessor_unpack_indices_u32(&m, &a, out32.data(), UINT64_MAX), QEL_OK);
        EXPECT_NE(qel_accessor_unpack_indices_u16(&m, &a, out16.data(), UINT64_MAX), QEL_OK);
        qel_validation_report report;
        qel_validation_report_init(&report);
        // Null options must be accepted too, and the result code has to agree with the error count
        // in the report.
        EXPECT_NE(qel_validate_model(&m, &report, nullptr), QEL_OK);
        EXPECT_GT(report.num_errors, 0u);
        qel_validation_report_free(&report);
    }
}

// Builders and URI helpers given NULL texts with non-zero lengths, or absurd lengths.
TEST(NewApiHostile, BuildersAndUrisRefuseMalformedTexts) {
    qel_model m;
    std::memset(&m, 0, sizeof m);
    qel_extension out;
    qel_variant_mapping mapping;
    std::memset(&mapping, 0, sizeof mapping);
    mapping.material = 0;
    mapping.name.data = nullptr;
    mapping.name.len = 5; // no bytes behind the length: the empty name, nothing read
    // A null name is treated as empty whatever its length says, so the call succeeds.
    EXPECT_EQ(qel_primitive_variants_set(&m, &mapping, 1, &out), QEL_OK);
    mapping.name.len = 0;
    mapping.variants = nullptr;
    mapping.variants_count = 3;
    // Unlike the name, a list of 3 variants behind a null pointer can't be read as empty, since
    // that would silently drop data, so it is an error.
    EXPECT_EQ(qel_primitive_variants_set(&m, &mapping, 1, &out), QEL_ERR_INVALID_VALUE);
    // The key claims 7 bytes behind a null pointer and the value is accessor 0; the same pair goes
    // to both builders below.
    qel_str_int_pair pair = {{nullptr, 7}, 0};
    ASSERT_EQ(qel_node_gpu_instancing_set(&m, &pair, 1, &out), QEL_OK);
    ASSERT_EQ(out.value.object_count, 1u);
    // Walks from the extension object to its first member, the attributes, and on to the first
    // attribute, whose key must have come out empty.
    EXPECT_EQ(out.value.object_data[0].value.object_data[0].key.len, 0u);
    ASSERT_EQ(qel_primitive_draco_set(&m, 0, &pair, 1, &out), QEL_OK);
    // In this value the attributes are the second member, hence index 1.
    EXPECT_EQ(out.value.object_data[1].value.object_data[0].key.len, 0u);
    const char* names[] = {nullptr, "b"};
    // The null name may be refused or accepted, so the result is not checked; the call just has to
    // return.
    qel_material_variants_set(&m, names, 2, &out);
    // Any rounding or header added to this size would wrap to a small number, so the limit has to
    // be tested before the addition.
    EXPECT_EQ(qel_model_alloc(&m, UINT64_MAX), nullptr);
    qel_model_free(&m);

    char path[64];
    uint32_t len = 0;
    // For this function 0 means failure, the reverse of the calls returning an error code.
    EXPECT_EQ(qel_uri_percent_decode(path, sizeof path, &len, nullptr, 4, nullptr), 0);
    EXPECT_EQ(qel_uri_percent_decode(path, sizeof path, &len, "a%4", 3, nullptr), 0);
    // A decoded zero byte would end the path early for C functions, so it is refused although the
    // escape is well formed.
    EXPECT_EQ(qel_uri_percent_decode(path, sizeof path, &len, "%00", 3, nullptr), 0);
    // Two bytes can't hold three characters, yet the length is still reported as 3, so a caller
    // can allocate enough and try again.
    EXPECT_EQ(qel_uri_percent_decode(path, 2, &len, "abc", 3, nullptr), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_NE(qel_uri_to_path(path, sizeof path, &len, nullptr, 0, nullptr, 4, nullptr), QEL_OK);
    // A parent step would leave the base directory and is refused.
    EXPECT_NE(qel_uri_to_path(path, sizeof path, &len, "dir", 3, "../a", 4, nullptr), QEL_OK);
    // The joined path is 9 characters long and does not fit in 4 bytes; it must fail instead of
    // being cut short.
    EXPECT_NE(qel_uri_to_path(path, 4, &len, "dir", 3, "a.bin", 5, nullptr), QEL_OK);
    qel_uri_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.decode = &qel_uri_percent_decode;
    // The text decodes to ../x, so the check for parent steps has to look at the decoded path and
    // not at the raw URI.
    EXPECT_NE(qel_uri_to_path(path, sizeof path, &len, "", 0, "%2e%2e/x", 8, &callbacks), QEL_OK);
    // The base already ends in a slash, so no second one is inserted, and the result is
    // terminated, as the string comparison below needs.
    EXPECT_EQ(qel_uri_to_path(path, sizeof path, &len, "d/", 2, "a%20b", 5, &callbacks), QEL_OK);
    EXPECT_STREQ(path, "d/a b");
    // Covers negative numbers and a range beyond the defined codes: unknown ones need a name too,
    // so that callers can print the result unchecked.
    for (int32_t code = -5; code < 200; ++code)
        EXPECT_NE(qel_error_code_name(static_cast<qel_error_code>(code)), nullptr);
    // Goes two past the end and passes null for the optional output; the result itself is not
    // judged.
    for (uint32_t i = 0; i < qel_validation_code_count() + 2; ++i)
        qel_validation_code_name(i, nullptr);
}

} // namespace

namespace {

// An accessor without a buffer view reads as zeros whatever its count: a count of 2^62 costs
// the document a few bytes and must not make the validation pass walk 2^62 elements.
TEST(NewApiHostile, ValidationOfAHugeAccessorWithoutBytesEnds) {
    // Zero is what such an accessor reads as, so both limits are correct and no early mismatch can
    // cut the walk short.
    const double zero[1] = {0.0};
    qel_accessor a;
    std::memset(&a, 0, sizeof a);
    a.buffer_view = -1;
    a.component_type = 5126;
    a.type = QEL_TYPE_SCALAR;
    a.count = uint64_t{1} << 62;
    a.min_values = zero;
    a.min_values_count = 1;
    a.max_values = zero;
    a.max_values_count = 1;
    qel_model m;
    std::memset(&m, 0, sizeof m);
    // Points at a literal with its length set by hand, giving the pass a valid version so that it
    // goes on to the accessor.
    m.asset.version.data = "2.0";
    m.asset.version.len = 3;
    m.accessors = &a;
    m.accessors_count = 1;
    qel_validation_report report;
    qel_validation_report_init(&report);
    // The result is left open; the test is passed by returning at all, as 2^62 steps would not
    // finish.
    qel_validate_model(&m, &report, nullptr);
    qel_validation_report_free(&report);
    uint32_t out[4];
    // Neither the count, far above the capacity of 4, nor the float component type is acceptable
    // for indices, so nothing may be written to out.
    EXPECT_NE(qel_accessor_unpack_indices_u32(&m, &a, out, 4), QEL_OK);
}

// Many such accessors: each is small enough on its own, but together they would make the pass
// quadratic in the document's size. Their elements are walked within one budget for the
// whole pass (the loaded bytes plus 1 Mi), so only the first gets its data checked here.
TEST(NewApiHostile, ValidationOfManyAccessorsWithoutBytesStaysLinear) {
    const double one[1] = {1.0};
    // 64 accessors of 2^20 elements would add up to 2^26 steps. With no loaded bytes the shared
    // budget is just 2^20, which the first accessor uses up completely.
    std::vector<qel_accessor> accessors(64);
    for (qel_accessor& a : accessors) {
        std::memset(&a, 0, sizeof a);
        a.buffer_view = -1;
        a.component_type = 5126;
        a.type = QEL_TYPE_SCALAR;
        a.count = uint64_t{1} << 20;
        // The limits are wrong on purpose: a data walk finds zeros and reports a mismatch, so the
        // number of reports shows how many accessors were walked.
        a.min_values = one;
        a.min_values_count = 1;
        a.max_values = one;
        a.max_values_count = 1;
    }
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.asset.version.data = "2.0";
    m.asset.version.len = 3;
    m.accessors = accessors.data();
    m.accessors_count = static_cast<uint32_t>(accessors.size());
    qel_validation_report report;
    qel_validation_report_init(&report);
    qel_validate_model(&m, &report, nullptr);
    uint32_t walked = 0;
    for (uint32_t i = 0; i < report.count; ++i)
        walked += std::strcmp(report.issues[i].code, "ACCESSOR_MIN_MISMATCH") == 0;
    // 0 would mean that the data was not checked at all, more than 1 that the budget was applied
    // per accessor instead of per pass.
    EXPECT_EQ(walked, 1u); // zeros against a declared minimum of 1
    qel_validation_report_free(&report);
}

} // namespace
