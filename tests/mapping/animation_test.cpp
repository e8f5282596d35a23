// Animation and camera reading and writing.
#include <limits>

#include "scene_anim_test_util.h"

namespace {

class AnimationReaderFailure : public ::testing::TestWithParam<FailureCase> {};

// The reader returns 1 even for faulty input: mistakes in the document are told only through the
// recorded entries, so a caller that checks just the result would miss them.
TEST_P(AnimationReaderFailure, RecordsEntries) {
    ParseContext h;
    qel_animation a;
    ASSERT_EQ(qel__parse_animation(h.ctx(), h.Json(GetParam().json), &a), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
}

// Lists or targets of the wrong kind are passed over without an entry, while a channel that is not
// an object is treated as one without fields and reports its missing sampler. The paths name the
// kind of element but carry no index. The last case fixes the order: channels are read before
// samplers, though the document lists them the other way round.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationReaderFailure,
    ::testing::Values(
        FailureCase{"NameNotString",
                    R"({"name":1})",
                    {{kType, "Field 'name' must be a string", "/animation"}}},
        FailureCase{"ListsOfWrongKindAreSilent", R"({"channels":{},"samplers":3})", {}},
        FailureCase{"ChannelNotObject",
                    R"({"channels":[5]})",
                    {{kMissing, "Missing required field 'sampler'", "/animation/channel"}}},
        FailureCase{"ChannelSamplerFraction",
                    R"({"channels":[{"sampler":0.5}]})",
                    {{kType, "Field 'sampler' must be a finite int32-valued number",
                      "/animation/channel"}}},
        FailureCase{"ChannelWithoutTargetIsSilent", R"({"channels":[{"sampler":0}]})", {}},
        FailureCase{"TargetNotObjectIsSilent", R"({"channels":[{"sampler":0,"target":[]}]})", {}},
        FailureCase{"TargetPathMissing",
                    R"({"channels":[{"sampler":0,"target":{"node":1}}]})",
                    {{kMissing, "Missing required field 'path'", "/animation/channel/target"}}},
        FailureCase{"TargetNodeAndPathWrongKind",
                    R"({"channels":[{"sampler":0,"target":{"node":"1","path":2}}]})",
                    {{kType, "Field 'node' must be a number", "/animation/channel/target"},
                     {kType, "Field 'path' must be a string", "/animation/channel/target"}}},
        FailureCase{"SamplerEmpty",
                    R"({"samplers":[{}]})",
                    {{kMissing, "Missing required field 'input'", "/animation/sampler"},
                     {kMissing, "Missing required field 'output'", "/animation/sampler"}}},
        FailureCase{"SamplerInterpolationNotString",
                    R"({"samplers":[{"input":0,"output":1,"interpolation":3}]})",
                    {{kType, "Field 'interpolation' must be a string", "/animation/sampler"}}},
        FailureCase{"ChannelsBeforeSamplers",
                    R"({"samplers":[{"output":0}],"channels":[{}]})",
                    {{kMissing, "Missing required field 'sampler'", "/animation/channel"},
                     {kMissing, "Missing required field 'input'", "/animation/sampler"}}}),
    CaseName);

TEST(AnimationReader, EmptyAnimationHasNoLists) {
    ParseContext h;
    qel_animation a;
    qel__parse_animation(h.ctx(), h.Json(R"({"channels":[],"samplers":[]})"), &a);
    EXPECT_TRUE(h.EntriesAre({}));
    // An empty list is stored like an absent one, as a null pointer with count 0, and without an
    // entry.
    EXPECT_EQ(a.channels, nullptr);
    EXPECT_EQ(a.channels_count, 0u);
    EXPECT_EQ(a.samplers, nullptr);
    EXPECT_EQ(a.samplers_count, 0u);
}

TEST(AnimationReader, ReadsChannelsAndSamplers) {
    ParseContext h;
    qel_animation a;
    qel__parse_animation(
        h.ctx(),
        h.Json(
            R"({"name":"walk","channels":[{"sampler":1,"target":{"node":2,"path":"Rotation","extras":5},"extras":6},7],
                       "samplers":[{"input":3,"output":4,"interpolation":"STEP"},{"input":0,"output":0,"interpolation":""},{"input":0,"output":0}]})"),
        &a);
    // The only entry comes from the number 7 in the channel list. That element still takes its
    // slot, so the positions of channels match those in the document.
    EXPECT_TRUE(
        h.EntriesAre({{kMissing, "Missing required field 'sampler'", "/animation/channel"}}));
    EXPECT_EQ(str_of(a.name), "walk");
    ASSERT_EQ(a.channels_count, 2u);
    EXPECT_EQ(a.channels[0].sampler, 1);
    EXPECT_EQ(a.channels[0].target.node, 2);
    EXPECT_EQ(str_of(a.channels[0].target.path), "Rotation"); // kept as given
    // The extras of the target and of the channel around it carry different numbers, 5 and 6, so
    // swapping the two levels would be noticed.
    ASSERT_NE(a.channels[0].target.ext.extras, nullptr);
    EXPECT_EQ(a.channels[0].target.ext.extras->int_val, 5);
    ASSERT_NE(a.channels[0].ext.extras, nullptr);
    EXPECT_EQ(a.channels[0].ext.extras->int_val, 6);
    // An index that was not given is -1, because 0 is a valid index and could not be told apart
    // from an absent one.
    EXPECT_EQ(a.channels[1].sampler, -1);
    EXPECT_EQ(a.channels[1].target.node, -1);
    EXPECT_EQ(a.channels[1].target.path.data, nullptr);
    ASSERT_EQ(a.samplers_count, 3u);
    EXPECT_EQ(a.samplers[0].input, 3);
    EXPECT_EQ(a.samplers[0].output, 4);
    EXPECT_EQ(str_of(a.samplers[0].interpolation), "STEP");
    // The second sampler gives an empty string and the third gives nothing; both end with the
    // default, so later code need not treat them separately.
    EXPECT_EQ(str_of(a.samplers[1].interpolation), "LINEAR");
    EXPECT_EQ(str_of(a.samplers[2].interpolation), "LINEAR");
    // The default has six characters, and the byte after them must be zero so that the text can
    // also be read as a C string.
    EXPECT_EQ(a.samplers[2].interpolation.data[6], '\0');
}

