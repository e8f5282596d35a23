// Structure-only parsing: the document's scene graph without its external buffer files;
// data URIs and the GLB BIN chunk are still loaded, URIs still screened, and the default
// still loads everything.
#include <gtest/gtest.h>

#include "after_loading_support.h"

namespace {

const char* kDoc = R"({"asset":{"version":"2.0"},
 "buffers":[{"uri":"absent.bin","byteLength":36},
            {"uri":"data:application/octet-stream;base64,AAAA","byteLength":3}],
 "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":1,"byteLength":3}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
 "nodes":[{"mesh":0,"children":[1]},{}],"scenes":[{"nodes":[0]}],"scene":0})";

TEST(StructureOnly, ReadsTheSceneGraphWithoutBufferFiles) {
    MemoryFs fs;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    {
        Parsed p; // the default: the missing file fails the parse
        EXPECT_EQ(QEL_ERR_JSON_PARSE, parse_json(p, kDoc, &opts));
        EXPECT_EQ(1u, fs.paths.size());
    }
    fs.paths.clear();
    opts.structure_only = 1;
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_json(p, kDoc, &opts)) << p.messages();
    EXPECT_TRUE(fs.paths.empty());
    EXPECT_EQ(2u, p.model.nodes_count);
    EXPECT_EQ(0, p.model.default_scene);
    EXPECT_EQ(36u, p.model.buffers[0].byte_length);
    EXPECT_EQ(nullptr, p.model.buffers[0].data.data);
    EXPECT_EQ(0u, p.model.buffers[0].data.count);
    EXPECT_EQ(3u, p.model.buffers[1].data.count); // data URIs are part of the document
    EXPECT_TRUE(qel_str_equals_cstr(p.model.buffers[0].uri, "absent.bin"));
    // Reading the unloaded bytes is refused, not invented.
    float v[3];
    EXPECT_EQ(QEL_ERR_BUFFER_SIZE_MISMATCH,
              qel_accessor_read_float(&p.model, &p.model.accessors[0], 0, v, 3));
}

TEST(StructureOnly, RangesAreStillCheckedAgainstDeclaredLengths) {
    const std::string doc = R"({"asset":{"version":"2.0"},
     "buffers":[{"uri":"absent.bin","byteLength":8}],
     "bufferViews":[{"buffer":0,"byteLength":12}]})";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.structure_only = 1;
    Parsed p;
    EXPECT_EQ(QEL_ERR_INVALID_ACCESSOR, parse_json(p, doc, &opts));
    ASSERT_EQ(1u, p.errors.count);
    EXPECT_EQ(QEL_ERR_INVALID_BUFFER_VIEW, p.errors.entries[0].code);
}

TEST(StructureOnly, UnsafeUrisAreStillRefused) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.structure_only = 1;
    Parsed p;
    const std::string doc =
        R"({"asset":{"version":"2.0"},"buffers":[{"uri":"../outside.bin","byteLength":4}]})";
    EXPECT_EQ(QEL_ERR_JSON_PARSE, parse_json(p, doc, &opts));
    ASSERT_EQ(1u, p.errors.count);
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, p.errors.entries[0].code);
}

// The document file itself is still read through the callbacks; only buffers are skipped.
TEST(StructureOnly, ParseFileReadsOnlyTheDocument) {
    MemoryFs fs;
    fs.files["dir/scene.gltf"] = kDoc;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    opts.structure_only = 1;
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_path(p, "dir/scene.gltf", &opts)) << p.messages();
    ASSERT_EQ(1u, fs.paths.size());
    EXPECT_EQ("dir/scene.gltf", fs.paths[0]);
}

TEST(StructureOnly, SampleWithoutItsBinParses) {
    // samples/box.gltf next to its box.bin: with structure_only the .bin is never opened.
    MemoryFs fs;
    std::vector<uint8_t> text;
    FILE* f = std::fopen((source_dir() + "/samples/box.gltf").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.insert(text.end(), chunk, chunk + n);
    std::fclose(f);
    fs.files["box.gltf"] = std::string(text.begin(), text.end());
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    opts.structure_only = 1;
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_path(p, "box.gltf", &opts)) << p.messages();
    EXPECT_EQ(1u, fs.paths.size());
    EXPECT_GT(p.model.meshes_count, 0u);
}

} // namespace
