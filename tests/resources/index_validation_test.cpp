// Index validation: each row of the reference table reached by breaking one
// reference of an otherwise valid model, the order of the checks, optional
// versus list references, and the 64-problem cap.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "validation_support.h"

namespace {

// Drives index validation with small edits to a valid model and compares the result, the recorded
// entries and their order with what is expected. One table pairs each edit with the message it
// must cause; it is used twice, first one row at a time on fresh models, then with all the edits
// applied to a single model. Further tests cover absent references, exclusive upper bounds and the
// cap on problems. Edits are made before the model is built from the fixture, and the fixture
// stays alive while the model is in use.
struct Row {
    // Used to label a failure; the expected order comes from the position in the vector, not from
    // this number.
    int number;
    // Must cause exactly one problem on its own, and must not undo or hide the edit of another
    // row, since all of them are also applied together.
    std::function<void(TestModel&)> breaks;
    // Names the section that holds the broken element, without its index; the index appears in the
    // message alone.
    const char* path;
    const char* message; // with the element indices 0, the value 7 and N 1
};

// The order of the rows is part of the expectation: the combined test compares entry i with row i.
// A new row therefore belongs where the validator performs its check, not simply at the end.
std::vector<Row> rows() {
    return {
        {1, [](TestModel& t) { t.default_scene = 7; }, "/scene",
         "default scene 7 out of range [0,1)"},
        {2, [](TestModel& t) { t.views[0].buffer = 7; }, "/bufferViews",
         "bufferViews[0].buffer 7 out of range [0,1)"},
        {3, [](TestModel& t) { t.accessors[0].buffer_view = 7; }, "/accessors",
         "accessors[0].bufferView 7 out of range [0,1)"},
        {4, [](TestModel& t) { t.accessors[0].sparse.indices.buffer_view = 7; }, "/accessors",
         "accessors[0].sparse.indices.bufferView 7 out of range [0,1)"},
        {5, [](TestModel& t) { t.accessors[0].sparse.values.buffer_view = 7; }, "/accessors",
         "accessors[0].sparse.values.bufferView 7 out of range [0,1)"},
        {6, [](TestModel& t) { t.primitives[0].indices = 7; }, "/meshes",
         "meshes[0].primitives[0].indices 7 out of range [0,1)"},
        {7, [](TestModel& t) { t.primitives[0].material = 7; }, "/meshes",
         "meshes[0].primitives[0].material 7 out of range [0,1)"},
        {8, [](TestModel& t) { t.attributes[0].value = 7; }, "/meshes",
         "meshes[0].primitives[0].attributes[0] 7 out of range [0,1)"},
        {9, [](TestModel& t) { t.target0[0].value = 7; }, "/meshes",
         "meshes[0].primitives[0].targets[0][0] 7 out of range [0,1)"},
        {10, [](TestModel& t) { t.nodes[0].mesh = 7; }, "/nodes",
         "nodes[0].mesh 7 out of range [0,1)"},
        {11, [](TestModel& t) { t.nodes[0].skin = 7; }, "/nodes",
         "nodes[0].skin 7 out of range [0,1)"},
        {12, [](TestModel& t) { t.nodes[0].camera = 7; }, "/nodes",
         "nodes[0].camera 7 out of range [0,1)"},
        {13, [](TestModel& t) { t.nodes[0].light = 7; }, "/nodes",
         "nodes[0].light 7 out of range [0,1)"},
        {14, [](TestModel& t) { t.node_children[0] = 7; }, "/nodes",
         "nodes[0].children[0] 7 out of range [0,1)"},
        {15, [](TestModel& t) { t.textures[0].source = 7; }, "/textures",
         "textures[0].source 7 out of range [0,1)"},
        {16, [](TestModel& t) { t.textures[0].sampler = 7; }, "/textures",
         "textures[0].sampler 7 out of range [0,1)"},
        {17, [](TestModel& t) { t.images[0].buffer_view = 7; }, "/images",
         "images[0].bufferView 7 out of range [0,1)"},
        {18, [](TestModel& t) { t.skins[0].inverse_bind_matrices = 7; }, "/skins",
         "skins[0].inverseBindMatrices 7 out of range [0,1)"},
        {19, [](TestModel& t) { t.skins[0].skeleton = 7; }, "/skins",
         "skins[0].skeleton 7 out of range [0,1)"},
        {20, [](TestModel& t) { t.skin_joints[0] = 7; }, "/skins",
         "skins[0].joints[0] 7 out of range [0,1)"},
        {21, [](TestModel& t) { t.channels[0].sampler = 7; }, "/animations",
         "animations[0].channels[0].sampler 7 out of range [0,1)"},
        {22, [](TestModel& t) { t.channels[0].target.node = 7; }, "/animations",
         "animations[0].channels[0].target.node 7 out of range [0,1)"},
        {23, [](TestModel& t) { t.anim_samplers[0].input = 7; }, "/animations",
         "animations[0].samplers[0].input 7 out of range [0,1)"},
        {24, [](TestModel& t) { t.anim_samplers[0].output = 7; }, "/animations",
         "animations[0].samplers[0].output 7 out of range [0,1)"},
        {25, [](TestModel& t) { t.scene_nodes[0] = 7; }, "/scenes",
         "scenes[0].nodes[0] 7 out of range [0,1)"},
        {26, [](TestModel& t) { t.scene_emitters[0] = 7; }, "/scenes",
         "scenes[0].audio_emitters[0] 7 out of range [0,1)"},
        {27, [](TestModel& t) { t.nodes[0].emitter = 7; }, "/nodes",
         "nodes[0].emitter 7 out of range [0,1)"},
        {28, [](TestModel& t) { t.node_lods[0] = 7; }, "/nodes",
         "nodes[0].lods[0] 7 out of range [0,1)"},
        {29, [](TestModel& t) { t.material_lods[0] = 7; }, "/materials",
         "materials[0].lods[0] 7 out of range [0,1)"},
        {30, [](TestModel& t) { t.audio_sources[0].buffer_view = 7; },
         "/extensions/KHR_audio/sources", "audio_sources[0].bufferView 7 out of range [0,1)"},
        {31, [](TestModel& t) { t.audio_emitters[0].source = 7; }, "/extensions/KHR_audio/emitters",
         "audio_emitters[0].source 7 out of range [0,1)"},
        // Material texture references, checked after everything above.
        {32,
         [](TestModel& t) { t.materials[0].pbr_metallic_roughness.base_color_texture.index = 7; },
         "/materials",
         "materials[0].pbrMetallicRoughness.baseColorTexture.index 7 out of range [0,1)"},
        {33,
         [](TestModel& t) {
             // Texture indices are held to the same range rule as the other references: 7 against
             // one texture gives [0,1).
             t.materials[0].pbr_metallic_roughness.metallic_roughness_texture.index = 7;
         },
         "/materials",
         "materials[0].pbrMetallicRoughness.metallicRoughnessTexture.index 7 out of range [0,1)"},
        {34, [](TestModel& t) { t.materials[0].normal_texture.index = 7; }, "/materials",
         "materials[0].normalTexture.index 7 out of range [0,1)"},
        {35, [](TestModel& t) { t.materials[0].occlusion_texture.index = 7; }, "/materials",
         "materials[0].occlusionTexture.index 7 out of range [0,1)"},
        {36, [](TestModel& t) { t.materials[0].emissive_texture.index = 7; }, "/materials",
         "materials[0].emissiveTexture.index 7 out of range [0,1)"},
    };
}

TEST(IndexValidation, ValidModelPasses) {
    // The baseline for the other tests: a problem already present in the valid model would add an
    // entry to each table row and break the exact counts there.
    TestModel t = TestModel::valid();
    const qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(qel__validate_indices(h.ctx(), &m), 1);
    EXPECT_EQ(h.count(), 0u);
    EXPECT_EQ(h.ctx()->error_count, 0u);
}

TEST(IndexValidation, EveryRowOfTheTable) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.number);
        // A fresh fixture for each row keeps earlier edits from adding entries of their own.
        TestModel t = TestModel::valid();
        r.breaks(t);
        const qel_model m = t.model();
        CtxHolder h;
        EXPECT_EQ(qel__validate_indices(h.ctx(), &m), 0);
        // One entry proves both that the broken reference is found and that no other check trips
        // over the same edit.
        ASSERT_EQ(h.count(), 1u);
        EXPECT_EQ(h.entry(0).code, QEL_ERR_INVALID_INDEX);
        EXPECT_EQ(h.entry(0).severity, QEL_SEVERITY_ERROR);
        EXPECT_EQ(h.message(0), r.message);
        EXPECT_EQ(h.path(0), r.path);
        // Index problems carry -1 here in place of a position in the input.
        EXPECT_EQ(h.entry(0).byte_offset, -1);
    }
}

