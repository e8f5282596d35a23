// ext_variants.cpp: KHR_materials_variants, the root list of variants and each primitive's
// material mappings, read and built.
#include "ext_view.h"

namespace {

// Also reported when a caller asks qel_primitive_variant_material for a variant that the root list
// does not have.
const char* const kRootPath = "/extensions/KHR_materials_variants/variants";
const char* const kMappingsPath = "/primitive/extensions/KHR_materials_variants/mappings";
const char* const kMaterialPath = "/primitive/extensions/KHR_materials_variants/mappings/material";
const char* const kVariantsPath = "/primitive/extensions/KHR_materials_variants/mappings/variants";
const char* const kNamePath = "/primitive/extensions/KHR_materials_variants/mappings/name";

// The `mappings` array of the primitive's entry; null when absent or not an array.
const qel_value* mappings_of(const qel_model* model, const qel_primitive* p) {
    // A value of the wrong type counts as no mappings at all. The count is then 0, and asking for
    // mapping 0 gives an invalid index rather than a type error.
    const qel_extension* e = qel_extension_find(&p->ext, "KHR_materials_variants");
    const qel_value* m = e ? qel__value_member(qel__ext_value(model, e), "mappings") : nullptr;
    return m && m->type == QEL_VALUE_ARRAY ? m : nullptr;
}

bool valid_index(const qel_value* v, int64_t count, int64_t* out) {
    // The order matters: the range is tested only once the conversion has filled *out. With a
    // count of 3, 0 to 2 pass. Callers must use *out only when the result is true.
    return qel__value_to_int64(v, out) && *out >= 0 && *out < count;
}

qel_value string_value(qel_arena* arena, const char* s, int32_t* failed) {
    qel_value v;
    qel__zero(&v);
    v.type = QEL_VALUE_STRING;
    // A null string is stored as an empty one, so a null name does not count as a failure.
    const uint32_t len = s ? static_cast<uint32_t>(qel__strlen(s)) : 0;
    v.string_val = qel__arena_str(arena, s ? s : "", len);
    // The flag is only ever set, never cleared, so one flag can gather the failures of many calls
    // and be tested once at the end.
    if (!v.string_val.data) *failed = 1;
    return v;
}

qel_value array_value(qel_value* items, uint32_t n) {
    qel_value v;
    qel__zero(&v);
    v.type = QEL_VALUE_ARRAY;
    // The items are referenced, not copied, so they must live as long as the value; the setters
    // take them from the arena for this reason. An empty array has a null pointer.
    v.array_data = n ? items : nullptr;
    v.array_count = n;
    return v;
}

qel_error_code finish(qel_model* model, const char* name, qel_value v, qel_extension* out) {
    (void)model;
    // Only the pointer is kept, so name must outlive the extension; the callers pass literals. The
    // setters call this as their last step, which leaves out untouched when they fail.
    out->name.data = name;
    out->name.len = static_cast<uint32_t>(qel__strlen(name));
    out->value = v;
    return QEL_OK;
}

} // namespace

extern "C" QEL_API qel_error_code qel_material_variants_get(const qel_model* model,
                                                            qel_error_stack* errors,
                                                            qel_material_variants* out) {
    if (!model || !out) return QEL_ERR_INVALID_VALUE;
    qel__zero(out);
    const qel_extension* e = qel_extension_find(&model->ext, "KHR_materials_variants");
    if (!e) return QEL_OK;
    // Set before the checks, so a caller can tell a malformed list from an absent extension, which
    // returns QEL_OK with present at 0.
    out->present = 1;
    const qel_value* v = qel__ext_value(model, e);
    if (v->type == QEL_VALUE_NULL)
        return qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_not_kept, kRootPath);
    const qel_value* list = qel__value_member(v, "variants");
    if (!list)
        return qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_missing, kRootPath);
    if (list->type != QEL_VALUE_ARRAY)
        return qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kRootPath);
    // Every entry must have a string name before the list is handed out. One bad entry fails the
    // call and leaves the variants empty, so a reader never sees part of a list.
    for (uint32_t i = 0; i < list->array_count; ++i) {
        const qel_value* name = qel__value_member(&list->array_data[i], "name");
        if (!name || name->type != QEL_VALUE_STRING)
            return qel__ext_fail(errors,
                                 name ? QEL_ERR_JSON_TYPE_MISMATCH : QEL_ERR_JSON_MISSING_FIELD,
                                 name ? qel__msg_ext_type : qel__msg_ext_missing, kRootPath);
    }
    // The view points into the value tree of the model and holds no copy, so it is valid only as
    // long as that tree.
    out->variants = list->array_count ? list->array_data : nullptr;
    out->variants_count = list->array_count;
    return QEL_OK;
}

