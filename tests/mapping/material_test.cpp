// Materials and texture references: reading (defaults, alpha mode, the pbr block,
// reference shapes, MSFT_lod, failure messages and paths) and writing (member order,
// omission with and without serialize_defaults, tolerances, dropped references).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mesh_material_support.h"

using qel_test::Entry;
using qel_test::ParseContext;
using qel_test::str_of;
using qel_test::written;

namespace {

// An empty error list is a check too: the input then has to be passed over without any message.
struct FailureCase {
    const char* name;
    const char* json;
    std::vector<Entry> errors;
};

class MaterialReadingFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MaterialReadingFailures, RecordsCodeMessageAndPath) {
    const FailureCase& c = GetParam();
    // The context parses the text itself. The assertion separates a typing mistake in a row's JSON
    // from a failure of the reader, which needs a parsed root.
    ParseContext r(c.json);
    ASSERT_TRUE(r.ok()) << c.json;
    qel_material m;
    EXPECT_EQ(qel__parse_material(r.ctx(), r.root(), &m), 1);
    EXPECT_TRUE(r.EntriesAre(c.errors));
    // The context's own counter is compared as well, so it has to agree with the list of recorded
    // entries.
    EXPECT_EQ(r.ctx()->error_count, c.errors.size());
}

const qel_error_code kType = QEL_ERR_JSON_TYPE_MISMATCH;

// Scalars of the material are reported under /material and those of the pbr block under its full
// path, but a texture reference reports only its member name, such as normalTexture. Integers fail
// in two ways: "0" is not a number, while 1.5, -0.5 and 1e300 are numbers without an int32 value.
// Element numbers count from zero, so 2.5 in [1, 2.5] is element 1. EveryProblemInReadingOrder
// shuffles its input, because messages follow the reader's fixed order: name, alphaCutoff,
// doubleSided, normalTexture, emissiveTexture.
const FailureCase kMaterialFailures[] = {
    {"NameNotString", R"({"name": 1})", {{kType, "Field 'name' must be a string", "/material"}}},
    {"AlphaModeNotString",
     R"({"alphaMode": 3})",
     {{kType, "Field 'alphaMode' must be a string", "/material"}}},
    {"AlphaCutoffNotNumber",
     R"({"alphaCutoff": "x"})",
     {{kType, "Field 'alphaCutoff' must be a number", "/material"}}},
    {"DoubleSidedNumber",
     R"({"doubleSided": 1})",
     {{kType, "Field 'doubleSided' must be a boolean", "/material"}}},
    {"MetallicFactorNotNumber",
     R"({"pbrMetallicRoughness": {"metallicFactor": "a"}})",
     {{kType, "Field 'metallicFactor' must be a number", "/material/pbrMetallicRoughness"}}},
    {"RoughnessFactorNull",
     R"({"pbrMetallicRoughness": {"roughnessFactor": null}})",
     {{kType, "Field 'roughnessFactor' must be a number", "/material/pbrMetallicRoughness"}}},
    {"BaseColorTextureIndex",
     R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 1.5}}})",
     {{kType, "Field 'index' must be a finite int32-valued number", "baseColorTexture"}}},
    {"MetallicRoughnessTextureIndex",
     R"({"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": "0"}}})",
     {{kType, "Field 'index' must be a number", "metallicRoughnessTexture"}}},
    {"NormalScale",
     R"({"normalTexture": {"index": 0, "scale": "x"}})",
     {{kType, "Field 'scale' must be a number", "normalTexture"}}},
    {"OcclusionStrength",
     R"({"occlusionTexture": {"strength": []}})",
     {{kType, "Field 'strength' must be a number", "occlusionTexture"}}},
    {"EmissiveTexCoord",
     R"({"emissiveTexture": {"texCoord": true}})",
     {{kType, "Field 'texCoord' must be a number", "emissiveTexture"}}},
    {"LodElement",
     R"({"extensions": {"MSFT_lod": {"ids": [1, 2.5]}}})",
     {{kType, "Field 'ids' element 1 must be a finite int32-valued number",
       "/material/extensions/MSFT_lod"}}},
    {"LodNotArray",
     R"({"extensions": {"MSFT_lod": {"ids": 3}}})",
     {{kType, "Field 'ids' must be an array", "/material/extensions/MSFT_lod"}}},
    {"EveryProblemInReadingOrder",
     R"({"doubleSided": "yes", "name": 2, "emissiveTexture": {"index": -0.5},
        "normalTexture": {"texCoord": 1e300}, "alphaCutoff": false})",
     {{kType, "Field 'name' must be a string", "/material"},
      {kType, "Field 'alphaCutoff' must be a number", "/material"},
      {kType, "Field 'doubleSided' must be a boolean", "/material"},
      {kType, "Field 'texCoord' must be a finite int32-valued number", "normalTexture"},
      {kType, "Field 'index' must be a finite int32-valued number", "emissiveTexture"}}},
    // Shapes that are passed over without a message.
    {"ReferenceNotObject", R"({"normalTexture": 5, "emissiveTexture": "t"})", {}},
    {"PbrNotObject", R"({"pbrMetallicRoughness": [1, 2]})", {}},
    {"LodNotObject", R"({"extensions": {"MSFT_lod": 5}})", {}},
    {"ExtensionsNotObject", R"({"extensions": [{"MSFT_lod": {"ids": "x"}}]})", {}},
    {"FactorsOfWrongShape",
     R"({"emissiveFactor": "x", "pbrMetallicRoughness":
                                {"baseColorFactor": {"r": 1}}})",
     {}},
};

