// scene.cpp: reading and writing glTF scenes, with the emitter list KHR_audio attaches.
#include "qel_mapping.h"

namespace {

const char* const kScenePath = "/scene";
const char* const kAudioPath = "/scene/extensions/KHR_audio";

} // namespace

int32_t qel__parse_scene(qel__parse_ctx* ctx, const qeljson_value* o, qel_scene* scene) {
    qel__zero(scene);
    qel__parse_string(ctx, o, "name", &scene->name, 0, kScenePath);
    qel__parse_int_array(ctx, o, "nodes", &scene->nodes, &scene->nodes_count, 0, kScenePath);

    const qeljson_value* exts = qel__json_get(o, "extensions");
    const qeljson_value* audio = qel__json_get(exts, "KHR_audio");
    if (qel__json_is_object(audio)) {
        qel__parse_int_array(ctx, audio, "emitters", &scene->audio_emitters,
                             &scene->audio_emitters_count, 0, kAudioPath);
    }

    qel__parse_extras_and_extensions(ctx, o, &scene->ext);
    return 1;
}

// The emitter list is written back only through the stored generic KHR_audio entry. Emitting
// it from `audio_emitters` as well would be pointless without the emitters themselves, which
// reach the output only through the root's generic entry too: a model assembled without
// that entry would get a scene pointing at emitters that do not exist.
int32_t qel__serialize_scene(const qel_scene* s, int32_t wd, qeljson_value* out) {
    (void)wd;
    return qel__write_object(out, [&](qeljson_value* obj) {
        if (!qel__serialize_str(obj, "name", s->name)) return false;
        if (!qel__serialize_int_array(obj, "nodes", s->nodes, s->nodes_count)) return false;
        if (!qel__serialize_extras_ext(obj, &s->ext)) return false;
        return true;
    });
}
