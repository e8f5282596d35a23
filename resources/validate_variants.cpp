// validate_variants.cpp: the validation rules of KHR_materials_variants: the root list of
// named variants, and each primitive's mappings (a material and the variants it is used
// for, every variant named at most once per primitive), with the variants no mapping
// names reported as unused.
#include "qel_validate.h"

namespace {

// Checks the KHR_materials_variants data of a loaded model and reports problems through the
// validation context. qel__v_variants reads the root list first, since its length bounds the
// variant indices checked later, then walks meshes and primitives and hands each mapping to
// check_mapping. One Marks record travels through the whole walk and remembers which primitive and
// mapping last named a variant. The unused report comes last, because only a finished walk can
// tell which variants were never named.
constexpr const char* kName = "KHR_materials_variants";

// Reads a number as an integer and returns false for a value of another kind or with a fraction. A
// real with a whole value is accepted, so 2.0 yields 2, while 2.5 fails because the cast gives 2.
// out is written only on success.
bool integer_of(const qel_value& v, double* out) {
    if (v.type == QEL_VALUE_INT) {
        *out = static_cast<double>(v.int_val);
        return true;
    }
    const double d = v.real_val;
    // The bounds come before the cast to int64_t, which is undefined for values outside that
    // type's range. The negated form also rejects NaN, for which both comparisons are false.
    if (v.type != QEL_VALUE_REAL || !(d > -9e18 && d < 9e18)) return false;
    if (d != static_cast<double>(static_cast<int64_t>(d))) return false;
    *out = d;
    return true;
}

// The root list; the number of variants it names (0 when absent or malformed).
uint32_t root_variants(qel__vctx* ctx, bool* present) {
    const qel_extension* root = qel__v_ext_find(&ctx->m->ext, kName);
    *present = root != nullptr;
    if (!root || root->value.type != QEL_VALUE_OBJECT) return 0;
    static const char* const kRoot[] = {"variants"};
    qel__v_members_known(ctx, &root->value, kRoot, 1, "/extensions/KHR_materials_variants");
    const qel_value* list = qel__v_member(&root->value, "variants");
    if (!list) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'variants' must be defined.",
                  "/extensions/%s", kName);
        return 0;
    }
    if (list->type != QEL_VALUE_ARRAY) {
        qel__v_at(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'array'.",
                  "/extensions/%s/variants", kName);
        return 0;
    }
    if (list->array_count == 0) {
        qel__v_at(ctx, V_EMPTY_ENTITY, "Entity cannot be empty.", "/extensions/%s/variants", kName);
    }
    for (uint32_t i = 0; i < list->array_count && list->array_data; ++i) {
        const qel_value& v = list->array_data[i];
        if (v.type != QEL_VALUE_OBJECT) {
            qel__v_at(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'object'.",
                      "/extensions/%s/variants/%u", kName, i);
            continue;
        }
        static const char* const kVariant[] = {"name"};
        qel__v_ptr(ctx, "/extensions/%s/variants/%u", kName, i);
        qel__v_members_known(ctx, &v, kVariant, 1, qel__v_ptr_text(ctx));
        const qel_value* name = qel__v_member(&v, "name");
        if (!name) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'name' must be defined.",
                      "/extensions/%s/variants/%u", kName, i);
        } else if (name->type != QEL_VALUE_STRING) {
            qel__v_at(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'string'.",
                      "/extensions/%s/variants/%u/name", kName, i);
        }
    }
    // Malformed entries are counted too. Mappings refer to variants by position, so with three
    // entries of which entry 1 is broken the result must stay 3, or index 2 would be reported as
    // unresolved.
    return list->array_data ? list->array_count : 0;
}

// Repeats are found by comparing ids, so the arrays need no clearing between primitives or
// mappings. They start as zeros and both counters are incremented before use, so 0 means not yet
// named. The three pointers are either all set or all null, which lets a test of one stand for the
// others.
struct Marks {
    uint32_t* primitive; // per variant: id of the last primitive that named it
    uint32_t* mapping;   // per variant: id of the last mapping that named it
    uint8_t* used;       // per variant: named by some mapping
    uint32_t primitive_id = 0;
    uint32_t mapping_id = 0;
};

