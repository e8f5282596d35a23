// audio.cpp: reading KHR_audio sources and emitters. They have no typed writer: a parsed
// document's audio reaches the output through the root's generic KHR_audio entry.
#include "qel_mapping.h"

namespace {

const char* const kSourcePath = "/audioSource";
const char* const kEmitterPath = "/audioEmitter";
const char* const kPositionalPath = "/positional";
const double kTwoPi = 6.283185307179586;

void parse_positional(qel__parse_ctx* ctx, const qeljson_value* p, qel_positional_emitter* pe) {
    qel__parse_double(ctx, p, "coneInnerAngle", &pe->cone_inner_angle, 0, kPositionalPath);
    qel__parse_double(ctx, p, "coneOuterAngle", &pe->cone_outer_angle, 0, kPositionalPath);
    qel__parse_double(ctx, p, "coneOuterGain", &pe->cone_outer_gain, 0, kPositionalPath);
    qel__parse_double(ctx, p, "maxDistance", &pe->max_distance, 0, kPositionalPath);
    qel__parse_double(ctx, p, "refDistance", &pe->ref_distance, 0, kPositionalPath);
    qel__parse_double(ctx, p, "rolloffFactor", &pe->rolloff_factor, 0, kPositionalPath);
    qel__parse_extras_and_extensions(ctx, p, &pe->ext);
}

} // namespace

// Neither the URI nor the buffer view is resolved: the source's bytes are not loaded.
int32_t qel__parse_audio_source(qel__parse_ctx* ctx, const qeljson_value* o,
                                qel_audio_source* src) {
    qel__zero(src);
    src->buffer_view = -1;
    qel__parse_string(ctx, o, "name", &src->name, 0, kSourcePath);
    qel__parse_string(ctx, o, "uri", &src->uri, 0, kSourcePath);
    qel__parse_int(ctx, o, "bufferView", &src->buffer_view, 0, kSourcePath);
    qel__parse_string(ctx, o, "mimeType", &src->mime_type, 0, kSourcePath);
    qel__parse_extras_and_extensions(ctx, o, &src->ext);
    return 1;
}

int32_t qel__parse_audio_emitter(qel__parse_ctx* ctx, const qeljson_value* o,
                                 qel_audio_emitter* emitter) {
    qel__zero(emitter);
    emitter->gain = 1.0;
    emitter->source = -1;
    emitter->positional.cone_inner_angle = kTwoPi;
    emitter->positional.cone_outer_angle = kTwoPi;
    emitter->positional.max_distance = 100.0;
    emitter->positional.ref_distance = 1.0;
    emitter->positional.rolloff_factor = 1.0;

    qel__parse_string(ctx, o, "name", &emitter->name, 0, kEmitterPath);
    qel__parse_double(ctx, o, "gain", &emitter->gain, 0, kEmitterPath);
    qel__parse_bool(ctx, o, "loop", &emitter->loop, 0, kEmitterPath);
    qel__parse_bool(ctx, o, "playing", &emitter->playing, 0, kEmitterPath);
    // Type and distance model are kept as given, not checked against the known names.
    qel__parse_string(ctx, o, "type", &emitter->type, 0, kEmitterPath);
    qel__parse_string(ctx, o, "distanceModel", &emitter->distance_model, 0, kEmitterPath);
    qel__parse_int(ctx, o, "source", &emitter->source, 0, kEmitterPath);

    // Read whenever it is an object, whatever `type` says.
    const qeljson_value* positional = qel__json_get(o, "positional");
    if (qel__json_is_object(positional)) parse_positional(ctx, positional, &emitter->positional);

    qel__parse_extras_and_extensions(ctx, o, &emitter->ext);
    return 1;
}