// GoogleTest builds the test names from this text, so each row name has to be unique and made of
// letters, digits or underscores; a space or a dash would be refused at start-up.
INSTANTIATE_TEST_SUITE_P(Cases, MaterialReadingFailures, ::testing::ValuesIn(kMaterialFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MaterialReading, EmptyMaterialHoldsTheDefaults) {
    ParseContext r("{}");
    ASSERT_TRUE(r.ok());
    qel_material m;
    EXPECT_EQ(qel__parse_material(r.ctx(), r.root(), &m), 1);
    EXPECT_EQ(str_of(m.alpha_mode), "OPAQUE");
    ASSERT_NE(m.alpha_mode.data, nullptr);
    // OPAQUE has six characters, so index 6 is the terminator: the default can be handed to code
    // that expects a C string, although strings here also carry a length.
    EXPECT_EQ(m.alpha_mode.data[6], '\0');
    EXPECT_EQ(m.alpha_cutoff, 0.5);
    EXPECT_EQ(m.double_sided, 0);
    for (double f : m.emissive_factor)
        EXPECT_EQ(f, 0.0);
    for (double f : m.pbr_metallic_roughness.base_color_factor)
        EXPECT_EQ(f, 1.0);
    EXPECT_EQ(m.pbr_metallic_roughness.metallic_factor, 1.0);
    EXPECT_EQ(m.pbr_metallic_roughness.roughness_factor, 1.0);
    // An index of -1 marks an absent texture, because 0 is a valid index. A merely zeroed struct
    // would therefore refer to the first texture.
    EXPECT_EQ(m.pbr_metallic_roughness.base_color_texture.index, -1);
    EXPECT_EQ(m.pbr_metallic_roughness.metallic_roughness_texture.index, -1);
    EXPECT_EQ(m.normal_texture.index, -1);
    EXPECT_EQ(m.normal_texture.tex_coord, 0);
    EXPECT_EQ(m.normal_texture.scale, 1.0);
    EXPECT_EQ(m.occlusion_texture.index, -1);
    EXPECT_EQ(m.occlusion_texture.strength, 1.0);
    EXPECT_EQ(m.emissive_texture.index, -1);
    EXPECT_EQ(m.lods, nullptr);
    EXPECT_EQ(m.lods_count, 0u);
    EXPECT_EQ(m.name.data, nullptr);
    EXPECT_TRUE(r.entries().empty());
}

TEST(MaterialReading, AlphaModeKeptAsGivenAndEmptyMeansOpaque) {
    // Unknown text arrives unchanged because the reader does not compare it with a list of modes;
    // an empty string and a value of the wrong kind both fall back to the default.
    const struct {
        const char* json;
        const char* mode;
    } cases[] = {
        {R"({"alphaMode": ""})", "OPAQUE"},
        {R"({"alphaMode": "BLEND"})", "BLEND"},
        {R"({"alphaMode": "not a mode"})", "not a mode"},
        {R"({"alphaMode": 7})", "OPAQUE"},
    };
    for (const auto& c : cases) {
        ParseContext r(c.json);
        ASSERT_TRUE(r.ok());
        qel_material m;
        qel__parse_material(r.ctx(), r.root(), &m);
        EXPECT_EQ(str_of(m.alpha_mode), c.mode) << c.json;
    }
}

TEST(MaterialReading, EveryMemberIsRead) {
    // The emissive factor has two components where three are expected, and the base colour five
    // where four are expected; neither length records an entry. The texture indices 1 to 5 are all
    // different, so a reference stored in the wrong member would show.
    ParseContext r(R"({"name": "mat", "emissiveFactor": [0.25, 0.5], "alphaMode": "MASK",
        "alphaCutoff": 0.25, "doubleSided": true,
        "pbrMetallicRoughness": {"baseColorFactor": [0.1, 0.2, 0.3, 0.4, 0.5],
            "metallicFactor": 0, "roughnessFactor": 0.75,
            "baseColorTexture": {"index": 1, "texCoord": 1},
            "metallicRoughnessTexture": {"index": 2}, "extras": {"p": 1}},
        "normalTexture": {"index": 3, "scale": 2},
        "occlusionTexture": {"index": 4, "texCoord": 2, "strength": 0.5},
        "emissiveTexture": {"index": 5},
        "extensions": {"MSFT_lod": {"ids": [1, 2]}, "VENDOR_x": {}}})");
    ASSERT_TRUE(r.ok());
    qel_material m;
    qel__parse_material(r.ctx(), r.root(), &m);
    EXPECT_TRUE(r.entries().empty());
    EXPECT_EQ(str_of(m.name), "mat");
    EXPECT_EQ(m.emissive_factor[0], 0.25);
    EXPECT_EQ(m.emissive_factor[1], 0.5);
    EXPECT_EQ(m.emissive_factor[2], 0.0); // a short array keeps the remaining defaults
    EXPECT_EQ(str_of(m.alpha_mode), "MASK");
    EXPECT_EQ(m.alpha_cutoff, 0.25);
    EXPECT_EQ(m.double_sided, 1);
    const qel_pbr_metallic_roughness& p = m.pbr_metallic_roughness;
    EXPECT_EQ(p.base_color_factor[3], 0.4); // a longer array has its excess ignored
    // The default is 1, so this shows that a factor given as 0 is not taken for an absent one.
    EXPECT_EQ(p.metallic_factor, 0.0);
    EXPECT_EQ(p.roughness_factor, 0.75);
    EXPECT_EQ(p.base_color_texture.index, 1);
    EXPECT_EQ(p.base_color_texture.tex_coord, 1);
    EXPECT_EQ(p.metallic_roughness_texture.index, 2);
    ASSERT_NE(p.ext.extras, nullptr);
    EXPECT_EQ(p.ext.extras->type, QEL_VALUE_OBJECT);
    EXPECT_EQ(m.normal_texture.index, 3);
    EXPECT_EQ(m.normal_texture.scale, 2.0);
    EXPECT_EQ(m.occlusion_texture.index, 4);
    EXPECT_EQ(m.occlusion_texture.tex_coord, 2);
    EXPECT_EQ(m.occlusion_texture.strength, 0.5);
    EXPECT_EQ(m.emissive_texture.index, 5);
    ASSERT_EQ(m.lods_count, 2u);
    EXPECT_EQ(m.lods[0], 1);
    EXPECT_EQ(m.lods[1], 2);
    // The generic list keeps MSFT_lod beside the typed reading, and an empty vendor object.
    ASSERT_EQ(m.ext.extensions_count, 2u);
    EXPECT_EQ(str_of(m.ext.extensions[0].name), "MSFT_lod");
    EXPECT_EQ(str_of(m.ext.extensions[1].name), "VENDOR_x");
    EXPECT_EQ(m.ext.extensions[1].value.type, QEL_VALUE_OBJECT);
}

