// ext_materials.cpp: typed views and setters of the material extensions
// (KHR_materials_* and the archived KHR_materials_pbrSpecularGlossiness), each one member
// table for the shared reader and writer of ext_view.cpp.
#include "ext_view.h"

namespace {

// The largest finite double, used as the upper bound where a factor has no ceiling of its own.
constexpr double kMax = 1.7976931348623157e308;
// Serves only as the default of attenuationDistance. JSON has no number for infinity, so a missing
// key is how a file expresses it.
constexpr double kInf = __builtin_huge_val();

// Joined by the preprocessor from adjacent literals, so both arguments must be string literals or
// macros that expand to them.
#define QEL_PATH(ext, key) "/material/extensions/" ext "/" key
// A row for a single number. The initializers are positional and must follow the field order of
// qel__ext_member: after the flags come a component count of 0, the offset in the record, the
// default, then the lower and upper bounds.
#define QEL_NUM(ext, rec, key, fld, def, lo, hi, flags)                                            \
    {                                                                                              \
        key, QEL__EXT_NUMBER, 0, flags, 0, offsetof(rec, fld), {def}, lo, hi, QEL_PATH(ext, key),  \
            nullptr                                                                                \
    }
// A row for n numbers stored from the offset of fld onwards. One pair of bounds serves all
// components. Four defaults must be passed even when n is 3; the last is then a filler 0.
#define QEL_VEC(ext, rec, key, fld, n, d0, d1, d2, d3, lo, hi)                                     \
    {                                                                                              \
        key, QEL__EXT_NUMBERS, 0, 0, n, offsetof(rec, fld), {d0, d1, d2, d3}, lo, hi,              \
            QEL_PATH(ext, key), nullptr                                                            \
    }
// A row for a texture reference. It has no default or range of its own, so those fields are 0, and
// only the flags vary between textures.
#define QEL_TEX(ext, rec, key, fld, flags)                                                         \
    {                                                                                              \
        key, QEL__EXT_TEXTURE, 0, flags, 0, offsetof(rec, fld), {0}, 0, 0, QEL_PATH(ext, key),     \
            nullptr                                                                                \
    }
// The row count comes from the array itself, so rows can be added without touching a number. The
// table argument must be a real array: with a pointer, the sizeof division would give a wrong
// count.
#define QEL_TABLE(ext, table)                                                                      \
    { ext, table, sizeof(table) / sizeof(table[0]), 1, "/material/extensions/" ext }

// E and R keep the rows of one block tied to the same extension name and record type. E has to be
// a macro, as a constant could not be joined into the path literals. Both are undefined after the
// descriptor so that the next block can define them anew.
#define E "KHR_materials_emissive_strength"
#define R qel_material_emissive_strength
const qel__ext_member kEmissiveStrength[] = {
    QEL_NUM(E, R, "emissiveStrength", emissive_strength, 1.0, 0.0, kMax, 0),
};
const qel__ext_desc kEmissiveStrengthDesc = QEL_TABLE(E, kEmissiveStrength);
#undef E
#undef R

#define E "KHR_materials_ior"
#define R qel_material_ior
// The range starts at 1, but the flag also admits exactly 0, a special value outside the range. So
// 0, 1 and 1.5 are in order, while 0.5 is not.
const qel__ext_member kIor[] = {
    QEL_NUM(E, R, "ior", ior, 1.5, 1.0, kMax, QEL__EXT_ZERO_OR_MIN),
};
const qel__ext_desc kIorDesc = QEL_TABLE(E, kIor);
#undef E
#undef R

#define E "KHR_materials_specular"
#define R qel_material_specular
// The two factors differ in range: specularFactor ends at 1, while the components of
// specularColorFactor may go above it. A bound of 1 on the colour would refuse valid materials.
const qel__ext_member kSpecular[] = {
    QEL_NUM(E, R, "specularFactor", specular_factor, 1.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "specularTexture", specular_texture, 0),
    QEL_VEC(E, R, "specularColorFactor", specular_color_factor, 3, 1, 1, 1, 0, 0.0, kMax),
    QEL_TEX(E, R, "specularColorTexture", specular_color_texture, 0),
};
const qel__ext_desc kSpecularDesc = QEL_TABLE(E, kSpecular);
#undef E
#undef R

#define E "KHR_materials_transmission"
#define R qel_material_transmission
// The default of 0 means that a material which names the extension but gives no factor transmits
// nothing.
const qel__ext_member kTransmission[] = {
    QEL_NUM(E, R, "transmissionFactor", transmission_factor, 0.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "transmissionTexture", transmission_texture, 0),
};
const qel__ext_desc kTransmissionDesc = QEL_TABLE(E, kTransmission);
#undef E
#undef R

#define E "KHR_materials_volume"
#define R qel_material_volume
// The lower bound of attenuationDistance is exclusive, so 0 is out of range while any small
// positive distance is allowed. Its default, infinity, lies above kMax on purpose: it stands for
// no attenuation and is not a value the range has to admit.
const qel__ext_member kVolume[] = {
    QEL_NUM(E, R, "thicknessFactor", thickness_factor, 0.0, 0.0, kMax, 0),
    QEL_TEX(E, R, "thicknessTexture", thickness_texture, 0),
    QEL_NUM(E, R, "attenuationDistance", attenuation_distance, kInf, 0.0, kMax,
            QEL__EXT_MIN_EXCLUSIVE),
    QEL_VEC(E, R, "attenuationColor", attenuation_color, 3, 1, 1, 1, 0, 0.0, 1.0),
};
const qel__ext_desc kVolumeDesc = QEL_TABLE(E, kVolume);
#undef E
#undef R

#define E "KHR_materials_clearcoat"
#define R qel_material_clearcoat
// Only the normal texture carries QEL__EXT_NORMAL_SCALE, because a normal map reference has a
// scale beside its index. The other two textures are plain references.
const qel__ext_member kClearcoat[] = {
    QEL_NUM(E, R, "clearcoatFactor", clearcoat_factor, 0.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "clearcoatTexture", clearcoat_texture, 0),
    QEL_NUM(E, R, "clearcoatRoughnessFactor", clearcoat_roughness_factor, 0.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "clearcoatRoughnessTexture", clearcoat_roughness_texture, 0),
    QEL_TEX(E, R, "clearcoatNormalTexture", clearcoat_normal_texture, QEL__EXT_NORMAL_SCALE),
};
const qel__ext_desc kClearcoatDesc = QEL_TABLE(E, kClearcoat);
#undef E
#undef R

#define E "KHR_materials_sheen"
#define R qel_material_sheen
// The colour defaults to black, unlike the colour factors of the other extensions here, so sheen
// has no effect until a colour is given.
const qel__ext_member kSheen[] = {
    QEL_VEC(E, R, "sheenColorFactor", sheen_color_factor, 3, 0, 0, 0, 0, 0.0, 1.0),
    QEL_TEX(E, R, "sheenColorTexture", sheen_color_texture, 0),
    QEL_NUM(E, R, "sheenRoughnessFactor", sheen_roughness_factor, 0.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "sheenRoughnessTexture", sheen_roughness_texture, 0),
};
const qel__ext_desc kSheenDesc = QEL_TABLE(E, kSheen);
#undef E
#undef R

#define E "KHR_materials_iridescence"
#define R qel_material_iridescence
// The thickness limits default to 100 and 400, and each is bounded on its own. No row relates one
// to the other, so code that uses the pair must not take their order for granted.
const qel__ext_member kIridescence[] = {
    QEL_NUM(E, R, "iridescenceFactor", iridescence_factor, 0.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "iridescenceTexture", iridescence_texture, 0),
    QEL_NUM(E, R, "iridescenceIor", iridescence_ior, 1.3, 1.0, kMax, 0),
    QEL_NUM(E, R, "iridescenceThicknessMinimum", iridescence_thickness_minimum, 100.0, 0.0, kMax,
            0),
    QEL_NUM(E, R, "iridescenceThicknessMaximum", iridescence_thickness_maximum, 400.0, 0.0, kMax,
            0),
    QEL_TEX(E, R, "iridescenceThicknessTexture", iridescence_thickness_texture, 0),
};
const qel__ext_desc kIridescenceDesc = QEL_TABLE(E, kIridescence);
#undef E
#undef R

#define E "KHR_materials_anisotropy"
#define R qel_material_anisotropy
// The rotation is an angle and may be negative, hence the lower bound of -kMax. No row wraps it,
// so an angle of more than a full turn remains in range.
const qel__ext_member kAnisotropy[] = {
    QEL_NUM(E, R, "anisotropyStrength", anisotropy_strength, 0.0, 0.0, 1.0, 0),
    QEL_NUM(E, R, "anisotropyRotation", anisotropy_rotation, 0.0, -kMax, kMax, 0),
    QEL_TEX(E, R, "anisotropyTexture", anisotropy_texture, 0),
};
const qel__ext_desc kAnisotropyDesc = QEL_TABLE(E, kAnisotropy);
#undef E
#undef R

#define E "KHR_materials_dispersion"
#define R qel_material_dispersion
const qel__ext_member kDispersion[] = {
    QEL_NUM(E, R, "dispersion", dispersion, 0.0, 0.0, kMax, 0),
};
const qel__ext_desc kDispersionDesc = QEL_TABLE(E, kDispersion);
#undef E
#undef R

// Written out by hand because the extension has no members: QEL_TABLE needs an array to measure,
// and C++ has no empty arrays. The presence of the extension is all there is to read or write.
const qel__ext_desc kUnlitDesc = {"KHR_materials_unlit", nullptr, 0, 1,
                                  "/material/extensions/KHR_materials_unlit"};

#define E "KHR_materials_diffuse_transmission"
#define R qel_material_diffuse_transmission
// The colour factor is capped at 1 per component here, in contrast to specularColorFactor of
// KHR_materials_specular.
const qel__ext_member kDiffuseTransmission[] = {
    QEL_NUM(E, R, "diffuseTransmissionFactor", diffuse_transmission_factor, 0.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "diffuseTransmissionTexture", diffuse_transmission_texture, 0),
    QEL_VEC(E, R, "diffuseTransmissionColorFactor", diffuse_transmission_color_factor, 3, 1, 1, 1,
            0, 0.0, 1.0),
    QEL_TEX(E, R, "diffuseTransmissionColorTexture", diffuse_transmission_color_texture, 0),
};
const qel__ext_desc kDiffuseTransmissionDesc = QEL_TABLE(E, kDiffuseTransmission);
#undef E
#undef R

#define E "KHR_materials_pbrSpecularGlossiness"
#define R qel_material_pbr_specular_glossiness
// diffuseFactor is the one four-component vector in these tables, so its fourth default of 1 is a
// real value (opaque alpha) and not filler. specularFactor is a colour here, while the same key in
// KHR_materials_specular is a single number; the separate record types keep the two apart.
const qel__ext_member kSpecGloss[] = {
    QEL_VEC(E, R, "diffuseFactor", diffuse_factor, 4, 1, 1, 1, 1, 0.0, 1.0),
    QEL_TEX(E, R, "diffuseTexture", diffuse_texture, 0),
    QEL_VEC(E, R, "specularFactor", specular_factor, 3, 1, 1, 1, 0, 0.0, 1.0),
    QEL_NUM(E, R, "glossinessFactor", glossiness_factor, 1.0, 0.0, 1.0, 0),
    QEL_TEX(E, R, "specularGlossinessTexture", specular_glossiness_texture, 0),
};
const qel__ext_desc kSpecGlossDesc = QEL_TABLE(E, kSpecGloss);
#undef E
#undef R

} // namespace

