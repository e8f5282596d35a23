// ext_instancing.cpp: EXT_mesh_gpu_instancing of nodes (per-instance attribute accessors),
// read and built.
#include "ext_view.h"

namespace {

// Every failure in the getter reports this one path, whichever attribute caused it.
const char* const kPath = "/node/extensions/EXT_mesh_gpu_instancing/attributes";

} // namespace

extern "C" QEL_API qel_error_code qel_node_gpu_instancing_get(const qel_model* model,
                                                              const qel_node* node,
                                                              qel_error_stack* errors,
                                                              qel_mesh_gpu_instancing* out) {
    if (!model || !node || !out) return QEL_ERR_INVALID_VALUE;
    qel__zero(out);
    // Zero is a valid accessor index, so the zeroed record needs -1 to mean "not given". This is
    // also what the caller sees after any early return below.
    out->translation = out->rotation = out->scale = -1;
    const qel_extension* e = qel_extension_find(&node->ext, "EXT_mesh_gpu_instancing");
    if (!e) return QEL_OK;
    // Set before the value is checked, so that an extension which is there but malformed can be
    // told from one that is absent.
    out->present = 1;
    const qel_value* v = qel__ext_value(model, e);
    // A null value means the entry exists but its content was not kept. That is an error, unlike a
    // kept value without attributes.
    if (v->type == QEL_VALUE_NULL)
        return qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_not_kept, kPath);
    const qel_value* attrs = qel__value_member(v, "attributes");
    if (!attrs) return QEL_OK; // no attributes: every instance at the node's own transform
    if (attrs->type != QEL_VALUE_OBJECT)
        return qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kPath);
    // Every index is checked before any is handed out.
    for (uint32_t i = 0; i < attrs->object_count; ++i) {
        int64_t a = 0;
        if (!qel__value_to_int64(&attrs->object_data[i].value, &a))
            return qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kPath);
        // With 5 accessors, 0 to 4 pass, while -1 and 5 fail the whole read.
        if (a < 0 || a >= model->accessors_count)
            return qel__ext_fail(errors, QEL_ERR_INVALID_INDEX, qel__msg_ext_index, kPath);
    }
    // The pairs are not copied: the view points into the value tree of the model and must not
    // outlive it. An empty object gives a null pointer and a count of 0.
    out->attributes = attrs->object_count ? attrs->object_data : nullptr;
    out->attributes_count = attrs->object_count;
    for (uint32_t i = 0; i < attrs->object_count; ++i) {
        const qel_kv_pair& p = attrs->object_data[i];
        int64_t a = 0;
        // The result can be ignored because the loop above has already converted every one of
        // these values.
        qel__value_to_int64(&p.value, &a);
        // Other attribute names get no slot of their own, but the caller still finds them in
        // out->attributes.
        int32_t* slot = qel_str_equals_cstr(p.key, "TRANSLATION") ? &out->translation
                        : qel_str_equals_cstr(p.key, "ROTATION")  ? &out->rotation
                        : qel_str_equals_cstr(p.key, "SCALE")     ? &out->scale
                                                                  : nullptr;
        // The first of duplicate keys wins: TRANSLATION 2 followed by TRANSLATION 7 leaves 2.
        // Checked indices are not negative, so a negative slot is still unfilled.
        if (slot && *slot < 0) *slot = static_cast<int32_t>(a);
    }
    return QEL_OK;
}

extern "C" QEL_API qel_error_code qel_node_gpu_instancing_set(qel_model* model,
                                                              const qel_str_int_pair* attributes,
                                                              uint32_t count, qel_extension* out) {
    // A null attributes pointer is accepted only with a count of 0.
    if (!model || !out || (count && !attributes)) return QEL_ERR_INVALID_VALUE;
    qel_arena* arena = qel__ext_arena(model);
    if (!arena) return QEL_ERR_OUT_OF_MEMORY;
    int32_t failed = 0;
    qel_value attrs = qel__vb_attribute_map(arena, attributes, count, &failed);
    qel__value_builder root;
    qel__vb_begin(&root, arena, 1);
    qel__vb_value(&root, "attributes", attrs);
    qel_value v = qel__vb_end(&root);
    // Failures of the map and of the builder are gathered and tested once here, before out is
    // touched, so a failed call leaves out as it was.
    if (failed || root.failed) return QEL_ERR_OUT_OF_MEMORY;
    out->name.data = "EXT_mesh_gpu_instancing";
    // The length of the literal without its terminator; it must change together with the name
    // above.
    out->name.len = 23;
    out->value = v;
    return QEL_OK;
}