TEST(AnimationReader, RefusedListIsReportedAsOutOfMemory) {
    qel_memory_config mem;
    std::memset(&mem, 0, sizeof(mem));
    mem.max_single_alloc = 256; // far below 16 channel records
    // The limits are in place before the context exists, and mem is declared first so that it
    // outlives h.
    ParseContext h(qel_test::with_memory(&mem));
    std::string json = R"({"channels":[)";
    for (int i = 0; i < 16; ++i)
        json += std::string(i ? "," : "") + R"({"sampler":0})";
    json += "]}";
    qel_animation a;
    qel__parse_animation(h.ctx(), h.Json(json), &a);
    // The refusal gives one entry for the whole list, with the path of the animation and not of a
    // channel, and the context's flag is set in addition.
    EXPECT_TRUE(
        h.EntriesAre({{QEL_ERR_OUT_OF_MEMORY, "OOM allocating animation channels", "/animation"}}));
    EXPECT_EQ(h.ctx()->out_of_memory, 1);
    // Pointer and count are cleared together; a count of 16 left beside a null pointer would send
    // a later loop into absent records.
    EXPECT_EQ(a.channels, nullptr);
    EXPECT_EQ(a.channels_count, 0u);
}

struct WriteCase {
    const char* name;
    const char* json;
    const char* expected; // with and without serialize_defaults
};

