// audio.cpp: reading and writing KHR_audio sources and emitters. A parsed document's
// audio reaches the output through the root's generic KHR_audio entry; the typed writers
// serve a model assembled without one and the streaming writer.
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

namespace {

bool positional_is_default(const qel_positional_emitter& p) {
    // As the member writers decide: within their tolerance of the default.
    const auto near = [](double v, double d) { return qel__fabs(v - d) <= 1e-12; };
    return near(p.cone_inner_angle, kTwoPi) && near(p.cone_outer_angle, kTwoPi) &&
           near(p.cone_outer_gain, 0.0) && near(p.max_distance, 100.0) &&
           near(p.ref_distance, 1.0) && near(p.rolloff_factor, 1.0) && !p.ext.extras &&
           !(p.ext.extensions && p.ext.extensions_count);
}

template <typename O> bool fill_positional(const qel_positional_emitter* p, int32_t wd, O* obj) {
    return qel__serialize_double(obj, "coneInnerAngle", p->cone_inner_angle, kTwoPi, wd) &&
           qel__serialize_double(obj, "coneOuterAngle", p->cone_outer_angle, kTwoPi, wd) &&
           qel__serialize_double(obj, "coneOuterGain", p->cone_outer_gain, 0.0, wd) &&
           qel__serialize_double(obj, "maxDistance", p->max_distance, 100.0, wd) &&
           qel__serialize_double(obj, "refDistance", p->ref_distance, 1.0, wd) &&
           qel__serialize_double(obj, "rolloffFactor", p->rolloff_factor, 1.0, wd) &&
           qel__serialize_extras_ext(obj, &p->ext);
}

// The members the reader takes, in its order, each left out at its default. The
// positional object is written for a "positional" emitter and for any other one whose
// positional members were given, so that reading the output back loses nothing.
template <typename O> bool fill_emitter(const qel_audio_emitter* e, int32_t wd, O* obj) {
    if (!qel__serialize_str(obj, "name", e->name) ||
        !qel__serialize_double(obj, "gain", e->gain, 1.0, wd) ||
        !qel__serialize_bool(obj, "loop", e->loop, 0, wd) ||
        !qel__serialize_bool(obj, "playing", e->playing, 0, wd) ||
        !qel__serialize_str(obj, "type", e->type) ||
        !qel__serialize_str(obj, "distanceModel", e->distance_model) ||
        !qel__serialize_int(obj, "source", e->source, -1, 0))
        return false;
    if ((qel_str_equals_cstr(e->type, "positional") || !positional_is_default(e->positional)) &&
        !qel__put_object(obj, "positional",
                         [e, wd](auto* p) { return fill_positional(&e->positional, wd, p); }))
        return false;
    return qel__serialize_extras_ext(obj, &e->ext);
}

template <typename O> bool fill_source(const qel_audio_source* s, O* obj) {
    return qel__serialize_str(obj, "name", s->name) && qel__serialize_str(obj, "uri", s->uri) &&
           qel__serialize_int(obj, "bufferView", s->buffer_view, -1, 0) &&
           qel__serialize_str(obj, "mimeType", s->mime_type) &&
           qel__serialize_extras_ext(obj, &s->ext);
}

} // namespace

int32_t qel__serialize_audio_source(const qel_audio_source* s, int32_t wd, qeljson_value* out) {
    (void)wd; // a source has no member with a default value
    return qel__write_object(out, [s](qeljson_value* obj) { return fill_source(s, obj); });
}

int32_t qel__emit_audio_source(const qel_audio_source* s, int32_t wd, qel__text_obj* obj) {
    (void)wd;
    return fill_source(s, obj);
}

int32_t qel__serialize_audio_emitter(const qel_audio_emitter* e, int32_t wd, qeljson_value* out) {
    return qel__write_object(out, [e, wd](qeljson_value* obj) { return fill_emitter(e, wd, obj); });
}

int32_t qel__emit_audio_emitter(const qel_audio_emitter* e, int32_t wd, qel__text_obj* obj) {
    return fill_emitter(e, wd, obj);
}