TEST(MaterialReading, TextureTransformStaysInTheReferenceExtensions) {
    // Nothing here interprets the transform: it arrives as a generic tree, an object with the key
    // scale whose value is an array of two numbers.
    ParseContext r(R"({"emissiveTexture": {"index": 0,
                  "extensions": {"KHR_texture_transform": {"scale": [1, -1.0]}}}})");
    ASSERT_TRUE(r.ok());
    qel_material m;
    qel__parse_material(r.ctx(), r.root(), &m);
    const qel_extras_ext& ee = m.emissive_texture.ext;
    ASSERT_EQ(ee.extensions_count, 1u);
    EXPECT_EQ(str_of(ee.extensions[0].name), "KHR_texture_transform");
    const qel_value& v = ee.extensions[0].value;
    ASSERT_EQ(v.type, QEL_VALUE_OBJECT);
    ASSERT_EQ(v.object_count, 1u);
    EXPECT_EQ(str_of(v.object_data[0].key), "scale");
    const qel_value& scale = v.object_data[0].value;
    ASSERT_EQ(scale.type, QEL_VALUE_ARRAY);
    ASSERT_EQ(scale.array_count, 2u);
    // The kind of a number follows its spelling in the JSON: 1 becomes an integer, while -1.0
    // becomes a real although its value is whole. Code that reads such values has to handle both
    // kinds.
    EXPECT_EQ(scale.array_data[0].type, QEL_VALUE_INT);
    EXPECT_EQ(scale.array_data[0].int_val, 1);
    EXPECT_EQ(scale.array_data[1].type, QEL_VALUE_REAL);
    EXPECT_EQ(scale.array_data[1].real_val, -1.0);
    EXPECT_EQ(m.ext.extensions_count, 0u);
}

