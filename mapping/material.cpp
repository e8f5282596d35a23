// material.cpp: materials, their metallic-roughness block and the three kinds of texture
// reference, read from glTF JSON into qel_material records and written back.
//
// Texture-reference extensions (KHR_texture_transform and the like) have no typed fields:
// they travel in the reference's own extras/extensions block.
#include <cstddef>
#include <cstdint>

#include "qel_mapping.h"

namespace {

const char* const kMaterialPath = "/material";
const char* const kPbrPath = "/material/pbrMetallicRoughness";
const char* const kLodPath = "/material/extensions/MSFT_lod";

// The members of each object the readers take, found in one pass over its members. One
// table serves the three kinds of texture reference.
enum ReferenceField : uint32_t { kIndex, kTexCoord, kScale, kStrength, kRefExtras, kRefExtensions };
constexpr const char* kReferenceKeys[] = {"index",    "texCoord", "scale",
                                          "strength", "extras",   "extensions"};
constexpr auto kReferenceTable = qel__key_table_of(kReferenceKeys);
using ReferenceFields = qel__fields<6>;

enum PbrField : uint32_t {
    kBaseColorFactor,
    kMetallicFactor,
    kRoughnessFactor,
    kBaseColorTexture,
    kMetallicRoughnessTexture,
    kPbrExtras,
    kPbrExtensions
};
constexpr const char* kPbrKeys[] = {
    "baseColorFactor",          "metallicFactor", "roughnessFactor", "baseColorTexture",
    "metallicRoughnessTexture", "extras",         "extensions"};
constexpr auto kPbrTable = qel__key_table_of(kPbrKeys);

enum MaterialField : uint32_t {
    kName,
    kEmissiveFactor,
    kAlphaMode,
    kAlphaCutoff,
    kDoubleSided,
    kPbr,
    kNormalTexture,
    kOcclusionTexture,
    kEmissiveTexture,
    kExtras,
    kExtensions,
    kMaterialFieldCount
};
constexpr const char* kMaterialKeys[kMaterialFieldCount] = {
    "name",          "emissiveFactor",   "alphaMode",
    "alphaCutoff",   "doubleSided",      "pbrMetallicRoughness",
    "normalTexture", "occlusionTexture", "emissiveTexture",
    "extras",        "extensions"};
constexpr qel__key_table<kMaterialFieldCount> kMaterialTable = qel__key_table_of(kMaterialKeys);

// Shared by the three texture-reference readers: reads the members all references have
// from ref, the value of member `key` (null when absent). True when ref is an object whose
// other members are to be read (found in *f); *result is the reader's result (0 only for
// a present member that is not an object).
bool read_reference_common(qel__parse_ctx* ctx, const qeljson_value* ref, const char* key,
                           int32_t* index, int32_t* tex_coord, int32_t* result,
                           ReferenceFields* f) {
    *result = 1;
    if (ref == nullptr) return false;
    if (!qel__json_is_object(ref)) {
        *result = 0;
        return false;
    }
    qel__fields_find(ref, kReferenceTable, f);
    // The reference's own member name is the path of its errors.
    qel__read_int(ctx, (*f)[kIndex], index, 0, key);
    qel__read_int(ctx, (*f)[kTexCoord], tex_coord, 0, key);
    return true;
}

int32_t read_texture_info(qel__parse_ctx* ctx, const qeljson_value* ref, const char* key,
                          qel_texture_info* ti) {
    qel__init_texture_info(ti);
    int32_t result = 1;
    ReferenceFields f;
    if (read_reference_common(ctx, ref, key, &ti->index, &ti->tex_coord, &result, &f))
        qel__read_extras_and_extensions(ctx, f.value(kRefExtras), f.value(kRefExtensions),
                                        &ti->ext);
    return result;
}

// Normal and occlusion references: the common members and one factor (scale, strength).
template <typename Info>
int32_t read_factor_reference(qel__parse_ctx* ctx, const qeljson_value* ref, const char* key,
                              Info* ti, ReferenceField factor_field, double* factor) {
    int32_t result = 1;
    ReferenceFields f;
    if (read_reference_common(ctx, ref, key, &ti->index, &ti->tex_coord, &result, &f)) {
        qel__read_double(ctx, f[factor_field], factor, 0, key);
        qel__read_extras_and_extensions(ctx, f.value(kRefExtras), f.value(kRefExtensions),
                                        &ti->ext);
    }
    return result;
}

int32_t read_normal_texture_info(qel__parse_ctx* ctx, const qeljson_value* ref, const char* key,
                                 qel_normal_texture_info* ti) {
    qel__init_normal_texture_info(ti);
    return read_factor_reference(ctx, ref, key, ti, kScale, &ti->scale);
}

int32_t read_occlusion_texture_info(qel__parse_ctx* ctx, const qeljson_value* ref, const char* key,
                                    qel_occlusion_texture_info* ti) {
    qel__init_occlusion_texture_info(ti);
    return read_factor_reference(ctx, ref, key, ti, kStrength, &ti->strength);
}

// Any component differing from `def` (exact comparison, so a NaN differs).
bool differs(const double* v, uint32_t n, double def) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!(v[i] == def)) return true;
    }
    return false;
}