// Checks one mapping; mi, pi and k only build the path in the report. The material is checked even
// when the root extension is absent, while the variant indices need the root list and are skipped
// then. The caller must have advanced primitive_id for this primitive.
void check_mapping(qel__vctx* ctx, const qel_value& mp, uint32_t mi, uint32_t pi, uint32_t k,
                   bool root, uint32_t nvariants, Marks* marks) {
    const char* base = "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings/%u";
    if (mp.type != QEL_VALUE_OBJECT) {
        qel__v_ptr(ctx, base, mi, pi, k);
        qel__v_issue(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'object'.");
        return;
    }
    static const char* const kMapping[] = {"material", "variants", "name"};
    qel__v_ptr(ctx, base, mi, pi, k);
    qel__v_members_known(ctx, &mp, kMapping, 3, qel__v_ptr_text(ctx));
    const qel_value* material = qel__v_member(&mp, "material");
    const qel_value* variants = qel__v_member(&mp, "variants");
    if (!variants) {
        qel__v_ptr(ctx, base, mi, pi, k);
        qel__v_issue(ctx, V_UNDEFINED_PROPERTY, "Property 'variants' must be defined.");
    }
    if (!material) {
        qel__v_ptr(ctx, base, mi, pi, k);
        qel__v_issue(ctx, V_UNDEFINED_PROPERTY, "Property 'material' must be defined.");
    } else {
        double d;
        qel__v_ptr(ctx,
                   "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings/%u/"
                   "material",
                   mi, pi, k);
        if (!integer_of(*material, &d)) {
            qel__v_issue(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'integer'.");
        } else if (d < 0) {
            qel__v_issue(ctx, V_INVALID_INDEX, "Index must be a non-negative integer.");
        } else if (d >= (ctx->m->materials ? ctx->m->materials_count : 0)) {
            qel__v_issue(ctx, V_UNRESOLVED_REFERENCE, "Unresolved reference: %.0f.", d);
        } else {
            qel__v_use(ctx, VK_MATERIAL, static_cast<int32_t>(d));
        }
    }
    if (!root) {
        qel__v_ptr(ctx, base, mi, pi, k);
        qel__v_issue(ctx, V_UNSATISFIED_DEPENDENCY,
                     "Dependency failed. '/extensions/KHR_materials_variants' must be defined.");
        return;
    }
    if (!variants) return;
    if (variants->type != QEL_VALUE_ARRAY) {
        qel__v_ptr(ctx,
                   "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings/%u/"
                   "variants",
                   mi, pi, k);
        qel__v_issue(ctx, V_TYPE_MISMATCH, "Type mismatch. Property value is not a 'array'.");
        return;
    }
    if (variants->array_count == 0) {
        qel__v_ptr(ctx,
                   "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings/%u/"
                   "variants",
                   mi, pi, k);
        qel__v_issue(ctx, V_EMPTY_ENTITY, "Entity cannot be empty.");
    }
    // Mapping ids run on across the whole document instead of restarting per primitive, so marks
    // left by earlier mappings do not match the current one.
    const uint32_t map_id = ++marks->mapping_id;
    for (uint32_t j = 0; j < variants->array_count && variants->array_data; ++j) {
        const qel_value& v = variants->array_data[j];
        qel__v_ptr(ctx,
                   "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings/%u/"
                   "variants/%u",
                   mi, pi, k, j);
        double d;
        if (!integer_of(v, &d)) {
            qel__v_issue(ctx, V_TYPE_MISMATCH, "Type mismatch. Array element is not a 'integer'.");
            continue;
        }
        if (d < 0) {
            qel__v_issue(ctx, V_INVALID_INDEX, "Index must be a non-negative integer.");
            continue;
        }
        // This bound must hold before d is cast and used to index the mark arrays, which have
        // nvariants entries.
        if (d >= nvariants) {
            qel__v_issue(ctx, V_UNRESOLVED_REFERENCE, "Unresolved reference: %.0f.", d);
            continue;
        }
        const uint32_t vi = static_cast<uint32_t>(d);
        // nvariants is above 0 here, so null marks mean that their allocation failed. The index
        // checks above still run for each element; only the duplicate and use tracking is dropped.
        if (!marks->used) continue;
        marks->used[vi] = 1;
        // With variants [0, 0] in the first mapping, the second 0 finds mapping id 1 and primitive
        // id 1 already stored, so it raises both this issue and the next. If two mappings of one
        // primitive each name 0 once, the mapping ids differ and only the next is raised.
        if (marks->mapping[vi] == map_id) {
            qel__v_issue(ctx, V_DUPLICATE_ELEMENTS, "Duplicate element.");
        }
        if (marks->primitive[vi] == marks->primitive_id) {
            qel__v_issue(ctx, V_KHR_MATERIALS_VARIANTS_NON_UNIQUE_VARIANT,
                         "This variant is used more than once for this mesh primitive.");
        }
        marks->primitive[vi] = marks->primitive_id;
        marks->mapping[vi] = map_id;
    }
}

} // namespace

void qel__v_variants(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    // Like the Khronos validator, the pass reads an extension's content only when the
    // document declares it (an undeclared one is reported as such and nothing more).
    if (!qel__v_ext_declared(m, kName)) return;
    bool root = false;
    const uint32_t nvariants = root_variants(ctx, &root);
    Marks marks;
    marks.primitive = nullptr;
    marks.mapping = nullptr;
    marks.used = nullptr;
    if (nvariants) {
        const size_t n = nvariants;
        // One block holds the three arrays, with the uint32_t arrays first so that they stay
        // aligned and the bytes last. For 3 variants it takes 27 bytes: primitive at 0, mapping at
        // 12, used at 24.
        void* block = qel__heap_alloc(n * (2 * sizeof(uint32_t) + 1));
        if (!block) {
            ctx->oom = 1;
        } else {
            qel__memset(block, 0, n * (2 * sizeof(uint32_t) + 1));
            marks.primitive = static_cast<uint32_t*>(block);
            marks.mapping = marks.primitive + n;
            marks.used = reinterpret_cast<uint8_t*>(marks.mapping + n);
        }
    }
    for (uint32_t mi = 0; mi < m->meshes_count && m->meshes; ++mi) {
        const qel_mesh& mesh = m->meshes[mi];
        for (uint32_t pi = 0; pi < mesh.primitives_count && mesh.primitives; ++pi) {
            const qel_extension* x = qel__v_ext_find(&mesh.primitives[pi].ext, kName);
            if (!x || x->value.type != QEL_VALUE_OBJECT) continue;
            static const char* const kPrimitive[] = {"mappings"};
            qel__v_ptr(ctx, "/meshes/%u/primitives/%u/extensions/KHR_materials_variants", mi, pi);
            qel__v_members_known(ctx, &x->value, kPrimitive, 1, qel__v_ptr_text(ctx));
            const qel_value* maps = qel__v_member(&x->value, "mappings");
            const char* base = "/meshes/%u/primitives/%u/extensions/KHR_materials_variants";
            if (!maps) {
                qel__v_ptr(ctx, base, mi, pi);
                qel__v_issue(ctx, V_UNDEFINED_PROPERTY, "Property 'mappings' must be defined.");
                continue;
            }
            if (maps->type != QEL_VALUE_ARRAY) {
                qel__v_ptr(ctx,
                           "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings",
                           mi, pi);
                qel__v_issue(ctx, V_TYPE_MISMATCH,
                             "Type mismatch. Property value is not a 'array'.");
                continue;
            }
            if (maps->array_count == 0) {
                qel__v_ptr(ctx,
                           "/meshes/%u/primitives/%u/extensions/KHR_materials_variants/mappings",
                           mi, pi);
                qel__v_issue(ctx, V_EMPTY_ENTITY, "Entity cannot be empty.");
            }
            // A new id per primitive makes the marks of earlier primitives stale, so two
            // primitives may both name variant 0.
            ++marks.primitive_id;
            for (uint32_t k = 0; k < maps->array_count && maps->array_data; ++k)
                check_mapping(ctx, maps->array_data[k], mi, pi, k, root, nvariants, &marks);
        }
    }
    // used is null when there are no variants or the allocation failed, and without marks nothing
    // can be said about use.
    if (marks.used && qel__v_wants(ctx, V_UNUSED_OBJECT)) {
        for (uint32_t i = 0; i < nvariants; ++i)
            if (!marks.used[i])
                qel__v_at(ctx, V_UNUSED_OBJECT, "This object may be unused.",
                          "/extensions/%s/variants/%u", kName, i);
    }
    // primitive is the start of the shared block, so this one call releases the other two arrays
    // as well.
    if (marks.primitive) qel__heap_free(marks.primitive);
}
