// The streaming writer: states, array order by first use, repeated ends, lights, and
// the delivered text reading back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"
#include "qeljson.h"

namespace {

// Each delivery from a writer lands here as its own string, so a test can check both how many
// times the writer called back and the exact bytes of each call. The builders below make records
// holding default values, a test adds them between begin and end, and end is the call that
// delivers. The result field is what the callback answers: 1 accepts the text, 0 makes end fail.
struct Sink {
    std::vector<std::string> texts;
    int32_t result = 1;
    // Receives the sink through the user data pointer and copies the bytes by length, so no
    // terminating zero is needed. The text is stored before the answer is given, which is why a
    // refusing sink still holds it.
    static int32_t chunk(const uint8_t* data, uint64_t size, void* ud) {
        auto* s = static_cast<Sink*>(ud);
        s->texts.emplace_back(reinterpret_cast<const char*>(data), size);
        return s->result;
    }
};

// Ties the handle to the scope, so it is destroyed even when an ASSERT leaves the test early.
// Tests declare the Sink first, which makes it outlive the writer that holds its address.
struct Writer {
    qel_writer* w;
    // Without a sink the callback itself is null too, giving a writer that has nowhere to deliver.
    explicit Writer(Sink* sink, const qel_write_options* opts = nullptr)
        : w(qel_writer_create(sink ? &Sink::chunk : nullptr, sink, opts)) {}
    ~Writer() { qel_writer_destroy(w); }
};

qel_asset asset_20() {
    qel_asset a;
    std::memset(&a, 0, sizeof a);
    // The length counts the characters without the terminating zero.
    a.version = qel_str{"2.0", 3};
    return a;
}

// Builds a node whose only non-default member is its name, so compact text for it is just
// {"name":"..."}. The record points at the caller's characters, which must outlive it.
qel_node node_named(const char* name) {
    qel_node n;
    std::memset(&n, 0, sizeof n);
    n.name = qel_str{name, static_cast<uint32_t>(std::strlen(name))};
    // Zero is a valid index, so the zero fill would make the node refer to element 0 of each kind;
    // -1 means no reference.
    n.camera = n.skin = n.mesh = n.light = n.emitter = -1;
    // The identity rotation is the quaternion 0, 0, 0, 1, so only the last component is set.
    n.rotation[3] = 1;
    n.scale[0] = n.scale[1] = n.scale[2] = 1;
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, giving the
    // identity.
    for (int i = 0; i < 16; i += 5)
        n.matrix[i] = 1;
    return n;
}

// Stores the pointer and not a copy of the indices, so the array must live as long as the scene is
// used. A null pointer with count 0 gives a scene written as {}.
qel_scene scene_with(const int32_t* nodes, uint32_t count) {
    qel_scene s;
    std::memset(&s, 0, sizeof s);
    s.nodes = nodes;
    s.nodes_count = count;
    return s;
}

// Starts from the library defaults and turns off only the indentation, so expected texts fit in
// one-line literals.
qel_write_options compact() {
    qel_write_options o;
    qel_write_options_init(&o);
    o.pretty_print = 0;
    return o;
}

TEST(StreamWriter, OneNodeDocument) {
    Sink sink;
    // No options are passed, so this also pins the default layout: indented by two spaces, with no
    // newline at the end.
    Writer wr(&sink);
    ASSERT_NE(wr.w, nullptr);
    qel_asset a = asset_20();
    qel_node n = node_named("stream-node");
    EXPECT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
    EXPECT_EQ(qel_writer_add_node(wr.w, &n), QEL_OK);
    EXPECT_EQ(qel_writer_end(wr.w), QEL_OK);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0],
              "{\n  \"asset\": {\n    \"version\": \"2.0\"\n  },\n  \"nodes\": [\n    {\n"
              "      \"name\": \"stream-node\"\n    }\n  ]\n}");
}

