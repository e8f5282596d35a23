// Material extension views: every member given, every member absent, malformed members.
#include <cmath>
#include <cstring>
#include <string>

#include "ext_test_util.h"

namespace {

// Puts the given extension members on a single material in a document with five textures. Texture
// indices 0 to 4 are therefore valid, and 5 is the first one out of range. An empty argument gives
// an empty extensions object.
std::string material_doc(const std::string& extensions) {
    return doc(five_textures() + ",\"materials\":[{\"extensions\":{" + extensions + "}}]");
}

// One entry for each of the thirteen material extensions read below. The values differ from the
// defaults that the next test expects, so a getter that ignored a member and returned its default
// would be caught. The clearcoat normal texture also carries a nested KHR_texture_transform.
const char* const kAllGiven =
    "\"KHR_materials_emissive_strength\":{\"emissiveStrength\":5},"
    "\"KHR_materials_ior\":{\"ior\":1.25},"
    "\"KHR_materials_specular\":{\"specularFactor\":0.5,\"specularTexture\":{\"index\":1,"
    "\"texCoord\":1},\"specularColorFactor\":[0.1,0.2,3],\"specularColorTexture\":{\"index\":2}},"
    "\"KHR_materials_transmission\":{\"transmissionFactor\":0.75,\"transmissionTexture\":"
    "{\"index\":3}},"
    "\"KHR_materials_volume\":{\"thicknessFactor\":2,\"thicknessTexture\":{\"index\":4},"
    "\"attenuationDistance\":0.5,\"attenuationColor\":[0.5,0.25,0.125]},"
    "\"KHR_materials_clearcoat\":{\"clearcoatFactor\":1,\"clearcoatTexture\":{\"index\":0},"
    "\"clearcoatRoughnessFactor\":0.3,\"clearcoatRoughnessTexture\":{\"index\":1},"
    "\"clearcoatNormalTexture\":{\"index\":2,\"scale\":0.5,\"extensions\":"
    "{\"KHR_texture_transform\":{\"offset\":[0.5,0.25],\"rotation\":1.5,\"scale\":[2,3],"
    "\"texCoord\":1}}}},"
    "\"KHR_materials_sheen\":{\"sheenColorFactor\":[0.9,0.8,0.7],\"sheenColorTexture\":"
    "{\"index\":3},\"sheenRoughnessFactor\":0.4,\"sheenRoughnessTexture\":{\"index\":4}},"
    "\"KHR_materials_iridescence\":{\"iridescenceFactor\":0.6,\"iridescenceTexture\":"
    "{\"index\":0},\"iridescenceIor\":1.8,\"iridescenceThicknessMinimum\":50,"
    "\"iridescenceThicknessMaximum\":500,\"iridescenceThicknessTexture\":{\"index\":1}},"
    "\"KHR_materials_anisotropy\":{\"anisotropyStrength\":0.2,\"anisotropyRotation\":-1,"
    "\"anisotropyTexture\":{\"index\":2}},"
    "\"KHR_materials_dispersion\":{\"dispersion\":0.1},"
    "\"KHR_materials_unlit\":{},"
    "\"KHR_materials_diffuse_transmission\":{\"diffuseTransmissionFactor\":0.25,"
    "\"diffuseTransmissionTexture\":{\"index\":3},\"diffuseTransmissionColorFactor\":"
    "[0.3,0.2,0.1],\"diffuseTransmissionColorTexture\":{\"index\":4}},"
    "\"KHR_materials_pbrSpecularGlossiness\":{\"diffuseFactor\":[0.1,0.2,0.3,0.4],"
    "\"diffuseTexture\":{\"index\":0},\"specularFactor\":[0.5,0.6,0.7],\"glossinessFactor\":0.8,"
    "\"specularGlossinessTexture\":{\"index\":1}}";

// The same thirteen extensions as in kAllGiven, each present as an object without members. A new
// extension has to be added to both strings to get both kinds of check.
const char* const kAllEmpty =
    "\"KHR_materials_emissive_strength\":{},\"KHR_materials_ior\":{},\"KHR_materials_specular\":{},"
    "\"KHR_materials_transmission\":{},\"KHR_materials_volume\":{},\"KHR_materials_clearcoat\":{},"
    "\"KHR_materials_sheen\":{},\"KHR_materials_iridescence\":{},\"KHR_materials_anisotropy\":{},"
    "\"KHR_materials_dispersion\":{},\"KHR_materials_unlit\":{},"
    "\"KHR_materials_diffuse_transmission\":{},\"KHR_materials_pbrSpecularGlossiness\":{}";

// Checks a texture reference that was not given. An index of -1 means no texture, since 0 is a
// real one, and a transform tex_coord of -1 means that the transform does not override the
// texture's own coordinate set.
void expect_default_texture(const qel_ext_texture_info& t) {
    EXPECT_EQ(t.index, -1);
    EXPECT_EQ(t.tex_coord, 0);
    EXPECT_EQ(t.scale, 1.0);
    EXPECT_EQ(t.transform.present, 0);
    EXPECT_EQ(t.transform.tex_coord, -1);
}

// Runs every getter on the same material with one shared error stack. The count checked at the end
// therefore covers all the calls together.
TEST(MaterialExtensionViews, EveryMemberGivenIsRead) {
    ExtDoc d(material_doc(kAllGiven));
    ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
    const qel_model* m = &d.model;
    const qel_material* mat = &m->materials[0];

    // Each view is a plain struct filled by its getter. ASSERT on the return code comes first, so
    // a failed read stops the test before the values are compared.
    qel_material_emissive_strength es;
    ASSERT_EQ(qel_material_emissive_strength_get(m, mat, &d.errors, &es), QEL_OK);
    EXPECT_EQ(es.present, 1);
    EXPECT_EQ(es.emissive_strength, 5.0);
    qel_material_ior ior;
    ASSERT_EQ(qel_material_ior_get(m, mat, &d.errors, &ior), QEL_OK);
    EXPECT_EQ(ior.ior, 1.25);

    qel_material_specular sp;
    ASSERT_EQ(qel_material_specular_get(m, mat, &d.errors, &sp), QEL_OK);
    EXPECT_EQ(sp.specular_factor, 0.5);
    EXPECT_EQ(sp.specular_texture.index, 1);
    // The coordinate set is given only for this texture; in the default checks of the next test a
    // reference reads 0 here.
    EXPECT_EQ(sp.specular_texture.tex_coord, 1);
    EXPECT_EQ(sp.specular_color_factor[2], 3.0); // colour factors above 1 are allowed
    EXPECT_EQ(sp.specular_color_texture.index, 2);

    qel_material_transmission tr;
    ASSERT_EQ(qel_material_transmission_get(m, mat, &d.errors, &tr), QEL_OK);
    EXPECT_EQ(tr.transmission_factor, 0.75);
    EXPECT_EQ(tr.transmission_texture.index, 3);

    qel_material_volume vo;
    ASSERT_EQ(qel_material_volume_get(m, mat, &d.errors, &vo), QEL_OK);
    EXPECT_EQ(vo.thickness_factor, 2.0);
    EXPECT_EQ(vo.thickness_texture.index, 4);
    EXPECT_EQ(vo.attenuation_distance, 0.5);
    EXPECT_EQ(vo.attenuation_color[1], 0.25);

    qel_material_clearcoat cc;
    ASSERT_EQ(qel_material_clearcoat_get(m, mat, &d.errors, &cc), QEL_OK);
    EXPECT_EQ(cc.clearcoat_factor, 1.0);
    // Index 0 must come through as a reference to the first texture and not be mistaken for the
    // absent value -1.
    EXPECT_EQ(cc.clearcoat_texture.index, 0);
    // Exact comparison works because the decimal text and the literal 0.3 both round to the same
    // double. A detour through float would change the value and fail here.
    EXPECT_EQ(cc.clearcoat_roughness_factor, 0.3);
    EXPECT_EQ(cc.clearcoat_roughness_texture.index, 1);
    EXPECT_EQ(cc.clearcoat_normal_texture.index, 2);
    EXPECT_EQ(cc.clearcoat_normal_texture.scale, 0.5);
    // The transform arrives inside the texture reference, so no separate call to
    // qel_texture_transform_get is needed. Its tex_coord is a field of its own, apart from the
    // tex_coord of the reference that holds it.
    const qel_texture_transform& t = cc.clearcoat_normal_texture.transform;
    EXPECT_EQ(t.present, 1);
    EXPECT_EQ(t.offset[0], 0.5);
    EXPECT_EQ(t.offset[1], 0.25);
    EXPECT_EQ(t.rotation, 1.5);
    EXPECT_EQ(t.scale[0], 2.0);
    EXPECT_EQ(t.scale[1], 3.0);
    EXPECT_EQ(t.tex_coord, 1);

    qel_material_sheen sh;
    ASSERT_EQ(qel_material_sheen_get(m, mat, &d.errors, &sh), QEL_OK);
    EXPECT_EQ(sh.sheen_color_factor[0], 0.9);
    EXPECT_EQ(sh.sheen_color_texture.index, 3);
    EXPECT_EQ(sh.sheen_roughness_factor, 0.4);
    EXPECT_EQ(sh.sheen_roughness_texture.index, 4);

    qel_material_iridescence ir;
    ASSERT_EQ(qel_material_iridescence_get(m, mat, &d.errors, &ir), QEL_OK);
    EXPECT_EQ(ir.iridescence_factor, 0.6);
    EXPECT_EQ(ir.iridescence_texture.index, 0);
    EXPECT_EQ(ir.iridescence_ior, 1.8);
    EXPECT_EQ(ir.iridescence_thickness_minimum, 50.0);
    EXPECT_EQ(ir.iridescence_thickness_maximum, 500.0);
    EXPECT_EQ(ir.iridescence_thickness_texture.index, 1);

    qel_material_anisotropy an;
    ASSERT_EQ(qel_material_anisotropy_get(m, mat, &d.errors, &an), QEL_OK);
    EXPECT_EQ(an.anisotropy_strength, 0.2);
    // The rotation is an angle and may be negative, unlike factors such as emissiveStrength, where
    // -1 is refused.
    EXPECT_EQ(an.anisotropy_rotation, -1.0);
    EXPECT_EQ(an.anisotropy_texture.index, 2);

    qel_material_dispersion di;
    ASSERT_EQ(qel_material_dispersion_get(m, mat, &d.errors, &di), QEL_OK);
    EXPECT_EQ(di.dispersion, 0.1);
    qel_material_unlit un;
    ASSERT_EQ(qel_material_unlit_get(m, mat, &d.errors, &un), QEL_OK);
    // This extension has no members, so its presence is all there is to read.
    EXPECT_EQ(un.present, 1);

    qel_material_diffuse_transmission dt;
    ASSERT_EQ(qel_material_diffuse_transmission_get(m, mat, &d.errors, &dt), QEL_OK);
    EXPECT_EQ(dt.diffuse_transmission_factor, 0.25);
    EXPECT_EQ(dt.diffuse_transmission_texture.index, 3);
    // Looking at the last component shows that the whole array was read and not just its start.
    EXPECT_EQ(dt.diffuse_transmission_color_factor[2], 0.1);
    EXPECT_EQ(dt.diffuse_transmission_color_texture.index, 4);

    qel_material_pbr_specular_glossiness sg;
    ASSERT_EQ(qel_material_pbr_specular_glossiness_get(m, mat, &d.errors, &sg), QEL_OK);
    EXPECT_EQ(sg.diffuse_factor[3], 0.4);
    EXPECT_EQ(sg.diffuse_texture.index, 0);
    EXPECT_EQ(sg.specular_factor[1], 0.6);
    EXPECT_EQ(sg.glossiness_factor, 0.8);
    EXPECT_EQ(sg.specular_glossiness_texture.index, 1);
    // Every getter that was handed this stack must have left it empty; a return of QEL_OK alone
    // would not show a stray entry.
    EXPECT_EQ(d.errors.count, 0u);
}

// Present with no members and absent read the same glTF defaults; only `present` differs.
TEST(MaterialExtensionViews, AbsentMembersReadTheGltfDefaults) {
    // The first pass has all thirteen extensions as empty objects, the second has none of them.
    // The expected defaults are the same, so a single body serves both.
    for (const char* body : {kAllEmpty, ""}) {
        SCOPED_TRACE(body[0] ? "every extension empty" : "no extension");
        ExtDoc d(material_doc(body));
        ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
        const qel_model* m = &d.model;
        const qel_material* mat = &m->materials[0];
        // The one expectation that depends on the pass: 1 when the entries exist, 0 for the empty
        // string.
        const int32_t present = body[0] ? 1 : 0;

        qel_material_emissive_strength es;
        // The getters are called without an error stack here, which they must accept. An extension
        // that is absent still gives QEL_OK and a filled struct.
        ASSERT_EQ(qel_material_emissive_strength_get(m, mat, nullptr, &es), QEL_OK);
        EXPECT_EQ(es.present, present);
        EXPECT_EQ(es.emissive_strength, 1.0);
        qel_material_ior ior;
        ASSERT_EQ(qel_material_ior_get(m, mat, nullptr, &ior), QEL_OK);
        EXPECT_EQ(ior.ior, 1.5);
        qel_material_specular sp;
        ASSERT_EQ(qel_material_specular_get(m, mat, nullptr, &sp), QEL_OK);
        EXPECT_EQ(sp.specular_factor, 1.0);
        EXPECT_EQ(sp.specular_color_factor[0], 1.0);
        // Checks the whole reference, including its nested transform, since an absent texture has
        // to leave those fields at their defaults as well.
        expect_default_texture(sp.specular_texture);
        qel_material_transmission tr;
        ASSERT_EQ(qel_material_transmission_get(m, mat, nullptr, &tr), QEL_OK);
        EXPECT_EQ(tr.transmission_factor, 0.0);
        qel_material_volume vo;
        ASSERT_EQ(qel_material_volume_get(m, mat, nullptr, &vo), QEL_OK);
        // The default distance is infinite, meaning that light is not attenuated. JSON has no way
        // to write infinity, so this value can come only from the getter.
        EXPECT_TRUE(std::isinf(vo.attenuation_distance));
        EXPECT_EQ(vo.attenuation_color[2], 1.0);
        EXPECT_EQ(vo.thickness_factor, 0.0);
        qel_material_clearcoat cc;
        ASSERT_EQ(qel_material_clearcoat_get(m, mat, nullptr, &cc), QEL_OK);
        EXPECT_EQ(cc.present, present);
        EXPECT_EQ(cc.clearcoat_factor, 0.0);
        expect_default_texture(cc.clearcoat_normal_texture);
        qel_material_sheen sh;
        ASSERT_EQ(qel_material_sheen_get(m, mat, nullptr, &sh), QEL_OK);
        EXPECT_EQ(sh.sheen_color_factor[1], 0.0);
        qel_material_iridescence ir;
        ASSERT_EQ(qel_material_iridescence_get(m, mat, nullptr, &ir), QEL_OK);
        EXPECT_EQ(ir.iridescence_ior, 1.3);
        // The thickness range has non-zero defaults at both ends, so a struct that was merely
        // zeroed would fail here.
        EXPECT_EQ(ir.iridescence_thickness_minimum, 100.0);
        EXPECT_EQ(ir.iridescence_thickness_maximum, 400.0);
        qel_material_anisotropy an;
        ASSERT_EQ(qel_material_anisotropy_get(m, mat, nullptr, &an), QEL_OK);
        EXPECT_EQ(an.anisotropy_strength, 0.0);
        qel_material_dispersion di;
        ASSERT_EQ(qel_material_dispersion_get(m, mat, nullptr, &di), QEL_OK);
        EXPECT_EQ(di.dispersion, 0.0);
        qel_material_unlit un;
        ASSERT_EQ(qel_material_unlit_get(m, mat, nullptr, &un), QEL_OK);
        EXPECT_EQ(un.present, present);
        qel_material_diffuse_transmission dt;
        ASSERT_EQ(qel_material_diffuse_transmission_get(m, mat, nullptr, &dt), QEL_OK);
        EXPECT_EQ(dt.diffuse_transmission_color_factor[0], 1.0);
        qel_material_pbr_specular_glossiness sg;
        ASSERT_EQ(qel_material_pbr_specular_glossiness_get(m, mat, nullptr, &sg), QEL_OK);
        EXPECT_EQ(sg.diffuse_factor[0], 1.0);
        EXPECT_EQ(sg.glossiness_factor, 1.0);
        expect_default_texture(sg.diffuse_texture);
    }
}

// Runs one getter and gives its result.
using Getter = qel_error_code (*)(const qel_model*, const qel_material*, qel_error_stack*);
// Adapts the getters to one signature. Each getter writes a different struct, so their pointer
// types differ and could not share a table column; naming the struct and the function as template
// arguments yields a distinct wrapper of type Getter for each.
template <typename R,
          qel_error_code (*Fn)(const qel_model*, const qel_material*, qel_error_stack*, R*)>
qel_error_code call(const qel_model* m, const qel_material* mat, qel_error_stack* e) {
    // The struct is dropped on return. Callers of this wrapper see only the result code and what
    // was pushed on the stack.
    R out;
    return Fn(m, mat, e, &out);
}

// One malformed document with the getter that should notice it and the single error it should
// report.
struct MalformedRow {
    const char* name;
    // Members of the material's extensions object, inserted as they are by material_doc.
    const char* extensions;
    Getter get;
    // Expected twice: as the getter's return value and as the code of the stack entry.
    qel_error_code code;
    const char* message;
    // The path starts at the material, or at textureInfo for a transform, and holds no array
    // index. For a bad texture reference it ends at the texture member, not at the index or
    // texCoord inside it.
    const char* path;
};

// Wrong kinds, wrong ranges and bad references each have their own code. A colour with two
// components and a fractional texCoord count as type mismatches, not range errors. With five
// textures in the document, index 5 is just past the end, and -1 is refused although the views use
// it for no texture.
const MalformedRow kMalformed[] = {
    {"factor of the wrong kind", "\"KHR_materials_clearcoat\":{\"clearcoatFactor\":\"1\"}",
     call<qel_material_clearcoat, qel_material_clearcoat_get>, QEL_ERR_JSON_TYPE_MISMATCH,
     "Extension member has the wrong type",
     "/material/extensions/KHR_materials_clearcoat/clearcoatFactor"},
    {"factor above its range", "\"KHR_materials_transmission\":{\"transmissionFactor\":1.5}",
     call<qel_material_transmission, qel_material_transmission_get>, QEL_ERR_INVALID_VALUE,
     "Extension member is out of range",
     "/material/extensions/KHR_materials_transmission/transmissionFactor"},
    {"negative strength", "\"KHR_materials_emissive_strength\":{\"emissiveStrength\":-1}",
     call<qel_material_emissive_strength, qel_material_emissive_strength_get>,
     QEL_ERR_INVALID_VALUE, "Extension member is out of range",
     "/material/extensions/KHR_materials_emissive_strength/emissiveStrength"},
    {"ior between 0 and 1", "\"KHR_materials_ior\":{\"ior\":0.5}",
     call<qel_material_ior, qel_material_ior_get>, QEL_ERR_INVALID_VALUE,
     "Extension member is out of range", "/material/extensions/KHR_materials_ior/ior"},
    {"zero attenuation distance", "\"KHR_materials_volume\":{\"attenuationDistance\":0}",
     call<qel_material_volume, qel_material_volume_get>, QEL_ERR_INVALID_VALUE,
     "Extension member is out of range",
     "/material/extensions/KHR_materials_volume/attenuationDistance"},
    {"colour with two components", "\"KHR_materials_sheen\":{\"sheenColorFactor\":[1,1]}",
     call<qel_material_sheen, qel_material_sheen_get>, QEL_ERR_JSON_TYPE_MISMATCH,
     "Extension member has the wrong type",
     "/material/extensions/KHR_materials_sheen/sheenColorFactor"},
    {"texture index beyond the textures",
     "\"KHR_materials_specular\":{\"specularTexture\":{\"index\":5}}",
     call<qel_material_specular, qel_material_specular_get>, QEL_ERR_INVALID_INDEX,
     "Extension index is out of range",
     "/material/extensions/KHR_materials_specular/specularTexture"},
    {"negative texture index",
     "\"KHR_materials_anisotropy\":{\"anisotropyTexture\":{\"index\":-1}}",
     call<qel_material_anisotropy, qel_material_anisotropy_get>, QEL_ERR_INVALID_INDEX,
     "Extension index is out of range",
     "/material/extensions/KHR_materials_anisotropy/anisotropyTexture"},
    {"texture reference without index",
     "\"KHR_materials_iridescence\":{\"iridescenceTexture\":{\"texCoord\":1}}",
     call<qel_material_iridescence, qel_material_iridescence_get>, QEL_ERR_JSON_MISSING_FIELD,
     "Required extension member is missing",
     "/material/extensions/KHR_materials_iridescence/iridescenceTexture"},
    {"texture reference not an object",
     "\"KHR_materials_diffuse_transmission\":{\"diffuseTransmissionTexture\":3}",
     call<qel_material_diffuse_transmission, qel_material_diffuse_transmission_get>,
     QEL_ERR_JSON_TYPE_MISMATCH, "Extension member has the wrong type",
     "/material/extensions/KHR_materials_diffuse_transmission/diffuseTransmissionTexture"},
    {"transform rotation of the wrong kind",
     "\"KHR_materials_clearcoat\":{\"clearcoatTexture\":{\"index\":0,\"extensions\":"
     "{\"KHR_texture_transform\":{\"rotation\":[1]}}}}",
     call<qel_material_clearcoat, qel_material_clearcoat_get>, QEL_ERR_JSON_TYPE_MISMATCH,
     "Extension member has the wrong type",
     "/textureInfo/extensions/KHR_texture_transform/rotation"},
    {"extension not an object", "\"KHR_materials_unlit\":true",
     call<qel_material_unlit, qel_material_unlit_get>, QEL_ERR_JSON_TYPE_MISMATCH,
     "Extension value must be an object", "/material/extensions/KHR_materials_unlit"},
    {"glossiness of the wrong kind",
     "\"KHR_materials_pbrSpecularGlossiness\":{\"glossinessFactor\":null}",
     call<qel_material_pbr_specular_glossiness, qel_material_pbr_specular_glossiness_get>,
     QEL_ERR_JSON_TYPE_MISMATCH, "Extension member has the wrong type",
     "/material/extensions/KHR_materials_pbrSpecularGlossiness/glossinessFactor"},
    {"fractional texCoord",
     "\"KHR_materials_sheen\":{\"sheenColorTexture\":{\"index\":0,"
     "\"texCoord\":0.5}}",
     call<qel_material_sheen, qel_material_sheen_get>, QEL_ERR_JSON_TYPE_MISMATCH,
     "Extension member has the wrong type",
     "/material/extensions/KHR_materials_sheen/sheenColorTexture"},
    {"negative dispersion", "\"KHR_materials_dispersion\":{\"dispersion\":-0.5}",
     call<qel_material_dispersion, qel_material_dispersion_get>, QEL_ERR_INVALID_VALUE,
     "Extension member is out of range",
     "/material/extensions/KHR_materials_dispersion/dispersion"},
};

TEST(MaterialExtensionViews, MalformedMembersAreReportedAndKeepTheirDefault) {
    for (const MalformedRow& row : kMalformed) {
        SCOPED_TRACE(row.name);
        ExtDoc d(material_doc(row.extensions));
        // Parsing succeeds even for these documents: malformed extension members are found when a
        // getter reads them, not by qel_parse.
        ASSERT_EQ(d.rc, QEL_OK) << qel_test_describe_errors(d.errors);
        EXPECT_EQ(row.get(&d.model, &d.model.materials[0], &d.errors), row.code);
        // Exactly one entry, so a single bad member must not set off follow-up errors.
        ASSERT_EQ(d.errors.count, 1u) << qel_test_describe_errors(d.errors);
        EXPECT_EQ(d.errors.entries[0].code, row.code);
        EXPECT_STREQ(d.errors.entries[0].message, row.message);
        EXPECT_STREQ(d.errors.entries[0].json_path, row.path);
        // Without a stack the result is the same.
        EXPECT_EQ(row.get(&d.model, &d.model.materials[0], nullptr), row.code);
    }
}

// Two members are bad and one is good. The factor 2 is above its range and texture 9 does not
// exist, yet the getter goes on past both and still reads the roughness between them.
TEST(MaterialExtensionViews, MalformedMemberLeavesTheOthersRead) {
    ExtDoc d(material_doc("\"KHR_materials_clearcoat\":{\"clearcoatFactor\":2,"
                          "\"clearcoatRoughnessFactor\":0.5,\"clearcoatTexture\":{\"index\":9}}"));
    qel_material_clearcoat cc;
    // Of the two errors, the return value is that of the factor; the bad texture index shows up
    // only as the second stack entry.
    EXPECT_EQ(qel_material_clearcoat_get(&d.model, &d.model.materials[0], &d.errors, &cc),
              QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(d.errors.count, 2u);
    EXPECT_EQ(cc.present, 1);
    // The rejected 2 is replaced by the default and not clamped to 1.
    EXPECT_EQ(cc.clearcoat_factor, 0.0);
    EXPECT_EQ(cc.clearcoat_roughness_factor, 0.5);
    EXPECT_EQ(cc.clearcoat_texture.index, -1); // never an out-of-range index
}

TEST(MaterialExtensionViews, NullArgumentsAreRefused) {
    ExtDoc d(material_doc(kAllGiven));
    qel_material_clearcoat cc;
    // Model, material and output are passed as null one at a time. The error stack is null in all
    // three calls, so a refusal must not depend on having a stack to report to.
    EXPECT_EQ(qel_material_clearcoat_get(nullptr, &d.model.materials[0], nullptr, &cc),
              QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(qel_material_clearcoat_get(&d.model, nullptr, nullptr, &cc), QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(qel_material_clearcoat_get(&d.model, &d.model.materials[0], nullptr, nullptr),
              QEL_ERR_INVALID_VALUE);
}

// With skip_extras_values the entries stay valueless (and are written as null, as before),
// but the views read what they read without the option.
TEST(MaterialExtensionViews, SkippedValuesStillReachTheViews) {
    qel_parse_options o;
    qel_parse_options_init(&o);
    o.skip_extras_values = 1;
    // Same text, parsed with and without the option; `full` is the reference for the comparisons
    // below.
    ExtDoc skipped(material_doc(kAllGiven), &o);
    ExtDoc full(material_doc(kAllGiven));
    ASSERT_EQ(skipped.rc, QEL_OK);
    const qel_material& sm = skipped.model.materials[0];
    // Shows that the option took effect. Without this check the comparisons could pass simply
    // because the values had been kept.
    for (uint32_t i = 0; i < sm.ext.extensions_count; ++i)
        EXPECT_EQ(sm.ext.extensions[i].value.type, QEL_VALUE_NULL);
    qel_material_clearcoat a, b;
    ASSERT_EQ(qel_material_clearcoat_get(&skipped.model, &sm, &skipped.errors, &a), QEL_OK);
    ASSERT_EQ(qel_material_clearcoat_get(&full.model, &full.model.materials[0], nullptr, &b),
              QEL_OK);
    EXPECT_EQ(a.present, b.present);
    EXPECT_EQ(a.clearcoat_factor, b.clearcoat_factor);
    EXPECT_EQ(a.clearcoat_roughness_factor, b.clearcoat_roughness_factor);
    EXPECT_EQ(a.clearcoat_normal_texture.index, b.clearcoat_normal_texture.index);
    EXPECT_EQ(a.clearcoat_normal_texture.scale, b.clearcoat_normal_texture.scale);
    // Compared with literals, since two views that both fell back to defaults would also be equal
    // to each other.
    EXPECT_EQ(a.clearcoat_normal_texture.transform.rotation, 1.5);
    EXPECT_EQ(a.clearcoat_normal_texture.transform.tex_coord, 1);
    qel_material_pbr_specular_glossiness sa, sb;
    ASSERT_EQ(qel_material_pbr_specular_glossiness_get(&skipped.model, &sm, nullptr, &sa), QEL_OK);
    ASSERT_EQ(qel_material_pbr_specular_glossiness_get(&full.model, &full.model.materials[0],
                                                       nullptr, &sb),
              QEL_OK);
    EXPECT_EQ(sa.glossiness_factor, sb.glossiness_factor);
    EXPECT_EQ(sa.diffuse_factor[3], 0.4);
    EXPECT_EQ(sa.specular_glossiness_texture.index, 1);
    EXPECT_EQ(skipped.errors.count, 0u);

    qel_write_options w;
    qel_write_options_init(&w);
    // Compact output has no space after the colon, which the search text below relies on.
    w.pretty_print = 0;
    uint8_t* out = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(qel_write_to_memory(&skipped.model, nullptr, &out, &size, &w), QEL_OK);
    // The text is copied into a string so that the writer's memory can be released before the
    // check.
    const std::string text(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
    qel_write_free(out, &w);
    EXPECT_NE(text.find("\"KHR_materials_clearcoat\":null"), std::string::npos) << text;
}

// An entry that has no value at all (a model built that way) is reported, with defaults.
TEST(MaterialExtensionViews, EntryWithoutValueIsReportedAsNotKept) {
    // This document has no materials. It only supplies a valid model and an error stack; the
    // material below is built by hand and is not part of the model.
    ExtDoc d(doc(""));
    qel_extension e;
    // Zeroing leaves the entry with a name and nothing else, so there is no value for the getter
    // to read. This differs from the test above, where the values were skipped but came from
    // parsed text.
    std::memset(&e, 0, sizeof e);
    // The string record carries its length explicitly: the name has 23 characters, the terminator
    // not counted.
    e.name = {"KHR_materials_clearcoat", 23};
    qel_material mat;
    std::memset(&mat, 0, sizeof mat);
    mat.ext.extensions = &e;
    mat.ext.extensions_count = 1;
    qel_material_clearcoat cc;
    EXPECT_EQ(qel_material_clearcoat_get(&d.model, &mat, &d.errors, &cc),
              QEL_ERR_JSON_MISSING_FIELD);
    // The entry exists, so it counts as present even though its value is missing; the members fall
    // back to their defaults.
    EXPECT_EQ(cc.present, 1);
    EXPECT_EQ(cc.clearcoat_factor, 0.0);
    ASSERT_EQ(d.errors.count, 1u);
    EXPECT_STREQ(d.errors.entries[0].message,
                 "Extension values were not kept (skip_extras_values)");
}

// Covers the three states of a core texture reference: a partly filled transform, none at all, and
// one with a bad member. The getter takes the extension list of the reference, so it works for any
// texture slot.
TEST(TextureTransformView, CoreReferencesCarryTheirTransform) {
    ExtDoc d(doc(five_textures() +
                 ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,"
                 "\"extensions\":{\"KHR_texture_transform\":{\"offset\":[1,2],\"texCoord\":2}}}},"
                 "\"normalTexture\":{\"index\":1},\"emissiveTexture\":{\"index\":2,\"extensions\":"
                 "{\"KHR_texture_transform\":{\"texCoord\":-1}}}}]"));
    ASSERT_EQ(d.rc, QEL_OK);
    const qel_material& mat = d.model.materials[0];
    qel_texture_transform t;
    ASSERT_EQ(qel_texture_transform_get(
                  &d.model, &mat.pbr_metallic_roughness.base_color_texture.ext, &d.errors, &t),
              QEL_OK);
    EXPECT_EQ(t.present, 1);
    EXPECT_EQ(t.offset[1], 2.0);
    // The scale was not given, so it keeps its default of 1 next to the members that were.
    EXPECT_EQ(t.scale[0], 1.0);
    EXPECT_EQ(t.tex_coord, 2);
    // `t` is deliberately reused: the getter must overwrite what the previous call left, so
    // `present` has to go from 1 back to 0.
    ASSERT_EQ(qel_texture_transform_get(&d.model, &mat.normal_texture.ext, &d.errors, &t), QEL_OK);
    EXPECT_EQ(t.present, 0);
    EXPECT_EQ(t.rotation, 0.0);
    // The view uses -1 for no override, but a document may not write it. The value is reported as
    // invalid and the field ends up at the same -1.
    EXPECT_EQ(qel_texture_transform_get(&d.model, &mat.emissive_texture.ext, &d.errors, &t),
              QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(t.tex_coord, -1);
    // The one entry comes from the last call; the two reads before it added nothing.
    ASSERT_EQ(d.errors.count, 1u);
    EXPECT_STREQ(d.errors.entries[0].json_path,
                 "/textureInfo/extensions/KHR_texture_transform/texCoord");
}

TEST(TextureTransformView, CorpusSampleReadsThroughTheView) {
    const std::string path =
        std::string(QEL_CORPUS_DIR) + "/samples/TextureTransformTest/TextureTransformTest.gltf";
    qel_model m;
    qel_error_stack es;
    qel_error_stack_init(&es);
    // The corpus is optional: if the sample file is absent, the test is skipped and not failed.
    if (qel_test_parse_file(&m, path, &es) == QEL_ERR_FILE_NOT_FOUND) {
        qel_model_free(&m);
        GTEST_SKIP() << "corpus sample not found: " << path;
    }
    ASSERT_GE(m.materials_count, 6u);
    // Expected transform of one material, in the order offset, rotation, scale.
    struct Expect {
        double offset[2], rotation, scale[2];
    };
    // Listed in the order of the sample's materials. The rotation of the fourth row is pi / 8
    // written out as a double, since the extension gives angles in radians.
    const Expect want[6] = {{{0.5, 0}, 0, {1, 1}},   {{0, 0.5}, 0, {1, 1}},
                            {{0.5, 0.5}, 0, {1, 1}}, {{0, 0}, 0.39269908169872414, {1, 1}},
                            {{0, 0}, 0, {1.5, 1.5}}, {{-0.2, -0.1}, 0.3, {1.5, 1.5}}};
    for (uint32_t i = 0; i < 6; ++i) {
        // Adds the material's number to a failure message, as the checks below do not name it.
        SCOPED_TRACE(i);
        qel_texture_transform t;
        ASSERT_EQ(qel_texture_transform_get(
                      &m, &m.materials[i].pbr_metallic_roughness.base_color_texture.ext, &es, &t),
                  QEL_OK);
        EXPECT_EQ(t.present, 1);
        // Compared exactly, which requires the parser to give the double nearest to the decimal
        // text, for example for -0.2.
        EXPECT_EQ(t.offset[0], want[i].offset[0]);
        EXPECT_EQ(t.offset[1], want[i].offset[1]);
        EXPECT_EQ(t.rotation, want[i].rotation);
        EXPECT_EQ(t.scale[0], want[i].scale[0]);
        EXPECT_EQ(t.scale[1], want[i].scale[1]);
    }
    qel_texture_transform t;
    ASSERT_EQ(qel_texture_transform_get(
                  &m, &m.materials[6].pbr_metallic_roughness.base_color_texture.ext, &es, &t),
              QEL_OK);
    EXPECT_EQ(t.present, 0);
    // The same stack was used for parsing, so this covers the parser as well as the getter calls.
    EXPECT_EQ(es.count, 0u);
    qel_model_free(&m);
    qel_error_stack_free(&es);
}

TEST(UnlitView, CorpusSampleReadsThroughTheView) {
    const std::string path = std::string(QEL_CORPUS_DIR) + "/samples/UnlitTest/UnlitTest.gltf";
    qel_model m;
    // No error stack is passed here; the test needs only the result code to tell a missing sample
    // from one that was found.
    if (qel_test_parse_file(&m, path) == QEL_ERR_FILE_NOT_FOUND) {
        qel_model_free(&m);
        GTEST_SKIP() << "corpus sample not found: " << path;
    }
    // Without at least one material the loop below would check nothing and still pass.
    ASSERT_GE(m.materials_count, 1u);
    for (uint32_t i = 0; i < m.materials_count; ++i) {
        qel_material_unlit u;
        ASSERT_EQ(qel_material_unlit_get(&m, &m.materials[i], nullptr, &u), QEL_OK);
        // Every material of the sample has to carry the extension. The getter returns QEL_OK for a
        // material without it too, so `present` is the check that counts.
        EXPECT_EQ(u.present, 1) << "material " << i;
    }
    qel_model_free(&m);
}

} // namespace