TEST(TextureReferenceReading, ResultDependsOnTheMemberShape) {
    ParseContext r(R"({"absent_not": 0, "num": 5, "obj": {"index": 2, "texCoord": 1, "scale": 0.5,
                  "strength": 0.25}, "noindex": {"texCoord": 3}})");
    ASSERT_TRUE(r.ok());
    // The same struct serves four calls in a row, so each call has to reset it. After "obj" sets
    // the index to 2, "noindex" must bring back -1 and not leave the 2 in place.
    qel_texture_info ti;
    EXPECT_EQ(qel__parse_texture_info(r.ctx(), r.root(), "missing", &ti), 1);
    EXPECT_EQ(ti.index, -1);
    // A member that is there but is not an object returns 0, whereas a missing one returns 1. Both
    // leave the defaults, so only the result tells them apart; no entry is recorded either, as the
    // last check shows.
    EXPECT_EQ(qel__parse_texture_info(r.ctx(), r.root(), "num", &ti), 0);
    EXPECT_EQ(ti.index, -1);
    EXPECT_EQ(ti.tex_coord, 0);
    EXPECT_EQ(qel__parse_texture_info(r.ctx(), r.root(), "obj", &ti), 1);
    EXPECT_EQ(ti.index, 2);
    EXPECT_EQ(ti.tex_coord, 1);
    EXPECT_EQ(qel__parse_texture_info(r.ctx(), r.root(), "noindex", &ti), 1);
    EXPECT_EQ(ti.index, -1);
    EXPECT_EQ(ti.tex_coord, 3);

    // The first call gets an uninitialised struct, so the checks after it show that the defaults
    // are filled in even when the result is 0.
    qel_normal_texture_info nt;
    EXPECT_EQ(qel__parse_normal_texture_info(r.ctx(), r.root(), "num", &nt), 0);
    EXPECT_EQ(nt.index, -1);
    EXPECT_EQ(nt.scale, 1.0);
    EXPECT_EQ(qel__parse_normal_texture_info(r.ctx(), r.root(), "obj", &nt), 1);
    EXPECT_EQ(nt.scale, 0.5);

    qel_occlusion_texture_info ot;
    EXPECT_EQ(qel__parse_occlusion_texture_info(r.ctx(), r.root(), "num", &ot), 0);
    EXPECT_EQ(ot.strength, 1.0);
    // "obj" holds both scale and strength; the normal and the occlusion reader each pick up their
    // own member from it.
    EXPECT_EQ(qel__parse_occlusion_texture_info(r.ctx(), r.root(), "obj", &ot), 1);
    EXPECT_EQ(ot.strength, 0.25);
    EXPECT_EQ(ot.tex_coord, 1);
    EXPECT_TRUE(r.entries().empty());
}

