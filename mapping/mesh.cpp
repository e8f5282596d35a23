// mesh.cpp: meshes and their primitives, read from glTF JSON into qel_mesh / qel_primitive
// records and written back.
//
// Attribute maps and morph targets keep the document's member order and duplicates on
// reading; on writing the JSON object setter folds duplicates into the first position.
#include <cstddef>
#include <cstdint>

#include "qel_mapping.h"

namespace {

const char* const kMeshPath = "/mesh";
const char* const kPrimitivePath = "/primitive";
const char* const kAttributesPath = "/primitive/attributes";
const char* const kTargetsPath = "/primitive/targets";

// The members the primitive and mesh readers take, found in one pass over the element.
enum PrimitiveField : uint32_t {
    kMaterial,
    kIndices,
    kMode,
    kAttributes,
    kTargets,
    kPrimitiveExtras,
    kPrimitiveExtensions,
    kPrimitiveFieldCount
};
constexpr const char* kPrimitiveKeys[kPrimitiveFieldCount] = {
    "material", "indices", "mode", "attributes", "targets", "extras", "extensions"};
constexpr qel__key_table<kPrimitiveFieldCount> kPrimitiveTable = qel__key_table_of(kPrimitiveKeys);

enum MeshField : uint32_t {
    kMeshName,
    kPrimitives,
    kWeights,
    kMeshExtras,
    kMeshExtensions,
    kMeshFieldCount
};
constexpr const char* kMeshKeys[kMeshFieldCount] = {"name", "primitives", "weights", "extras",
                                                    "extensions"};
constexpr qel__key_table<kMeshFieldCount> kMeshTable = qel__key_table_of(kMeshKeys);

// Fills an arena array of pairs from the members of the JSON object `map`. Returns the
// array (null when the object has no members or the arena refused it) and its count.
// `is_target` selects the message and path of a morph target instead of the attributes.
const qel_str_int_pair* read_pair_map(qel__parse_ctx* ctx, const qeljson_value* map,
                                      uint32_t* out_count, bool is_target) {
    const char* path = is_target ? kTargetsPath : kAttributesPath;
    *out_count = 0;
    size_t n = qel__json_is_object(map) ? map->u.object.count : 0;
    if (n == 0) return nullptr;
    auto* pairs =
        static_cast<qel_str_int_pair*>(qel__ctx_alloc_array(ctx, n, sizeof(qel_str_int_pair)));
    if (pairs == nullptr) {
        // Dropping the map silently would lose the geometry's bindings: fail the parse.
        qel__ctx_oom(ctx,
                     is_target ? "OOM allocating morph target attributes"
                               : "OOM allocating primitive attributes",
                     path);
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
        const qeljson__pooled_member* e = &qeljson__pooled_members(map)[i];
        qel_str_int_pair* p = &pairs[i];
        qel__zero(p);
        // Member names are bounded far below 4 GiB by the JSON reader's string limit.
        // The JSON module stores the empty name without a block; it is still a name ("").
        p->key = qel__arena_str(ctx->arena, e->key ? e->key : "",
                                static_cast<uint32_t>(qeljson__pooled_key_len(e->key)));
        if (p->key.data == nullptr) qel__ctx_oom(ctx, "OOM allocating attribute name", path);
        int32_t idx = 0;
        if (!qel__json_number_to_int32(e->value, &idx)) {
            // The message embeds the member name as text; a name holding a NUL byte is
            // shown up to that byte.
            const char* name = e->key != nullptr ? e->key : "";
            if (is_target) {
                qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, path,
                                "Target attribute '%s' must be a finite int32-valued number", name);
            } else {
                qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, path,
                                "Attribute '%s' must be a finite int32-valued number", name);
            }
            idx = 0;
        }
        p->value = idx;
    }
    *out_count = static_cast<uint32_t>(n);
    return pairs;
}

void read_targets(qel__parse_ctx* ctx, const qeljson_value* targets, qel_primitive* prim) {
    size_t t = qel__json_array_count(targets);
    if (t == 0) return;
    auto* lists = static_cast<const qel_str_int_pair**>(
        qel__ctx_alloc_array(ctx, t, sizeof(const qel_str_int_pair*)));
    auto* counts = static_cast<uint32_t*>(qel__ctx_alloc_array(ctx, t, sizeof(uint32_t)));
    if (lists == nullptr || counts == nullptr) {
        qel__ctx_oom(ctx, "OOM allocating morph targets", kTargetsPath);
        return;
    }
    for (size_t i = 0; i < t; ++i) {
        qeljson_value scratch;
        const qeljson_value* el = qel__json_array_item(targets, i, &scratch);
        lists[i] = nullptr;
        counts[i] = 0;
        if (!qel__json_is_object(el)) continue;
        uint32_t m = 0;
        const qel_str_int_pair* pairs = read_pair_map(ctx, el, &m, true);
        if (pairs == nullptr) continue;
        lists[i] = pairs;
        counts[i] = m;
    }
    prim->targets = lists;
    prim->target_attribute_counts = counts;
    prim->targets_count = static_cast<uint32_t>(t);
}

