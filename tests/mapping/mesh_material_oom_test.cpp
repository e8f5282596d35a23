// A refused arena block is never silent for meshes, materials, textures, samplers and
// images: for every k, refusing the k-th block while one rich element is read marks the
// context out of memory (so the parse fails with QEL_ERR_OUT_OF_MEMORY); and a read that
// was refused nothing records nothing. Every block is released either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../support/counting_allocator.h"
#include "mesh_material_support.h"

namespace {

using ReadFn = void (*)(qel__parse_ctx*, const qeljson_value*);

// Sweeps one refused allocation across all the arena requests a reader makes: the test refuses
// request k, checks the out-of-memory flag, and raises k until a read ends with nothing refused.
// read_as and read_image bring readers with different record types to the one ReadFn shape, so a
// table row can carry its reader as a plain function pointer. The allocator counter must outlive
// the parse context, whose teardown returns the blocks being counted.
template <typename Record, int32_t (*Reader)(qel__parse_ctx*, const qeljson_value*, Record*)>
void read_as(qel__parse_ctx* ctx, const qeljson_value* o) {
    Record rec;
    Reader(ctx, o, &rec);
}

// The image reader takes a fourth argument, so it does not fit the Reader parameter of read_as and
// needs its own wrapper.
void read_image(qel__parse_ctx* ctx, const qeljson_value* o) {
    qel_image img;
    qel__parse_image(ctx, o, &img, 0);
}

struct SweepCase {
    const char* name;
    const char* json;
    ReadFn read;
};

class MeshMaterialAllocationFailure : public ::testing::TestWithParam<SweepCase> {};

TEST_P(MeshMaterialAllocationFailure, EveryRefusedBlockIsReported) {
    const SweepCase& c = GetParam();
    uint64_t k = 1;
    // The normal way out is the break below; the bound only keeps the sweep finite.
    for (; k < 10000; ++k) {
        qel_test_counting_allocator counter;
        qel_memory_config mem;
        qel__zero(&mem);
        mem.arena_block_size = 8; // one block per request, so each copy can be refused
        counter.install(&mem);
        bool refused = false;
        {
            qel_test::ParseContext r(c.json, qel_test::with_memory(&mem));
            ASSERT_TRUE(r.ok()) << c.json;
            // Set after the context is built and counted from there, so only the reader's own
            // requests are refused. With 5 allocations so far and k = 2, the threshold is 7.
            counter.fail_at = counter.allocs + k;
            c.read(r.ctx(), r.root());
            refused = counter.allocs >= counter.fail_at;
            if (refused) {
                EXPECT_EQ(r.ctx()->out_of_memory, 1) << "block " << k << " refused silently";
            } else {
                // An undisturbed read must also be free of errors, so the literals may hold odd
                // shapes, like a number among the targets, only where the reader skips them
                // silently.
                EXPECT_EQ(r.ctx()->out_of_memory, 0);
                EXPECT_EQ(r.ctx()->error_count, 0u);
            }
        }
        // Checked after the inner scope has destroyed the context; earlier, its blocks would still
        // count as live.
        EXPECT_EQ(counter.live, 0u);
        EXPECT_EQ(counter.bad_frees, 0u);
        if (!refused) break;
    }
    // If k is still 1, the first read asked for no block and the sweep tested nothing.
    EXPECT_GT(k, 1u) << "the element should need arena blocks";
}

INSTANTIATE_TEST_SUITE_P(
    Elements, MeshMaterialAllocationFailure,
    ::testing::Values(
        SweepCase{"Mesh",
                  R"({"name":"mesh","weights":[0.5,1],"extras":{"e":[1]},"primitives":[
                      {"attributes":{"POSITION":0,"NORMAL":1},"indices":2,"material":0,
                       "targets":[{"POSITION":3},{},5,{"NORMAL":4,"TANGENT":6}],
                       "extensions":{"KHR_x":{"a":"b"}}},
                      "not an object", {}]})",
                  read_as<qel_mesh, qel__parse_mesh>},
        SweepCase{"Material",
                  R"({"name":"mat","alphaMode":"MASK","emissiveFactor":[1,0,0],
                      "pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extras":1},
                        "metallicRoughnessTexture":{"index":1},"extensions":{"P":{}}},
                      "normalTexture":{"index":2,"scale":0.5,"extras":"n"},
                      "occlusionTexture":{"index":3,"extensions":{"O":[1]}},
                      "emissiveTexture":{"index":4,
                        "extensions":{"KHR_texture_transform":{"scale":[1,-1]}}},
                      "extensions":{"MSFT_lod":{"ids":[1,2]}},"extras":{"x":null}})",
                  read_as<qel_material, qel__parse_material>},
        SweepCase{"MaterialDefaultAlphaMode", R"({"doubleSided":true})",
                  read_as<qel_material, qel__parse_material>},
        SweepCase{"Texture", R"({"name":"tex","sampler":0,"source":1,"extras":[1,2]})",
                  read_as<qel_texture, qel__parse_texture>},
        SweepCase{"Sampler", R"({"name":"samp","minFilter":9729,"extensions":{"S":true}})",
                  read_as<qel_sampler, qel__parse_sampler>},
        SweepCase{"Image",
                  R"({"name":"img","uri":"a b.png","mimeType":"image/png","bufferView":0,
                      "extras":{"k":"v"}})",
                  read_image}),
    [](const ::testing::TestParamInfo<SweepCase>& i) { return std::string(i.param.name); });

} // namespace