// ---------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------

std::string material_round(const char* json, int32_t wd) {
    ParseContext r(json);
    // ASSERT_TRUE works only in functions that return void, so this helper returns a marker text
    // instead, which makes a row with broken JSON fail the comparison.
    if (!r.ok()) return "<bad literal>";
    qel_material m;
    qel__parse_material(r.ctx(), r.root(), &m);
    return written([&](qeljson_value* out) { return qel__serialize_material(&m, wd, out); });
}

struct WriteCase {
    const char* name;
    const char* json;
    // Passed on as the writer's switch for defaults: 0 leaves out members that hold their default,
    // 1 writes them too. The mode OPAQUE and references without an index are left out either way.
    int32_t wd;
    const char* expected;
};

// GoogleTest registers the rows as Cases/MaterialWriting, so the plain tests further down can use
// the suite name MaterialWriting without mixing with this fixture.
class MaterialWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MaterialWriting, WritesExactText) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(material_round(c.json, c.wd), c.expected);
}

// MemberOrder lists its input in the exact reverse of the output, so the order can come only from
// the writer. Scalar factors have a tolerance: 0.5000000000001 is 1e-13 from the default and is
// dropped, 0.50000000001 is 1e-11 away and is written. Vector factors have none, so even 1e-300 in
// one component writes the whole array. A reference without an index is dropped together with its
// extras and extensions. Long expected texts are split into adjacent raw literals, which join
// without a line break; a break inside one would become part of the text.
const WriteCase kMaterialWrites[] = {
    {"Empty", "{}", 0, "{}"},
    {"EmptyWithDefaults", "{}", 1,
     R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":1,)"
     R"("roughnessFactor":1},"emissiveFactor":[0,0,0],"alphaCutoff":0.5,"doubleSided":false})"},
    {"MemberOrder",
     R"({"extras":1,"doubleSided":true,"alphaCutoff":0.25,"alphaMode":"MASK",
        "emissiveFactor":[1,0,0],"emissiveTexture":{"index":5},
        "occlusionTexture":{"index":4,"strength":0.5},"normalTexture":{"index":3,"scale":2},
        "pbrMetallicRoughness":{"extras":2,"metallicRoughnessTexture":{"index":2},
          "baseColorTexture":{"index":1,"texCoord":1},"roughnessFactor":0.5,
          "metallicFactor":0,"baseColorFactor":[0.5,1,1,1]},"name":"m"})",
     0,
     R"({"name":"m","pbrMetallicRoughness":{"baseColorFactor":[0.5,1,1,1],"metallicFactor":0,)"
     R"("roughnessFactor":0.5,"baseColorTexture":{"index":1,"texCoord":1},)"
     R"("metallicRoughnessTexture":{"index":2},"extras":2},"normalTexture":{"index":3,"scale":2},)"
     R"("occlusionTexture":{"index":4,"strength":0.5},"emissiveTexture":{"index":5},)"
     R"("emissiveFactor":[1,0,0],"alphaMode":"MASK","alphaCutoff":0.25,"doubleSided":true,)"
     R"("extras":1})"},
    {"ReferencesWithDefaults",
     R"({"normalTexture":{"index":0},"occlusionTexture":{"index":1},"emissiveTexture":{"index":2},
        "pbrMetallicRoughness":{"baseColorTexture":{"index":3}}})",
     1,
     R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":1,)"
     R"("roughnessFactor":1,"baseColorTexture":{"index":3,"texCoord":0}},)"
     R"("normalTexture":{"index":0,"texCoord":0,"scale":1},)"
     R"("occlusionTexture":{"index":1,"texCoord":0,"strength":1},)"
     R"("emissiveTexture":{"index":2,"texCoord":0},"emissiveFactor":[0,0,0],)"
     R"("alphaCutoff":0.5,"doubleSided":false})"},
    {"PbrWithOnlyExtras", R"({"pbrMetallicRoughness":{"extras":{"a":1}}})", 0,
     R"({"pbrMetallicRoughness":{"extras":{"a":1}}})"},
    {"OpaqueNeverWrittenEvenWithDefaults", R"({"alphaMode":"OPAQUE","doubleSided":true})", 1,
     R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":1,)"
     R"("roughnessFactor":1},"emissiveFactor":[0,0,0],"alphaCutoff":0.5,"doubleSided":true})"},
    {"EmptyAlphaModeNotWritten", R"({"alphaMode":""})", 0, "{}"},
    {"ReferenceWithoutIndexDropped",
     R"({"emissiveTexture":{"texCoord":1,"extensions":{"KHR_texture_transform":{"rotation":1}}},
        "pbrMetallicRoughness":{"baseColorTexture":{"extras":1}}})",
     0, "{}"},
    {"ReferenceExtensionsWritten",
     R"({"emissiveTexture":{"index":0,"extensions":{"KHR_texture_transform":{"scale":[1,-1]}}}})",
     0,
     R"({"emissiveTexture":{"index":0,"extensions":{"KHR_texture_transform":)"
     R"({"scale":[1,-1]}}}})"},
    {"FactorsWithinToleranceOmitted",
     R"({"alphaCutoff":0.5000000000001,"pbrMetallicRoughness":{"metallicFactor":1.0000000000001,
        "roughnessFactor":0.9999999999999},"normalTexture":{"index":0,"scale":1.0000000000001}})",
     0, R"({"normalTexture":{"index":0}})"},
    {"FactorsBeyondToleranceWritten",
     R"({"alphaCutoff":0.50000000001,"pbrMetallicRoughness":{"metallicFactor":1.00000000001}})", 0,
     R"({"pbrMetallicRoughness":{"metallicFactor":1.00000000001},"alphaCutoff":0.50000000001})"},
    {"VectorFactorsCompareExactly",
     R"({"emissiveFactor":[0,0,1e-300],
        "pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1.0000000000000002]}})",
     0,
     R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1.0000000000000002]},)"
     R"("emissiveFactor":[0,0,1e-300]})"},
    {"StoredLodEntryWrittenBack", R"({"extensions":{"MSFT_lod":{"ids":[1,2],"other":true}}})", 0,
     R"({"extensions":{"MSFT_lod":{"ids":[1,2],"other":true}}})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MaterialWriting, ::testing::ValuesIn(kMaterialWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a material without the reader, for values that JSON cannot carry and for pointers that
// belong to the test. It has to match the reader's defaults, or the short texts expected below
// would gain extra members.
qel_material default_material() {
    qel_material m;
    qel__zero(&m);
    // Zeroing alone is not enough for the nested blocks: a reference index has to be -1, since 0
    // would make the writer add a texture, and the pbr factors have to be 1. The alpha mode can
    // stay empty, because the writer then leaves it out.
    qel__init_pbr(&m.pbr_metallic_roughness);
    qel__init_normal_texture_info(&m.normal_texture);
    qel__init_occlusion_texture_info(&m.occlusion_texture);
    qel__init_texture_info(&m.emissive_texture);
    m.alpha_cutoff = 0.5;
    return m;
}

TEST(MaterialWriting, NotANumberFactorsAreWrittenAsNull) {
    qel_material m = default_material();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN never equals a default, so neither factor may be left out. The vector is written
    // whole, with null for the one component, and the scalar as a plain null, because JSON has no
    // NaN.
    m.emissive_factor[1] = nan;
    m.pbr_metallic_roughness.roughness_factor = nan;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 0, out); }),
              R"({"pbrMetallicRoughness":{"roughnessFactor":null},"emissiveFactor":[0,null,0]})");
}