// A texture reference: `index` (always), `texCoord`, the kind's own factor (`more`),
// then its extras/extensions, as member `key` of parent; nothing without a texture.
template <typename O, typename More>
int32_t put_reference(O* parent, const char* key, int32_t index, int32_t tex_coord,
                      const qel_extras_ext* ee, int32_t wd, More more) {
    if (index < 0) return 1;
    return qel__put_object(parent, key, [&](auto* obj) {
        return qel__json_set_int(obj, "index", index) &&
               qel__serialize_int(obj, "texCoord", tex_coord, 0, wd) && more(obj) &&
               qel__serialize_extras_ext(obj, ee);
    });
}

template <typename O>
int32_t put_texture_info(O* parent, const char* key, const qel_texture_info* ti, int32_t wd) {
    return put_reference(parent, key, ti->index, ti->tex_coord, &ti->ext, wd,
                         [](auto*) { return true; });
}

template <typename O>
int32_t put_normal_texture_info(O* parent, const char* key, const qel_normal_texture_info* ti,
                                int32_t wd) {
    return put_reference(parent, key, ti->index, ti->tex_coord, &ti->ext, wd, [&](auto* obj) {
        return qel__serialize_double(obj, "scale", ti->scale, 1.0, wd) != 0;
    });
}

template <typename O>
int32_t put_occlusion_texture_info(O* parent, const char* key, const qel_occlusion_texture_info* ti,
                                   int32_t wd) {
    return put_reference(parent, key, ti->index, ti->tex_coord, &ti->ext, wd, [&](auto* obj) {
        return qel__serialize_double(obj, "strength", ti->strength, 1.0, wd) != 0;
    });
}

template <typename O> bool fill_pbr(const qel_pbr_metallic_roughness* pbr, int32_t wd, O* obj) {
    return ((!wd && !differs(pbr->base_color_factor, 4, 1.0)) ||
            qel__serialize_double_array(obj, "baseColorFactor", pbr->base_color_factor, 4)) &&
           qel__serialize_double(obj, "metallicFactor", pbr->metallic_factor, 1.0, wd) &&
           qel__serialize_double(obj, "roughnessFactor", pbr->roughness_factor, 1.0, wd) &&
           put_texture_info(obj, "baseColorTexture", &pbr->base_color_texture, wd) &&
           put_texture_info(obj, "metallicRoughnessTexture", &pbr->metallic_roughness_texture,
                            wd) &&
           qel__serialize_extras_ext(obj, &pbr->ext);
}

// "pbrMetallicRoughness", left out when it has no member (unless defaults are written).
int32_t put_pbr(qeljson_value* out, const qel_pbr_metallic_roughness* pbr, int32_t wd) {
    qeljson_value obj;
    if (!qel__write_object(&obj, [&](qeljson_value* o) { return fill_pbr(pbr, wd, o); })) return 0;
    if (wd || qeljson_object_size(&obj) > 0)
        return qel__json_set_take(out, "pbrMetallicRoughness", &obj);
    qeljson_value_free(&obj);
    return 1;
}

int32_t put_pbr(qel__text_obj* out, const qel_pbr_metallic_roughness* pbr, int32_t wd) {
    const size_t len = out->out->buf->len;
    const uint32_t count = out->count;
    qel__text_obj obj;
    if (!qel__text_begin_object(out, "pbrMetallicRoughness", &obj) || !fill_pbr(pbr, wd, &obj))
        return 0;
    if (wd || obj.count > 0) return qel__text_end_object(&obj);
    out->out->buf->len = len; // an empty block is not written: taken back
    out->count = count;
    return 1;
}

