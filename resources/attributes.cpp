// attributes.cpp: finding a primitive's attributes by name and checking an attribute's
// accessor against the type and component types glTF 2.0 (and KHR_mesh_quantization)
// define for it.
#include "qel_internal.h"

namespace {

constexpr int32_t kByte = 5120, kUByte = 5121, kShort = 5122, kUShort = 5123, kFloat = 5126;

int32_t find_in(const qel_str_int_pair* pairs, uint32_t count, const char* name) {
    if (!pairs || !name) return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (qel_str_equals_cstr(pairs[i].key, name)) return pairs[i].value;
    }
    return -1;
}

// Component encodings an attribute may use: one bit per (component type, normalized) pair.
enum Enc : uint32_t {
    F = 1u << 0,   // float
    B = 1u << 1,   // byte
    BN = 1u << 2,  // byte normalized
    UB = 1u << 3,  // unsigned byte
    UBN = 1u << 4, // unsigned byte normalized
    S = 1u << 5,   // short
    SN = 1u << 6,  // short normalized
    US = 1u << 7,  // unsigned short
    USN = 1u << 8, // unsigned short normalized
};

uint32_t encoding_of(const qel_accessor& a) {
    const bool n = a.normalized != 0;
    switch (a.component_type) {
    case kFloat:
        return n ? 0u : F; // a normalized float is no glTF encoding
    case kByte:
        return n ? BN : B;
    case kUByte:
        return n ? UBN : UB;
    case kShort:
        return n ? SN : S;
    case kUShort:
        return n ? USN : US;
    default:
        return 0;
    }
}

// One attribute semantic: the accessor types allowed (one or two) and the encodings of the
// core table, of the morph target table and the extra ones KHR_mesh_quantization allows.
struct Rule {
    const char* name; // exact name, or the prefix before "_n"
    bool indexed;     // TEXCOORD_n and the like: digits follow the prefix
    int32_t type, alt_type, target_type;
    uint32_t core, target, quantized, quantized_target;
};

constexpr uint32_t kColorLike = F | UBN | USN;
constexpr Rule kRules[] = {
    {"POSITION", false, QEL_TYPE_VEC3, -1, QEL_TYPE_VEC3, F, F,
     B | BN | UB | UBN | S | SN | US | USN, B | BN | S | SN},
    {"NORMAL", false, QEL_TYPE_VEC3, -1, QEL_TYPE_VEC3, F, F, BN | SN, BN | SN},
    {"TANGENT", false, QEL_TYPE_VEC4, -1, QEL_TYPE_VEC3, F, F, BN | SN, BN | SN},
    {"TEXCOORD", true, QEL_TYPE_VEC2, -1, QEL_TYPE_VEC2, kColorLike, kColorLike | BN | SN,
     B | BN | UB | S | SN | US, B | S},
    {"COLOR", true, QEL_TYPE_VEC3, QEL_TYPE_VEC4, -1, kColorLike, kColorLike | BN | SN, 0, 0},
    // Skinning attributes cannot be morphed: no morph target type.
    {"JOINTS", true, QEL_TYPE_VEC4, -1, -1, UB | US, 0, 0, 0},
    {"WEIGHTS", true, QEL_TYPE_VEC4, -1, -1, kColorLike, 0, 0, 0},
};

// The rule whose name the attribute carries: exactly, or as "<prefix>_<digits>".
const Rule* rule_for(const char* name, uint32_t len) {
    for (const Rule& r : kRules) {
        const uint32_t n = static_cast<uint32_t>(qel__strlen(r.name));
        if (len < n || qel__memcmp(name, r.name, n) != 0) continue;
        if (!r.indexed) {
            if (len == n) return &r;
            continue;
        }
        if (len < n + 2 || name[n] != '_') continue;
        bool digits = true;
        for (uint32_t i = n + 1; i < len; ++i)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits) return &r;
    }
    return nullptr;
}

} // namespace