// GoogleTest appends this to the test's name, so the names in a table must be unique and consist
// of letters, digits and underscores.
std::string WriteName(const ::testing::TestParamInfo<WriteCase>& i) {
    return i.param.name;
}

class AnimationWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(AnimationWriter, WritesExactText) {
    ParseContext h;
    qel_animation a;
    qel__parse_animation(h.ctx(), h.Json(GetParam().json), &a);
    // Both settings of the switch must give the same text: the default interpolation is written
    // even with 0, and the -1 of a broken channel is written too.
    EXPECT_EQ(WriteCompact(qel__serialize_animation, a, 0), GetParam().expected);
    EXPECT_EQ(WriteCompact(qel__serialize_animation, a, 1), GetParam().expected);
}

// The inputs list their keys in another order than the output, which shows that the order comes
// from the writer. A path given as "" counts as present and keeps its target, whereas a target
// with neither node nor path is dropped. Interpolation is filled in by the reader, so a sampler
// without one does not come back as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationWriter,
    ::testing::Values(
        WriteCase{"Empty", "{}", "{}"},
        WriteCase{"SamplerGetsLinear", R"({"samplers":[{"output":3,"input":2}]})",
                  R"({"samplers":[{"input":2,"output":3,"interpolation":"LINEAR"}]})"},
        WriteCase{"EmptyInterpolationWrittenAsLinear",
                  R"({"samplers":[{"input":0,"output":1,"interpolation":""}]})",
                  R"({"samplers":[{"input":0,"output":1,"interpolation":"LINEAR"}]})"},
        // An empty target is left out: {} would lack the required path and not read back.
        WriteCase{"ChannelWithoutTargetWritesNone", R"({"channels":[{"sampler":0}]})",
                  R"({"channels":[{"sampler":0}]})"},
        WriteCase{"TargetNotAnObjectWritesNone", R"({"channels":[{"sampler":0,"target":3}]})",
                  R"({"channels":[{"sampler":0}]})"},
        WriteCase{"TargetWithEmptyPathKeepsIt",
                  R"({"channels":[{"sampler":0,"target":{"path":""}}]})",
                  R"({"channels":[{"sampler":0,"target":{"path":""}}]})"},
        WriteCase{"BrokenChannelKeepsMinusOne", R"({"channels":[true]})",
                  R"({"channels":[{"sampler":-1}]})"},
        WriteCase{
            "FullOrder",
            R"({"extras":0,"samplers":[{"extras":1,"interpolation":"CUBICSPLINE","output":5,"input":4}],"channels":[{"extras":2,"target":{"extras":3,"path":"weights","node":0},"sampler":0}],"name":"a"})",
            R"({"name":"a","channels":[{"sampler":0,"target":{"node":0,"path":"weights","extras":3},"extras":2}],"samplers":[{"input":4,"output":5,"interpolation":"CUBICSPLINE","extras":1}],"extras":0})"}),
    WriteName);

TEST(AnimationWriter, BadExtrasInSamplerFailsAndReleasesOutput) {
    qel_value bad;
    std::memset(&bad, 0, sizeof(bad));
    // Code 9 stands for a kind the writer must refuse. It sits in the sampler's extras, the last
    // part of a sampler to be written.
    bad.type = static_cast<qel_value_type>(9);
    qel_animation_sampler smp;
    std::memset(&smp, 0, sizeof(smp));
    smp.ext.extras = &bad;
    qel_animation_channel ch;
    // The channel is valid, and channels are written before samplers, so some output already
    // exists when the sampler fails and has to be dropped as a whole. Zeroed records give index 0
    // here, not the -1 that the reader would set.
    std::memset(&ch, 0, sizeof(ch));
    qel_animation a;
    std::memset(&a, 0, sizeof(a));
    a.channels = &ch;
    a.channels_count = 1;
    a.samplers = &smp;
    a.samplers_count = 1;
    EXPECT_EQ(WriteCompact(qel__serialize_animation, a, 0), "<failed>");
}