// Builds the JSON object of one attribute map (or morph target) into `out`.
int32_t write_pair_map(const qel_str_int_pair* pairs, uint32_t count, qeljson_value* out) {
    qeljson_value_init_object(out);
    qeljson__members members;
    qeljson__members_init(&members);
    for (uint32_t i = 0; i < count && pairs != nullptr; ++i) {
        qeljson_value v;
        qeljson_value_init_int(&v, pairs[i].value);
        // The key is written with its exact length (application-built strings need not be
        // NUL-terminated); a key without data is the empty name. A repeated name replaces
        // the earlier member's value in place.
        const char* key = pairs[i].key.data != nullptr ? pairs[i].key.data : "";
        size_t len = pairs[i].key.data != nullptr ? pairs[i].key.len : 0;
        if (!qeljson__members_add(&members, key, len, &v)) {
            qeljson__members_release(&members);
            return 0;
        }
    }
    if (!qeljson__members_finish(&members, out)) {
        qeljson_value_free(out);
        return 0;
    }
    return 1;
}

int32_t write_targets(const qel_primitive* p, qeljson_value* out) {
    return qel__json_array_of(p->targets_count, out, [p](uint32_t i, qeljson_value* slot) {
        uint32_t m = p->target_attribute_counts != nullptr ? p->target_attribute_counts[i] : 0;
        return write_pair_map(p->targets[i], m, slot);
    });
}

// The same map as text, member by member. A repeated name would have to replace the
// earlier member's value in place, which only the tree does: such a map (rare, and only
// from a hand-built model) sends the element through its tree. Maps past kDirectPairs
// entries, where the pairwise check would cost more than it saves, go the same way.
constexpr uint32_t kDirectPairs = 32;

int32_t write_pair_map(const qel_str_int_pair* pairs, uint32_t count, qel__text_obj* out) {
    if (pairs == nullptr) return 1;
    if (count > kDirectPairs) return qel__text_needs_tree(out);
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = pairs[i].key.data != nullptr ? pairs[i].key.data : "";
        const size_t len = pairs[i].key.data != nullptr ? pairs[i].key.len : 0;
        for (uint32_t j = 0; j < i; ++j) {
            const size_t lj = pairs[j].key.data != nullptr ? pairs[j].key.len : 0;
            if (lj == len && (len == 0 || qel__memcmp(pairs[j].key.data, key, len) == 0))
                return qel__text_needs_tree(out);
        }
        if (!qel__text_set_int_n(out, key, len, pairs[i].value)) return 0;
    }
    return 1;
}

// Member `key` holding one attribute map, for either kind of object.
int32_t put_pair_map(qeljson_value* obj, const char* key, const qel_str_int_pair* pairs,
                     uint32_t count) {
    qeljson_value map;
    if (!write_pair_map(pairs, count, &map)) return 0;
    return qel__json_set_take(obj, key, &map);
}

int32_t put_pair_map(qel__text_obj* obj, const char* key, const qel_str_int_pair* pairs,
                     uint32_t count) {
    return qel__put_object(
        obj, key, [&](qel__text_obj* map) { return write_pair_map(pairs, count, map) != 0; });
}

// Member "targets": the morph targets, one attribute map each.
int32_t put_targets(qeljson_value* obj, const qel_primitive* p) {
    qeljson_value targets;
    if (!write_targets(p, &targets)) return 0;
    return qel__json_set_take(obj, "targets", &targets);
}

int32_t put_targets(qel__text_obj* obj, const qel_primitive* p) {
    qel__text_array arr;
    if (!qel__text_begin_array(obj, "targets", &arr)) return 0;
    for (uint32_t i = 0; i < p->targets_count; ++i) {
        const uint32_t m =
            p->target_attribute_counts != nullptr ? p->target_attribute_counts[i] : 0;
        qel__text_obj item;
        if (!qel__text_begin_item(&arr, &item) || !write_pair_map(p->targets[i], m, &item) ||
            !qel__text_end_object(&item))
            return 0;
    }
    return qel__text_end_array(&arr);
}

