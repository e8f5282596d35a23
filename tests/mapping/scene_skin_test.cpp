// Scene and skin reading and writing.
#include "scene_anim_test_util.h"

namespace {

// Feeds small JSON texts to the scene and skin readers, then checks the recorded error entries,
// the fields of the filled record and the exact text the writers produce from it. Each failure
// table drives one shared test body, which expects the reader to finish and leave the rejected
// list empty. The other tests read well-formed or incomplete input, or put a record together by
// hand, and compare the written members and their order. In the tests that parse, a ParseContext
// supplies both the reader's context and the parsed JSON.
class SceneReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SceneReaderFailure, RecordsEntryAndKeepsDefault) {
    ParseContext h;
    qel_scene s;
    // A bad field is recorded but does not fail the read, so 1 is expected in every case. The
    // record starts uninitialized, which means the defaults checked below must come from the
    // reader itself.
    ASSERT_EQ(qel__parse_scene(h.ctx(), h.Json(GetParam().json), &s), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
    // One bad element discards the whole list: for "emitters":[1,-0.5] the count is 0, not 1,
    // although element 0 was valid.
    EXPECT_EQ(s.nodes, nullptr);
    EXPECT_EQ(s.nodes_count, 0u);
    EXPECT_EQ(s.audio_emitters, nullptr);
    EXPECT_EQ(s.audio_emitters_count, 0u);
}

// The path names the object that holds the bad field, so an emitters error points into the
// extension and not just at the scene. The last case differs: when KHR_audio itself is not an
// object, nothing is recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneReaderFailure,
    ::testing::Values(
        FailureCase{"NodesNotArray",
                    R"({"nodes":0})",
                    {{kType, "Field 'nodes' must be an array", "/scene"}}},
        FailureCase{
            "NodeFraction",
            R"({"nodes":[0.5]})",
            {{kType, "Field 'nodes' element 0 must be a finite int32-valued number", "/scene"}}},
        FailureCase{"EmittersNotArray",
                    R"({"extensions":{"KHR_audio":{"emitters":"x"}}})",
                    {{kType, "Field 'emitters' must be an array", "/scene/extensions/KHR_audio"}}},
        FailureCase{"EmitterNegativeFraction",
                    R"({"extensions":{"KHR_audio":{"emitters":[1,-0.5]}}})",
                    {{kType, "Field 'emitters' element 1 must be a finite int32-valued number",
                      "/scene/extensions/KHR_audio"}}},
        FailureCase{"AudioNotObjectIsSilent", R"({"extensions":{"KHR_audio":[0]}})", {}}),
    CaseName);

TEST(SceneReader, ReadsNodesAndEmitters) {
    ParseContext h;
    qel_scene s;
    qel__parse_scene(
        h.ctx(),
        h.Json(R"({"name":"s","nodes":[0,2],"extensions":{"KHR_audio":{"emitters":[1]}}})"), &s);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(str_of(s.name), "s");
    ASSERT_EQ(s.nodes_count, 2u);
    EXPECT_EQ(s.nodes[1], 2);
    ASSERT_EQ(s.audio_emitters_count, 1u);
    EXPECT_EQ(s.audio_emitters[0], 1);
    // The extension is kept twice, as the typed emitter list and as a generic entry under its
    // name. The writer tests below depend on that stored entry.
    ASSERT_EQ(s.ext.extensions_count, 1u);
    EXPECT_EQ(str_of(s.ext.extensions[0].name), "KHR_audio");
}

TEST(SceneWriter, WritesNameNodesThenGenericEntries) {
    ParseContext h;
    qel_scene s;
    qel__parse_scene(
        h.ctx(),
        h.Json(
            R"({"extensions":{"KHR_audio":{"emitters":[1]}},"nodes":[0,2],"name":"s","extras":null})"),
        &s);
    // Output order is fixed and does not follow the input, which has extensions first. An explicit
    // null in extras is kept, and the emitters appear once although the record holds them in two
    // places.
    const char* expected =
        R"({"name":"s","nodes":[0,2],"extras":null,"extensions":{"KHR_audio":{"emitters":[1]}}})";
    EXPECT_EQ(WriteCompact(qel__serialize_scene, s, 0), expected);
    EXPECT_EQ(WriteCompact(qel__serialize_scene, s, 1), expected);
}

