// Whole documents through the public entry points: nodes, scenes, skins, animations,
// cameras, lights and audio survive writing and reading back.
#include <string>

#include "scene_anim_test_util.h"

namespace {

// Owns one parsed model and its error stack and frees both when the test ends, also when an ASSERT
// leaves early. The constructor zeroes the model first, so the destructor never sees indeterminate
// memory.
struct Parsed {
    qel_model model;
    qel_error_stack errors;
    qel_error_code code;
    Parsed() {
        std::memset(&model, 0, sizeof(model));
        qel_error_stack_init(&errors);
        code = QEL_OK;
    }
    ~Parsed() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

void Parse(const std::string& text, Parsed* p) {
    p->code = qel_parse(&p->model, &p->errors, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size(), nullptr, 0, nullptr);
}

// Writes compact JSON; "" on failure.
std::string Write(const qel_model& m, int32_t serialize_defaults = 0) {
    qel_write_options opts;
    // Must come before the two overrides below, as it sets up the whole options record.
    qel_write_options_init(&opts);
    opts.pretty_print = 0;
    opts.serialize_defaults = serialize_defaults;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (qel_write_to_memory(&m, nullptr, &data, &size, &opts) != QEL_OK) return "";
    // The buffer is built into a string by its reported size, not by a terminator, and copied
    // before it is freed.
    std::string s(reinterpret_cast<const char*>(data), size);
    // Released with the same options it was written with.
    qel_write_free(data, &opts);
    return s;
}

// A bare member without braces or a trailing comma: each test opens the object itself and
// continues with a leading comma.
const char* const kAsset = R"("asset":{"version":"2.0"})";

// Elements with nothing to say must still be written as {}. Dropping an empty node would shift the
// indices that scenes and other nodes use to refer to it.
TEST(SceneDocument, EmptyNodeSceneAndMaterialRoundTrip) {
    Parsed a;
    Parse(std::string("{") + kAsset + R"(,"nodes":[{}],"scenes":[{"nodes":[0]}],"materials":[{}]})",
          &a);
    ASSERT_EQ(a.code, QEL_OK);
    const std::string text = Write(a.model);
    // The written text is checked as well as the second parse, so a failure shows whether the
    // writer or the reader lost the element.
    EXPECT_NE(text.find(R"("nodes":[{}])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("scenes":[{"nodes":[0]}])"), std::string::npos) << text;
    Parsed b;
    Parse(text, &b);
    ASSERT_EQ(b.code, QEL_OK);
    EXPECT_EQ(b.model.nodes_count, 1u);
    EXPECT_EQ(b.model.materials_count, 1u);
    ASSERT_EQ(b.model.scenes_count, 1u);
    ASSERT_EQ(b.model.scenes[0].nodes_count, 1u);
    EXPECT_EQ(b.model.scenes[0].nodes[0], 0);
}

TEST(SceneDocument, LightAndLodReferencesSurvive) {
    Parsed a;
    // Node 0 refers to light 0 and to nodes 1 and 2, and the two empty nodes are there so that
    // both ids point at something.
    Parse(std::string("{") + kAsset +
              R"(,"extensionsUsed":["KHR_lights_punctual","MSFT_lod"],
            "extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","intensity":0.75,"color":[1.0,0.8,0.5]}]}},
            "nodes":[{"extensions":{"KHR_lights_punctual":{"light":0},"MSFT_lod":{"ids":[1,2]}}},{},{}],
            "scenes":[{"nodes":[0]}]})",
          &a);
    ASSERT_EQ(a.code, QEL_OK) << a.errors.count;
    ASSERT_EQ(a.model.lights_count, 1u);
    EXPECT_EQ(a.model.lights[0].intensity, 0.75);
    Parsed b;
    // The text is a temporary that is gone after this statement, so everything read from b below
    // has to live in the model and not in the input.
    Parse(Write(a.model), &b);
    ASSERT_EQ(b.code, QEL_OK);
    ASSERT_EQ(b.model.lights_count, 1u);
    EXPECT_EQ(str_of(b.model.lights[0].type), "point");
    // Compared exactly: the writer has to print enough digits for 0.8 to read back as the same
    // double.
    EXPECT_EQ(b.model.lights[0].color[1], 0.8);
    ASSERT_EQ(b.model.nodes_count, 3u);
    EXPECT_EQ(b.model.nodes[0].light, 0);
    ASSERT_EQ(b.model.nodes[0].lods_count, 2u);
    EXPECT_EQ(b.model.nodes[0].lods[0], 1);
    EXPECT_EQ(b.model.nodes[0].lods[1], 2);
    ASSERT_EQ(b.model.scenes_count, 1u);
    EXPECT_EQ(b.model.scenes[0].nodes[0], 0);
}

