// KHR_audio through both writers: a parsed document written back and read again keeps
// every audio record (the root's sources and emitters, each scene's emitter list and
// each node's emitter), through model output in every layout and through the streaming
// writer given the same elements; a model assembled with audio records but no stored
// KHR_audio entry writes them from the records instead of dropping them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"
#include "stream_model.h"

namespace {

int32_t keep_text(const uint8_t* data, uint64_t size, void* ud) {
    static_cast<std::string*>(ud)->assign(reinterpret_cast<const char*>(data), size);
    return 1;
}

std::string stream_output(const qel_model& m, int32_t pretty, int32_t wd) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = pretty;
    w.serialize_defaults = wd;
    std::string text;
    qel_writer* wr = qel_writer_create(keep_text, &text, &w);
    const bool ok = wr && qel_test_stream_model(wr, m);
    qel_writer_destroy(wr);
    return ok ? text : "<stream failed>";
}

// The records with every stored extension entry of the root, the scenes and the nodes
// left aside: what remains of the audio is its typed form.
struct Typed {
    std::vector<qel_scene> scenes;
    std::vector<qel_node> nodes;
    qel_model model;

    explicit Typed(const qel_model& m)
        : scenes(m.scenes, m.scenes + m.scenes_count), nodes(m.nodes, m.nodes + m.nodes_count) {
        std::memset(&model, 0, sizeof model);
        model.default_scene = -1;
        for (qel_scene& s : scenes)
            std::memset(&s.ext, 0, sizeof s.ext);
        for (qel_node& n : nodes)
            std::memset(&n.ext, 0, sizeof n.ext);
        model.scenes = scenes.data();
        model.scenes_count = m.scenes_count;
        model.nodes = nodes.data();
        model.nodes_count = m.nodes_count;
        model.audio_sources = m.audio_sources;
        model.audio_sources_count = m.audio_sources_count;
        model.audio_emitters = m.audio_emitters;
        model.audio_emitters_count = m.audio_emitters_count;
        model.lights = m.lights;
        model.lights_count = m.lights_count;
    }
};

const char* const kDocuments[] = {
    // Every member of a source and an emitter, positional members on a global emitter,
    // extras and extensions at each level, emitters referenced by a scene and a node.
    R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0],"extensions":{"KHR_audio":
       {"emitters":[0,1]}}},{"name":"quiet"}],
       "nodes":[{"name":"speaker","extensions":{"KHR_audio":{"emitter":1}}},{}],
       "extensions":{"KHR_audio":{
         "sources":[{"name":"s0","uri":"a b.ogg","mimeType":"audio/ogg","extras":{"k":[1]}},
                    {"bufferView":0,"extensions":{"VENDOR_a":{"x":true}}},{}],
         "emitters":[{"name":"e0","type":"global","gain":0.5,"loop":true,"playing":true,
                      "source":2,"positional":{"refDistance":3}},
                     {"type":"positional","distanceModel":"linear","source":0,
                      "positional":{"coneInnerAngle":0.5,"coneOuterAngle":1.5,
                        "coneOuterGain":0.25,"maxDistance":50,"refDistance":2,
                        "rolloffFactor":0.75,"extras":"p"}},
                     {"extensions":{"VENDOR_e":1}}]}},
       "bufferViews":[{"buffer":0,"byteLength":4}],"buffers":[{"byteLength":4}]})",
    // Audio beside lights and another extension (model output puts the lights' entry
    // first among the root's extensions, so the document does too).
    R"({"asset":{"version":"2.0"},"nodes":[{"extensions":{"KHR_audio":{"emitter":0},
       "KHR_lights_punctual":{"light":0}}}],
       "extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot"}]},"VENDOR_r":[],
                     "KHR_audio":{"emitters":[{"type":"positional"}]}}})",
    // Sources only; emitters only.
    R"({"asset":{"version":"2.0"},"extensions":{"KHR_audio":{"sources":[{"uri":"x.mp3"}]}}})",
    R"({"asset":{"version":"2.0"},"extensions":{"KHR_audio":{"emitters":[{"gain":2}]}}})",
};

TEST(AudioOutput, ParsedDocumentsKeepTheirAudioThroughBothWriters) {
    for (const char* doc : kDocuments) {
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, doc), QEL_OK) << qel_test_describe_errors(pm.errors) << doc;
        ASSERT_NE(pm.model.audio_emitters_count + pm.model.audio_sources_count, 0u);
        const Typed before(pm.model);
        for (int32_t mode = 0; mode < 3; ++mode) {
            const int32_t pretty = mode == 2, wd = mode == 1;
            SCOPED_TRACE(std::string(doc) + " mode " + std::to_string(mode));
            ParsedModel written;
            ASSERT_EQ(parse_text(written, model_text(pm.model, pretty, wd)), QEL_OK);
            EXPECT_TRUE(qel_test_models_equal(pm.model, written.model));

            // The streaming writer has no root extension entries to write: the audio is
            // written from its records.
            const std::string streamed = stream_output(pm.model, pretty, wd);
            ParsedModel again;
            ASSERT_EQ(parse_text(again, streamed), QEL_OK) << streamed;
            EXPECT_TRUE(qel_test_models_equal(before.model, Typed(again.model).model)) << streamed;
        }
    }
}

