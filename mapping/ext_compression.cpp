// ext_compression.cpp: parameters of the compressed-geometry extensions: meshopt buffer
// views (EXT_meshopt_compression, KHR_meshopt_compression), their fallback buffers, and Draco
// primitives (KHR_draco_mesh_compression). Decoding itself is the qel_decode add-on's job.
#include "ext_view.h"

namespace {

const char* const kModes[] = {"ATTRIBUTES", "TRIANGLES", "INDICES"};
// COLOR has to stay last: the EXT table takes only the first 4 names and the KHR table all 5, so
// the shared names keep the same positions in both. The filter's default of 0 falls on NONE.
const char* const kFilters[] = {"NONE", "OCTAHEDRAL", "QUATERNION", "EXPONENTIAL", "COLOR"};

// Builds the member table of one meshopt extension, so that both names share a single list of
// rules and fill the same qel_meshopt_compression through the offsets. `ext` must be a string
// literal, since it is joined with its neighbours to form each error path. `filters` is how many
// entries of kFilters the extension accepts. The upper bound 9007199254740992 is 2^53, up to which
// a double holds every integer exactly. byteLength and count start at 1, so an empty view is
// refused, and byteStride must lie in 2..256.
#define QEL_MESHOPT_MEMBERS(var, ext, filters)                                                     \
    const qel__ext_member var[] = {                                                                \
        {"buffer",                                                                                 \
         QEL__EXT_INDEX,                                                                           \
         QEL__SEC_BUFFERS,                                                                         \
         QEL__EXT_REQUIRED,                                                                        \
         0,                                                                                        \
         offsetof(qel_meshopt_compression, buffer),                                                \
         {-1},                                                                                     \
         0,                                                                                        \
         0,                                                                                        \
         "/bufferView/extensions/" ext "/buffer",                                                  \
         nullptr},                                                                                 \
        {"byteOffset",                                                                             \
         QEL__EXT_UINT64,                                                                          \
         0,                                                                                        \
         0,                                                                                        \
         0,                                                                                        \
         offsetof(qel_meshopt_compression, byte_offset),                                           \
         {0},                                                                                      \
         0,                                                                                        \
         9007199254740992.0,                                                                       \
         "/bufferView/extensions/" ext "/byteOffset",                                              \
         nullptr},                                                                                 \
        {"byteLength",                                                                             \
         QEL__EXT_UINT64,                                                                          \
         0,                                                                                        \
         QEL__EXT_REQUIRED,                                                                        \
         0,                                                                                        \
         offsetof(qel_meshopt_compression, byte_length),                                           \
         {0},                                                                                      \
         1,                                                                                        \
         9007199254740992.0,                                                                       \
         "/bufferView/extensions/" ext "/byteLength",                                              \
         nullptr},                                                                                 \
        {"byteStride",                                                                             \
         QEL__EXT_UINT32,                                                                          \
         0,                                                                                        \
         QEL__EXT_REQUIRED,                                                                        \
         0,                                                                                        \
         offsetof(qel_meshopt_compression, byte_stride),                                           \
         {0},                                                                                      \
         2,                                                                                        \
         256,                                                                                      \
         "/bufferView/extensions/" ext "/byteStride",                                              \
         nullptr},                                                                                 \
        {"count",                                                                                  \
         QEL__EXT_UINT64,                                                                          \
         0,                                                                                        \
         QEL__EXT_REQUIRED,                                                                        \
         0,                                                                                        \
         offsetof(qel_meshopt_compression, count),                                                 \
         {0},                                                                                      \
         1,                                                                                        \
         9007199254740992.0,                                                                       \
         "/bufferView/extensions/" ext "/count",                                                   \
         nullptr},                                                                                 \
        {"mode",                                                                                   \
         QEL__EXT_ENUM,                                                                            \
         0,                                                                                        \
         QEL__EXT_REQUIRED,                                                                        \
         3,                                                                                        \
         offsetof(qel_meshopt_compression, mode),                                                  \
         {0},                                                                                      \
         0,                                                                                        \
         0,                                                                                        \
         "/bufferView/extensions/" ext "/mode",                                                    \
         kModes},                                                                                  \
        {"filter",                                                                                 \
         QEL__EXT_ENUM,                                                                            \
         0,                                                                                        \
         0,                                                                                        \
         filters,                                                                                  \
         offsetof(qel_meshopt_compression, filter),                                                \
         {0},                                                                                      \
         0,                                                                                        \
         0,                                                                                        \
         "/bufferView/extensions/" ext "/filter",                                                  \
         kFilters},                                                                                \
    }

// With 4 filters, "COLOR" is not among the names this extension accepts; the KHR table below takes
// it.
QEL_MESHOPT_MEMBERS(kExtMembers, "EXT_meshopt_compression", 4);
QEL_MESHOPT_MEMBERS(kKhrMembers, "KHR_meshopt_compression", 5);
// The 7 is the number of entries the macro produces. Both descriptors must follow when a member is
// added there, or the new entry is not seen.
const qel__ext_desc kExtDesc = {"EXT_meshopt_compression", kExtMembers, 7, 1,
                                "/bufferView/extensions/EXT_meshopt_compression"};
const qel__ext_desc kKhrDesc = {"KHR_meshopt_compression", kKhrMembers, 7, 1,
                                "/bufferView/extensions/KHR_meshopt_compression"};

// The Draco reader reports against the whole extension when its value is unusable, and against one
// of the two members below when only that member is wrong.
const char* const kDracoPath = "/primitive/extensions/KHR_draco_mesh_compression";
const char* const kDracoViewPath = "/primitive/extensions/KHR_draco_mesh_compression/bufferView";
const char* const kDracoAttrPath = "/primitive/extensions/KHR_draco_mesh_compression/attributes";

// Gives true only for an extension whose `fallback` is the boolean true. A missing extension, a
// missing member, false, or another type such as the number 1 all give false without an error,
// because the type is tested before `bool_val` is looked at.
bool fallback_of(const qel_model* model, const qel_buffer* b, const char* name) {
    const qel_extension* e = qel_extension_find(&b->ext, name);
    const qel_value* f = e ? qel__value_member(qel__ext_value(model, e), "fallback") : nullptr;
    return f && f->type == QEL_VALUE_BOOL && f->bool_val;
}

} // namespace

