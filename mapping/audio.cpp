// audio.cpp: reading KHR_audio sources and emitters. They have no typed writer: a parsed
// document's audio reaches the output through the root's generic KHR_audio entry.
#include "qel_mapping.h"

namespace {

const char* const kSourcePath = "/audioSource";
const char* const kEmitterPath = "/audioEmitter";
const char* const kPositionalPath = "/positional";
const double kTwoPi = 6.283185307179586;

// The members of each object the readers take, found in one pass over its members.
enum PositionalField : uint32_t {
    kConeInner,
    kConeOuter,
    kConeOuterGain,
    kMaxDistance,
    kRefDistance,
    kRolloff,
    kPositionalExtras,
    kPositionalExtensions
};
constexpr const char* kPositionalKeys[] = {"coneInnerAngle", "coneOuterAngle", "coneOuterGain",
                                           "maxDistance",    "refDistance",    "rolloffFactor",
                                           "extras",         "extensions"};
constexpr auto kPositionalTable = qel__key_table_of(kPositionalKeys);

enum SourceField : uint32_t {
    kSourceName,
    kUri,
    kBufferView,
    kMimeType,
    kSourceExtras,
    kSourceExtensions
};
constexpr const char* kSourceKeys[] = {"name",     "uri",    "bufferView",
                                       "mimeType", "extras", "extensions"};
constexpr auto kSourceTable = qel__key_table_of(kSourceKeys);

enum EmitterField : uint32_t {
    kName,
    kGain,
    kLoop,
    kPlaying,
    kType,
    kDistanceModel,
    kSource,
    kPositional,
    kExtras,
    kExtensions
};
constexpr const char* kEmitterKeys[] = {"name",   "gain",          "loop",   "playing",
                                        "type",   "distanceModel", "source", "positional",
                                        "extras", "extensions"};
constexpr auto kEmitterTable = qel__key_table_of(kEmitterKeys);

void parse_positional(qel__parse_ctx* ctx, const qeljson_value* p, qel_positional_emitter* pe) {
    qel__fields<8> f;
    qel__fields_find(p, kPositionalTable, &f);
    qel__read_double(ctx, f[kConeInner], &pe->cone_inner_angle, 0, kPositionalPath);
    qel__read_double(ctx, f[kConeOuter], &pe->cone_outer_angle, 0, kPositionalPath);
    qel__read_double(ctx, f[kConeOuterGain], &pe->cone_outer_gain, 0, kPositionalPath);
    qel__read_double(ctx, f[kMaxDistance], &pe->max_distance, 0, kPositionalPath);
    qel__read_double(ctx, f[kRefDistance], &pe->ref_distance, 0, kPositionalPath);
    qel__read_double(ctx, f[kRolloff], &pe->rolloff_factor, 0, kPositionalPath);
    qel__read_extras_and_extensions(ctx, f.value(kPositionalExtras), f.value(kPositionalExtensions),
                                    &pe->ext);
}

} // namespace

// Neither the URI nor the buffer view is resolved: the source's bytes are not loaded.
int32_t qel__parse_audio_source(qel__parse_ctx* ctx, const qeljson_value* o,
                                qel_audio_source* src) {
    qel__zero(src);
    src->buffer_view = -1;
    qel__fields<6> f;
    qel__fields_find(o, kSourceTable, &f);
    qel__read_string(ctx, f[kSourceName], &src->name, 0, kSourcePath);
    qel__read_string(ctx, f[kUri], &src->uri, 0, kSourcePath);
    qel__read_int(ctx, f[kBufferView], &src->buffer_view, 0, kSourcePath);
    qel__read_string(ctx, f[kMimeType], &src->mime_type, 0, kSourcePath);
    qel__read_extras_and_extensions(ctx, f.value(kSourceExtras), f.value(kSourceExtensions),
                                    &src->ext);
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

    qel__fields<10> f;
    qel__fields_find(o, kEmitterTable, &f);
    qel__read_string(ctx, f[kName], &emitter->name, 0, kEmitterPath);
    qel__read_double(ctx, f[kGain], &emitter->gain, 0, kEmitterPath);
    qel__read_bool(ctx, f[kLoop], &emitter->loop, 0, kEmitterPath);
    qel__read_bool(ctx, f[kPlaying], &emitter->playing, 0, kEmitterPath);
    // Type and distance model are kept as given, not checked against the known names.
    qel__read_string(ctx, f[kType], &emitter->type, 0, kEmitterPath);
    qel__read_string(ctx, f[kDistanceModel], &emitter->distance_model, 0, kEmitterPath);
    qel__read_int(ctx, f[kSource], &emitter->source, 0, kEmitterPath);

    // Read whenever it is an object, whatever `type` says.
    const qeljson_value* positional = f.value(kPositional);
    if (qel__json_is_object(positional)) parse_positional(ctx, positional, &emitter->positional);

    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &emitter->ext);
    return 1;
}