// Under skip_extras_values the stored KHR_audio entries keep no values: model output
// refuses the audio it cannot write from them, the streaming writer writes it from the
// records (a scene's valueless entry gives way to its emitter list in place).
TEST(AudioOutput, ValuesSkippedOnReading) {
    qel_parse_options o;
    qel_parse_options_init(&o);
    o.skip_extras_values = 1;
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, kDocuments[0], &o), QEL_OK) << qel_test_describe_errors(pm.errors);
    qel_write_options w;
    qel_write_options_init(&w);
    uint8_t* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(qel_write_to_memory(&pm.model, nullptr, &data, &size, &w), QEL_ERR_WRITE_FAILED);
    const std::string streamed = stream_output(pm.model, 0, 0);
    EXPECT_NE(streamed.find(R"("scenes":[{"nodes":[0],"extensions":{"KHR_audio":{"emitters":)"
                            R"([0,1]}}})"),
              std::string::npos)
        << streamed;
    ParsedModel again;
    ASSERT_EQ(parse_text(again, streamed, &o), QEL_OK) << streamed;
    EXPECT_TRUE(qel_test_models_equal(Typed(pm.model).model, Typed(again.model).model));
}

// A model assembled by an application: audio records, no stored entries.
struct BuiltAudio {
    qel_audio_source sources[2];
    qel_audio_emitter emitters[2];
    qel_scene scene;
    qel_node nodes[2];
    qel_light light;
    qel_buffer buffer;
    qel_buffer_view view;
    int32_t scene_emitters[2]; // 1, 0
    int32_t roots[2];          // 0, 1
    qel_value one;
    qel_extension vendor;
    qel_model model;

    BuiltAudio() {
        std::memset(this, 0, sizeof *this);
        scene_emitters[0] = 1;
        roots[1] = 1;
        std::memset(&one, 0, sizeof one);
        one.type = QEL_VALUE_INT;
        one.int_val = 1;
        vendor.name = qel_str{"VENDOR_e", 8};
        vendor.value = one;
        sources[0].name = qel_str{"music", 5};
        sources[0].uri = qel_str{"music.ogg", 9};
        sources[0].mime_type = qel_str{"audio/ogg", 9};
        sources[0].buffer_view = -1;
        sources[1].buffer_view = 0;
        buffer.byte_length = view.byte_length = 4;
        for (qel_audio_emitter& e : emitters) {
            e.gain = 1.0;
            e.source = 0;
            e.positional.cone_inner_angle = e.positional.cone_outer_angle = 6.283185307179586;
            e.positional.max_distance = 100.0;
            e.positional.ref_distance = e.positional.rolloff_factor = 1.0;
        }
        emitters[0].type = qel_str{"global", 6};
        emitters[0].loop = 1;
        emitters[1].type = qel_str{"positional", 10};
        emitters[1].source = 1;
        emitters[1].gain = 0.5;
        emitters[1].positional.ref_distance = 4;
        emitters[1].ext.extensions = &vendor; // written from its tree inside the text
        emitters[1].ext.extensions_count = 1;
        scene.nodes = roots;
        scene.nodes_count = 2;
        scene.audio_emitters = scene_emitters;
        scene.audio_emitters_count = 2;
        for (qel_node& n : nodes) {
            n.camera = n.skin = n.mesh = n.light = n.emitter = -1;
            n.rotation[3] = 1;
            n.scale[0] = n.scale[1] = n.scale[2] = 1;
            for (int k = 0; k < 16; k += 5)
                n.matrix[k] = 1;
        }
        nodes[0].emitter = 1;
        nodes[1].light = 0;
        light.type = qel_str{"point", 5};
        light.intensity = 1;
        light.color[0] = light.color[1] = light.color[2] = 1;
        light.spot.outer_cone_angle = 0.7853981634;
        model.default_scene = -1;
        model.asset.version = qel_str{"2.0", 3};
        model.audio_sources = sources;
        model.audio_sources_count = 2;
        model.audio_emitters = emitters;
        model.audio_emitters_count = 2;
        model.scenes = &scene;
        model.scenes_count = 1;
        model.nodes = nodes;
        model.nodes_count = 2;
        model.lights = &light;
        model.lights_count = 1;
        model.buffers = &buffer;
        model.buffers_count = 1;
        model.buffer_views = &view;
        model.buffer_views_count = 1;
    }
};