// Reads the meshopt parameters of a buffer view under either extension name. The descriptor
// carries the member names, ranges and error paths, so this function only selects one and records
// which it was.
extern "C" QEL_API qel_error_code qel_buffer_view_meshopt_get(const qel_model* model,
                                                              const qel_buffer_view* view,
                                                              qel_error_stack* errors,
                                                              qel_meshopt_compression* out) {
    if (!model || !view || !out) return QEL_ERR_INVALID_VALUE;
    // The KHR extension wins when a view carries both, and the EXT one is then not read, even if
    // the KHR one turns out to be malformed. With neither present, the EXT descriptor is passed on
    // and `khr` ends up 0.
    const bool khr = qel_extension_find(&view->ext, "KHR_meshopt_compression") != nullptr;
    qel_error_code rc = qel__ext_read(model, &view->ext, khr ? &kKhrDesc : &kExtDesc, errors, out);
    // `khr` is not one of the table's members, so it is set here, after the read and also when the
    // read failed. The caller can then tell which extension the code and the values belong to, and
    // qel_buffer_view_meshopt_set can write back under the same name.
    out->khr = khr ? 1 : 0;
    return rc;
}

// Either extension is enough to mark the buffer. This differs from the view getter, where the
// presence of the KHR extension settles the choice: here a KHR extension with `fallback` false
// still lets a true one under the EXT name count.
extern "C" QEL_API int32_t qel_buffer_is_meshopt_fallback(const qel_model* model,
                                                          const qel_buffer* buffer) {
    if (!model || !buffer) return 0;
    return fallback_of(model, buffer, "KHR_meshopt_compression") ||
           fallback_of(model, buffer, "EXT_meshopt_compression");
}

extern "C" QEL_API qel_error_code qel_buffer_view_meshopt_set(qel_model* model,
                                                              const qel_meshopt_compression* in,
                                                              qel_extension* out) {
    // `in` is tested here because `in->khr` is read to pick the descriptor before the call;
    // `model` and `out` are handed on as they came.
    if (!in) return QEL_ERR_INVALID_VALUE;
    // The same tables drive reading and writing, so `khr` also decides which filters have a name:
    // the fifth one, COLOR, exists only in the KHR table.
    return qel__ext_write(model, in->khr ? &kKhrDesc : &kExtDesc, in, out);
}

