// scene.cpp: reading and writing glTF scenes, with the emitter list KHR_audio attaches.
#include "qel_mapping.h"

namespace {

const char* const kScenePath = "/scene";
const char* const kAudioPath = "/scene/extensions/KHR_audio";

// The members a scene reader takes, found in one pass over the scene's members.
enum SceneField : uint32_t { kName, kNodes, kExtras, kExtensions, kSceneFieldCount };
constexpr const char* kSceneKeys[kSceneFieldCount] = {"name", "nodes", "extras", "extensions"};
constexpr qel__key_table<kSceneFieldCount> kSceneTable = qel__key_table_of(kSceneKeys);

} // namespace

int32_t qel__parse_scene(qel__parse_ctx* ctx, const qeljson_value* o, qel_scene* scene) {
    qel__zero(scene);
    qel__fields<kSceneFieldCount> f;
    qel__fields_find(o, kSceneTable, &f);
    qel__read_string(ctx, f[kName], &scene->name, 0, kScenePath);
    qel__read_int_array(ctx, f[kNodes], &scene->nodes, &scene->nodes_count, 0, kScenePath);

    const qeljson_value* exts = f.value(kExtensions);
    const qeljson_value* audio = qel__json_get(exts, "KHR_audio");
    if (qel__json_is_object(audio)) {
        qel__parse_int_array(ctx, audio, "emitters", &scene->audio_emitters,
                             &scene->audio_emitters_count, 0, kAudioPath);
    }

    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &scene->ext);
    return 1;
}

// The emitter list is written back only through the stored generic KHR_audio entry. Emitting
// it from `audio_emitters` as well would be pointless without the emitters themselves, which
// reach the output only through the root's generic entry too: a model assembled without
// that entry would get a scene pointing at emitters that do not exist.
namespace {

template <typename O> bool fill_scene(const qel_scene* s, O* obj) {
    return qel__serialize_str(obj, "name", s->name) &&
           qel__serialize_int_array(obj, "nodes", s->nodes, s->nodes_count) &&
           qel__serialize_extras_ext(obj, &s->ext);
}

} // namespace

int32_t qel__serialize_scene(const qel_scene* s, int32_t wd, qeljson_value* out) {
    (void)wd;
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_scene(s, obj); });
}

int32_t qel__emit_scene(const qel_scene* s, int32_t wd, qel__text_obj* obj) {
    (void)wd;
    return fill_scene(s, obj);
}