extern "C" QEL_API qel_str qel_material_variant_name(const qel_material_variants* variants,
                                                     uint32_t index) {
    qel_str none = {nullptr, 0};
    // Null variants and an index past the end both give a null string with length 0. A variant
    // with an empty name also has length 0, so the length alone does not tell the cases apart.
    if (!variants || index >= variants->variants_count) return none;
    const qel_value* name = qel__value_member(&variants->variants[index], "name");
    return name && name->type == QEL_VALUE_STRING ? name->string_val : none;
}

extern "C" QEL_API uint32_t qel_primitive_variant_mappings_count(const qel_model* model,
                                                                 const qel_primitive* primitive) {
    // Has no way to report an error: null arguments, a missing extension and a malformed list all
    // count as 0.
    const qel_value* m = model && primitive ? mappings_of(model, primitive) : nullptr;
    return m ? m->array_count : 0;
}

extern "C" QEL_API qel_error_code qel_primitive_variant_mapping_get(const qel_model* model,
                                                                    const qel_primitive* primitive,
                                                                    uint32_t index,
                                                                    qel_error_stack* errors,
                                                                    qel_variant_mapping* out) {
    if (!model || !primitive || !out) return QEL_ERR_INVALID_VALUE;
    qel__zero(out);
    // Zero would name the first material, so -1 marks a mapping without a usable one.
    out->material = -1;
    const qel_value* list = mappings_of(model, primitive);
    if (!list || index >= list->array_count)
        return qel__ext_fail(errors, QEL_ERR_INVALID_INDEX, qel__msg_ext_index, kMappingsPath);
    const qel_value* m = &list->array_data[index];
    if (m->type != QEL_VALUE_OBJECT)
        return qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kMappingsPath);
    // From here on a fault in one member does not stop the others from being read. rc keeps the
    // first failure, and the valid members are still filled in, so out may be partly usable after
    // an error.
    qel_error_code rc = QEL_OK;
    const qel_value* material = qel__value_member(m, "material");
    int64_t i = 0;
    if (!material) {
        rc = qel__ext_fail(errors, QEL_ERR_JSON_MISSING_FIELD, qel__msg_ext_missing, kMaterialPath);
    } else if (!valid_index(material, model->materials_count, &i)) {
        // valid_index covers conversion and range together, so a material given as a string is
        // reported as an invalid index too, not as a type mismatch.
        rc = qel__ext_fail(errors, QEL_ERR_INVALID_INDEX, qel__msg_ext_index, kMaterialPath);
    } else {
        out->material = static_cast<int32_t>(i);
    }
    const qel_value* variants = qel__value_member(m, "variants");
    const int64_t variant_count = qel__ext_section_count(model, QEL__SEC_VARIANTS);
    if (!variants || variants->type != QEL_VALUE_ARRAY) {
        qel_error_code c = qel__ext_fail(
            errors, variants ? QEL_ERR_JSON_TYPE_MISMATCH : QEL_ERR_JSON_MISSING_FIELD,
            variants ? qel__msg_ext_type : qel__msg_ext_missing, kVariantsPath);
        if (rc == QEL_OK) rc = c;
    } else {
        bool ok = true;
        // Stops at the first bad index, and then the whole array is withheld. With 3 variants, [0,
        // 5, 1] gives one error and no variants, not the two good ones. The reuse of i does no
        // harm, as the material has already been stored.
        for (uint32_t k = 0; k < variants->array_count && ok; ++k)
            ok = valid_index(&variants->array_data[k], variant_count, &i);
        if (ok) {
            out->variants = variants->array_count ? variants->array_data : nullptr;
            out->variants_count = variants->array_count;
        } else {
            qel_error_code c =
                qel__ext_fail(errors, QEL_ERR_INVALID_INDEX, qel__msg_ext_index, kVariantsPath);
            if (rc == QEL_OK) rc = c;
        }
    }
    // The name is optional: its absence is no error, but a name of another type is.
    const qel_value* name = qel__value_member(m, "name");
    if (name && name->type == QEL_VALUE_STRING) {
        out->name = name->string_val;
    } else if (name) {
        qel_error_code c =
            qel__ext_fail(errors, QEL_ERR_JSON_TYPE_MISMATCH, qel__msg_ext_type, kNamePath);
        if (rc == QEL_OK) rc = c;
    }
    return rc;
}