// Checks the extension by hand because `attributes` is a map with free names, which the fixed
// member tables above do not describe. The buffer view and the attribute map are judged
// separately: if bufferView is missing but the map is good, the call returns
// QEL_ERR_JSON_MISSING_FIELD and still hands out the attributes.
extern "C" QEL_API qel_error_code qel_primitive_draco_get(const qel_model* model,
                                                          const qel_primitive* primitive,
                                                          qel_error_stack* errors,
                                                          qel_draco_compression* out) {
    if (!model || !primitive || !out) return QEL_ERR_INVALID_VALUE;
    // The result is reset before the lookup, so a primitive without the extension returns QEL_OK
    // with `present` 0 and no attributes. The buffer view needs -1 because 0 is a valid index.
    qel__zero(out);
    out->buffer_view = -1;
    const qel_extension* e = qel_extension_find(&primitive->ext, "KHR_draco_mesh_compression");
    if (!e) return QEL_OK;
    // Set before the value is examined: a malformed extension gives `present` 1 together with an
    // error, which keeps it apart from an absent one.
    out->present = 1;
    const qel_value* v = qel__ext_value(model, e);
    // A null value gets its own message, saying that the content was not kept, instead of being
    // reported as a wrong type by the test below.
    if (v->type == QEL_VALUE_NULL)
        return qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_not_kept, kDracoPath);
    if (v->type != QEL_VALUE_OBJECT)
        return qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_not_object,
                             kDracoPath);
    qel_error_code rc = QEL_OK;
    const qel_value* bv = qel__value_member(v, "bufferView");
    // Kept in 64 bits so that range checks see the full number before it is narrowed. The
    // attribute loop below reuses it, so the buffer view must be stored before that loop runs.
    int64_t i = 0;
    if (!bv) {
        rc =
            qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_missing, kDracoViewPath);
    } else if (!qel__value_to_int64(bv, &i)) {
        rc = qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kDracoViewPath);
    } else if (i < 0 || i >= model->buffer_views_count) {
        // With 3 buffer views, 0 to 2 pass; -1 and 3 are reported here, and `out->buffer_view`
        // stays -1.
        rc = qel__ext_fail(errors, QEL_ERR_INVALID_INDEX, qel__msg_ext_index, kDracoViewPath);
    } else {
        out->buffer_view = static_cast<int32_t>(i);
    }
    const qel_value* attrs = qel__value_member(v, "attributes");
    // A second code, so that the outcome of the map neither overwrites nor depends on that of the
    // buffer view.
    qel_error_code c = QEL_OK;
    if (!attrs) {
        c = qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_missing, kDracoAttrPath);
    } else if (attrs->type != QEL_VALUE_OBJECT) {
        c = qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kDracoAttrPath);
    } else {
        // Stops at the first bad id, so the map adds at most one error. Ids from 0 to INT32_MAX
        // are accepted; whether the names also occur in the primitive is not checked here. An
        // empty object passes without entering the loop.
        for (uint32_t k = 0; k < attrs->object_count && c == QEL_OK; ++k) {
            if (!qel__value_to_int64(&attrs->object_data[k].value, &i))
                c = qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type,
                                  kDracoAttrPath);
            else if (i < 0 || i > INT32_MAX)
                c = qel__ext_fail(errors, QEL_ERR_INVALID_VALUE, qel__msg_ext_range,
                                  kDracoAttrPath);
        }
        // The map is handed out whole or not at all: one bad id leaves the pointer null and the
        // count 0.
        if (c == QEL_OK) {
            // Points into the extension's own value and copies nothing, so the result must not be
            // used after that value is gone. An empty map gives a null pointer with a count of 0.
            out->attributes = attrs->object_count ? attrs->object_data : nullptr;
            out->attributes_count = attrs->object_count;
        }
    }
    // When both members are wrong, both have been passed to qel__ext_fail, but the buffer view's
    // code is the one returned.
    return rc != QEL_OK ? rc : c;
}

// Builds the extension value into `out` and does not attach it to a primitive; that is left to the
// caller. buffer_view is passed on as given, without a range check, so it must be an index that
// qel_primitive_draco_get will accept on reading. The attributes come as name and integer pairs,
// not in the form the getter returns, so its result cannot be passed straight in.
extern "C" QEL_API qel_error_code qel_primitive_draco_set(qel_model* model, int32_t buffer_view,
                                                          const qel_str_int_pair* attributes,
                                                          uint32_t count, qel_extension* out) {
    // A null `attributes` is allowed when `count` is 0, which describes an empty map.
    if (!model || !out || (count && !attributes)) return QEL_ERR_INVALID_VALUE;
    // The value is built in the arena obtained for the model, so `out` depends on that arena and
    // must not outlive it.
    qel_arena* arena = qel__ext_arena(model);
    if (!arena) return QEL_ERR_OUT_OF_MEMORY;
    int32_t failed = 0;
    // Built before the object that holds it. A failure here is only noted in `failed` and tested
    // further down, together with the builder's own flag.
    qel_value attrs = qel__vb_attribute_map(arena, attributes, count, &failed);
    qel__value_builder root;
    // The 2 matches the two members added below, and has to change if another one is added.
    qel__vb_begin(&root, arena, 2);
    qel__vb_int(&root, "bufferView", buffer_view);
    qel__vb_value(&root, "attributes", attrs);
    qel_value v = qel__vb_end(&root);
    // Both flags are tested before `out` is touched, so running out of memory leaves the caller's
    // extension as it was.
    if (failed || root.failed) return QEL_ERR_OUT_OF_MEMORY;
    out->name.data = "KHR_draco_mesh_compression";
    // Length of the name without its terminator: 4 for "KHR_", 6 for "draco_", 5 for "mesh_" and
    // 11 for "compression". It must change with the literal, which needs no copy because string
    // literals live as long as the program.
    out->name.len = 26;
    out->value = v;
    return QEL_OK;
}
