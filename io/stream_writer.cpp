// stream_writer.cpp: the streaming writer: a growing document tree fed one element at a
// time, delivered as one text through the caller's chunk callback.
#include "qel_io.h"
#include "qel_resources.h"

struct qel_writer {
    qel_write_chunk_fn chunk_fn;  // sink; NULL: the writer cannot finish
    void* user_data;              // passed back to chunk_fn
    qel_write_options options;    // private copy (or the defaults)
    qeljson_value root;           // the document, an object from creation on
    int32_t begun;                // 1 once an asset has been set
};

namespace {

// Finds (creating at the end of its parent when absent) the array an element kind goes
// to; lights live in extensions.KHR_lights_punctual.lights like in model output.
qeljson_value* destination(qel_writer* w, const char* key, bool light) {
    qeljson_value* parent = &w->root;
    if (light) {
        if (!qel__json_ensure_object(parent, "extensions", &parent)) return nullptr;
        if (!qel__json_ensure_object(parent, "KHR_lights_punctual", &parent)) return nullptr;
    }
    qeljson_value* arr = nullptr;
    if (!qel__json_ensure_array(parent, key, &arr)) return nullptr;
    return arr;
}

// The common path of every add function: convert, check the state, append a copy.
template <typename T, typename Convert>
qel_error_code add(qel_writer* w, const T* item, const char* key, bool light, Convert convert) {
    if (!w || !item) return QEL_ERR_WRITE_FAILED;
    qeljson_value v;
    if (!convert(item, &w->options, &v)) return QEL_ERR_OUT_OF_MEMORY;
    if (!w->begun) {
        qeljson_value_free(&v);
        return QEL_ERR_WRITE_FAILED;
    }
    qeljson_value* arr = destination(w, key, light);
    if (!arr) {
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    int32_t ok = qeljson_array_append_copy(arr, &v);
    qeljson_value_free(&v);
    return ok ? QEL_OK : QEL_ERR_OUT_OF_MEMORY;
}

template <typename T, int32_t (*Fn)(const T*, int32_t, qeljson_value*)>
int32_t plain(const T* item, const qel_write_options* o, qeljson_value* out) {
    return Fn(item, o->serialize_defaults, out);
}

int32_t buffer_conv(const qel_buffer* b, const qel_write_options* o, qeljson_value* out) {
    return qel__serialize_buffer(b, o->serialize_defaults, o->embed_buffers, out);
}

int32_t image_conv(const qel_image* img, const qel_write_options* o, qeljson_value* out) {
    return qel__serialize_image(img, o->serialize_defaults, o->embed_images, out);
}

}  // namespace

extern "C" QEL_API qel_writer* qel_writer_create(qel_write_chunk_fn chunk_fn, void* user_data,
                                                 const qel_write_options* options) {
    qel_writer* w = static_cast<qel_writer*>(qel__heap_alloc(sizeof(qel_writer)));
    if (!w) return nullptr;
    qel__zero(w);
    w->chunk_fn = chunk_fn;
    w->user_data = user_data;
    if (options) {
        w->options = *options;
    } else {
        qel_write_options_init(&w->options);
    }
    qeljson_value_init_object(&w->root);
    return w;
}

extern "C" QEL_API qel_error_code qel_writer_begin(qel_writer* w, const qel_asset* asset) {
    if (!w || !asset) return QEL_ERR_WRITE_FAILED;
    qeljson_value v;
    if (!qel__serialize_asset(asset, w->options.serialize_defaults, &v)) return QEL_ERR_OUT_OF_MEMORY;
    // A repeated begin replaces the asset in place, so "asset" stays the first member.
    if (!qel__json_set_take(&w->root, "asset", &v)) {
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    w->begun = 1;
    return QEL_OK;
}

#define QEL_WRITER_ADD(fn, T, conv, key, light)                             \
    extern "C" QEL_API qel_error_code fn(qel_writer* w, const T* item) {     \
        return add(w, item, key, light, conv);                               \
    }

QEL_WRITER_ADD(qel_writer_add_buffer, qel_buffer, buffer_conv, "buffers", false)
QEL_WRITER_ADD(qel_writer_add_buffer_view, qel_buffer_view,
               (plain<qel_buffer_view, qel__serialize_buffer_view>), "bufferViews", false)
QEL_WRITER_ADD(qel_writer_add_accessor, qel_accessor,
               (plain<qel_accessor, qel__serialize_accessor>), "accessors", false)
QEL_WRITER_ADD(qel_writer_add_mesh, qel_mesh, (plain<qel_mesh, qel__serialize_mesh>), "meshes",
               false)
QEL_WRITER_ADD(qel_writer_add_node, qel_node, (plain<qel_node, qel__serialize_node>), "nodes",
               false)
QEL_WRITER_ADD(qel_writer_add_material, qel_material,
               (plain<qel_material, qel__serialize_material>), "materials", false)
QEL_WRITER_ADD(qel_writer_add_texture, qel_texture, (plain<qel_texture, qel__serialize_texture>),
               "textures", false)
QEL_WRITER_ADD(qel_writer_add_image, qel_image, image_conv, "images", false)
QEL_WRITER_ADD(qel_writer_add_sampler, qel_sampler, (plain<qel_sampler, qel__serialize_sampler>),
               "samplers", false)
QEL_WRITER_ADD(qel_writer_add_animation, qel_animation,
               (plain<qel_animation, qel__serialize_animation>), "animations", false)
QEL_WRITER_ADD(qel_writer_add_skin, qel_skin, (plain<qel_skin, qel__serialize_skin>), "skins",
               false)
QEL_WRITER_ADD(qel_writer_add_camera, qel_camera, (plain<qel_camera, qel__serialize_camera>),
               "cameras", false)
QEL_WRITER_ADD(qel_writer_add_scene, qel_scene, (plain<qel_scene, qel__serialize_scene>),
               "scenes", false)
QEL_WRITER_ADD(qel_writer_add_light, qel_light, (plain<qel_light, qel__serialize_light>),
               "lights", true)

#undef QEL_WRITER_ADD

extern "C" QEL_API qel_error_code qel_writer_end(qel_writer* w) {
    if (!w || !w->begun || !w->chunk_fn) return QEL_ERR_WRITE_FAILED;
    size_t len = 0;
    char* text = w->options.pretty_print ? qeljson_stringify_pretty(&w->root, 2, &len)
                                         : qeljson_stringify(&w->root, &len);
    if (!text) return QEL_ERR_OUT_OF_MEMORY;
    int32_t ok = w->chunk_fn(reinterpret_cast<const uint8_t*>(text), len, w->user_data);
    qel__heap_free(text);
    return ok ? QEL_OK : QEL_ERR_WRITE_FAILED;
}

extern "C" QEL_API void qel_writer_destroy(qel_writer* w) {
    if (!w) return;
    qeljson_value_free(&w->root);
    qel__heap_free(w);
}
