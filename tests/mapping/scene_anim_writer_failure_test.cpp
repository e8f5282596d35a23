// Writers of nodes, scenes, skins, animations, cameras and lights fail cleanly wherever a
// nested part cannot be converted: the result is 0, the output is left null and nothing
// built so far leaks (the sanitizer build checks the last point).
#include <functional>

#include "scene_anim_test_util.h"

namespace {

// An extras value of a kind outside the enumeration makes its conversion fail.
const qel_value* BadValue() {
    // Static because records keep only the pointer: the value must stay alive after this function
    // returns, until the writer has run.
    static qel_value bad = [] {
        qel_value v;
        std::memset(&v, 0, sizeof(v));
        v.type = static_cast<qel_value_type>(8);
        return v;
    }();
    return &bad;
}

// One place where a conversion can fail. The callable takes no arguments, so helpers that take a
// position are wrapped in lambdas in the table below.
struct FailurePoint {
    const char* name;
    // Runs the writer with the bad value placed at one spot; returns the compact text.
    std::function<std::string()> run;
};

std::string Name(const ::testing::TestParamInfo<FailurePoint>& i) {
    return i.param.name;
}

class SceneAnimWriterFailure : public ::testing::TestWithParam<FailurePoint> {};

// WriteCompact turns a failed write into this marker, so a writer that skipped the bad value and
// returned partial JSON would fail the comparison.
TEST_P(SceneAnimWriterFailure, FailsAndLeavesOutputNull) {
    EXPECT_EQ(GetParam().run(), "<failed>");
}

// Zeroing gives sampler index 0 and empty extension data, so a channel is valid until a caller
// adds the bad value.
qel_animation_channel Channel() {
    qel_animation_channel ch;
    std::memset(&ch, 0, sizeof(ch));
    ch.target.node = 1;
    ch.target.path = qel_str{"scale", 5};
    return ch;
}

qel_animation_sampler Sampler() {
    qel_animation_sampler s;
    std::memset(&s, 0, sizeof(s));
    s.interpolation = qel_str{"STEP", 4};
    return s;
}

// Puts the bad value at one of four depths: channel target, channel, sampler or the animation
// itself. Any other number, such as -1, leaves the record good. Channels and samplers get it in
// their second element, so the failure happens in an array that also has a good element to clean
// up.
std::string WriteAnimation(int bad_at) {
    qel_animation_channel ch[2] = {Channel(), Channel()};
    qel_animation_sampler smp[2] = {Sampler(), Sampler()};
    qel_animation a;
    std::memset(&a, 0, sizeof(a));
    a.name = qel_str{"a", 1};
    a.channels = ch;
    a.channels_count = 2;
    a.samplers = smp;
    a.samplers_count = 2;
    if (bad_at == 0) ch[1].target.ext.extras = BadValue();
    if (bad_at == 1) ch[1].ext.extras = BadValue();
    if (bad_at == 2) smp[1].ext.extras = BadValue();
    if (bad_at == 3) a.ext.extras = BadValue();
    return WriteCompact(qel__serialize_animation, a, 0);
}

// Only the block that matches the type is converted. Callers must therefore pair position 0 with
// "perspective" and position 1 with "orthographic" to get a failure. Position 2 fails with either
// type.
std::string WriteCamera(const char* type, int bad_at) {
    qel_camera c;
    std::memset(&c, 0, sizeof(c));
    c.name = qel_str{"c", 1};
    c.type = qel_str{type, static_cast<uint32_t>(std::strlen(type))};
    if (bad_at == 0) c.perspective.ext.extras = BadValue();
    if (bad_at == 1) c.orthographic.ext.extras = BadValue();
    if (bad_at == 2) c.ext.extras = BadValue();
    return WriteCompact(qel__serialize_camera, c, 0);
}

// Written with defaults on, so the good record also shows its zero range and color. The type must
// be "spot" for the bad value in the spot block to be reached.
std::string WriteLight(int bad_at) {
    qel_light l;
    std::memset(&l, 0, sizeof(l));
    l.type = qel_str{"spot", 4};
    l.intensity = 3.0;
    if (bad_at == 0) l.spot.ext.extras = BadValue();
    if (bad_at == 1) l.ext.extras = BadValue();
    return WriteCompact(qel__serialize_light, l, 1);
}

// Children and a light reference give the node good parts next to the bad extras, so there is
// something to release on failure.
std::string WriteNode() {
    qel_node n;
    qel__init_node(&n);
    const int32_t children[] = {1, 2};
    n.children = children;
    n.children_count = 2;
    n.light = 0;
    n.ext.extras = BadValue();
    return WriteCompact(qel__serialize_node, n, 1);
}

// The bad value sits in a generic entry whose name also has a typed value. The typed lods would
// take that entry's place in the output, but the write must still fail: the generic list is
// converted in any case.
std::string WriteNodeBadExtension() {
    qel_node n;
    qel__init_node(&n);
    qel_extension e;
    std::memset(&e, 0, sizeof(e));
    e.name = qel_str{"MSFT_lod", 8};
    e.value = *BadValue();
    n.ext.extensions = &e;
    n.ext.extensions_count = 1;
    // Together with the entry named above, this makes both the typed and the generic form of one
    // extension present.
    const int32_t lods[] = {1};
    n.lods = lods;
    n.lods_count = 1;
    return WriteCompact(qel__serialize_node, n, 0);
}

// The node list is good, so the bad extras are the one part of the scene that cannot be converted.
std::string WriteScene() {
    qel_scene s;
    std::memset(&s, 0, sizeof(s));
    const int32_t nodes[] = {0};
    s.nodes = nodes;
    s.nodes_count = 1;
    s.ext.extras = BadValue();
    return WriteCompact(qel__serialize_scene, s, 0);
}

std::string WriteSkin() {
    qel_skin s;
    std::memset(&s, 0, sizeof(s));
    const int32_t joints[] = {0};
    s.joints = joints;
    s.joints_count = 1;
    s.skeleton = 0;
    s.ext.extras = BadValue();
    return WriteCompact(qel__serialize_skin, s, 0);
}

// Each name says which part of the record carries the bad value. The animation numbers run from
// the innermost part outward, so a failure must travel up through one or more enclosing writers.
INSTANTIATE_TEST_SUITE_P(
    Points, SceneAnimWriterFailure,
    ::testing::Values(FailurePoint{"NodeExtras", WriteNode},
                      FailurePoint{"NodeGenericExtension", WriteNodeBadExtension},
                      FailurePoint{"SceneExtras", WriteScene},
                      FailurePoint{"SkinExtras", WriteSkin},
                      FailurePoint{"ChannelTarget", [] { return WriteAnimation(0); }},
                      FailurePoint{"Channel", [] { return WriteAnimation(1); }},
                      FailurePoint{"Sampler", [] { return WriteAnimation(2); }},
                      FailurePoint{"Animation", [] { return WriteAnimation(3); }},
                      FailurePoint{"Perspective", [] { return WriteCamera("perspective", 0); }},
                      FailurePoint{"Orthographic", [] { return WriteCamera("orthographic", 1); }},
                      FailurePoint{"Camera", [] { return WriteCamera("orthographic", 2); }},
                      FailurePoint{"Spot", [] { return WriteLight(0); }},
                      FailurePoint{"Light", [] { return WriteLight(1); }}),
    Name);

// The same records without the bad value write fine: the failures above come from the
// bad value alone.
TEST(SceneAnimWriterFailure, SameRecordsWithoutBadValueSucceed) {
    // Position -1 matches none of the branches, so this is the record the failing animation cases
    // share, without the bad value.
    EXPECT_EQ(
        WriteAnimation(-1),
        R"({"name":"a","channels":[{"sampler":0,"target":{"node":1,"path":"scale"}},{"sampler":0,"target":{"node":1,"path":"scale"}}],"samplers":[{"input":0,"output":0,"interpolation":"STEP"},{"input":0,"output":0,"interpolation":"STEP"}]})");
    // The bad value is in the orthographic block here, yet the write succeeds because a
    // perspective camera ignores that block. The zero yfov and znear are written even with
    // defaults off.
    EXPECT_EQ(WriteCamera("perspective", 1),
              R"({"name":"c","type":"perspective","perspective":{"yfov":0,"znear":0}})");
    EXPECT_EQ(
        WriteLight(-1),
        R"({"type":"spot","intensity":3,"range":0,"color":[0,0,0],"spot":{"innerConeAngle":0,"outerConeAngle":0}})");
}

} // namespace
