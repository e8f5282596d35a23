// qel_validate.h: private interface of the validation pass (model_validate.cpp and the
// validate_*.cpp files beside it). Never installed.
//
// The pass is a set of area walks over one read-only model. They share a context holding
// the report, the options, per-element "used" marks (for UNUSED_OBJECT) and the usage each
// accessor and buffer view has been given so far (for the override rules). Every finding
// goes through qel__v_issue with a code from the table below; the code decides the
// severity, so each rule states only what it found and where.
#ifndef QEL_VALIDATE_H
#define QEL_VALIDATE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qel.h"
#include "qel_internal.h"

// Every issue code the pass reports, with the Khronos validator's severity.
#define QEL_V_CODES(X)                                                                             \
    X(IO_ERROR, E)                                                                                 \
    X(ARRAY_LENGTH_NOT_IN_LIST, E)                                                                 \
    X(DUPLICATE_ELEMENTS, E)                                                                       \
    X(EMPTY_ENTITY, E)                                                                             \
    X(INVALID_URI, E)                                                                              \
    X(PATTERN_MISMATCH, E)                                                                         \
    X(UNDEFINED_PROPERTY, E)                                                                       \
    X(UNSATISFIED_DEPENDENCY, E)                                                                   \
    X(VALUE_NOT_IN_LIST, W)                                                                        \
    X(VALUE_NOT_IN_RANGE, E)                                                                       \
    X(VALUE_MULTIPLE_OF, E)                                                                        \
    X(ONE_OF_MISMATCH, E)                                                                          \
    X(ACCESSOR_MATRIX_ALIGNMENT, E)                                                                \
    X(ACCESSOR_NORMALIZED_INVALID, E)                                                              \
    X(ACCESSOR_OFFSET_ALIGNMENT, E)                                                                \
    X(ACCESSOR_SPARSE_COUNT_OUT_OF_RANGE, E)                                                       \
    X(ANIMATION_CHANNEL_TARGET_NODE_SKIN, W)                                                       \
    X(ASSET_MIN_VERSION_GREATER_THAN_VERSION, E)                                                   \
    X(BUFFER_DATA_URI_MIME_TYPE_INVALID, E)                                                        \
    X(BUFFER_VIEW_INVALID_BYTE_STRIDE, E)                                                          \
    X(BUFFER_VIEW_TOO_BIG_BYTE_STRIDE, E)                                                          \
    X(CAMERA_XMAG_YMAG_NEGATIVE, W)                                                                \
    X(CAMERA_XMAG_YMAG_ZERO, E)                                                                    \
    X(CAMERA_YFOV_GEQUAL_PI, W)                                                                    \
    X(CAMERA_ZFAR_LEQUAL_ZNEAR, E)                                                                 \
    X(INVALID_EXTENSION_NAME_FORMAT, W)                                                            \
    X(KHR_LIGHTS_PUNCTUAL_LIGHT_SPOT_ANGLES, E)                                                    \
    X(MATERIAL_ALPHA_CUTOFF_INVALID_MODE, W)                                                       \
    X(MESH_INVALID_WEIGHTS_COUNT, E)                                                               \
    X(MESH_PRIMITIVES_UNEQUAL_TARGETS_COUNT, E)                                                    \
    X(MESH_PRIMITIVE_INDEXED_SEMANTIC_CONTINUITY, E)                                               \
    X(MESH_PRIMITIVE_INVALID_ATTRIBUTE, E)                                                         \
    X(MESH_PRIMITIVE_JOINTS_WEIGHTS_MISMATCH, E)                                                   \
    X(MESH_PRIMITIVE_NO_POSITION, W)                                                               \
    X(MESH_PRIMITIVE_TANGENT_WITHOUT_NORMAL, W)                                                    \
    X(NODE_EMPTY, I)                                                                               \
    X(NODE_MATRIX_DEFAULT, I)                                                                      \
    X(NODE_MATRIX_NON_TRS, E)                                                                      \
    X(NODE_MATRIX_TRS, E)                                                                          \
    X(NODE_SKINNED_MESH_LOCAL_TRANSFORMS, W)                                                       \
    X(NODE_SKINNED_MESH_NON_ROOT, W)                                                               \
    X(NON_OBJECT_EXTRAS, I)                                                                        \
    X(NON_RELATIVE_URI, W)                                                                         \
    X(ROTATION_NON_UNIT, E)                                                                        \
    X(SKIN_NO_COMMON_ROOT, E)                                                                      \
    X(SKIN_SKELETON_INVALID, E)                                                                    \
    X(UNKNOWN_ASSET_MAJOR_VERSION, E)                                                              \
    X(UNKNOWN_ASSET_MINOR_VERSION, W)                                                              \
    X(UNUSED_EXTENSION_REQUIRED, E)                                                                \
    X(ACCESSOR_SMALL_BYTESTRIDE, E)                                                                \
    X(ACCESSOR_TOO_LONG, E)                                                                        \
    X(ACCESSOR_TOTAL_OFFSET_ALIGNMENT, E)                                                          \
    X(ACCESSOR_USAGE_OVERRIDE, E)                                                                  \
    X(ANIMATION_CHANNEL_TARGET_NODE_MATRIX, E)                                                     \
    X(ANIMATION_CHANNEL_TARGET_NODE_WEIGHTS_NO_MORPHS, E)                                          \
    X(ANIMATION_DUPLICATE_TARGETS, E)                                                              \
    X(ANIMATION_SAMPLER_ACCESSOR_WITH_BYTESTRIDE, E)                                               \
    X(ANIMATION_SAMPLER_INPUT_ACCESSOR_INVALID_FORMAT, E)                                          \
    X(ANIMATION_SAMPLER_INPUT_ACCESSOR_TOO_FEW_ELEMENTS, E)                                        \
    X(ANIMATION_SAMPLER_INPUT_ACCESSOR_WITHOUT_BOUNDS, E)                                          \
    X(ANIMATION_SAMPLER_OUTPUT_ACCESSOR_INVALID_COUNT, E)                                          \
    X(ANIMATION_SAMPLER_OUTPUT_ACCESSOR_INVALID_FORMAT, E)                                         \
    X(BUFFER_MISSING_GLB_DATA, E)                                                                  \
    X(BUFFER_VIEW_TARGET_OVERRIDE, E)                                                              \
    X(BUFFER_VIEW_TOO_LONG, E)                                                                     \
    X(IMAGE_BUFFER_VIEW_WITH_BYTESTRIDE, E)                                                        \
    X(INVALID_IBM_ACCESSOR_COUNT, E)                                                               \
    X(MESH_PRIMITIVE_ACCESSOR_UNALIGNED, E)                                                        \
    X(MESH_PRIMITIVE_ACCESSOR_WITHOUT_BYTESTRIDE, E)                                               \
    X(MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_INVALID_FORMAT, E)                                        \
    X(MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_UNSIGNED_INT, E)                                          \
    X(MESH_PRIMITIVE_INCOMPATIBLE_MODE, W)                                                         \
    X(MESH_PRIMITIVE_INDICES_ACCESSOR_INVALID_FORMAT, E)                                           \
    X(MESH_PRIMITIVE_INDICES_ACCESSOR_WITH_BYTESTRIDE, E)                                          \
    X(MESH_PRIMITIVE_MORPH_TARGET_INVALID_ATTRIBUTE_COUNT, E)                                      \
    X(MESH_PRIMITIVE_MORPH_TARGET_NO_BASE_ACCESSOR, E)                                             \
    X(MESH_PRIMITIVE_GENERATED_TANGENT_SPACE, W)                                                   \
    X(MESH_PRIMITIVE_POSITION_ACCESSOR_WITHOUT_BOUNDS, E)                                          \
    X(MESH_PRIMITIVE_TOO_FEW_TEXCOORDS, E)                                                         \
    X(MESH_PRIMITIVE_UNEQUAL_ACCESSOR_COUNT, E)                                                    \
    X(NODE_LOOP, E)                                                                                \
    X(NODE_PARENT_OVERRIDE, E)                                                                     \
    X(NODE_SKINNED_MESH_WITHOUT_SKIN, W)                                                           \
    X(NODE_SKIN_WITH_NON_SKINNED_MESH, E)                                                          \
    X(NODE_WEIGHTS_INVALID, E)                                                                     \
    X(SCENE_NON_ROOT_NODE, E)                                                                      \
    X(SKIN_IBM_ACCESSOR_WITH_BYTESTRIDE, E)                                                        \
    X(SKIN_IBM_INVALID_FORMAT, E)                                                                  \
    X(TEXTURE_INVALID_IMAGE_MIME_TYPE, E)                                                          \
    X(UNDECLARED_EXTENSION, E)                                                                     \
    X(UNRESOLVED_REFERENCE, E)                                                                     \
    X(UNSUPPORTED_EXTENSION, I)                                                                    \
    X(UNUSED_MESH_TANGENT, I)                                                                      \
    X(UNUSED_OBJECT, I)                                                                            \
    X(ACCESSOR_ANIMATION_INPUT_NEGATIVE, E)                                                        \
    X(ACCESSOR_ANIMATION_INPUT_NON_INCREASING, E)                                                  \
    X(ACCESSOR_ANIMATION_SAMPLER_OUTPUT_NON_NORMALIZED_QUATERNION, E)                              \
    X(ACCESSOR_ELEMENT_OUT_OF_MAX_BOUND, E)                                                        \
    X(ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND, E)                                                        \
    X(ACCESSOR_INDEX_OOB, E)                                                                       \
    X(ACCESSOR_INDEX_PRIMITIVE_RESTART, E)                                                         \
    X(ACCESSOR_INDEX_TRIANGLE_DEGENERATE, I)                                                       \
    X(ACCESSOR_INVALID_FLOAT, E)                                                                   \
    X(ACCESSOR_INVALID_IBM, E)                                                                     \
    X(ACCESSOR_INVALID_SIGN, E)                                                                    \
    X(ACCESSOR_JOINTS_INDEX_DUPLICATE, E)                                                          \
    X(ACCESSOR_JOINTS_INDEX_OOB, E)                                                                \
    X(ACCESSOR_JOINTS_USED_ZERO_WEIGHT, W)                                                         \
    X(ACCESSOR_MAX_MISMATCH, E)                                                                    \
    X(ACCESSOR_MIN_MISMATCH, E)                                                                    \
    X(ACCESSOR_NON_CLAMPED, E)                                                                     \
    X(ACCESSOR_SPARSE_INDEX_OOB, E)                                                                \
    X(ACCESSOR_SPARSE_INDICES_NON_INCREASING, E)                                                   \
    X(ACCESSOR_VECTOR3_NON_UNIT, E)                                                                \
    X(ACCESSOR_WEIGHTS_NEGATIVE, E)                                                                \
    X(ACCESSOR_WEIGHTS_NON_NORMALIZED, E)                                                          \
    X(BUFFER_BYTE_LENGTH_MISMATCH, E)                                                              \
    X(IMAGE_MIME_TYPE_INVALID, E)                                                                  \
    X(IMAGE_NON_ENABLED_MIME_TYPE, E)                                                              \
    X(IMAGE_UNEXPECTED_EOS, E)                                                                     \
    X(IMAGE_UNRECOGNIZED_FORMAT, W)                                                                \
    X(TYPE_MISMATCH, E)                                                                            \
    X(ARRAY_TYPE_MISMATCH, E)                                                                      \
    X(INVALID_INDEX, E)                                                                            \
    X(UNEXPECTED_PROPERTY, W)                                                                      \
    X(EXTRA_PROPERTY, I)                                                                           \
    X(MULTIPLE_EXTENSIONS, W)                                                                      \
    X(NON_REQUIRED_EXTENSION, E)                                                                   \
    X(UNEXPECTED_EXTENSION_OBJECT, E)                                                              \
    X(INCOMPLETE_EXTENSION_SUPPORT, I)                                                             \
    X(KHR_ANIMATION_POINTER_ANIMATION_CHANNEL_TARGET_NODE, E)                                      \
    X(KHR_ANIMATION_POINTER_ANIMATION_CHANNEL_TARGET_PATH, E)                                      \
    X(KHR_MATERIALS_ANISOTROPY_ANISOTROPY_TEXTURE_TEXCOORD, W)                                     \
    X(KHR_MATERIALS_CLEARCOAT_CLEARCOAT_NORMAL_TEXTURE_TEXCOORD, W)                                \
    X(KHR_MATERIALS_DISPERSION_NO_VOLUME, W)                                                       \
    X(KHR_MATERIALS_EMISSIVE_STRENGTH_ZERO_FACTOR, W)                                              \
    X(KHR_MATERIALS_IRIDESCENCE_THICKNESS_RANGE_WITHOUT_TEXTURE, I)                                \
    X(KHR_MATERIALS_IRIDESCENCE_THICKNESS_TEXTURE_UNUSED, I)                                       \
    X(KHR_MATERIALS_VOLUME_DOUBLE_SIDED, W)                                                        \
    X(KHR_MATERIALS_VOLUME_NO_TRANSMISSION, W)                                                     \
    X(KHR_MATERIALS_VARIANTS_NON_UNIQUE_VARIANT, E)                                                \
    X(MESH_PRIMITIVE_NO_TANGENT_SPACE, E)                                                          \
    X(NODE_SKIN_NO_SCENE, E)                                                                       \
    X(IMAGE_DATA_INVALID, E)                                                                       \
    X(IMAGE_FEATURES_UNSUPPORTED, W)                                                               \
    X(IMAGE_NPOT_DIMENSIONS, I)