// A scene assembled without a stored KHR_audio entry keeps its emitters (written from the
// record, after the scene's other extension entries); a stored entry of that name, even
// one holding something else, is what is written instead.
TEST(SceneWriter, EmitterListWithoutStoredEntryIsWrittenFromTheRecord) {
    qel_scene s;
    // Zero filling leaves no name, nodes, extras or extension entries, so the emitters are the
    // only thing to write. The empty node list is left out.
    std::memset(&s, 0, sizeof(s));
    const int32_t emitters[] = {0, 3};
    s.audio_emitters = emitters;
    s.audio_emitters_count = 2;
    EXPECT_EQ(WriteCompact(qel__serialize_scene, s, 1),
              R"({"extensions":{"KHR_audio":{"emitters":[0,3]}}})");

    ParseContext h;
    qel_scene parsed;
    qel__parse_scene(h.ctx(), h.Json(R"({"extensions":{"VENDOR_x":1,"KHR_audio":[2]}})"), &parsed);
    // Only the typed list is replaced here. The stored entry still holds [2], and that is what
    // gets written.
    parsed.audio_emitters = emitters;
    parsed.audio_emitters_count = 2;
    EXPECT_EQ(WriteCompact(qel__serialize_scene, parsed, 0),
              R"({"extensions":{"VENDOR_x":1,"KHR_audio":[2]}})");
    // Reading into the same record again must replace its extension entries; a leftover KHR_audio
    // entry would suppress the list set below.
    qel__parse_scene(h.ctx(), h.Json(R"({"extensions":{"VENDOR_x":1}})"), &parsed);
    parsed.audio_emitters = emitters;
    // The count decides how much is written: with 1, only the 0 of {0, 3} appears.
    parsed.audio_emitters_count = 1;
    EXPECT_EQ(WriteCompact(qel__serialize_scene, parsed, 0),
              R"({"extensions":{"VENDOR_x":1,"KHR_audio":{"emitters":[0]}}})");
}

// --- Skins ----------------------------------------------------------------------------

class SkinReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SkinReaderFailure, RecordsEntryAndKeepsDefault) {
    ParseContext h;
    qel_skin s;
    ASSERT_EQ(qel__parse_skin(h.ctx(), h.Json(GetParam().json), &s), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
    EXPECT_EQ(s.joints, nullptr);
    EXPECT_EQ(s.joints_count, 0u);
    // -1 marks an absent index, because 0 is a valid one.
    EXPECT_EQ(s.inverse_bind_matrices, -1);
    EXPECT_EQ(s.skeleton, -1);
}

// 1e10 is finite but beyond the int32 maximum of 2147483647, so it gets the same message as a
// fraction would. The last case has a valid empty "joints", which adds no entry and reads as a
// null pointer with count 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkinReaderFailure,
    ::testing::Values(
        FailureCase{
            "JointsMissing", "{}", {{kMissing, "Missing required field 'joints'", "/skin"}}},
        FailureCase{"JointsNotArray",
                    R"({"joints":{}})",
                    {{kType, "Field 'joints' must be an array", "/skin"}}},
        FailureCase{
            "JointTooLarge",
            R"({"joints":[0,1e10]})",
            {{kType, "Field 'joints' element 1 must be a finite int32-valued number", "/skin"}}},
        FailureCase{"IndicesWrongKind",
                    R"({"inverseBindMatrices":"0","skeleton":true,"joints":[]})",
                    {{kType, "Field 'inverseBindMatrices' must be a number", "/skin"},
                     {kType, "Field 'skeleton' must be a number", "/skin"}}}),
    CaseName);

TEST(SkinReader, MissingJointsStillReadsTheRest) {
    ParseContext h;
    qel_skin s;
    qel__parse_skin(h.ctx(),
                    h.Json(R"({"name":"k","inverseBindMatrices":4,"skeleton":2,"extras":7})"), &s);
    // The missing required field is recorded once, and the members checked below are still read.
    EXPECT_TRUE(h.EntriesAre({{kMissing, "Missing required field 'joints'", "/skin"}}));
    EXPECT_EQ(str_of(s.name), "k");
    EXPECT_EQ(s.inverse_bind_matrices, 4);
    EXPECT_EQ(s.skeleton, 2);
    ASSERT_NE(s.ext.extras, nullptr);
    EXPECT_EQ(s.ext.extras->type, QEL_VALUE_INT);
    EXPECT_EQ(s.ext.extras->int_val, 7);
}

TEST(SkinReader, OptionalIndicesAbsentAreSilent) {
    ParseContext h;
    qel_skin s;
    qel__parse_skin(h.ctx(), h.Json(R"({"joints":[3,1]})"), &s);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(s.inverse_bind_matrices, -1);
    EXPECT_EQ(s.skeleton, -1);
    ASSERT_EQ(s.joints_count, 2u);
    EXPECT_EQ(s.joints[0], 3);
}

TEST(SkinWriter, IndicesFollowExtrasAndExtensions) {
    ParseContext h;
    qel_skin s;
    qel__parse_skin(
        h.ctx(),
        h.Json(
            R"({"skeleton":0,"inverseBindMatrices":3,"joints":[1,2],"name":"k","extensions":{"X":{}},"extras":1})"),
        &s);
    // The two indices come after extensions, and a skeleton of 0 is written as a real index even
    // when the last argument is 0.
    const char* expected =
        R"({"name":"k","joints":[1,2],"extras":1,"extensions":{"X":{}},"inverseBindMatrices":3,"skeleton":0})";
    EXPECT_EQ(WriteCompact(qel__serialize_skin, s, 0), expected);
    EXPECT_EQ(WriteCompact(qel__serialize_skin, s, 1), expected);
}

TEST(SkinWriter, EmptyJointsAreWrittenAsRequired) {
    // "joints" is required: a skin read from "joints": [] must write it back, or the
    // written document would fail to read.
    ParseContext h;
    qel_skin s;
    qel__parse_skin(h.ctx(), h.Json(R"({"joints":[]})"), &s);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(WriteCompact(qel__serialize_skin, s, 1), R"({"joints":[]})");
}

} // namespace
