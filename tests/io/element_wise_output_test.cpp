// Model output writes the document text element by element instead of building the
// whole tree first. Its text must be byte for byte what the whole tree
// (qel__serialize_model) gives through qeljson_stringify / qeljson_stringify_pretty,
// for every sample model and for hand-written documents that exercise the root
// members around the sections (extension lists, default scene, lights, a generic
// KHR_lights_punctual entry replacing the generated one, root extras).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"
#include "qeljson.h"

// The library's internal builder of the whole document tree (io/qel_io.h, which is not
// on the test include path): the reference the element-wise text is checked against.
int qel__serialize_model(const qel_model* model, int32_t wd, int32_t embed_images,
                         int32_t embed_buffers, qeljson_value* out);

namespace {

std::string tree_text(const qel_model& m, int32_t wd, int32_t pretty) {
    qeljson_value tree;
    if (!qel__serialize_model(&m, wd, 0, 0, &tree)) return "<serialize failed>";
    size_t len = 0;
    char* text = pretty ? qeljson_stringify_pretty(&tree, 2, &len) : qeljson_stringify(&tree, &len);
    qeljson_value_free(&tree);
    if (!text) return "<stringify failed>";
    std::string s(text, len);
    qel_write_free(reinterpret_cast<uint8_t*>(text), nullptr);
    return s;
}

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

void expect_same_text(const qel_model& m, const std::string& what) {
    for (int32_t wd : {0, 1}) {
        for (int32_t pretty : {0, 1}) {
            EXPECT_EQ(output_text(m, wd, pretty), tree_text(m, wd, pretty))
                << what << " serialize_defaults " << wd << " pretty " << pretty;
        }
    }
}

struct Doc {
    const char* name;
    const char* json;
};

const Doc kDocs[] = {
    {"asset only", R"({"asset":{"version":"2.0"}})"},
    {"scene, extension lists, several sections",
     R"({"asset":{"version":"2.0","generator":"g","extras":{"a":1}},"scene":0,)"
     R"("extensionsUsed":["KHR_lights_punctual","EXT_x"],"extensionsRequired":["EXT_x"],)"
     R"("buffers":[{"byteLength":8}],"bufferViews":[{"buffer":0,"byteLength":8}],)"
     R"("accessors":[{"bufferView":0,"componentType":5126,"count":2,"type":"SCALAR"}],)"
     R"("nodes":[{"name":"a\n\"b\"","children":[1],"translation":[1.5,-2,3e-3]},)"
     R"({"name":"c","scale":[2,2,2]}],"scenes":[{"nodes":[0]}],"materials":[{"name":"m"}]})"},
    {"lights, root extensions and extras",
     R"({"asset":{"version":"2.0"},"nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
     R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,0.25]},)"
     R"({"type":"spot","spot":{"innerConeAngle":0.1}}]},"EXT_other":{"k":[true,null,"s"]}},)"
     R"("extras":{"deep":{"x":[[1],[2,{"y":-0.0}]]}}})"},
    {"extras before any section", R"({"asset":{"version":"2.0"},"extras":[1,2,3]})"},
};

TEST(ElementWiseOutput, HandWrittenDocumentsMatchTheWholeTreeText) {
    for (const Doc& d : kDocs) {
        ParsedModel pm;
        const std::string json = d.json;
        ASSERT_EQ(
            qel_parse(&pm.model, &pm.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
            QEL_OK)
            << d.name;
        expect_same_text(pm.model, d.name);
    }
}

TEST(ElementWiseOutput, GeneratedSectionsMatchTheWholeTreeText) {
    // Many elements per section, so the text buffer grows many times mid-element.
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"nodes":[)";
    for (int i = 0; i < 3000; ++i) {
        if (i) json += ',';
        json +=
            R"({"name":"n)" + std::to_string(i) + R"(","translation":[)" +
            std::to_string(i * 0.125) + ",-9.032070,1e-7]" +
            (i + 1 < 3000 && i % 3 == 0 ? R"(,"children":[)" + std::to_string(i + 1) + "]" : "") +
            "}";
    }
    json += R"(],"scenes":[{"nodes":[0]}]})";
    ParsedModel pm;
    ASSERT_EQ(qel_parse(&pm.model, &pm.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
              QEL_OK)
        << qel_test_describe_errors(pm.errors);
    expect_same_text(pm.model, "generated nodes");
}

TEST(ElementWiseOutput, EverySampleMatchesTheWholeTreeText) {
    const std::string dir = std::string(QEL_CORPUS_DIR) + "/samples";
    const std::vector<std::string> files = qel_test_sample_files(dir);
    if (files.empty()) GTEST_SKIP() << "no sample models under " << dir;
    for (const std::string& path : files) {
        ParsedModel pm;
        ASSERT_EQ(qel_test_parse_file(&pm.model, path, &pm.errors), QEL_OK) << path;
        expect_same_text(pm.model, path);
    }
}

} // namespace
