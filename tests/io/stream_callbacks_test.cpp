// Stream notifications during a parse: order, per-slot calls, abort and skip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"

namespace {

// Every kind once (two nodes), non-object slots included, plus lights and audio.
const std::string kDoc =
    R"({"asset":{"version":"2.0"},"scene":0,)"
    R"("scenes":[{"nodes":[0]}],"cameras":[{"type":"x"}],"animations":[{}],"skins":[{"joints":[0]}],)"
    R"("images":[{}],"samplers":[{}],"textures":[{}],"materials":[{}],"nodes":[{"name":"a"},{"name":"b"}],)"
    R"("meshes":[{}],"accessors":[{"componentType":5126,"count":0,"type":"SCALAR"}],)"
    R"("bufferViews":[{"buffer":0,"byteLength":0}],"buffers":[{"byteLength":0}],)"
    R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]},"KHR_audio":{"sources":[{}],"emitters":[{}]}}})";

// Keeps the notifications of one parse as "kind:index" strings and decides the reply to each.
// Events other than abort_at get answer, so a test can switch all replies to SKIP with one field.
struct Recorder {
    std::vector<std::string> events;
    std::string abort_at; // "kind:index" that answers ABORT
    qel_stream_action answer = QEL_STREAM_CONTINUE;

    qel_stream_action note(const std::string& kind, int32_t index) {
        std::string ev = kind + ":" + std::to_string(index);
        // Recorded before the reply is chosen, so the aborting event is itself the last entry in
        // the list.
        events.push_back(ev);
        return ev == abort_at ? QEL_STREAM_ABORT : answer;
    }
};

// T is deduced from the record pointer, which lets one function serve every record type; the
// record itself is not looked at. ud must be the Recorder that all_callbacks stored in user_data,
// since the cast is unchecked.
template <typename T> qel_stream_action on(const char* kind, const T*, int32_t index, void* ud) {
    return static_cast<Recorder*>(ud)->note(kind, index);
}

// The lambdas capture nothing, so they convert to plain function pointers and reach the recorder
// only through user_data. The recorder must therefore outlive the parse. No audio callback is set,
// so the audio entries of kDoc leave no events.
qel_stream_callbacks all_callbacks(Recorder* r) {
    qel_stream_callbacks cb{};
    // The asset callback has no index parameter, so its event is always "asset:0".
    cb.on_asset = [](const qel_asset*, void* ud) {
        return static_cast<Recorder*>(ud)->note("asset", 0);
    };
    cb.on_buffer = [](const qel_buffer* x, int32_t i, void* ud) { return on("buffer", x, i, ud); };
    cb.on_buffer_view = [](const qel_buffer_view* x, int32_t i, void* ud) {
        return on("bufferView", x, i, ud);
    };
    cb.on_accessor = [](const qel_accessor* x, int32_t i, void* ud) {
        return on("accessor", x, i, ud);
    };
    cb.on_mesh = [](const qel_mesh* x, int32_t i, void* ud) { return on("mesh", x, i, ud); };
    cb.on_node = [](const qel_node* x, int32_t i, void* ud) { return on("node", x, i, ud); };
    cb.on_material = [](const qel_material* x, int32_t i, void* ud) {
        return on("material", x, i, ud);
    };
    cb.on_texture = [](const qel_texture* x, int32_t i, void* ud) {
        return on("texture", x, i, ud);
    };
    cb.on_image = [](const qel_image* x, int32_t i, void* ud) { return on("image", x, i, ud); };
    cb.on_sampler = [](const qel_sampler* x, int32_t i, void* ud) {
        return on("sampler", x, i, ud);
    };
    cb.on_animation = [](const qel_animation* x, int32_t i, void* ud) {
        return on("animation", x, i, ud);
    };
    cb.on_skin = [](const qel_skin* x, int32_t i, void* ud) { return on("skin", x, i, ud); };
    cb.on_camera = [](const qel_camera* x, int32_t i, void* ud) { return on("camera", x, i, ud); };
    cb.on_scene = [](const qel_scene* x, int32_t i, void* ud) { return on("scene", x, i, ud); };
    cb.on_light = [](const qel_light* x, int32_t i, void* ud) { return on("light", x, i, ud); };
    cb.user_data = r;
    return cb;
}

// Stores the pointer to the callbacks, not a copy, so cb has to stay valid until parse_text
// returns.
qel_error_code parse_with(ParsedModel& pm, const std::string& doc, const qel_stream_callbacks* cb) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.stream = cb;
    return parse_text(pm, doc, &opts);
}