enum qel__vcode : uint16_t {
#define QEL_V_ENUM(name, sev) V_##name,
    QEL_V_CODES(QEL_V_ENUM)
#undef QEL_V_ENUM
        V_CODE_COUNT
};

// How an accessor is used; a second, different use is ACCESSOR_USAGE_OVERRIDE.
enum qel__vusage : uint8_t {
    VU_NONE = 0,
    VU_ATTRIBUTE,   // vertex attribute or morph target attribute
    VU_INDICES,     // primitive indices
    VU_IBM,         // inverse bind matrices
    VU_ANIM_INPUT,  // animation sampler input
    VU_ANIM_OUTPUT, // animation sampler output
};

// What a buffer view holds; a second, different kind is BUFFER_VIEW_TARGET_OVERRIDE.
enum qel__vview : uint8_t {
    VV_NONE = 0,
    VV_VERTEX, // vertex attributes (target 34962)
    VV_INDEX,  // indices (target 34963)
    VV_OTHER,  // animation data, sparse indices and values
    VV_IBM,    // inverse bind matrices
    VV_IMAGE,  // encoded images
};

// Data rules that found something on an accessor (qel__vctx::acc_found): such an accessor
// is walked again for each further use, whose findings carry that use's pointer.
enum qel__vfound : uint8_t {
    VF_ATTRIBUTE = 1,  // normal, tangent and colour values
    VF_ANIM_INPUT = 2, // key times
    VF_ROTATION = 4,   // rotation outputs
};