// --- Cameras --------------------------------------------------------------------------

class CameraReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CameraReaderFailure, RecordsEntriesAndReadsNoOtherProjection) {
    ParseContext h;
    qel_camera c;
    ASSERT_EQ(qel__parse_camera(h.ctx(), h.Json(GetParam().json), &c), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
    // Holds for each case in the table: the orthographic object is either not selected by the
    // type, absent, of the wrong kind or empty. Where it offers xmag 1, a nonzero value here would
    // mean that it was read without being named.
    EXPECT_EQ(c.orthographic.xmag, 0.0);
}

// The type alone selects the projection: it is compared with case, and a missing type is not
// inferred from the objects present. In a perspective only a missing yfov or znear can matter, as
// aspectRatio and zfar may be left out silently, but null counts as a value of the wrong kind and
// not as absence. An orthographic projection requires all four numbers and reports each one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraReaderFailure,
    ::testing::Values(
        FailureCase{"TypeMissing",
                    R"({"perspective":{"yfov":1},"orthographic":{"xmag":1}})",
                    {{kMissing, "Missing required field 'type'", "/camera"}}},
        FailureCase{"TypeNotString",
                    R"({"type":1,"orthographic":{"xmag":1}})",
                    {{kType, "Field 'type' must be a string", "/camera"}}},
        FailureCase{"TypeCaseDiffers", R"({"type":"Orthographic","orthographic":{"xmag":1}})", {}},
        FailureCase{"ProjectionMissingIsSilent", R"({"type":"orthographic"})", {}},
        FailureCase{
            "ProjectionNotObjectIsSilent", R"({"type":"orthographic","orthographic":[1]})", {}},
        FailureCase{
            "PerspectiveLacksYfov",
            R"({"type":"perspective","perspective":{"znear":0.1},"orthographic":{"xmag":1}})",
            {{kMissing, "Missing required field 'yfov'", "/camera/perspective"}}},
        FailureCase{
            "PerspectiveWrongKinds",
            R"({"type":"perspective","perspective":{"aspectRatio":"1","yfov":1,"zfar":null,"znear":false}})",
            {{kType, "Field 'aspectRatio' must be a number", "/camera/perspective"},
             {kType, "Field 'zfar' must be a number", "/camera/perspective"},
             {kType, "Field 'znear' must be a number", "/camera/perspective"}}},
        FailureCase{"OrthographicEmpty",
                    R"({"type":"orthographic","orthographic":{}})",
                    {{kMissing, "Missing required field 'xmag'", "/camera/orthographic"},
                     {kMissing, "Missing required field 'ymag'", "/camera/orthographic"},
                     {kMissing, "Missing required field 'zfar'", "/camera/orthographic"},
                     {kMissing, "Missing required field 'znear'", "/camera/orthographic"}}}),
    CaseName);

TEST(CameraReader, ReadsOnlyTheNamedProjection) {
    ParseContext h;
    qel_camera c;
    qel__parse_camera(
        h.ctx(),
        h.Json(
            R"({"name":"cam","type":"perspective","perspective":{"aspectRatio":1.5,"yfov":0.8,"zfar":-2,"znear":0.01,"extras":"p"},
                    "orthographic":{"xmag":1,"ymag":1,"zfar":1,"znear":1}})"),
        &c);
    // The orthographic object is complete and well formed, yet it is ignored without an entry
    // because the type names the other projection.
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(str_of(c.name), "cam");
    EXPECT_EQ(str_of(c.type), "perspective");
    EXPECT_EQ(c.perspective.aspect_ratio, 1.5);
    EXPECT_EQ(c.perspective.yfov, 0.8);
    EXPECT_EQ(c.perspective.zfar, -2.0); // not range-checked
    EXPECT_EQ(c.perspective.znear, 0.01);
    ASSERT_NE(c.perspective.ext.extras, nullptr);
    EXPECT_EQ(c.perspective.ext.extras->type, QEL_VALUE_STRING);
    // The document gives ymag 1, so the zero shows both that the object was skipped and that the
    // reader cleared the unused projection.
    EXPECT_EQ(c.orthographic.ymag, 0.0);
}

