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

// The emitter list is written back through the stored generic KHR_audio entry; a scene
// without one (assembled by an application) gets {"emitters": [...]} from its records,
// after its other extension entries, as the emitters themselves are written from theirs.
// An entry kept without its value (skip_extras_values) is replaced by it in place.
namespace {

template <typename O> bool fill_scene(const qel_scene* s, O* obj) {
    if (!qel__serialize_str(obj, "name", s->name) ||
        !qel__serialize_int_array(obj, "nodes", s->nodes, s->nodes_count) ||
        !qel__serialize_extras_ext(obj, &s->ext))
        return false;
    if (!s->audio_emitters || s->audio_emitters_count == 0 ||
        qel__valued_extension(&s->ext, "KHR_audio"))
        return true;
    qeljson_value* exts = nullptr;
    if (!qel__json_ensure_object(obj, "extensions", &exts)) return false;
    qeljson_value audio;
    qeljson_value_init_object(&audio);
    if (!qel__serialize_int_array(&audio, "emitters", s->audio_emitters, s->audio_emitters_count)) {
        qeljson_value_free(&audio);
        return false;
    }
    return qel__json_set_take(exts, "KHR_audio", &audio) != 0;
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
