// Punctual light reading and writing; audio source and emitter reading.
#include <limits>

#include "scene_anim_test_util.h"

namespace {

class LightReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LightReaderFailure, RecordsEntriesAndKeepsDefaults) {
    ParseContext h;
    // Nothing fills this struct before the call, so the defaults checked below can come only from
    // the reader.
    qel_light l;
    // Wrong or missing fields do not fail the call: the result is 1 for every row, and the
    // problems are reported through the context instead.
    ASSERT_EQ(qel__parse_light(h.ctx(), h.Json(GetParam().json), &l), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
    // These checks run for each row, so a new row must leave intensity, range, the first colour
    // component and both cone angles at their defaults; any other valid value for one of them
    // would fail here.
    EXPECT_EQ(l.intensity, 1.0);
    EXPECT_EQ(l.range, 0.0);
    EXPECT_EQ(l.color[0], 1.0);
    EXPECT_EQ(l.spot.inner_cone_angle, 0.0);
    EXPECT_EQ(l.spot.outer_cone_angle, 0.7853981634);
}

// A null counts as a value of the wrong kind and not as an absent member, so a null outerConeAngle
// records an entry. Spot angles are reported under /light/spot, the light's own fields under
// /light. A colour or spot of the wrong kind records nothing and leaves the defaults, which is why
// those rows have an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightReaderFailure,
    ::testing::Values(
        FailureCase{"TypeMissing", "{}", {{kMissing, "Missing required field 'type'", "/light"}}},
        FailureCase{"TypeNotString",
                    R"({"type":["point"]})",
                    {{kType, "Field 'type' must be a string", "/light"}}},
        FailureCase{"NameNotString",
                    R"({"name":1,"type":"point"})",
                    {{kType, "Field 'name' must be a string", "/light"}}},
        FailureCase{"IntensityAndRangeNotNumbers",
                    R"({"type":"point","intensity":"x","range":true})",
                    {{kType, "Field 'intensity' must be a number", "/light"},
                     {kType, "Field 'range' must be a number", "/light"}}},
        FailureCase{"ColorOfWrongKindIsSilent", R"({"type":"point","color":"red"})", {}},
        FailureCase{"SpotNotObjectIsSilent", R"({"type":"spot","spot":[0.1]})", {}},
        FailureCase{"SpotAnglesNotNumbers",
                    R"({"type":"spot","spot":{"innerConeAngle":"a","outerConeAngle":null}})",
                    {{kType, "Field 'innerConeAngle' must be a number", "/light/spot"},
                     {kType, "Field 'outerConeAngle' must be a number", "/light/spot"}}}),
    CaseName);

TEST(LightReader, PointLightHoldsDefaults) {
    ParseContext h;
    qel_light l;
    // A non-zero pattern makes a field that the reader fails to set show up below; on stack memory
    // that happened to be zero, a missed range or name would pass unnoticed.
    std::memset(&l, 0x33, sizeof(l));
    qel__parse_light(h.ctx(), h.Json(R"({"type":"point"})"), &l);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(str_of(l.type), "point");
    EXPECT_EQ(l.name.data, nullptr);
    EXPECT_EQ(l.color[0], 1.0);
    EXPECT_EQ(l.color[1], 1.0);
    EXPECT_EQ(l.color[2], 1.0);
    EXPECT_EQ(l.intensity, 1.0);
    EXPECT_EQ(l.range, 0.0);
    EXPECT_EQ(l.spot.inner_cone_angle, 0.0);
    EXPECT_EQ(l.spot.outer_cone_angle, 0.7853981634);
    // The spot part is reset although the input has no spot object; a count left at the 0x33
    // pattern would send code that walks the extension list into stray memory.
    EXPECT_EQ(l.spot.ext.extensions_count, 0u);
}