class CameraWriter : public ::testing::TestWithParam<WriteCase> {};

// The camera's omissions do not depend on the switch: an optional number is left out for its
// value, and a required one is written even when it is 0.
TEST_P(CameraWriter, WritesExactTextWhateverDefaultsSwitch) {
    ParseContext h;
    qel_camera c;
    qel__parse_camera(h.ctx(), h.Json(GetParam().json), &c);
    EXPECT_EQ(WriteCompact(qel__serialize_camera, c, 0), GetParam().expected);
    EXPECT_EQ(WriteCompact(qel__serialize_camera, c, 1), GetParam().expected);
}

// A known type gets its projection object even if the input had none, with the required numbers as
// 0. For a perspective, aspectRatio is dropped when it is -1 and zfar when it was not given, as
// both are optional. An unknown type is kept as text, but the perspective beside it is not
// written, so that part is lost on a round trip.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraWriter,
    ::testing::Values(
        WriteCase{
            "PerspectiveWithoutZfar",
            R"({"type":"perspective","perspective":{"znear":0.01,"yfov":0.8,"aspectRatio":1.5}})",
            R"({"type":"perspective","perspective":{"aspectRatio":1.5,"yfov":0.8,"znear":0.01}})"},
        WriteCase{
            "NegativeAspectRatioOmitted",
            R"({"type":"perspective","perspective":{"aspectRatio":-1,"yfov":1,"zfar":100,"znear":0}})",
            R"({"type":"perspective","perspective":{"yfov":1,"zfar":100,"znear":0}})"},
        WriteCase{"PerspectiveWithoutObject", R"({"type":"perspective"})",
                  R"({"type":"perspective","perspective":{"yfov":0,"znear":0}})"},
        WriteCase{
            "OrthographicWithoutObject", R"({"type":"orthographic"})",
            R"({"type":"orthographic","orthographic":{"xmag":0,"ymag":0,"zfar":0,"znear":0}})"},
        WriteCase{"UnknownTypeWritesNoProjection",
                  R"({"type":"fisheye","perspective":{"yfov":1,"znear":1}})",
                  R"({"type":"fisheye"})"},
        WriteCase{"NoTypeNoProjection", R"({"name":"c"})", R"({"name":"c"})"},
        WriteCase{
            "FullOrder",
            R"({"extras":[],"orthographic":{"extras":{},"znear":0.5,"zfar":3,"ymag":2,"xmag":1},"type":"orthographic","name":"c"})",
            R"({"name":"c","type":"orthographic","orthographic":{"xmag":1,"ymag":2,"zfar":3,"znear":0.5,"extras":{}},"extras":[]})"}),
    WriteName);

TEST(CameraWriter, NanOptionalValuesAreOmitted) {
    qel_camera c;
    // The record is filled by hand because JSON text cannot carry NaN. Zeroing it first leaves the
    // name and extras absent and znear at 0.
    std::memset(&c, 0, sizeof(c));
    c.type.data = "perspective";
    // The length must match the literal's eleven characters, since strings here are a pointer with
    // a count.
    c.type.len = 11;
    c.perspective.aspect_ratio = std::numeric_limits<double>::quiet_NaN();
    c.perspective.zfar = std::numeric_limits<double>::quiet_NaN();
    c.perspective.yfov = std::numeric_limits<double>::quiet_NaN();
    // The same NaN has two outcomes: the optional aspectRatio and zfar vanish, while the required
    // yfov keeps its key and is written as null.
    EXPECT_EQ(WriteCompact(qel__serialize_camera, c, 0),
              R"({"type":"perspective","perspective":{"yfov":null,"znear":0}})");
}

} // namespace