// The stored generic entry named `name`, or null.
const qel_extension* find_extension(const qel_extras_ext* ee, const char* name) {
    if (ee->extensions == nullptr) return nullptr;
    for (uint32_t i = 0; i < ee->extensions_count; ++i) {
        if (qel_str_equals_cstr(ee->extensions[i].name, name)) return &ee->extensions[i];
    }
    return nullptr;
}

// A stored MSFT_lod entry is written back by the generic path and wins over `lods`, so a
// parsed document is written as read. Two cases would otherwise lose the list: a list set
// by the application without a stored entry, and a stored entry without its value (the
// reader under skip_extras_values keeps only the name, which would be written as
// "MSFT_lod": null). Then the list is written in the node writer's shape ({"ids": [...]}),
// replacing the null entry in place or appended to "extensions".
template <typename O> int32_t write_lods_fallback(const qel_material* m, O* out) {
    if (m->lods == nullptr || m->lods_count == 0) return 1;
    const qel_extension* stored = find_extension(&m->ext, "MSFT_lod");
    if (stored != nullptr && stored->value.type != QEL_VALUE_NULL) return 1;
    qeljson_value lod;
    qeljson_value_init_object(&lod);
    qeljson_value ids;
    if (!qel__json_from_int_array(m->lods, m->lods_count, &ids) ||
        !qel__json_set_take(&lod, "ids", &ids)) {
        qeljson_value_free(&lod);
        return 0;
    }
    qeljson_value* exts = nullptr;
    if (!qel__json_ensure_object(out, "extensions", &exts)) {
        qeljson_value_free(&lod);
        return 0;
    }
    return qel__json_set_take(exts, "MSFT_lod", &lod);
}

template <typename O> int32_t fill_material(const qel_material* m, int32_t wd, O* out) {
    if (!qel__serialize_str(out, "name", m->name)) return 0;
    if (!put_pbr(out, &m->pbr_metallic_roughness, wd)) return 0;
    if (!put_normal_texture_info(out, "normalTexture", &m->normal_texture, wd)) return 0;
    if (!put_occlusion_texture_info(out, "occlusionTexture", &m->occlusion_texture, wd)) return 0;
    if (!put_texture_info(out, "emissiveTexture", &m->emissive_texture, wd)) return 0;
    if ((wd || differs(m->emissive_factor, 3, 0.0)) &&
        !qel__serialize_double_array(out, "emissiveFactor", m->emissive_factor, 3)) {
        return 0;
    }
    // "OPAQUE" is the glTF default and is never written, whatever wd says.
    if (m->alpha_mode.data != nullptr && m->alpha_mode.len > 0 &&
        !qel_str_equals_cstr(m->alpha_mode, "OPAQUE") &&
        !qel__json_set_string_n(out, "alphaMode", m->alpha_mode.data, m->alpha_mode.len)) {
        return 0;
    }
    if (!qel__serialize_double(out, "alphaCutoff", m->alpha_cutoff, 0.5, wd)) return 0;
    if (!qel__serialize_bool(out, "doubleSided", m->double_sided, 0, wd)) return 0;
    if (!qel__serialize_extras_ext(out, &m->ext)) return 0;
    return write_lods_fallback(m, out);
}

} // namespace

int32_t qel__parse_texture_info(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                qel_texture_info* ti) {
    return read_texture_info(ctx, qel__json_get(o, key), key, ti);
}

int32_t qel__parse_normal_texture_info(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                       qel_normal_texture_info* ti) {
    return read_normal_texture_info(ctx, qel__json_get(o, key), key, ti);
}

int32_t qel__parse_occlusion_texture_info(qel__parse_ctx* ctx, const qeljson_value* o,
                                          const char* key, qel_occlusion_texture_info* ti) {
    return read_occlusion_texture_info(ctx, qel__json_get(o, key), key, ti);
}