TEST(LightReader, ReadsEverythingWithoutRangeChecks) {
    ParseContext h;
    qel_light l;
    qel__parse_light(h.ctx(), h.Json(R"({"name":"L","color":[0.5],"intensity":-2,"range":-1,
                   "spot":{"innerConeAngle":0.1,"outerConeAngle":0.2,"extras":3},"extras":4})"),
                     &l);
    // Without a type the light is still read in full.
    EXPECT_TRUE(h.EntriesAre({{kMissing, "Missing required field 'type'", "/light"}}));
    EXPECT_EQ(str_of(l.name), "L");
    EXPECT_EQ(l.type.data, nullptr);
    EXPECT_EQ(l.color[0], 0.5);
    // A one-element colour replaces only the first component; the second keeps its default 1.0.
    EXPECT_EQ(l.color[1], 1.0);
    // Negative values pass through unchanged and without an entry, so code that uses a parsed
    // light cannot rely on the reader for a valid range.
    EXPECT_EQ(l.intensity, -2.0);
    EXPECT_EQ(l.range, -1.0);
    EXPECT_EQ(l.spot.inner_cone_angle, 0.1); // read whatever the type
    EXPECT_EQ(l.spot.outer_cone_angle, 0.2);
    ASSERT_NE(l.spot.ext.extras, nullptr);
    EXPECT_EQ(l.spot.ext.extras->int_val, 3);
    ASSERT_NE(l.ext.extras, nullptr);
    EXPECT_EQ(l.ext.extras->int_val, 4);
}

// The json text goes through the reader, and the resulting light is then written twice: without
// default values for compact, with them for with_defaults.
struct LightWriteCase {
    const char* name;
    const char* json;
    const char* compact;
    const char* with_defaults;
};

class LightWriter : public ::testing::TestWithParam<LightWriteCase> {};

TEST_P(LightWriter, WritesExactText) {
    ParseContext h;
    qel_light l;
    qel__parse_light(h.ctx(), h.Json(GetParam().json), &l);
    EXPECT_EQ(WriteCompact(qel__serialize_light, l, 0), GetParam().compact);
    EXPECT_EQ(WriteCompact(qel__serialize_light, l, 1), GetParam().with_defaults);
}

// The spot block follows the type: a spot light writes it even when empty, a point light drops it
// even with defaults asked for. A missing type has no default, so none is written. FullOrder gives
// its members in the reverse of the output order, so the order can come only from the writer. In
// the last row the input 0.7853981633974483 and the output 0.78539816339744828 are two spellings
// of the same double, about 2.6e-12 away from the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightWriter,
    ::testing::Values(
        LightWriteCase{"Point", R"({"type":"point"})", R"({"type":"point"})",
                       R"({"type":"point","intensity":1,"range":0,"color":[1,1,1]})"},
        LightWriteCase{
            "EmptySpotObjectStillWritten", R"({"type":"spot","spot":{}})",
            R"({"type":"spot","spot":{}})",
            R"({"type":"spot","intensity":1,"range":0,"color":[1,1,1],"spot":{"innerConeAngle":0,"outerConeAngle":0.7853981634}})"},
        LightWriteCase{"SpotOfOtherTypeIsLost", R"({"type":"point","spot":{"innerConeAngle":0.1}})",
                       R"({"type":"point"})",
                       R"({"type":"point","intensity":1,"range":0,"color":[1,1,1]})"},
        LightWriteCase{"NoTypeWritesNone", R"({"intensity":2})", R"({"intensity":2})",
                       R"({"intensity":2,"range":0,"color":[1,1,1]})"},
        LightWriteCase{
            "FullOrder",
            R"({"extras":{"a":1},"spot":{"extras":5,"outerConeAngle":0.5},"color":[1.0,0.8,0.5],"range":10,"intensity":0.75,"type":"spot","name":"L"})",
            R"({"name":"L","type":"spot","intensity":0.75,"range":10,"color":[1,0.8,0.5],"spot":{"outerConeAngle":0.5,"extras":5},"extras":{"a":1}})",
            R"({"name":"L","type":"spot","intensity":0.75,"range":10,"color":[1,0.8,0.5],"spot":{"innerConeAngle":0,"outerConeAngle":0.5,"extras":5},"extras":{"a":1}})"},
        // A quarter of pi is not the default cone angle: it differs from 0.7853981634 by
        // more than the tolerance.
        LightWriteCase{
            "QuarterPiIsNotTheDefault",
            R"({"type":"spot","spot":{"outerConeAngle":0.7853981633974483}})",
            R"({"type":"spot","spot":{"outerConeAngle":0.78539816339744828}})",
            R"({"type":"spot","intensity":1,"range":0,"color":[1,1,1],"spot":{"innerConeAngle":0,"outerConeAngle":0.78539816339744828}})"}),
    [](const ::testing::TestParamInfo<LightWriteCase>& i) { return std::string(i.param.name); });