// The audio data appears at three levels: lists in the document extension, a single index on the
// node and an index list on the scene. Each is checked in the typed fields after the first parse
// and again after the round trip.
TEST(SceneDocument, AudioIsReadTypedAndWrittenBackGenerically) {
    Parsed a;
    Parse(
        std::string("{") + kAsset +
            R"(,"extensions":{"KHR_audio":{"sources":[{"uri":"a b.ogg"}],"emitters":[{"source":0,"type":"positional","positional":{"maxDistance":5}}]}},
            "nodes":[{"extensions":{"KHR_audio":{"emitter":0}}}],
            "scenes":[{"extensions":{"KHR_audio":{"emitters":[0]}}}]})",
        &a);
    ASSERT_EQ(a.code, QEL_OK);
    ASSERT_EQ(a.model.audio_sources_count, 1u);
    // The space in the address is kept as it stands in the document, not percent-encoded.
    EXPECT_EQ(str_of(a.model.audio_sources[0].uri), "a b.ogg");
    ASSERT_EQ(a.model.audio_emitters_count, 1u);
    EXPECT_EQ(a.model.audio_emitters[0].positional.max_distance, 5.0);
    EXPECT_EQ(a.model.nodes[0].emitter, 0);
    ASSERT_EQ(a.model.scenes[0].audio_emitters_count, 1u);

    Parsed b;
    Parse(Write(a.model), &b);
    ASSERT_EQ(b.code, QEL_OK);
    EXPECT_EQ(b.model.audio_sources_count, 1u);
    ASSERT_EQ(b.model.audio_emitters_count, 1u);
    EXPECT_EQ(b.model.audio_emitters[0].source, 0);
    EXPECT_EQ(b.model.nodes[0].emitter, 0);
    ASSERT_EQ(b.model.scenes[0].audio_emitters_count, 1u);
    EXPECT_EQ(b.model.scenes[0].audio_emitters[0], 0);
}

// An audio extension that is an array is not an error. The typed lists stay empty, and the value
// is kept in the generic list with its kind intact.
TEST(SceneDocument, AudioExtensionOfWrongKindIsKeptGenerically) {
    Parsed a;
    Parse(std::string("{") + kAsset + R"(,"extensions":{"KHR_audio":[1]}})", &a);
    ASSERT_EQ(a.code, QEL_OK);
    EXPECT_EQ(a.model.audio_sources_count, 0u);
    EXPECT_EQ(a.model.audio_emitters_count, 0u);
    ASSERT_EQ(a.model.ext.extensions_count, 1u);
    EXPECT_EQ(a.model.ext.extensions[0].value.type, QEL_VALUE_ARRAY);
}

TEST(SceneDocument, LightWithoutTypeFailsTheParse) {
    Parsed a;
    Parse(std::string("{") + kAsset +
              R"(,"extensions":{"KHR_lights_punctual":{"lights":[{"intensity":2}]}}})",
          &a);
    // A missing required field makes the whole parse fail with the general JSON code. The light is
    // still in the model with its intensity read, so a failed parse leaves partial content that
    // Parsed must free.
    EXPECT_EQ(a.code, QEL_ERR_JSON_PARSE);
    ASSERT_EQ(a.model.lights_count, 1u);
    EXPECT_EQ(a.model.lights[0].intensity, 2.0);
}

TEST(SceneDocument, AnimationsCamerasAndSkinsRoundTrip) {
    Parsed a;
    // The accessors exist to give the references a target: the skin uses number 2, and the sampler
    // uses 0 as input and 1 as output.
    Parse(
        std::string("{") + kAsset +
            R"(,"nodes":[{"skin":0,"camera":0,"children":[1]},{"matrix":[2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1]}],
            "accessors":[{"count":2,"componentType":5126,"type":"SCALAR"},{"count":2,"componentType":5126,"type":"VEC3"},{"count":1,"componentType":5126,"type":"MAT4"}],
            "skins":[{"joints":[1],"skeleton":1,"inverseBindMatrices":2}],
            "cameras":[{"type":"perspective","perspective":{"yfov":0.8,"znear":0.01,"aspectRatio":1.5}}],
            "animations":[{"channels":[{"sampler":0,"target":{"node":1,"path":"translation"}}],"samplers":[{"input":0,"output":1}]}]})",
        &a);
    ASSERT_EQ(a.code, QEL_OK);
    Parsed b;
    Parse(Write(a.model), &b);
    ASSERT_EQ(b.code, QEL_OK);
    ASSERT_EQ(b.model.animations_count, 1u);
    ASSERT_EQ(b.model.animations[0].samplers_count, 1u);
    // The input gives no interpolation, so this is the default the reader supplies, not text
    // carried over from the document.
    EXPECT_EQ(str_of(b.model.animations[0].samplers[0].interpolation), "LINEAR");
    EXPECT_EQ(str_of(b.model.animations[0].channels[0].target.path), "translation");
    ASSERT_EQ(b.model.cameras_count, 1u);
    EXPECT_EQ(b.model.cameras[0].perspective.aspect_ratio, 1.5);
    // An absent far plane reads back as 0, so the round trip must not invent a value for it.
    EXPECT_EQ(b.model.cameras[0].perspective.zfar, 0.0);
    ASSERT_EQ(b.model.skins_count, 1u);
    EXPECT_EQ(b.model.skins[0].inverse_bind_matrices, 2);
    EXPECT_EQ(b.model.skins[0].skeleton, 1);
    EXPECT_EQ(b.model.nodes[1].has_matrix, 1);
    // Slot 5 is the second diagonal element. Its default is 1, so 2 proves that the matrix itself
    // survived and not only its flag.
    EXPECT_EQ(b.model.nodes[1].matrix[5], 2.0);
    EXPECT_EQ(b.model.nodes[0].children[0], 1);
}

} // namespace