TEST(StreamWriter, StateRefusals) {
    Sink sink;
    qel_write_options o = compact();
    Writer wr(&sink, &o);
    qel_node n = node_named("early");
    qel_asset a = asset_20();
    // End before begin fails without calling the sink at all.
    EXPECT_EQ(qel_writer_end(wr.w), QEL_ERR_WRITE_FAILED);
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_EQ(qel_writer_add_node(wr.w, &n), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(qel_writer_begin(wr.w, nullptr), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(qel_writer_end(wr.w), QEL_ERR_WRITE_FAILED); // a failed begin does not begin
    EXPECT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
    // A null element is refused but leaves the open document as it was: the following end
    // succeeds, and no empty "nodes" array appears in the text.
    EXPECT_EQ(qel_writer_add_node(wr.w, nullptr), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(qel_writer_end(wr.w), QEL_OK);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], R"({"asset":{"version":"2.0"}})"); // the early node is not there

    // Calls on a null writer report failure, while destroying null is accepted and does nothing.
    EXPECT_EQ(qel_writer_begin(nullptr, &a), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(qel_writer_add_scene(nullptr, nullptr), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(qel_writer_end(nullptr), QEL_ERR_WRITE_FAILED);
    qel_writer_destroy(nullptr);

    // A missing callback is no obstacle to begin; it shows only at end, where the text has to go
    // somewhere.
    Writer no_sink(nullptr);
    EXPECT_EQ(qel_writer_begin(no_sink.w, &a), QEL_OK);
    EXPECT_EQ(qel_writer_end(no_sink.w), QEL_ERR_WRITE_FAILED);

    // The callback's 0 turns end into a failure although the text was already handed over, hence
    // one stored text.
    Sink failing;
    failing.result = 0;
    Writer wf(&failing);
    EXPECT_EQ(qel_writer_begin(wf.w, &a), QEL_OK);
    EXPECT_EQ(qel_writer_end(wf.w), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(failing.texts.size(), 1u);
}

TEST(StreamWriter, ArraysInOrderOfFirstUseAndRepeatedEnds) {
    Sink sink;
    qel_write_options o = compact();
    Writer wr(&sink, &o);
    qel_asset a = asset_20();
    int32_t zero = 0;
    // The scene goes in before the node, so "scenes" precedes "nodes" in the text.
    qel_scene s1 = scene_with(&zero, 1);
    qel_scene s2 = scene_with(nullptr, 0);
    qel_node n = node_named("n");
    ASSERT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
    ASSERT_EQ(qel_writer_add_scene(wr.w, &s1), QEL_OK);
    ASSERT_EQ(qel_writer_add_node(wr.w, &n), QEL_OK);
    ASSERT_EQ(qel_writer_end(wr.w), QEL_OK);
    // End leaves the document open. This scene joins the "scenes" array already there, ahead of
    // "nodes", although it was added after the node.
    ASSERT_EQ(qel_writer_add_scene(wr.w, &s2), QEL_OK);
    qel_asset a2 = asset_20();
    a2.generator = qel_str{"gen", 3};
    ASSERT_EQ(qel_writer_begin(wr.w, &a2), QEL_OK); // replaces the asset in place
    ASSERT_EQ(qel_writer_end(wr.w), QEL_OK);
    // Each end delivers the whole document so far, not just what was added since the last one.
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0],
              R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"name":"n"}]})");
    EXPECT_EQ(
        sink.texts[1],
        R"({"asset":{"version":"2.0","generator":"gen"},"scenes":[{"nodes":[0]},{}],"nodes":[{"name":"n"}]})");
}

TEST(StreamWriter, LightsReadBackWithTheNodeReferringToThem) {
    Sink sink;
    qel_write_options o = compact();
    Writer wr(&sink, &o);
    qel_asset a = asset_20();
    qel_light l;
    std::memset(&l, 0, sizeof l);
    l.type = qel_str{"spot", 4};
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.intensity = 3;
    // 0.5 and 3 are exact in binary, so the values read back can be compared with plain equality.
    l.spot.outer_cone_angle = 0.5;
    qel_node n = node_named("lamp");
    // Index 0 is the position in the lights array, which the first added light takes.
    n.light = 0;
    ASSERT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
    ASSERT_EQ(qel_writer_add_light(wr.w, &l), QEL_OK);
    ASSERT_EQ(qel_writer_add_node(wr.w, &n), QEL_OK);
    ASSERT_EQ(qel_writer_end(wr.w), QEL_OK);
    ASSERT_EQ(sink.texts.size(), 1u);
    // Position 0 means the text starts with this prefix. The light's own members are checked
    // through the parsed model instead.
    EXPECT_EQ(sink.texts[0].find(
                  R"({"asset":{"version":"2.0"},"extensions":{"KHR_lights_punctual":{"lights":[)"),
              0u)
        << sink.texts[0];
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, sink.texts[0]), QEL_OK) << qel_test_describe_errors(pm.errors);
    ASSERT_EQ(pm.model.lights_count, 1u);
    EXPECT_EQ(pm.model.lights[0].intensity, 3.0);
    EXPECT_EQ(pm.model.lights[0].spot.outer_cone_angle, 0.5);
    ASSERT_EQ(pm.model.nodes_count, 1u);
    EXPECT_EQ(pm.model.nodes[0].light, 0);
}