TEST(MaterialWriting, ApplicationLodsWithoutStoredEntryAreWritten) {
    qel_material m = default_material();
    const int32_t lods[] = {3, 4};
    // The material only points at the local array, so the array has to outlive both writes.
    m.lods = lods;
    m.lods_count = 2;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 0, out); }),
              R"({"extensions":{"MSFT_lod":{"ids":[3,4]}}})");

    // A stored entry of that name wins over the list.
    qel_extension ext;
    qel__zero(&ext);
    ext.name.data = "MSFT_lod";
    ext.name.len = 8;
    // A boolean cannot be mistaken for a list of ids, so the output shows which of the two sources
    // was written.
    ext.value.type = QEL_VALUE_BOOL;
    ext.value.bool_val = 1;
    m.ext.extensions = &ext;
    m.ext.extensions_count = 1;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 0, out); }),
              R"({"extensions":{"MSFT_lod":true}})");
}

TEST(MaterialWriting, LodsSurviveSkipExtrasValues) {
    // The stored entry keeps only its name; the typed list replaces it in place.
    qel_test::ContextOptions skip;
    // V has no typed field to fall back on, so without its value it is written as null. The ids
    // are still read into lods under this option, which lets the writer rebuild that entry in its
    // old position.
    skip.skip_extras_values = 1;
    ParseContext r(R"({"extensions": {"MSFT_lod": {"ids": [1, 2]}, "V": {"a": 1}}})", skip);
    ASSERT_TRUE(r.ok());
    qel_material m;
    qel__parse_material(r.ctx(), r.root(), &m);
    ASSERT_EQ(m.lods_count, 2u);
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 0, out); }),
              R"({"extensions":{"MSFT_lod":{"ids":[1,2]},"V":null}})");
}