extern "C" {

QEL_API int32_t qel_primitive_find_attribute(const qel_primitive* primitive, const char* name) {
    if (!primitive) return -1;
    return find_in(primitive->attributes, primitive->attributes_count, name);
}

QEL_API int32_t qel_primitive_find_target_attribute(const qel_primitive* primitive, uint32_t target,
                                                    const char* name) {
    if (!primitive || target >= primitive->targets_count || !primitive->targets ||
        !primitive->target_attribute_counts)
        return -1;
    return find_in(primitive->targets[target], primitive->target_attribute_counts[target], name);
}

QEL_API const qel_accessor* qel_primitive_attribute_accessor(const qel_model* model,
                                                             const qel_primitive* primitive,
                                                             const char* name) {
    if (!model || !model->accessors) return nullptr;
    const int32_t index = qel_primitive_find_attribute(primitive, name);
    if (index < 0 || static_cast<uint32_t>(index) >= model->accessors_count) return nullptr;
    return &model->accessors[index];
}

QEL_API qel_error_code qel_attribute_check_shape(const char* name, uint32_t name_len,
                                                 const qel_accessor* accessor, uint32_t flags) {
    if (!accessor || (!name && name_len != 0)) return QEL_ERR_INVALID_VALUE;
    const Rule* r = name ? rule_for(name, name_len) : nullptr;
    if (!r) return QEL_OK;
    const bool target = (flags & QEL_SHAPE_MORPH_TARGET) != 0;
    const bool quantized = (flags & QEL_SHAPE_QUANTIZED) != 0;
    if (target && r->target == 0) return QEL_ERR_INVALID_ACCESSOR;
    const int32_t t = accessor->type;
    const bool type_ok = target && r->target_type != -1
                             ? t == r->target_type
                             : t == r->type || (r->alt_type != -1 && t == r->alt_type);
    if (!type_ok) return QEL_ERR_INVALID_ACCESSOR;
    uint32_t allowed = target ? r->target : r->core;
    if (quantized) allowed |= target ? r->quantized_target : r->quantized;
    return (encoding_of(*accessor) & allowed) ? QEL_OK : QEL_ERR_INVALID_ACCESSOR;
}

QEL_API qel_error_code qel_primitive_check_attributes(const qel_model* model,
                                                      const qel_primitive* primitive,
                                                      int32_t* out_target,
                                                      uint32_t* out_attribute) {
    if (out_target) *out_target = -1;
    if (out_attribute) *out_attribute = 0;
    if (!model || !primitive) return QEL_ERR_INVALID_VALUE;
    uint32_t flags = 0;
    for (uint32_t i = 0; model->extensions_used && i < model->extensions_used_count; ++i) {
        if (qel_str_equals_cstr(model->extensions_used[i], "KHR_mesh_quantization"))
            flags |= QEL_SHAPE_QUANTIZED;
    }
    // Target -1 is the primitive's own attribute list, then each morph target in order.
    for (int64_t t = -1; t < static_cast<int64_t>(primitive->targets_count); ++t) {
        const qel_str_int_pair* pairs = primitive->attributes;
        uint32_t count = primitive->attributes_count;
        if (t >= 0) {
            if (!primitive->targets || !primitive->target_attribute_counts) break;
            pairs = primitive->targets[t];
            count = primitive->target_attribute_counts[t];
        }
        for (uint32_t i = 0; pairs && i < count; ++i) {
            const int32_t index = pairs[i].value;
            qel_error_code rc = QEL_ERR_INVALID_INDEX;
            if (index >= 0 && static_cast<uint32_t>(index) < model->accessors_count &&
                model->accessors) {
                rc = qel_attribute_check_shape(pairs[i].key.data, pairs[i].key.len,
                                               &model->accessors[index],
                                               flags | (t >= 0 ? QEL_SHAPE_MORPH_TARGET : 0u));
            }
            if (rc != QEL_OK) {
                if (out_target) *out_target = static_cast<int32_t>(t);
                if (out_attribute) *out_attribute = i;
                return rc;
            }
        }
    }
    return QEL_OK;
}

} // extern "C"