TEST(StreamWriter, EveryKindAndEmbeddedBuffer) {
    Sink sink;
    qel_write_options o = compact();
    // Makes the buffer's bytes part of the text: 1, 2, 3 become the base64 characters AQID, three
    // bytes filling four characters with no padding.
    o.embed_buffers = 1;
    Writer wr(&sink, &o);
    qel_asset a = asset_20();
    ASSERT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
    uint8_t bytes[3] = {1, 2, 3};
    qel_buffer b{};
    b.byte_length = 3;
    b.data = qel_span_u8{bytes, 3};
    qel_buffer_view bv{};
    bv.buffer = 0;
    bv.byte_length = 3;
    qel_accessor acc{};
    acc.buffer_view = 0;
    acc.component_type = 5121;
    acc.count = 3;
    acc.type = 65;
    // The sparse count stays 0, so no "sparse" object is expected in the text.
    acc.sparse.indices.buffer_view = -1;
    acc.sparse.values.buffer_view = -1;
    qel_mesh mesh{};
    // Each value set here is one the writer leaves out as a default, so the material comes out as
    // {}. The texture indices need -1, because 0 would name the first texture.
    qel_material mat{};
    mat.alpha_mode = qel_str{"OPAQUE", 6};
    mat.alpha_cutoff = 0.5;
    mat.pbr_metallic_roughness.base_color_factor[0] = 1;
    mat.pbr_metallic_roughness.base_color_factor[1] = 1;
    mat.pbr_metallic_roughness.base_color_factor[2] = 1;
    mat.pbr_metallic_roughness.base_color_factor[3] = 1;
    mat.pbr_metallic_roughness.metallic_factor = 1;
    mat.pbr_metallic_roughness.roughness_factor = 1;
    mat.pbr_metallic_roughness.base_color_texture.index = -1;
    mat.pbr_metallic_roughness.metallic_roughness_texture.index = -1;
    mat.normal_texture.index = -1;
    mat.occlusion_texture.index = -1;
    mat.emissive_texture.index = -1;
    qel_texture tex{};
    tex.sampler = tex.source = -1;
    qel_image img{};
    img.buffer_view = -1;
    img.uri = qel_str{"i.png", 5};
    qel_sampler samp{};
    samp.min_filter = samp.mag_filter = -1;
    samp.wrap_s = samp.wrap_t = 10497;
    qel_animation anim{};
    qel_skin skin{};
    skin.inverse_bind_matrices = skin.skeleton = -1;
    int32_t joint = 0;
    skin.joints = &joint;
    skin.joints_count = 1;
    qel_camera cam{};
    qel_node n = node_named("n");
    qel_scene s = scene_with(nullptr, 0);
    // The order of these calls is the order of the keys in the expected text, so moving one means
    // moving its array below.
    EXPECT_EQ(qel_writer_add_camera(wr.w, &cam), QEL_OK);
    EXPECT_EQ(qel_writer_add_buffer(wr.w, &b), QEL_OK);
    EXPECT_EQ(qel_writer_add_buffer_view(wr.w, &bv), QEL_OK);
    EXPECT_EQ(qel_writer_add_accessor(wr.w, &acc), QEL_OK);
    EXPECT_EQ(qel_writer_add_mesh(wr.w, &mesh), QEL_OK);
    EXPECT_EQ(qel_writer_add_material(wr.w, &mat), QEL_OK);
    EXPECT_EQ(qel_writer_add_texture(wr.w, &tex), QEL_OK);
    EXPECT_EQ(qel_writer_add_image(wr.w, &img), QEL_OK);
    EXPECT_EQ(qel_writer_add_sampler(wr.w, &samp), QEL_OK);
    EXPECT_EQ(qel_writer_add_animation(wr.w, &anim), QEL_OK);
    EXPECT_EQ(qel_writer_add_skin(wr.w, &skin), QEL_OK);
    EXPECT_EQ(qel_writer_add_node(wr.w, &n), QEL_OK);
    EXPECT_EQ(qel_writer_add_scene(wr.w, &s), QEL_OK);
    ASSERT_EQ(qel_writer_end(wr.w), QEL_OK);
    EXPECT_EQ(
        sink.texts[0],
        R"({"asset":{"version":"2.0"},"cameras":[{}],)"
        R"("buffers":[{"byteLength":3,"uri":"data:application/octet-stream;base64,AQID"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":3}],)"
        R"("accessors":[{"componentType":5121,"count":3,"type":"SCALAR","bufferView":0}],)"
        R"("meshes":[{}],"materials":[{}],"textures":[{}],"images":[{"uri":"i.png"}],)"
        R"("samplers":[{}],"animations":[{}],"skins":[{"joints":[0]}],"nodes":[{"name":"n"}],)"
        R"("scenes":[{}]})");
}