// Element kinds with "used" marks.
enum qel__vkind : uint8_t {
    VK_ACCESSOR,
    VK_BUFFER,
    VK_BUFFER_VIEW,
    VK_CAMERA,
    VK_IMAGE,
    VK_MATERIAL,
    VK_MESH,
    VK_NODE,
    VK_SAMPLER,
    VK_SKIN,
    VK_TEXTURE,
    VK_KIND_COUNT
};

// Where an extension object sits; each extension the pass knows belongs to some of these
// places, and anywhere else it is UNEXPECTED_EXTENSION_OBJECT.
enum qel__vloc : uint8_t {
    VL_ROOT,
    VL_MATERIAL,
    VL_NODE,
    VL_PRIMITIVE,
    VL_TEXTURE,
    VL_TEXTURE_INFO,   // a texture reference (core or inside a material extension)
    VL_CHANNEL_TARGET, // an animation channel's target
    VL_OTHER,          // any other element or part of one
};

struct qel__vtext_block; // chain of text blocks of a report (model_validate.cpp)

struct qel__vctx {
    const qel_model* m;
    qel_validation_report* r;
    const qel_validate_options* o;
    int32_t oom;   // scratch or report memory ran out at some point
    char ptr[512]; // JSON pointer of the finding being made
    // Most pointers are set for a check that finds nothing, so one made only of %u and %d
    // conversions is kept as its format and arguments and written out when a finding
    // needs it (qel__v_ptr_text).
    const char* ptr_fmt;          // pending format (null: ptr is up to date)
    uint32_t ptr_args[8];         // its arguments, in order (%d ones as their bits)
    uint8_t* used[VK_KIND_COUNT]; // one mark per element of each kind (null: no scratch);
                                  // bit 0 "used", for accessors the higher bits say which
                                  // data rules already ran on it
    uint8_t* acc_usage;           // qel__vusage per accessor
    uint8_t* acc_found;           // qel__vfound bits per accessor
    uint8_t* view_kind;           // qel__vview per buffer view
    uint32_t* view_attr;          // per buffer view: 1 + the first accessor read from it as
                                  // a vertex attribute, 0 for none yet
    int32_t* parent;              // parent of each node, -1 for none
    int32_t* node_scratch;        // nodes_count ints for walks
    int32_t* root;                // top of each node's parent chain (after loops are cut)
    uint32_t* pre;                // depth-first entry number of each node
    uint32_t* post;               // depth-first exit number: a is an ancestor-or-self of n
                                  // when pre[a] <= pre[n] and post[n] <= post[a]
    uint32_t* stamp;              // per node: id of the last list that named it (duplicates)
    uint32_t stamp_id;            // id of the list being checked
    uint32_t* used_order;         // extensionsUsed positions sorted by name (lookups)
    uint32_t* required_order;     // extensionsRequired positions sorted by name
    uint8_t* mesh_flags;          // per mesh: bit 0 skinned (JOINTS_n present), bit 1 done
    uint32_t* attr_order;         // per primitive: its attribute positions sorted by name
    uint32_t attr_order_cap;      // room in attr_order
    uint64_t* material_memo;      // per material: texture coordinate sets it reads (bits
                                  // 0-31), normal map (bit 32), computed (bit 33),
                                  // tangents read by any of its textures (bit 34)
    bool basisu;                  // KHR_texture_basisu declared (KTX2 images enabled)
    bool webp;                    // EXT_texture_webp declared (WebP images enabled)
    uint64_t* mesh_joints;        // per mesh: largest joint index + 1 (bits 0-31), its
                                  // accessor (bits 32-62), computed (bit 63)
    // Accessor elements still to be walked by the data rules over the whole pass (each
    // walk takes its count off; mutable since the data readers get a const context).
    mutable uint64_t walk_budget;
};