// The order is that of the walk and not of the document: kDoc lists scenes first, yet scene:0 is
// the fifteenth event. The abort test takes its counts from these positions, so a change here must
// be carried over there.
const std::vector<std::string> kAllEvents = {
    "asset:0",     "buffer:0",   "bufferView:0", "accessor:0", "mesh:0",  "node:0",
    "node:1",      "material:0", "texture:0",    "sampler:0",  "image:0", "skin:0",
    "animation:0", "camera:0",   "scene:0",      "light:0"};

TEST(StreamCallbacks, OrderAndOneCallPerSlot) {
    Recorder r;
    qel_stream_callbacks cb = all_callbacks(&r);
    ParsedModel pm;
    ASSERT_EQ(parse_with(pm, kDoc, &cb), QEL_OK) << qel_test_describe_errors(pm.errors);
    EXPECT_EQ(r.events, kAllEvents);
}

// SKIP drops nothing: all sixteen events still arrive, and the model equals one parsed without
// callbacks.
TEST(StreamCallbacks, SkipContinuesLikeContinue) {
    Recorder r;
    r.answer = QEL_STREAM_SKIP;
    qel_stream_callbacks cb = all_callbacks(&r);
    ParsedModel pm;
    ASSERT_EQ(parse_with(pm, kDoc, &cb), QEL_OK);
    EXPECT_EQ(r.events, kAllEvents);
    ParsedModel plain;
    ASSERT_EQ(parse_text(plain, kDoc), QEL_OK);
    EXPECT_TRUE(qel_test_models_equal(pm.model, plain.model));
}

TEST(StreamCallbacks, AbortEndsTheWalkAtOnce) {
    // events counts the aborting call too: node:0 is the sixth entry of kAllEvents, so the walk
    // must stop with six recorded.
    struct Case {
        const char* abort_at;
        size_t events;
    } cases[] = {{"asset:0", 1}, {"node:0", 6}, {"scene:0", 15}, {"light:0", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abort_at);
        Recorder r;
        r.abort_at = c.abort_at;
        qel_stream_callbacks cb = all_callbacks(&r);
        ParsedModel pm;
        EXPECT_EQ(parse_with(pm, kDoc, &cb), QEL_ERR_STREAM_ABORTED);
        EXPECT_EQ(r.events.size(), c.events);
        EXPECT_EQ(r.events.back(), c.abort_at);
        // An abort is reported by the return code alone and adds no error entry.
        EXPECT_EQ(pm.errors.count, 0u);
        if (std::string(c.abort_at) == "node:0") {
            // Both nodes are counted although node:1 was never notified, so a section is stored
            // before its callbacks run.
            EXPECT_EQ(pm.model.nodes_count, 2u); // the aborting section is stored whole
            EXPECT_EQ(pm.model.materials_count, 0u);
            EXPECT_EQ(pm.model.scenes_count, 0u);
        }
        if (std::string(c.abort_at) == "light:0") {
            EXPECT_EQ(pm.model.audio_sources_count, 0u); // nothing after the abort is read
            EXPECT_EQ(pm.model.ext.extensions_count, 0u);
        }
    }
}

TEST(StreamCallbacks, NodeCallbackSeesTheReadRecord) {
    struct Seen {
        std::vector<std::string> names;
    } seen;
    qel_stream_callbacks cb{};
    cb.on_node = [](const qel_node* n, int32_t, void* ud) {
        // The string constructor gets an empty literal in place of a null pointer when a node has
        // no name; the length is then 0.
        static_cast<Seen*>(ud)->names.emplace_back(n->name.data ? n->name.data : "", n->name.len);
        return QEL_STREAM_CONTINUE;
    };
    cb.user_data = &seen;
    ParsedModel pm;
    // Slots of non-object elements are notified too, with their defaults.
    EXPECT_EQ(parse_with(pm, R"({"asset":{},"nodes":[{"name":"root"},5,{"name":"leaf"}]})", &cb),
              QEL_ERR_JSON_PARSE);
    // The element 5 makes the parse fail, but the walk goes on: slot 1 gives an empty name and the
    // node after it is still seen.
    EXPECT_EQ(seen.names, (std::vector<std::string>{"root", "", "leaf"}));
}

// The extension's value is an array instead of an object, which the parse accepts without reading
// lights from it, so the asset is the only event.
TEST(StreamCallbacks, LightsOnlyWithTheExtensionObject) {
    Recorder r;
    qel_stream_callbacks cb = all_callbacks(&r);
    ParsedModel pm;
    ASSERT_EQ(parse_with(pm, R"({"asset":{},"extensions":{"KHR_lights_punctual":[]}})", &cb),
              QEL_OK);
    EXPECT_EQ(r.events, (std::vector<std::string>{"asset:0"}));
}

} // namespace