TEST(StreamWriter, MalformedElementIsRefusedAndTheWriterStaysUsable) {
    Sink sink;
    qel_write_options o = compact();
    Writer wr(&sink, &o);
    qel_asset a = asset_20();
    ASSERT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
    qel_value bad{};
    // A value type outside the enumeration makes the node's extras impossible to convert. The
    // refusal is reported as QEL_ERR_OUT_OF_MEMORY, and nothing of the node reaches the text.
    bad.type = static_cast<qel_value_type>(9);
    qel_node n = node_named("bad");
    n.ext.extras = &bad;
    EXPECT_EQ(qel_writer_add_node(wr.w, &n), QEL_ERR_OUT_OF_MEMORY);
    qel_node ok = node_named("ok");
    EXPECT_EQ(qel_writer_add_node(wr.w, &ok), QEL_OK);
    ASSERT_EQ(qel_writer_end(wr.w), QEL_OK);
    EXPECT_EQ(sink.texts[0], R"({"asset":{"version":"2.0"},"nodes":[{"name":"ok"}]})");
}

// The delivered text must be what stringifying the whole document tree gives, indented or
// not, with the lights' wrapper objects at their place of first use and a repeated begin
// replacing the asset: reading the text back and stringifying that tree is the oracle.
TEST(StreamWriter, TextIsTheWholeDocumentStringified) {
    for (int32_t pretty = 0; pretty <= 1; ++pretty) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        Sink sink;
        qel_write_options o;
        qel_write_options_init(&o);
        o.pretty_print = pretty;
        Writer wr(&sink, &o);
        qel_asset a = asset_20();
        qel_light l;
        std::memset(&l, 0, sizeof l);
        l.type = qel_str{"point", 5};
        l.color[0] = l.color[1] = l.color[2] = 1;
        l.intensity = 2;
        int32_t zero = 0;
        qel_scene s = scene_with(&zero, 1);
        qel_node n1 = node_named("a");
        qel_node n2 = node_named("b");
        ASSERT_EQ(qel_writer_begin(wr.w, &a), QEL_OK);
        // First uses run nodes, light, scene, which fixes the key order as "nodes", "extensions",
        // "scenes". The second light and node below must join the existing arrays.
        ASSERT_EQ(qel_writer_add_node(wr.w, &n1), QEL_OK);
        ASSERT_EQ(qel_writer_add_light(wr.w, &l), QEL_OK);
        ASSERT_EQ(qel_writer_add_scene(wr.w, &s), QEL_OK);
        ASSERT_EQ(qel_writer_add_light(wr.w, &l), QEL_OK);
        ASSERT_EQ(qel_writer_add_node(wr.w, &n2), QEL_OK);
        qel_asset a2 = asset_20();
        a2.generator = qel_str{"gen", 3};
        // A second begin with no end between delivers nothing by itself, so one text is expected.
        ASSERT_EQ(qel_writer_begin(wr.w, &a2), QEL_OK);
        ASSERT_EQ(qel_writer_end(wr.w), QEL_OK);
        ASSERT_EQ(sink.texts.size(), 1u);
        const std::string& text = sink.texts[0];

        qeljson_value tree;
        const char* err = nullptr;
        ASSERT_EQ(qeljson_parse_n(text.data(), text.size(), 0, &tree, &err), 1) << text;
        size_t len = 0;
        // The indent of 2 matches the writer's default. The result is a separate allocation, so
        // the tree can be freed before the check that may leave the test, and the string is
        // released with free.
        char* again =
            pretty ? qeljson_stringify_pretty(&tree, 2, &len) : qeljson_stringify(&tree, &len);
        qeljson_value_free(&tree);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(text, std::string(again, len));
        std::free(again);

        if (pretty) {
            // The round trip alone would accept keys in a wrong place, since the tree takes its
            // order from the text. These checks pin the order itself, with both nodes in one array
            // and the replaced asset still first.
            EXPECT_EQ(
                text.find("{\n  \"asset\": {\n    \"version\": \"2.0\",\n    \"generator\": "
                          "\"gen\"\n  },\n  \"nodes\": [\n    {\n      \"name\": \"a\"\n    "
                          "},\n    {\n      \"name\": \"b\"\n    }\n  ],\n  \"extensions\": "
                          "{\n    \"KHR_lights_punctual\": {\n      \"lights\": [\n        {"),
                0u)
                << text;
            EXPECT_NE(text.find("\n        }\n      ]\n    }\n  },\n  \"scenes\": [\n    {\n      "
                                "\"nodes\": [\n        0\n      ]\n    }\n  ]\n}"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(
                text.find(
                    R"({"asset":{"version":"2.0","generator":"gen"},"nodes":[{"name":"a"},{"name":"b"}],"extensions":{"KHR_lights_punctual":{"lights":[{)"),
                0u)
                << text;
            // The closing run ends the last light, the lights array, KHR_lights_punctual and
            // "extensions", in that order, before "scenes" starts.
            EXPECT_NE(text.find(R"(}]}},"scenes":[{"nodes":[0]}]})"), std::string::npos) << text;
        }
    }
}

} // namespace