qel_light PointLight() {
    qel_light l;
    // Zeroing gives null pointers and zero counts for the name and the extension lists. Colour,
    // intensity and the outer cone angle have non-zero defaults and are set afterwards, or they
    // would count as changed values.
    std::memset(&l, 0, sizeof(l));
    // The literal has static storage, so the pointer stays valid after the struct is returned. The
    // length is kept by hand and has to match the text.
    l.type.data = "point";
    l.type.len = 5;
    l.color[0] = l.color[1] = l.color[2] = 1.0;
    l.intensity = 1.0;
    l.spot.outer_cone_angle = 0.7853981634;
    return l;
}

TEST(LightWriter, ScalarToleranceAndExactColor) {
    qel_light l = PointLight();
    // Intensity and range are each 1e-13 away from their defaults 1 and 0. The writer treats that
    // as equal, so only the type is left; the 1e-11 used further down is past the tolerance and is
    // written.
    l.intensity = 1.0 + 1e-13;
    l.range = 1e-13;
    EXPECT_EQ(WriteCompact(qel__serialize_light, l, 0), R"({"type":"point"})");
    l.intensity = 1.00000000001;
    // JSON has no NaN, so null is written. Comparisons with NaN are false, so a check of the form
    // "difference greater than the tolerance" would drop the field silently.
    l.range = std::numeric_limits<double>::quiet_NaN();
    l.color[2] = 1.0 + 1e-15; // colour has no tolerance
    EXPECT_EQ(
        WriteCompact(qel__serialize_light, l, 0),
        R"({"type":"point","intensity":1.00000000001,"range":null,"color":[1,1,1.000000000000001]})");
    l = PointLight();
    l.color[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(WriteCompact(qel__serialize_light, l, 0), R"({"type":"point","color":[null,1,1]})");
}

TEST(LightWriter, BadSpotExtrasFailsAndReleasesOutput) {
    qel_light l = PointLight();
    // The type has to change as well: a point light leaves out its spot block, so the bad extras
    // would never be reached and the write would succeed.
    l.type.data = "spot";
    l.type.len = 4;
    qel_value bad;
    std::memset(&bad, 0, sizeof(bad));
    // The writer fails on this kind code, and a failure this deep in the spot block has to reach
    // the caller as a failed write.
    bad.type = static_cast<qel_value_type>(8);
    l.spot.ext.extras = &bad;
    EXPECT_EQ(WriteCompact(qel__serialize_light, l, 0), "<failed>");
}

// --- Audio ----------------------------------------------------------------------------

class AudioEmitterReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AudioEmitterReaderFailure, RecordsEntriesAndKeepsDefaults) {
    ParseContext h;
    qel_audio_emitter e;
    ASSERT_EQ(qel__parse_audio_emitter(h.ctx(), h.Json(GetParam().json), &e), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
    EXPECT_EQ(e.gain, 1.0);
    EXPECT_EQ(e.loop, 0);
    EXPECT_EQ(e.playing, 0);
    // -1 marks an absent source, since 0 is a usable index.
    EXPECT_EQ(e.source, -1);
    EXPECT_EQ(e.positional.cone_inner_angle, 6.283185307179586);
    EXPECT_EQ(e.positional.max_distance, 100.0);
    EXPECT_EQ(e.positional.rolloff_factor, 1.0);
}

// Unlike a light, an emitter has no required member, so an empty object gives no entries. Booleans
// are not converted: the number 1 and the string "true" are both rejected. A source of 1.5 is
// rejected and not cut to 1, so -1 stays. Errors inside the positional block are expected under
// plain /positional, with no /audioEmitter in front.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioEmitterReaderFailure,
    ::testing::Values(
        FailureCase{"Empty", "{}", {}},
        FailureCase{"LoopIsNumber",
                    R"({"loop":1})",
                    {{kType, "Field 'loop' must be a boolean", "/audioEmitter"}}},
        FailureCase{
            "ScalarsOfWrongKind",
            R"({"name":0,"gain":"x","playing":"true","type":1,"distanceModel":{},"source":1.5})",
            {{kType, "Field 'name' must be a string", "/audioEmitter"},
             {kType, "Field 'gain' must be a number", "/audioEmitter"},
             {kType, "Field 'playing' must be a boolean", "/audioEmitter"},
             {kType, "Field 'type' must be a string", "/audioEmitter"},
             {kType, "Field 'distanceModel' must be a string", "/audioEmitter"},
             {kType, "Field 'source' must be a finite int32-valued number", "/audioEmitter"}}},
        FailureCase{"PositionalNotObjectIsSilent", R"({"positional":[1]})", {}},
        FailureCase{
            "PositionalOfWrongKind",
            R"({"positional":{"coneInnerAngle":"a","maxDistance":null,"rolloffFactor":[]}})",
            {{kType, "Field 'coneInnerAngle' must be a number", "/positional"},
             {kType, "Field 'maxDistance' must be a number", "/positional"},
             {kType, "Field 'rolloffFactor' must be a number", "/positional"}}}),
    CaseName);