TEST(AudioOutput, AssembledModelWritesItsAudioFromTheRecords) {
    BuiltAudio b;
    const std::string expected =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":4}],)"
        R"("nodes":[{"extensions":{"KHR_audio":{"emitter":1}}},)"
        R"({"extensions":{"KHR_lights_punctual":{"light":0}}}],)"
        R"("scenes":[{"nodes":[0,1],"extensions":{"KHR_audio":{"emitters":[1,0]}}}],)"
        R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]},)"
        R"("KHR_audio":{"sources":[{"name":"music","uri":"music.ogg","mimeType":"audio/ogg"},)"
        R"({"bufferView":0}],"emitters":[{"loop":true,"type":"global","source":0},)"
        R"({"gain":0.5,"type":"positional","source":1,"positional":{"refDistance":4},)"
        R"("extensions":{"VENDOR_e":1}}]}}})";
    EXPECT_EQ(model_text(b.model, 0, 0), expected);
    // The streaming writer, given the same elements in the same order, writes the same.
    EXPECT_EQ(stream_output(b.model, 0, 0), expected);

    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, model_text(b.model, mode == 2, mode == 1)), QEL_OK);
        EXPECT_TRUE(qel_test_models_equal(Typed(b.model).model, Typed(pm.model).model));
        ParsedModel st;
        ASSERT_EQ(parse_text(st, stream_output(b.model, mode == 2, mode == 1)), QEL_OK);
        EXPECT_TRUE(qel_test_models_equal(Typed(b.model).model, Typed(st.model).model));
    }

    // A stored KHR_audio entry of the model's own is what is written, as for a parsed
    // document; the typed arrays are then not written a second time.
    qel_extension own = {{"KHR_audio", 9}, b.one};
    b.model.ext.extensions = &own;
    b.model.ext.extensions_count = 1;
    EXPECT_NE(model_text(b.model, 0, 0)
                  .find(R"("extensions":{"KHR_lights_punctual":{"lights":)"
                        R"([{"type":"point"}]},"KHR_audio":1}})"),
              std::string::npos);
}

// Where the streaming writer puts the extension arrays: one "extensions" member where
// the first of them was added, each extension's object and each array of KHR_audio in
// the order first used, whatever arrays come between.
TEST(AudioOutput, StreamedExtensionArraysShareOneMember) {
    BuiltAudio b;
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = 0;
    std::string text;
    qel_writer* wr = qel_writer_create(keep_text, &text, &w);
    ASSERT_EQ(qel_writer_begin(wr, &b.model.asset), QEL_OK);
    ASSERT_EQ(qel_writer_add_audio_emitter(wr, &b.emitters[0]), QEL_OK);
    ASSERT_EQ(qel_writer_add_node(wr, &b.nodes[0]), QEL_OK);
    ASSERT_EQ(qel_writer_add_light(wr, &b.light), QEL_OK);
    ASSERT_EQ(qel_writer_add_audio_source(wr, &b.sources[1]), QEL_OK);
    ASSERT_EQ(qel_writer_add_scene(wr, &b.scene), QEL_OK);
    ASSERT_EQ(qel_writer_add_audio_emitter(wr, &b.emitters[0]), QEL_OK);
    ASSERT_EQ(qel_writer_end(wr), QEL_OK);
    qel_writer_destroy(wr);
    EXPECT_EQ(text, R"({"asset":{"version":"2.0"},"extensions":{"KHR_audio":{"emitters":[)"
                    R"({"loop":true,"type":"global","source":0},{"loop":true,"type":"global",)"
                    R"("source":0}],"sources":[{"bufferView":0}]},"KHR_lights_punctual":)"
                    R"({"lights":[{"type":"point"}]}},"nodes":[{"extensions":{"KHR_audio":)"
                    R"({"emitter":1}}}],"scenes":[{"nodes":[0,1],"extensions":{"KHR_audio":)"
                    R"({"emitters":[1,0]}}}]})");

    // Refused before begin as every element is; an emitter that cannot be converted
    // is refused as such.
    wr = qel_writer_create(keep_text, &text, &w);
    EXPECT_EQ(qel_writer_add_audio_source(wr, &b.sources[0]), QEL_ERR_WRITE_FAILED);
    qel_value bad;
    std::memset(&bad, 0, sizeof bad);
    bad.type = static_cast<qel_value_type>(8);
    qel_audio_emitter e = b.emitters[0];
    e.ext.extras = &bad;
    EXPECT_EQ(qel_writer_add_audio_emitter(wr, &e), QEL_ERR_OUT_OF_MEMORY);
    ASSERT_EQ(qel_writer_begin(wr, &b.model.asset), QEL_OK);
    EXPECT_EQ(qel_writer_add_audio_emitter(wr, &e), QEL_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(qel_writer_add_audio_emitter(nullptr, &e), QEL_ERR_WRITE_FAILED);
    EXPECT_EQ(qel_writer_add_audio_source(wr, nullptr), QEL_ERR_WRITE_FAILED);
    ASSERT_EQ(qel_writer_end(wr), QEL_OK);
    EXPECT_EQ(text, R"({"asset":{"version":"2.0"}})");
    qel_writer_destroy(wr);
}

} // namespace