// With every reference broken at once, the entries come in the table's order
// (the level-of-detail and emitter references of nodes after the scenes), and
// the result is the same without an error stack.
TEST(IndexValidation, ChecksRunInTableOrder) {
    // One fixture collects the edits of all rows, so a single run has to report them in sequence.
    TestModel t = TestModel::valid();
    for (const Row& r : rows())
        r.breaks(t);
    const qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(qel__validate_indices(h.ctx(), &m), 0);
    const std::vector<Row> all = rows();
    // Asserted before the loop because the loop indexes both lists by the same i. It also requires
    // the table to stay within the 64-problem cap: with more rows than that, the entry count would
    // fall behind the row count.
    ASSERT_EQ(all.size(), h.count());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].message, h.message(i)) << i;

    // Without a stack there are no entries to compare, so the counter in the context is the only
    // evidence that the same problems were found.
    CtxHolder bare(nullptr, /*with_stack=*/false);
    EXPECT_EQ(qel__validate_indices(bare.ctx(), &m), 0);
    EXPECT_EQ(all.size(), bare.ctx()->error_count);
}

TEST(IndexValidation, OptionalAndListReferences) {
    struct Case {
        const char* name;
        std::function<void(TestModel&)> change;
        // Doubles as the expected result: null means validation returns 1 with no entries,
        // otherwise it returns 0 with this single message.
        const char* message; // nullptr: passes
    };
    // In an optional reference -1 alone means absent, so -2 is reported like a too large index. In
    // a list, or for the buffer of a view, -1 is an error as well, because an entry there has to
    // name something.
    const Case cases[] = {
        {"optional_minus_one", [](TestModel& t) { t.nodes[0].mesh = -1; }, nullptr},
        {"optional_minus_two", [](TestModel& t) { t.nodes[0].mesh = -2; },
         "nodes[0].mesh -2 out of range [0,1)"},
        {"list_minus_one",
         [](TestModel& t) {
             // The valid 0 in front shows that the message carries the position of the bad entry,
             // nodes[1], and not just the first position.
             t.scene_nodes = {0, -1};
         },
         "scenes[0].nodes[1] -1 out of range [0,1)"},
        {"required_minus_one", [](TestModel& t) { t.views[0].buffer = -1; },
         "bufferViews[0].buffer -1 out of range [0,1)"},
        {"no_scene", [](TestModel& t) { t.default_scene = -1; }, nullptr},
        {"absent_texture_reference",
         [](TestModel& t) { qel__init_normal_texture_info(&t.materials[0].normal_texture); },
         nullptr},
        {"count_is_exclusive", [](TestModel& t) { t.node_children[0] = 1; },
         "nodes[0].children[0] 1 out of range [0,1)"},
        {"non_sparse_skips_sparse_views",
         [](TestModel& t) {
             // The view index 9 would be out of range, but the sparse part is examined only when
             // this flag is set, so the model passes.
             t.accessors[0].sparse.is_sparse = 0;
             t.accessors[0].sparse.indices.buffer_view = 9;
         },
         nullptr},
        {"absent_target_skipped",
         [](TestModel& t) {
             // The length of the target is kept apart from its contents, so both have to be
             // emptied together.
             t.target0.clear();
             t.target_counts[0] = 0;
         },
         nullptr},
        // A channel's sampler is counted against its own animation's samplers.
        {"sampler_counts_own_animation", [](TestModel& t) { t.anim_samplers.clear(); },
         "animations[0].channels[0].sampler 0 out of range [0,0)"},
        {"huge_value", [](TestModel& t) { t.accessors[0].buffer_view = 1000000; },
         "accessors[0].bufferView 1000000 out of range [0,1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel t = TestModel::valid();
        c.change(t);
        const qel_model m = t.model();
        CtxHolder h;
        // The return value is 1 for a valid model and 0 as soon as one problem was found.
        EXPECT_EQ(qel__validate_indices(h.ctx(), &m), c.message ? 0 : 1);
        if (c.message) {
            ASSERT_EQ(h.count(), 1u);
            EXPECT_EQ(h.message(0), c.message);
        } else {
            EXPECT_EQ(h.count(), 0u);
        }
    }
}

// 100 bad children give exactly 64 entries; nothing after the cap is
// examined or counted.
TEST(IndexValidation, StopsAfterSixtyFourProblems) {
    TestModel t = TestModel::valid();
    // With a single node, 5 is out of range in all 100 places, which is 36 more than the cap
    // allows.
    t.node_children.assign(100, 5);
    t.scene_nodes[0] = 9; // would be reported later, but the cap stops first
    const qel_model m = t.model();
    // The cap must depend on the number of problems found, not on the entries stored, so it is
    // checked with and without a stack.
    for (const bool with_stack : {true, false}) {
        CtxHolder h(nullptr, with_stack);
        EXPECT_EQ(qel__validate_indices(h.ctx(), &m), 0);
        EXPECT_EQ(h.ctx()->error_count, 64u);
        if (with_stack) {
            ASSERT_EQ(h.count(), 64u);
            EXPECT_EQ(h.message(0), "nodes[0].children[0] 5 out of range [0,1)");
            // Positions start at 0, so the 64th and last entry is for children[63].
            EXPECT_EQ(h.message(63), "nodes[0].children[63] 5 out of range [0,1)");
        }
    }
    // Exactly 64 problems are all reported; a 65th is not.
    TestModel u = TestModel::valid();
    // 63 bad children leave room for exactly one more problem.
    u.node_children.assign(63, 5);
    // This one is found after the children and becomes number 64; a cap that stopped one too early
    // would lose it.
    u.scene_nodes[0] = 9;
    const qel_model m64 = u.model();
    CtxHolder h64;
    EXPECT_EQ(qel__validate_indices(h64.ctx(), &m64), 0);
    ASSERT_EQ(h64.count(), 64u);
    // The last entry comes from the scenes, which shows that checking went on past the nodes after
    // 63 problems.
    EXPECT_EQ(h64.message(63), "scenes[0].nodes[0] 9 out of range [0,1)");
}

} // namespace