template <typename O> bool fill_primitive(const qel_primitive* p, int32_t wd, O* out) {
    if (p->attributes != nullptr && p->attributes_count > 0 &&
        !put_pair_map(out, "attributes", p->attributes, p->attributes_count))
        return false;
    if (p->indices >= 0 && !qel__json_set_int(out, "indices", p->indices)) return false;
    if (p->material >= 0 && !qel__json_set_int(out, "material", p->material)) return false;
    if (!qel__serialize_int(out, "mode", p->mode, 4, wd)) return false;
    if (p->targets != nullptr && p->targets_count > 0 && !put_targets(out, p)) return false;
    return qel__serialize_extras_ext(out, &p->ext);
}

template <typename O> bool fill_mesh(const qel_mesh* m, int32_t wd, O* out) {
    if (!qel__serialize_str(out, "name", m->name)) return false;
    if (m->primitives != nullptr && m->primitives_count > 0 &&
        !qel__put_object_array(out, "primitives", m->primitives_count,
                               [m, wd](uint32_t i, auto* slot) {
                                   return fill_primitive(&m->primitives[i], wd, slot);
                               }))
        return false;
    if (!qel__serialize_double_array(out, "weights", m->weights, m->weights_count)) return false;
    return qel__serialize_extras_ext(out, &m->ext);
}

} // namespace

int32_t qel__parse_primitive(qel__parse_ctx* ctx, const qeljson_value* o, qel_primitive* prim) {
    qel__zero(prim);
    prim->material = -1;
    prim->indices = -1;
    prim->mode = 4;
    // A primitive element of another JSON type has no members: it keeps the defaults.
    if (!qel__json_is_object(o)) return 1;
    qel__fields<kPrimitiveFieldCount> f;
    qel__fields_find(o, kPrimitiveTable, &f);

    qel__read_int(ctx, f[kMaterial], &prim->material, 0, kPrimitivePath);
    qel__read_int(ctx, f[kIndices], &prim->indices, 0, kPrimitivePath);
    qel__read_int(ctx, f[kMode], &prim->mode, 0, kPrimitivePath);

    const qeljson_value* attrs = f.value(kAttributes);
    if (qel__json_is_object(attrs)) {
        uint32_t n = 0;
        const qel_str_int_pair* pairs = read_pair_map(ctx, attrs, &n, false);
        if (pairs != nullptr) {
            prim->attributes = pairs;
            prim->attributes_count = n;
        }
    }

    const qeljson_value* targets = f.value(kTargets);
    if (qel__json_is_array(targets)) read_targets(ctx, targets, prim);

    qel__read_extras_and_extensions(ctx, f.value(kPrimitiveExtras), f.value(kPrimitiveExtensions),
                                    &prim->ext);
    return 1;
}

int32_t qel__parse_mesh(qel__parse_ctx* ctx, const qeljson_value* o, qel_mesh* mesh) {
    qel__zero(mesh);
    qel__fields<kMeshFieldCount> f;
    qel__fields_find(o, kMeshTable, &f);
    qel__read_string(ctx, f[kMeshName], &mesh->name, 0, kMeshPath);

    const qeljson_value* prims = f.value(kPrimitives);
    size_t n = qel__json_array_count(prims); // 0 for an absent or non-array member
    if (n > 0) {
        auto* recs =
            static_cast<qel_primitive*>(qel__ctx_alloc_array(ctx, n, sizeof(qel_primitive)));
        if (recs == nullptr) {
            qel__ctx_oom(ctx, "OOM allocating mesh primitives", kMeshPath);
        } else {
            for (size_t i = 0; i < n; ++i) {
                qeljson_value scratch;
                qel__parse_primitive(ctx, qel__json_array_item(prims, i, &scratch), &recs[i]);
            }
            mesh->primitives = recs;
            mesh->primitives_count = static_cast<uint32_t>(n);
        }
    }

    qel__read_number_array(ctx, f[kWeights], &mesh->weights, &mesh->weights_count, 0, kMeshPath);
    qel__read_extras_and_extensions(ctx, f.value(kMeshExtras), f.value(kMeshExtensions),
                                    &mesh->ext);
    return 1;
}

int32_t qel__serialize_primitive(const qel_primitive* p, int32_t wd, qeljson_value* out) {
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_primitive(p, wd, obj); });
}

int32_t qel__serialize_mesh(const qel_mesh* m, int32_t wd, qeljson_value* out) {
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_mesh(m, wd, obj); });
}

int32_t qel__emit_mesh(const qel_mesh* m, int32_t wd, qel__text_obj* obj) {
    return fill_mesh(m, wd, obj);
}
