// Model output of the root members around the sections: the asset, the default scene,
// the extension lists, the lights inside "extensions" (joined by the model's own root
// extensions, a generic KHR_lights_punctual entry replacing the generated one in place)
// and the root extras, compact with and without serialize_defaults, and one indented
// text. The expected texts are fixed: they were written by the whole-document tree
// builder this output replaced, so they pin the member order and layout.
#include <gtest/gtest.h>

#include <string>

#include "io_test_util.h"
#include "model_compare.h"

namespace {

std::string output_text(const qel_model& m, int32_t wd, int32_t pretty) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.serialize_defaults = wd;
    w.pretty_print = pretty;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (qel_write_to_memory(&m, nullptr, &data, &size, &w) != QEL_OK) return "<write failed>";
    std::string s(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    qel_write_free(data, &w);
    return s;
}

struct Case {
    const char* name;
    const char* json;
    const char* compact;          // serialize_defaults 0
    const char* compact_defaults; // serialize_defaults 1
};

const Case kCases[] = {
    {"asset only", R"({"asset":{"version":"2.0"}})", R"({"asset":{"version":"2.0"}})",
     R"({"asset":{"version":"2.0"}})"},
    {"scene, extension lists, several sections",
     R"({"asset":{"version":"2.0","generator":"g","extras":{"a":1}},"scene":0,)"
     R"("extensionsUsed":["KHR_lights_punctual","EXT_x"],"extensionsRequired":["EXT_x"],)"
     R"("buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8}],)"
     R"("accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR"}],)"
     R"("nodes":[{"name":"a\n\"b\"","children":[1],"translation":[1.5,-2,3e-3]},)"
     R"({"name":"c","scale":[2,2,2]}],"scenes":[{"nodes":[0]}],)"
     R"("materials":[{"name":"m"}]})",
     R"({"asset":{"version":"2.0","generator":"g","extras":{"a":1}},"scene":0,)"
     R"("extensionsUsed":["KHR_lights_punctual","EXT_x"],"extensionsRequired":["EXT_x"],)"
     R"("buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8}],)"
     R"("accessors":[{"componentType":5126,"count":2,"type":"SCALAR","bufferView":0}],)"
     R"("nodes":[{"name":"a\n\"b\"","children":[1],"translation":[1.5,-2,0.003]},)"
     R"({"name":"c","scale":[2,2,2]}],"materials":[{"name":"m"}],)"
     R"("scenes":[{"nodes":[0]}]})",
     R"({"asset":{"version":"2.0","generator":"g","extras":{"a":1}},"scene":0,)"
     R"("extensionsUsed":["KHR_lights_punctual","EXT_x"],"extensionsRequired":["EXT_x"],)"
     R"("buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8,)"
     R"("byteOffset":0,"target":0}],"accessors":[{"byteOffset":0,"componentType":5126,)"
     R"("count":2,"type":"SCALAR","normalized":false,"bufferView":0}],)"
     R"("nodes":[{"name":"a\n\"b\"","children":[1],"translation":[1.5,-2,0.003],)"
     R"("rotation":[0,0,0,1],"scale":[1,1,1]},{"name":"c","translation":[0,0,0],)"
     R"("rotation":[0,0,0,1],"scale":[2,2,2]}],"materials":[{"name":"m",)"
     R"("pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":1,)"
     R"("roughnessFactor":1},"emissiveFactor":[0,0,0],"alphaCutoff":0.5,)"
     R"("doubleSided":false}],"scenes":[{"nodes":[0]}]})"},
    {"lights, root extensions and extras",
     R"({"asset":{"version":"2.0"},)"
     R"("nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
     R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,)"
     R"(0.25]},)"
     R"({"type":"spot","spot":{"innerConeAngle":0.1}}]},"EXT_other":{"k":[true,null,)"
     R"("s"]}},)"
     R"("extras":{"deep":{"x":[[1],[2,{"y":-0.0}]]}}})",
     R"({"asset":{"version":"2.0"},)"
     R"("nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
     R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,)"
     R"(0.25]},{"type":"spot","spot":{"innerConeAngle":0.1}}]},"EXT_other":{"k":[true,)"
     R"(null,"s"]}},"extras":{"deep":{"x":[[1],[2,{"y":0}]]}}})",
     R"({"asset":{"version":"2.0"},"nodes":[{"translation":[0,0,0],"rotation":[0,0,0,1],)"
     R"("scale":[1,1,1],"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
     R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,)"
     R"(0.25]},{"type":"spot","spot":{"innerConeAngle":0.1}}]},"EXT_other":{"k":[true,)"
     R"(null,"s"]}},"extras":{"deep":{"x":[[1],[2,{"y":0}]]}}})"},
    {"extras before any section", R"({"asset":{"version":"2.0"},"extras":[1,2,3]})",
     R"({"asset":{"version":"2.0"},"extras":[1,2,3]})",
     R"({"asset":{"version":"2.0"},"extras":[1,2,3]})"},
};

TEST(RootMembersOutput, CompactTexts) {
    for (const Case& c : kCases) {
        ParsedModel pm;
        const std::string json = c.json;
        ASSERT_EQ(
            qel_parse(&pm.model, &pm.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
            QEL_OK)
            << c.name;
        EXPECT_EQ(output_text(pm.model, 0, 0), c.compact) << c.name;
        EXPECT_EQ(output_text(pm.model, 1, 0), c.compact_defaults) << c.name;
    }
}

TEST(RootMembersOutput, IndentedLightsAndRootExtensions) {
    const Case& c = kCases[2];
    ParsedModel pm;
    const std::string json = c.json;
    ASSERT_EQ(qel_parse(&pm.model, &pm.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
              QEL_OK);
    const char* expected = R"({
  "asset": {
    "version": "2.0"
  },)"
                           R"(
  "nodes": [
    {
      "extensions": {
        "KHR_lights_punctual": {
          "light": 0
        }
      }
    }
  ],)"
                           R"(
  "extensions": {
    "KHR_lights_punctual": {
      "lights": [
        {
          "type": "point",)"
                           R"(
          "color": [
            1,
            0.5,)"
                           R"(
            0.25
          ]
        },
        {
          "type": "spot",)"
                           R"(
          "spot": {
            "innerConeAngle": 0.1
          }
        }
      ]
    },)"
                           R"(
    "EXT_other": {
      "k": [
        true,
        null,)"
                           R"(
        "s"
      ]
    }
  },)"
                           R"(
  "extras": {
    "deep": {
      "x": [
        [
          1
        ],)"
                           R"(
        [
          2,)"
                           R"(
          {
            "y": 0
          }
        ]
      ]
    }
  }
})";
    EXPECT_EQ(output_text(pm.model, 0, 1), expected);
}

} // namespace