TEST(AudioEmitterReader, ReadsEveryMember) {
    ParseContext h;
    qel_audio_emitter e;
    qel__parse_audio_emitter(
        h.ctx(), h.Json(R"({"name":"e","gain":0.5,"loop":true,"playing":false,"type":"global",
                           "distanceModel":"linear","source":2,"positional":{"coneInnerAngle":1,"coneOuterAngle":2,
                           "coneOuterGain":0.3,"maxDistance":5,"refDistance":0.5,"rolloffFactor":2,"extras":1},"extras":2})"),
        &e);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(str_of(e.name), "e");
    EXPECT_EQ(e.gain, 0.5);
    EXPECT_EQ(e.loop, 1);
    EXPECT_EQ(e.playing, 0);
    EXPECT_EQ(str_of(e.type), "global");
    EXPECT_EQ(str_of(e.distance_model), "linear");
    EXPECT_EQ(e.source, 2);
    // The positional block is read whatever the type says.
    EXPECT_EQ(e.positional.cone_inner_angle, 1.0);
    EXPECT_EQ(e.positional.cone_outer_angle, 2.0);
    EXPECT_EQ(e.positional.cone_outer_gain, 0.3);
    EXPECT_EQ(e.positional.max_distance, 5.0);
    EXPECT_EQ(e.positional.ref_distance, 0.5);
    EXPECT_EQ(e.positional.rolloff_factor, 2.0);
    ASSERT_NE(e.positional.ext.extras, nullptr);
    EXPECT_EQ(e.positional.ext.extras->int_val, 1);
    ASSERT_NE(e.ext.extras, nullptr);
    EXPECT_EQ(e.ext.extras->int_val, 2);
}

class AudioSourceReaderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AudioSourceReaderFailure, RecordsEntriesAndKeepsDefaults) {
    ParseContext h;
    qel_audio_source s;
    ASSERT_EQ(qel__parse_audio_source(h.ctx(), h.Json(GetParam().json), &s), 1);
    EXPECT_TRUE(h.EntriesAre(GetParam().entries));
    EXPECT_EQ(s.buffer_view, -1);
}

// Two messages separate the ways a buffer view can be wrong: the string "0" is not a number at
// all, while 0.5 is a number without an int32 value. In both rows the index stays -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSourceReaderFailure,
    ::testing::Values(FailureCase{"Empty", "{}", {}},
                      FailureCase{"WrongKinds",
                                  R"({"name":1,"uri":2,"bufferView":"0","mimeType":null})",
                                  {{kType, "Field 'name' must be a string", "/audioSource"},
                                   {kType, "Field 'uri' must be a string", "/audioSource"},
                                   {kType, "Field 'bufferView' must be a number", "/audioSource"},
                                   {kType, "Field 'mimeType' must be a string", "/audioSource"}}},
                      FailureCase{
                          "BufferViewFraction",
                          R"({"bufferView":0.5})",
                          {{kType, "Field 'bufferView' must be a finite int32-valued number",
                            "/audioSource"}}}),
    CaseName);

TEST(AudioSourceReader, KeepsUriAsGivenAndLoadsNothing) {
    ParseContext h;
    qel_audio_source a, b;
    qel__parse_audio_source(h.ctx(), h.Json(R"({"uri":"sounds/a b%20.ogg"})"), &a);
    qel__parse_audio_source(
        h.ctx(),
        h.Json(R"({"name":"s","bufferView":3,"mimeType":"audio/mpeg","extensions":{"X":1}})"), &b);
    EXPECT_TRUE(h.EntriesAre({}));
    // The space and the %20 both stay as they are: the text is neither decoded nor encoded.
    EXPECT_EQ(str_of(a.uri), "sounds/a b%20.ogg");
    EXPECT_EQ(a.buffer_view, -1);
    EXPECT_EQ(str_of(b.name), "s");
    EXPECT_EQ(b.buffer_view, 3);
    EXPECT_EQ(str_of(b.mime_type), "audio/mpeg");
    ASSERT_EQ(b.ext.extensions_count, 1u);
    EXPECT_EQ(str_of(b.ext.extensions[0].name), "X");
}

} // namespace