// One getter and one setter per extension, all through the shared tables.
#define QEL_MATERIAL_VIEW(fn, R, desc)                                                             \
    extern "C" QEL_API qel_error_code fn##_get(const qel_model* model, const qel_material* m,      \
                                               qel_error_stack* errors, R* out) {                  \
        if (!model || !m || !out) return QEL_ERR_INVALID_VALUE;                                    \
        return qel__ext_read(model, &m->ext, &desc, errors, out);                                  \
    }                                                                                              \
    extern "C" QEL_API qel_error_code fn##_set(qel_model* model, const R* in,                      \
                                               qel_extension* out) {                               \
        return qel__ext_write(model, &desc, in, out);                                              \
    }

// Each use yields two exported functions, for example qel_material_ior_get and
// qel_material_ior_set. The getter rejects null arguments before it takes the address of m->ext;
// the setter passes its arguments straight on. The record type and the descriptor must come from
// the same block above, because the offsets in a table hold for one record only.
QEL_MATERIAL_VIEW(qel_material_emissive_strength, qel_material_emissive_strength,
                  kEmissiveStrengthDesc)
QEL_MATERIAL_VIEW(qel_material_ior, qel_material_ior, kIorDesc)
QEL_MATERIAL_VIEW(qel_material_specular, qel_material_specular, kSpecularDesc)
QEL_MATERIAL_VIEW(qel_material_transmission, qel_material_transmission, kTransmissionDesc)
QEL_MATERIAL_VIEW(qel_material_volume, qel_material_volume, kVolumeDesc)
QEL_MATERIAL_VIEW(qel_material_clearcoat, qel_material_clearcoat, kClearcoatDesc)
QEL_MATERIAL_VIEW(qel_material_sheen, qel_material_sheen, kSheenDesc)
QEL_MATERIAL_VIEW(qel_material_iridescence, qel_material_iridescence, kIridescenceDesc)
QEL_MATERIAL_VIEW(qel_material_anisotropy, qel_material_anisotropy, kAnisotropyDesc)
QEL_MATERIAL_VIEW(qel_material_dispersion, qel_material_dispersion, kDispersionDesc)
QEL_MATERIAL_VIEW(qel_material_unlit, qel_material_unlit, kUnlitDesc)
QEL_MATERIAL_VIEW(qel_material_diffuse_transmission, qel_material_diffuse_transmission,
                  kDiffuseTransmissionDesc)
QEL_MATERIAL_VIEW(qel_material_pbr_specular_glossiness, qel_material_pbr_specular_glossiness,
                  kSpecGlossDesc)

extern "C" QEL_API qel_error_code qel_texture_transform_get(const qel_model* model,
                                                            const qel_extras_ext* texture_info_ext,
                                                            qel_error_stack* errors,
                                                            qel_texture_transform* out) {
    // Takes the extensions of a texture reference and not a material, so one function serves every
    // reference that may carry a transform.
    if (!model || !texture_info_ext || !out) return QEL_ERR_INVALID_VALUE;
    return qel__ext_read(model, texture_info_ext, &qel__texture_transform_desc, errors, out);
}

extern "C" QEL_API qel_error_code qel_texture_transform_set(qel_model* model,
                                                            const qel_texture_transform* in,
                                                            qel_extension* out) {
    // Uses the same descriptor as the getter, so names, defaults and ranges cannot drift apart
    // between reading and writing.
    return qel__ext_write(model, &qel__texture_transform_desc, in, out);
}