TEST(MaterialWriting, FailureReleasesEverything) {
    qel_value bad;
    qel__zero(&bad);
    // The writer rejects this kind code. Each material below holds it in just one place, and the
    // write has to fail at whichever level meets it.
    mmtest::set_kind_code(&bad, 8);
    // In the unattached pbr block, in a texture reference, and in the material itself.
    qel_material m = default_material();
    m.pbr_metallic_roughness.ext.extras = &bad;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 0, out); }),
              "<fail>");
    m = default_material();
    // Without an index the reference would be dropped before its extras are looked at, and the
    // write would succeed.
    m.normal_texture.index = 0;
    m.normal_texture.ext.extras = &bad;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 1, out); }),
              "<fail>");
    m = default_material();
    m.ext.extras = &bad;
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_material(&m, 0, out); }),
              "<fail>");
}

TEST(TextureReferenceWriting, AddsTheMemberOnlyForAnIndex) {
    qeljson_value parent;
    qeljson_value_init_object(&parent);
    qel_texture_info ti;
    qel__init_texture_info(&ti);
    ti.tex_coord = 2;
    // A texCoord without an index is not enough: the call succeeds and the parent stays empty,
    // even with defaults asked for. Leaving a reference out is a normal result, so a return value
    // of 1 does not tell the caller that a member was added.
    EXPECT_EQ(qel__serialize_texture_info(&parent, "t", &ti, 1), 1);
    EXPECT_EQ(qeljson_object_size(&parent), 0u);
    ti.index = 7;
    // With defaults off the texCoord is still written, because 2 differs from its default 0.
    EXPECT_EQ(qel__serialize_texture_info(&parent, "t", &ti, 0), 1);
    size_t len = 0;
    char* text = qeljson_stringify(&parent, &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, len), R"({"t":{"index":7,"texCoord":2}})");
    // The text is a heap block of its own and is released with free, apart from the parent object
    // below.
    std::free(text);
    qeljson_value_free(&parent);
}

} // namespace
