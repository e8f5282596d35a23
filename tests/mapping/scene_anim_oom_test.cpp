// A refused arena block is never silent: for every k, refusing the k-th block while one
// rich element is read leaves the context marked out of memory (so the parse fails with
// QEL_ERR_OUT_OF_MEMORY) and releases every block.
#include "../support/counting_allocator.h"
#include "scene_anim_test_util.h"

namespace {

using ReadFn = void (*)(qel__parse_ctx*, const qeljson_value*);

// Adapts a typed reader to the common ReadFn signature, so one table can hold readers of different
// record types. The reader is a template argument, which makes each instantiation a plain function
// that fits a function pointer.
template <typename Record, int32_t (*Reader)(qel__parse_ctx*, const qeljson_value*, Record*)>
void Read(qel__parse_ctx* ctx, const qeljson_value* o) {
    // The record is scratch space and the reader's result is ignored. The sweep judges only the
    // context flags and the allocator's counters.
    Record rec;
    Reader(ctx, o, &rec);
}

// One element to sweep. Its JSON should hold strings, arrays or extras, since an element that
// needs no arena block fails the final check.
struct SweepCase {
    const char* name;
    const char* json;
    ReadFn read;
};

class SceneAnimAllocationFailure : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SceneAnimAllocationFailure, EveryRefusedBlockIsReported) {
    const SweepCase& c = GetParam();
    uint64_t k = 1;
    // Each round starts from a fresh allocator and context and refuses one later block. An element
    // that needs three blocks is refused at k = 1, 2 and 3 and reads through at k = 4, which ends
    // the loop. The limit only bounds the sweep.
    for (; k < 10000; ++k) {
        qel_test_counting_allocator counter;
        qel_memory_config mem;
        std::memset(&mem, 0, sizeof(mem));
        mem.arena_block_size = 64; // many small blocks, so every copy can be refused
        counter.install(&mem);
        bool refused = false;
        {
            // The context lives in an inner scope so that its destructor has released everything
            // before the live count is checked.
            ParseContext h(qel_test::with_memory(&mem));
            const qeljson_value* j = h.Json(c.json);
            // Set only after the JSON text is parsed, so k counts the reader's own blocks. If the
            // setup made 7 allocations, k = 2 refuses the ninth.
            counter.fail_at = counter.allocs + k;
            c.read(h.ctx(), j);
            // True if the reader got as far as the refused allocation. Otherwise k lies beyond
            // what it needs.
            refused = counter.allocs >= counter.fail_at;
            if (refused) {
                EXPECT_EQ(h.ctx()->out_of_memory, 1) << "block " << k << " refused silently";
            } else {
                // The round without a refusal also proves that the element reads without errors,
                // so the earlier failures come from memory alone.
                EXPECT_EQ(h.ctx()->out_of_memory, 0);
                EXPECT_EQ(h.ctx()->error_count, 0u);
            }
        }
        EXPECT_EQ(counter.live, 0u);
        EXPECT_EQ(counter.bad_frees, 0u);
        if (!refused) break;
    }
    // A k still at 1 would mean the first round refused nothing and the sweep tested nothing.
    EXPECT_GT(k, 1u) << "the element should need arena blocks";
}

INSTANTIATE_TEST_SUITE_P(
    Elements, SceneAnimAllocationFailure,
    ::testing::Values(
        SweepCase{"Node",
                  R"({"name":"node name","children":[1,2,3],"weights":[0.5,0.25],
                  "extensions":{"KHR_lights_punctual":{"light":0},"MSFT_lod":{"ids":[4,5]}},"extras":{"a":[1,2]}})",
                  Read<qel_node, qel__parse_node>},
        SweepCase{"Scene",
                  R"({"name":"scene","nodes":[0,1],"extensions":{"KHR_audio":{"emitters":[0]}}})",
                  Read<qel_scene, qel__parse_scene>},
        SweepCase{"Skin", R"({"name":"skin","joints":[0,1,2],"extras":"x"})",
                  Read<qel_skin, qel__parse_skin>},
        SweepCase{
            "Animation",
            R"({"name":"anim","channels":[{"sampler":0,"target":{"node":0,"path":"rotation","extras":1}}],
                  "samplers":[{"input":0,"output":1},{"input":0,"output":1,"interpolation":"STEP"}]})",
            Read<qel_animation, qel__parse_animation>},
        SweepCase{
            "Camera",
            R"({"name":"cam","type":"perspective","perspective":{"yfov":1,"znear":0.1,"extras":[true]}})",
            Read<qel_camera, qel__parse_camera>},
        SweepCase{
            "Light",
            R"({"name":"light","type":"spot","spot":{"extras":{"k":"v"}},"extensions":{"X":{}}})",
            Read<qel_light, qel__parse_light>},
        SweepCase{"AudioSource", R"({"name":"src","uri":"a.ogg","mimeType":"audio/ogg"})",
                  Read<qel_audio_source, qel__parse_audio_source>},
        SweepCase{
            "AudioEmitter",
            R"({"name":"em","type":"positional","distanceModel":"linear","positional":{"extras":0}})",
            Read<qel_audio_emitter, qel__parse_audio_emitter>}),
    [](const ::testing::TestParamInfo<SweepCase>& i) { return std::string(i.param.name); });

} // namespace