// ---- report -------------------------------------------------------------------------

// Sets ctx->ptr from a printf-style format ("/accessors/%u/min/%u").
void qel__v_ptr(qel__vctx* ctx, const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// The pointer set by the last qel__v_ptr, written out if it is still pending.
const char* qel__v_ptr_text(qel__vctx* ctx);
// Records one finding at ctx->ptr with a formatted message.
void qel__v_issue(qel__vctx* ctx, qel__vcode code, const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// Records one finding with the fixed message msg at the pointer formatted from ptr_fmt.
void qel__v_at(qel__vctx* ctx, qel__vcode code, const char* msg, const char* ptr_fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
// 1 when the finding would be kept (INFO findings may be switched off).
int32_t qel__v_wants(const qel__vctx* ctx, qel__vcode code);

// ---- helpers shared by the areas ----------------------------------------------------

// 1 when index names an element of an array of `count`; otherwise, when index is not -1
// (absent), records UNRESOLVED_REFERENCE at ctx->ptr and returns 0.
int32_t qel__v_ref(qel__vctx* ctx, int32_t index, uint32_t count);
// Marks element `index` of `kind` used (out-of-range indices are ignored).
void qel__v_use(qel__vctx* ctx, qel__vkind kind, int32_t index);
// Gives accessor `a` the usage u (reporting an override) and its view the kind k.
void qel__v_use_accessor(qel__vctx* ctx, int32_t a, qel__vusage u, qel__vview k);
// Gives buffer view v the kind k, reporting BUFFER_VIEW_TARGET_OVERRIDE at ctx->ptr.
void qel__v_use_view(qel__vctx* ctx, int32_t v, qel__vview k);
// The accessor when the index names one, else null.
const qel_accessor* qel__v_accessor(const qel__vctx* ctx, int32_t index);
// The buffer view of an accessor when it has an existing one, else null.
const qel_buffer_view* qel__v_view_of(const qel__vctx* ctx, const qel_accessor* a);
// "VEC3", "SCALAR" ...; "?" for unknown codes. And "FLOAT", "UNSIGNED_BYTE" ....
const char* qel__v_type_name(int32_t type);
const char* qel__v_ctype_name(int32_t component_type);
// 1 when the name is in extensionsUsed.
int32_t qel__v_ext_declared(const qel_model* m, const char* name);
// The extension of that name in the block, or null.
const qel_extension* qel__v_ext_find(const qel_extras_ext* ext, const char* name);
// A name as one JSON pointer segment: '~' as "~0", '/' as "~1", cut at 255 bytes.
struct qel__vseg {
    char text[256];
};
inline qel__vseg qel__v_seg(qel_str s) {
    qel__vseg g;
    uint32_t n = 0;
    for (uint32_t i = 0; i < s.len && s.data && n + 3 < sizeof g.text; ++i) {
        const char c = s.data[i];
        if (c == '~' || c == '/') {
            g.text[n++] = '~';
            g.text[n++] = c == '~' ? '0' : '1';
        } else {
            g.text[n++] = c;
        }
    }
    g.text[n] = '\0';
    return g;
}

// A raw component as the data rules see it: normalised integers mapped to [0, 1] or
// [-1, 1] by glTF's rules, everything else as it is.
inline double qel__v_component(double raw, int32_t component_type, bool normalized) {
    if (!normalized) return raw;
    switch (component_type) {
    case 5120:
        return raw / 127.0 < -1.0 ? -1.0 : raw / 127.0;
    case 5121:
        return raw / 255.0;
    case 5122:
        return raw / 32767.0 < -1.0 ? -1.0 : raw / 32767.0;
    case 5123:
        return raw / 65535.0;
    default:
        return raw;
    }
}

// Sorts order[0..n) to the positions of pairs by key (then position), n log n.
void qel__v_sort_keys(const qel_str_int_pair* pairs, uint32_t* order, uint32_t n);
// Position of the first pair with that key through a sorted order, or -1.
int64_t qel__v_find_key(const qel_str_int_pair* pairs, const uint32_t* order, uint32_t n,
                        qel_str key);
// Member `key` of an object value, or null.
const qel_value* qel__v_member(const qel_value* obj, const char* key);
// Number value of a member (INT or REAL); 1 and *out set when it is one.
int32_t qel__v_member_number(const qel_value* obj, const char* key, double* out);

// ---- accessor data ------------------------------------------------------------------

// A bounded walk over the elements of an accessor, sparse substitution included. Prepared
// with qel__v_data_open; each element's components come out as doubles, raw (not
// normalised) for integer types, which is how the data rules compare them.
struct qel__vdata {
    const uint8_t* base;  // first element or null (no view: zeros)
    uint64_t stride;      // bytes between elements
    uint64_t count;       // elements
    uint32_t k;           // components per element
    uint32_t cs;          // component size
    uint32_t rows;        // components per matrix column (k for non-matrices)
    uint32_t col_stride;  // bytes between matrix columns
    int32_t ct;           // component type
    const uint8_t* s_idx; // sparse indices (null: none)
    const uint8_t* s_val; // sparse values
    uint64_t s_count;     // sparse entries usable (increasing prefix)
    uint32_t s_isize;     // sparse index size
    uint64_t s_next;      // next sparse entry to match
    bool fast;            // a plain vector or scalar in a view, nothing substituted
};
// 1 when every byte range of the accessor lies in loaded bytes (the walk is then safe).
int32_t qel__v_data_open(const qel__vctx* ctx, const qel_accessor* a, qel__vdata* d);
// Element i (walked in increasing order from 0) into out[0..k-1]: the general case
// (sparse substitution, matrices, no buffer view).
void qel__v_data_get_slow(qel__vdata* d, uint64_t i, double* out);
// Largest raw component of all elements (-1 when there are none), plain byte and short
// data read in lanes; d is walked from element 0.
double qel__v_data_max(qel__vdata* d);
// Leading elements of a plain float SCALAR accessor that are not negative and each greater
// than the one before (0 for other data), and in *last the last of them: where the
// element-wise check of animation inputs can start.
uint64_t qel__v_data_increasing(const qel__vdata* d, double* last);
// Leading elements of a plain float VEC4 accessor whose squared length, summed in double
// precision component by component, is within tol of 1 (0 for other data).
uint64_t qel__v_data_unit4(const qel__vdata* d, double tol);

// The same; plain vectors and scalars in a view are read here, inline, since the data
// rules walk every element of every accessor.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void
qel__v_data_get(qel__vdata* d, uint64_t i, double* out) {
    if (!d->fast) {
        qel__v_data_get_slow(d, i, out);
        return;
    }
    const uint8_t* e = d->base + i * d->stride;
    const uint32_t k = d->k;
    switch (d->ct) {
    case 5126:
        for (uint32_t c = 0; c < k; ++c) {
            float f;
            qel__memcpy(&f, e + 4 * c, 4);
            out[c] = f;
        }
        break;
    case 5120:
        for (uint32_t c = 0; c < k; ++c)
            out[c] = static_cast<int8_t>(e[c]);
        break;
    case 5121:
        for (uint32_t c = 0; c < k; ++c)
            out[c] = e[c];
        break;
    case 5122:
        for (uint32_t c = 0; c < k; ++c)
            out[c] = static_cast<int16_t>(static_cast<uint16_t>(e[2 * c] | (e[2 * c + 1] << 8)));
        break;
    case 5123:
        for (uint32_t c = 0; c < k; ++c)
            out[c] = static_cast<uint16_t>(e[2 * c] | (e[2 * c + 1] << 8));
        break;
    default:
        for (uint32_t c = 0; c < k; ++c) {
            uint32_t u;
            qel__memcpy(&u, e + 4 * c, 4);
            out[c] = u;
        }
        break;
    }
}

// ---- areas (one file each) ----------------------------------------------------------

void qel__v_buffers(qel__vctx* ctx);    // validate_accessors.cpp: buffers and views
void qel__v_accessors(qel__vctx* ctx);  // validate_accessors.cpp: accessors and their data
void qel__v_meshes(qel__vctx* ctx);     // validate_meshes.cpp
void qel__v_nodes(qel__vctx* ctx);      // validate_nodes.cpp: nodes, scenes, skins, cameras
void qel__v_animations(qel__vctx* ctx); // validate_animations.cpp
void qel__v_materials(qel__vctx* ctx);  // validate_materials.cpp: materials, textures, samplers
void qel__v_images(qel__vctx* ctx);     // validate_images.cpp: images and their bytes
// The image's type: its mimeType, else the media type of a data URI that its content bears
// out, else empty.
qel_str qel__v_image_type(const qel_image& im);
void qel__v_material_extensions(qel__vctx* ctx); // validate_material_ext.cpp
void qel__v_variants(qel__vctx* ctx);            // validate_variants.cpp: KHR_materials_variants
void qel__v_extensions(qel__vctx* ctx);          // model_validate.cpp: asset and extension lists
// The members of an "extensions" object held as a value (inside an extension): each one
// declared in extensionsUsed and at home at `where`. base is the object's owner pointer.
// UNEXPECTED_PROPERTY for each member of an object value (inside an extension) that is
// none of the names, "extensions" or "extras"; base is the object's pointer.
void qel__v_members_known(qel__vctx* ctx, const qel_value* obj, const char* const* names,
                          uint32_t count, const char* base);
// 0 when the extension is one the pass knows and it does not belong at `where`.
int32_t qel__v_ext_belongs(qel_str name, qel__vloc where);
void qel__v_ext_value_block(qel__vctx* ctx, const qel_value* extensions, const char* base,
                            qel__vloc where);
void qel__v_unused(qel__vctx* ctx); // model_validate.cpp: UNUSED_OBJECT

#endif // QEL_VALIDATE_H
