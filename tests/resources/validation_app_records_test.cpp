// The validation pass over models an application assembled: element lists given as a
// count without an array are passed over, never read or written through (the sanitizer
// build turns any such access into a failure).
#include <gtest/gtest.h>

#include <cstring>

#include "qel.h"

namespace {

qel_str str(const char* s) {
    return qel_str{s, static_cast<uint32_t>(std::strlen(s))};
}

// The findings of a pass over model, as "CODE pointer" lines.
std::string findings(const qel_model& model) {
    qel_validation_report report;
    qel_validation_report_init(&report);
    qel_validate_model(&model, &report, nullptr);
    std::string out;
    for (uint32_t i = 0; i < report.count; ++i)
        out += std::string(report.issues[i].code) + " " + report.issues[i].pointer + "\n";
    qel_validation_report_free(&report);
    return out;
}

TEST(ValidationAppRecords, AnimationWithSamplerCountButNoArray) {
    qel_node node;
    std::memset(&node, 0, sizeof node);
    node.camera = node.skin = node.mesh = node.light = node.emitter = -1;
    node.rotation[3] = 1;
    node.scale[0] = node.scale[1] = node.scale[2] = 1;

    qel_animation_sampler sampler;
    std::memset(&sampler, 0, sizeof sampler);
    sampler.input = sampler.output = -1;
    sampler.interpolation = str("LINEAR");
    qel_animation_channel channels[2];
    std::memset(channels, 0, sizeof channels);
    channels[0].sampler = 0;
    channels[0].target.node = 0;
    channels[0].target.path = str("translation");
    channels[1] = channels[0];
    channels[1].sampler = 900; // inside the claimed count of the second animation

    qel_animation animations[2];
    std::memset(animations, 0, sizeof animations);
    // The first animation sizes the pass's per-sampler marks (one sampler) ...
    animations[0].channels = &channels[0];
    animations[0].channels_count = 1;
    animations[0].samplers = &sampler;
    animations[0].samplers_count = 1;
    // ... the second claims a thousand samplers it does not have.
    animations[1].channels = &channels[1];
    animations[1].channels_count = 1;
    animations[1].samplers = nullptr;
    animations[1].samplers_count = 1000;

    qel_model model;
    std::memset(&model, 0, sizeof model);
    model.default_scene = -1;
    model.asset.version = str("2.0");
    model.nodes = &node;
    model.nodes_count = 1;
    model.animations = animations;
    model.animations_count = 2;

    const std::string out = findings(model);
    EXPECT_NE(out.find("UNDEFINED_PROPERTY /animations/1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("UNRESOLVED_REFERENCE /animations/1/channels/0/sampler\n"),
              std::string::npos)
        << out;
    // The marks of the first animation are untouched by the second.
    EXPECT_EQ(out.find("UNUSED_OBJECT /animations/0/samplers/0\n"), std::string::npos) << out;
}

} // namespace
