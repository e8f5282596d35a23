// Model output of the root members around the sections: the asset, the default scene,
// the extension lists, the lights inside "extensions" (joined by the model's own root
// extensions, a generic KHR_lights_punctual entry replacing the generated one in place)
// and the root extras, compact with and without serialize_defaults, and one indented
// text. The expected texts are fixed: they were written by the whole-document tree
// builder this output replaced, so they pin the member order and layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"

namespace {

// Pins the exact text written for the members at the root of a model. One path parses a JSON input
// and writes the resulting model twice, without and with defaults; the other fills a qel_model by
// hand, with no root extension entries, and compares it the same way. Both go through model_text,
// whose second argument turns indentation on and whose third turns defaults on. The comparisons
// are on whole strings, so a change in member order, number format or spacing fails them.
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

// A failed parse ends the whole test through ASSERT_EQ, so the cases after it are not run; the
// case name in the message tells which one stopped it.
TEST(RootMembersOutput, CompactTexts) {
    for (const Case& c : kCases) {
        ParsedModel pm;
        const std::string json = c.json;
        ASSERT_EQ(
            qel_parse(&pm.model, &pm.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
            QEL_OK)
            << c.name;
        // The same parsed model is written both times, so a difference between the two texts comes
        // from the defaults flag alone, such as the "byteOffset":0 and "target":0 of the buffer
        // view.
        EXPECT_EQ(model_text(pm.model, 0, 0), c.compact) << c.name;
        EXPECT_EQ(model_text(pm.model, 0, 1), c.compact_defaults) << c.name;
    }
}

// Covers nested arrays and objects at several depths, which the compact texts cannot show: each
// array element and each member gets its own line, two spaces deeper than its parent.
TEST(RootMembersOutput, IndentedLightsAndRootExtensions) {
    const Case& c = kCases[2];
    ParsedModel pm;
    const std::string json = c.json;
    ASSERT_EQ(qel_parse(&pm.model, &pm.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
              QEL_OK);
    // Adjacent raw literals join into one string, and the line breaks and leading spaces inside
    // them are part of the expected text. Each later piece opens with the line break that follows
    // the previous piece, so reindenting or trimming these lines changes what is compared.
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
    EXPECT_EQ(model_text(pm.model, 1, 0), expected);
}

// Lights of a model built without root extension entries: nothing joins their
// "extensions" object, so they are written straight from their records. Texts written by
// the whole-document tree builder.
struct BuiltLights {
    std::vector<qel_light> lights;
    // list points at seven inside the same object, and the lights point at list and vendor. A copy
    // of the struct would still point into its source, so the test builds one object and keeps it
    // until the last comparison.
    qel_value seven, list;
    qel_extension vendor;

    // Starts from zeroed memory, so name, extras and extensions are absent, then sets the fields
    // whose default is not zero. A light left like this writes only its type in the compact text.
    // The type string is borrowed, which is why callers pass literals.
    static qel_light light(const char* type) {
        qel_light l;
        std::memset(&l, 0, sizeof l);
        l.type = qel_str{type, static_cast<uint32_t>(std::strlen(type))};
        l.color[0] = l.color[1] = l.color[2] = 1.0;
        l.intensity = 1.0;
        // The compact texts leave this angle out and the defaults text prints it as 0.7853981634.
        // It is set on every light, yet only the spot light writes a "spot" object, so the type
        // decides that and not the value.
        l.spot.outer_cone_angle = 0.7853981634;
        return l;
    }

    BuiltLights() {
        std::memset(&seven, 0, sizeof seven);
        seven.type = QEL_VALUE_INT;
        seven.int_val = 7;
        std::memset(&list, 0, sizeof list);
        list.type = QEL_VALUE_ARRAY;
        // A one-element array that borrows seven as its storage, written as [7].
        list.array_data = &seven;
        list.array_count = 1;
        vendor.name = qel_str{"VENDOR_l", 8};
        // Copies the value, so seven has to be filled in before this line.
        vendor.value = seven;
        lights = {light("point"), light("spot"), light("directional"), light("point")};
        // One channel away from 1 is enough for the compact text to write all three: [1,0.5,1].
        lights[0].color[1] = 0.5;
        // Three bytes: p, a double quote and 1. The writer has to escape the quote, which gives
        // p\"1 in the text.
        lights[0].name = qel_str{"p\"1", 3};
        lights[1].spot.inner_cone_angle = 0.25;
        lights[1].intensity = 3;
        lights[1].range = 10;
        lights[2].ext.extras = &list;
        lights[3].ext.extensions = &vendor; // written from its tree inside the text
        lights[3].ext.extensions_count = 1;
    }

    // Gives a view of count lights starting at first, with no copy of them: the returned model
    // points into this object and must not outlive it. Nothing checks the range, so first plus
    // count must stay within the four lights. A null extras leaves the root "extras" member out.
    qel_model model(uint32_t first, uint32_t count, const qel_value* extras) const {
        qel_model m;
        std::memset(&m, 0, sizeof m);
        // Zero would name scene 0; -1 keeps the "scene" member out of the text.
        m.default_scene = -1;
        m.asset.version = qel_str{"2.0", 3};
        m.lights = lights.data() + first;
        m.lights_count = count;
        m.ext.extras = extras;
        return m;
    }
};

TEST(RootMembersOutput, LightsOfABuiltModel) {
    const BuiltLights b;
    struct BuiltCase {
        uint32_t first, count;
        const qel_value* extras;
        const char* compact;
        const char* compact_defaults;
    };
    // The four windows cover lights ending the text, lights followed by root extras, no lights at
    // all, and a light with its own extension. With a count of 0 the lights pointer is still set,
    // but no "extensions" object may appear. The window 3, 1 selects only the last light, the one
    // carrying VENDOR_l.
    const BuiltCase cases[] = {
        {0, 3, nullptr,
         R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
         R"({"name":"p\"1","type":"point","color":[1,0.5,1]},{"type":"spot","intensity":3,)"
         R"("range":10,"spot":{"innerConeAngle":0.25}},{"type":"directional","extras":[7]}]}}})",
         R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
         R"({"name":"p\"1","type":"point","intensity":1,"range":0,"color":[1,0.5,1]},)"
         R"({"type":"spot","intensity":3,"range":10,"color":[1,1,1],"spot":)"
         R"({"innerConeAngle":0.25,"outerConeAngle":0.7853981634}},{"type":"directional",)"
         R"("intensity":1,"range":0,"color":[1,1,1],"extras":[7]}]}}})"},
        {0, 2, &b.list,
         R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
         R"({"name":"p\"1","type":"point","color":[1,0.5,1]},{"type":"spot","intensity":3,)"
         R"("range":10,"spot":{"innerConeAngle":0.25}}]}},"extras":[7]})",
         R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
         R"({"name":"p\"1","type":"point","intensity":1,"range":0,"color":[1,0.5,1]},)"
         R"({"type":"spot","intensity":3,"range":10,"color":[1,1,1],"spot":)"
         R"({"innerConeAngle":0.25,"outerConeAngle":0.7853981634}}]}},"extras":[7]})"},
        {0, 0, &b.list, R"({"asset":{"version":"2.0"},"extras":[7]})",
         R"({"asset":{"version":"2.0"},"extras":[7]})"},
        {3, 1, &b.seven,
         R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
         R"({"type":"point","extensions":{"VENDOR_l":7}}]}},"extras":7})",
         R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"
         R"({"type":"point","intensity":1,"range":0,"color":[1,1,1],"extensions":)"
         R"({"VENDOR_l":7}}]}},"extras":7})"},
    };
    for (const BuiltCase& c : cases) {
        const qel_model m = b.model(c.first, c.count, c.extras);
        EXPECT_EQ(model_text(m, 0, 0), c.compact) << c.first << " " << c.count;
        EXPECT_EQ(model_text(m, 0, 1), c.compact_defaults) << c.first << " " << c.count;
    }
    // The indented form of the second case above, lights 0 and 1 with [7] as root extras. Here too
    // the line breaks and spaces inside the raw literals belong to the expected text.
    const char* indented = R"({
  "asset": {
    "version": "2.0"
  },
  "extensions": {
    "KHR_lights_punctual": {
      "lights": [
        {
          "name": "p\"1",
          "type": "point",
          "color": [
            1,
            0.5,
            1
          ]
        },)"
                           R"(
        {
          "type": "spot",
          "intensity": 3,
          "range": 10,
          "spot": {
            "innerConeAngle": 0.25
          }
        }
      ]
    }
  },
  "extras": [
    7
  ]
})";
    EXPECT_EQ(model_text(b.model(0, 2, &b.list), 1, 0), indented);
}

} // namespace