extern "C" QEL_API qel_error_code qel_primitive_variant_material(const qel_model* model,
                                                                 const qel_primitive* primitive,
                                                                 uint32_t variant,
                                                                 qel_error_stack* errors,
                                                                 int32_t* out_material) {
    if (!model || !primitive || !out_material) return QEL_ERR_INVALID_VALUE;
    *out_material = primitive->material;
    // The output already holds the primitive's own material at this point, so even a variant out
    // of range leaves the caller with something to draw.
    if (variant >= qel__ext_section_count(model, QEL__SEC_VARIANTS))
        return qel__ext_fail(errors, QEL_ERR_INVALID_INDEX, qel__msg_ext_index, kRootPath);
    const uint32_t n = qel_primitive_variant_mappings_count(model, primitive);
    for (uint32_t i = 0; i < n; ++i) {
        // The null error stack keeps this lookup quiet. A mapping is passed over for any fault,
        // even if only its name has the wrong type.
        qel_variant_mapping m;
        // Malformed mappings are skipped here; qel_primitive_variant_mapping_get reports them.
        if (qel_primitive_variant_mapping_get(model, primitive, i, nullptr, &m) != QEL_OK) continue;
        for (uint32_t k = 0; k < m.variants_count; ++k) {
            int64_t v = -1;
            qel__value_to_int64(&m.variants[k], &v);
            // The first match wins. If mapping 0 gives material 4 for variants [0, 2] and mapping
            // 1 gives material 7 for [2], then variant 2 yields 4. Both sides are compared as
            // 64-bit values, so a large variant number cannot turn negative.
            if (v == variant) {
                *out_material = m.material;
                return QEL_OK;
            }
        }
    }
    // No mapping for the variant is a normal result: the primitive's own material stands.
    return QEL_OK;
}

extern "C" QEL_API qel_error_code qel_material_variants_set(qel_model* model,
                                                            const char* const* names,
                                                            uint32_t count, qel_extension* out) {
    if (!model || !out || (count && !names)) return QEL_ERR_INVALID_VALUE;
    qel_arena* arena = qel__ext_arena(model);
    if (!arena) return QEL_ERR_OUT_OF_MEMORY;
    int32_t failed = 0;
    // Nothing is allocated for a count of 0, so a null pointer means failure only when there are
    // names to store.
    qel_value* items =
        count ? static_cast<qel_value*>(qel__arena_alloc(arena, sizeof(qel_value) * count))
              : nullptr;
    if (count && !items) return QEL_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; ++i) {
        qel__value_builder b;
        qel__vb_begin(&b, arena, 1);
        qel__vb_value(&b, "name", string_value(arena, names[i], &failed));
        items[i] = qel__vb_end(&b);
        // The loop goes on after a failure; the flags are tested together once the root is built,
        // and the unfinished values are then dropped.
        if (b.failed) failed = 1;
    }
    qel__value_builder root;
    qel__vb_begin(&root, arena, 1);
    qel__vb_value(&root, "variants", array_value(items, count));
    qel_value v = qel__vb_end(&root);
    if (failed || root.failed) return QEL_ERR_OUT_OF_MEMORY;
    return finish(model, "KHR_materials_variants", v, out);
}

extern "C" QEL_API qel_error_code qel_primitive_variants_set(qel_model* model,
                                                             const qel_variant_mapping* mappings,
                                                             uint32_t count, qel_extension* out) {
    if (!model || !out || (count && !mappings)) return QEL_ERR_INVALID_VALUE;
    // A mapping naming variants without the array is a NULL argument, not a lack of memory.
    for (uint32_t i = 0; i < count; ++i) {
        if (mappings[i].variants_count && !mappings[i].variants) return QEL_ERR_INVALID_VALUE;
    }
    qel_arena* arena = qel__ext_arena(model);
    if (!arena) return QEL_ERR_OUT_OF_MEMORY;
    qel_value* items =
        count ? static_cast<qel_value*>(qel__arena_alloc(arena, sizeof(qel_value) * count))
              : nullptr;
    if (count && !items) return QEL_ERR_OUT_OF_MEMORY;
    int32_t failed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const qel_variant_mapping& m = mappings[i];
        qel__value_builder b;
        // Room for the most members a mapping can have: variants, material and the optional name.
        // A further member would need a larger number.
        qel__vb_begin(&b, arena, 3);
        qel_value* vs = m.variants_count ? static_cast<qel_value*>(qel__arena_alloc(
                                               arena, sizeof(qel_value) * m.variants_count))
                                         : nullptr;
        if (m.variants_count && (!vs || !m.variants)) failed = 1;
        // The values are copied as they stand into an array from the arena, so a mapping obtained
        // from qel_primitive_variant_mapping_get can be passed back in, and the caller's array
        // need not be kept.
        for (uint32_t k = 0; vs && m.variants && k < m.variants_count; ++k)
            vs[k] = m.variants[k];
        // After a failed allocation an empty array takes the place of the variants, so that count
        // and pointer agree. The failed flag ensures that this value is not handed out.
        qel__vb_value(&b, "variants", array_value(vs, vs ? m.variants_count : 0));
        qel__vb_int(&b, "material", m.material);
        // An empty name is left out instead of being written as an empty string.
        if (m.name.len) qel__vb_string(&b, "name", m.name.data, m.name.len);
        items[i] = qel__vb_end(&b);
        if (b.failed) failed = 1;
    }
    qel__value_builder root;
    qel__vb_begin(&root, arena, 1);
    qel__vb_value(&root, "mappings", array_value(items, count));
    qel_value v = qel__vb_end(&root);
    // Tested before finish, so the caller receives either a complete extension or an unchanged
    // out.
    if (failed || root.failed) return QEL_ERR_OUT_OF_MEMORY;
    return finish(model, "KHR_materials_variants", v, out);
}