int32_t qel__parse_material(qel__parse_ctx* ctx, const qeljson_value* o, qel_material* mat) {
    qel__zero(mat);
    qel__init_pbr(&mat->pbr_metallic_roughness);
    qel__init_normal_texture_info(&mat->normal_texture);
    qel__init_occlusion_texture_info(&mat->occlusion_texture);
    qel__init_texture_info(&mat->emissive_texture);
    mat->alpha_cutoff = 0.5;
    qel__fields<kMaterialFieldCount> f;
    qel__fields_find(o, kMaterialTable, &f);

    qel__read_string(ctx, f[kName], &mat->name, 0, kMaterialPath);
    qel__read_number_to_fixed(f.value(kEmissiveFactor), mat->emissive_factor, 3);

    // The alpha mode name is kept as given; absent, empty or refused means "OPAQUE".
    qel_str mode;
    mode.data = nullptr;
    mode.len = 0;
    qel__read_string(ctx, f[kAlphaMode], &mode, 0, kMaterialPath);
    if (mode.len > 0) {
        mat->alpha_mode = mode;
    } else {
        mat->alpha_mode = qel__arena_str(ctx->arena, "OPAQUE", 6);
        if (mat->alpha_mode.data == nullptr) {
            qel__ctx_oom(ctx, "OOM allocating alpha mode", kMaterialPath);
        }
    }
    qel__read_double(ctx, f[kAlphaCutoff], &mat->alpha_cutoff, 0, kMaterialPath);
    qel__read_bool(ctx, f[kDoubleSided], &mat->double_sided, 0, kMaterialPath);

    const qeljson_value* pbr = f.value(kPbr);
    if (qel__json_is_object(pbr)) {
        qel_pbr_metallic_roughness* p = &mat->pbr_metallic_roughness;
        qel__fields<7> pf;
        qel__fields_find(pbr, kPbrTable, &pf);
        qel__read_number_to_fixed(pf.value(kBaseColorFactor), p->base_color_factor, 4);
        qel__read_double(ctx, pf[kMetallicFactor], &p->metallic_factor, 0, kPbrPath);
        qel__read_double(ctx, pf[kRoughnessFactor], &p->roughness_factor, 0, kPbrPath);
        read_texture_info(ctx, pf.value(kBaseColorTexture), kPbrKeys[kBaseColorTexture],
                          &p->base_color_texture);
        read_texture_info(ctx, pf.value(kMetallicRoughnessTexture),
                          kPbrKeys[kMetallicRoughnessTexture], &p->metallic_roughness_texture);
        qel__read_extras_and_extensions(ctx, pf.value(kPbrExtras), pf.value(kPbrExtensions),
                                        &p->ext);
    }

    // A reference member that is not an object is passed over (the reader's 0 result).
    read_normal_texture_info(ctx, f.value(kNormalTexture), kMaterialKeys[kNormalTexture],
                             &mat->normal_texture);
    read_occlusion_texture_info(ctx, f.value(kOcclusionTexture), kMaterialKeys[kOcclusionTexture],
                                &mat->occlusion_texture);
    read_texture_info(ctx, f.value(kEmissiveTexture), kMaterialKeys[kEmissiveTexture],
                      &mat->emissive_texture);

    const qeljson_value* exts = f.value(kExtensions);
    const qeljson_value* lod =
        qel__json_is_object(exts) ? qel__json_get(exts, "MSFT_lod") : nullptr;
    if (qel__json_is_object(lod)) {
        qel__parse_int_array(ctx, lod, "ids", &mat->lods, &mat->lods_count, 0, kLodPath);
    }

    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &mat->ext);
    return 1;
}

int32_t qel__serialize_texture_info(qeljson_value* parent, const char* key,
                                    const qel_texture_info* ti, int32_t wd) {
    return put_texture_info(parent, key, ti, wd);
}

int32_t qel__serialize_normal_texture_info(qeljson_value* parent, const char* key,
                                           const qel_normal_texture_info* ti, int32_t wd) {
    return put_normal_texture_info(parent, key, ti, wd);
}

int32_t qel__serialize_occlusion_texture_info(qeljson_value* parent, const char* key,
                                              const qel_occlusion_texture_info* ti, int32_t wd) {
    return put_occlusion_texture_info(parent, key, ti, wd);
}

int32_t qel__serialize_material(const qel_material* m, int32_t wd, qeljson_value* out) {
    return qel__write_object(out,
                             [&](qeljson_value* obj) { return fill_material(m, wd, obj) != 0; });
}

int32_t qel__emit_material(const qel_material* m, int32_t wd, qel__text_obj* obj) {
    return fill_material(m, wd, obj);
}
