// stream_writer.cpp: the streaming writer: a growing document tree fed one element at a
// time, delivered as one text through the caller's chunk callback.
#include "qel_io.h"
#include "qel_resources.h"
#include "qeljson_internal.h"

struct qel_writer {
    qel_write_chunk_fn chunk_fn; // sink; NULL: the writer cannot finish
    void* user_data;             // passed back to chunk_fn
    qel_write_options options;   // private copy (or the defaults)
    qeljson_value root;          // the document, an object from creation on
    int32_t begun;               // 1 once an asset has been set
    // Item capacity of each element array in `root`. The value API keeps no capacity
    // and resizes the block on every append; the writer owns its tree alone, so it
    // grows its arrays by doubling instead (15 arrays at most: 14 kinds and lights).
    struct {
        const qeljson_value* array;
        size_t capacity;
    } caps[16];
    uint32_t caps_count;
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

// Moves *v to the end of the writer's array `arr`, doubling the item block when it is
// full (same tree and heap functions as qeljson_array_append_take, without a resize
// per element). An array not yet in the table counts as exactly full.
bool append_owned(qel_writer* w, qeljson_value* arr, qeljson_value* v) {
    size_t* cap = nullptr;
    for (uint32_t i = 0; i < w->caps_count; ++i)
        if (w->caps[i].array == arr) cap = &w->caps[i].capacity;
    if (!cap) {
        if (w->caps_count == sizeof(w->caps) / sizeof(w->caps[0]))
            return qeljson_array_append_take(arr, v) != 0;
        w->caps[w->caps_count].array = arr;
        w->caps[w->caps_count].capacity = arr->u.array.count;
        cap = &w->caps[w->caps_count++].capacity;
    }
    qeljson_array& a = arr->u.array;
    if (a.count == *cap) {
        if (a.count > SIZE_MAX / 2 / sizeof(qeljson_value)) return false;
        const size_t n = a.count != 0 ? a.count * 2 : 8;
        void* block = a.items ? qeljson__realloc(a.items, n * sizeof(qeljson_value))
                              : qeljson__malloc(n * sizeof(qeljson_value));
        if (!block) return false;
        a.items = static_cast<qeljson_value*>(block);
        *cap = n;
    }
    qel__memcpy(&a.items[a.count], v, sizeof(qeljson_value));
    qeljson_value_init_null(v);
    ++a.count;
    return true;
}

// The common path of every add function: convert, check the state, move it in.
template <typename T, typename Convert>
qel_error_code add(qel_writer* w, const T* item, const char* key, bool light, Convert convert) {
    if (!w || !item) return QEL_ERR_WRITE_FAILED;
    qeljson_value v;
    qeljson_value_init_null(&v);
    if (!convert(item, &w->options, &v)) {
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    if (!w->begun) {
        qeljson_value_free(&v);
        return QEL_ERR_WRITE_FAILED;
    }
    qeljson_value* arr = destination(w, key, light);
    if (!arr) {
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    // Moved in, not copied: the element tree is ours and freshly built, so the copy
    // would give the same tree (its objects never hold duplicate keys) at the price of
    // a second allocation of every block.
    if (!append_owned(w, arr, &v)) {
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    return QEL_OK;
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

} // namespace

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
    if (!qel__serialize_asset(asset, w->options.serialize_defaults, &v))
        return QEL_ERR_OUT_OF_MEMORY;
    // A repeated begin replaces the asset in place, so "asset" stays the first member.
    if (!qel__json_set_take(&w->root, "asset", &v)) {
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    w->begun = 1;
    return QEL_OK;
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer(qel_writer* w, const qel_buffer* item) {
    return add(w, item, "buffers", false, buffer_conv);
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer_view(qel_writer* w,
                                                             const qel_buffer_view* item) {
    return add(w, item, "bufferViews", false, plain<qel_buffer_view, qel__serialize_buffer_view>);
}

extern "C" QEL_API qel_error_code qel_writer_add_accessor(qel_writer* w, const qel_accessor* item) {
    return add(w, item, "accessors", false, plain<qel_accessor, qel__serialize_accessor>);
}

extern "C" QEL_API qel_error_code qel_writer_add_mesh(qel_writer* w, const qel_mesh* item) {
    return add(w, item, "meshes", false, plain<qel_mesh, qel__serialize_mesh>);
}

extern "C" QEL_API qel_error_code qel_writer_add_node(qel_writer* w, const qel_node* item) {
    return add(w, item, "nodes", false, plain<qel_node, qel__serialize_node>);
}

extern "C" QEL_API qel_error_code qel_writer_add_material(qel_writer* w, const qel_material* item) {
    return add(w, item, "materials", false, plain<qel_material, qel__serialize_material>);
}

extern "C" QEL_API qel_error_code qel_writer_add_texture(qel_writer* w, const qel_texture* item) {
    return add(w, item, "textures", false, plain<qel_texture, qel__serialize_texture>);
}

extern "C" QEL_API qel_error_code qel_writer_add_image(qel_writer* w, const qel_image* item) {
    return add(w, item, "images", false, image_conv);
}

extern "C" QEL_API qel_error_code qel_writer_add_sampler(qel_writer* w, const qel_sampler* item) {
    return add(w, item, "samplers", false, plain<qel_sampler, qel__serialize_sampler>);
}

extern "C" QEL_API qel_error_code qel_writer_add_animation(qel_writer* w,
                                                           const qel_animation* item) {
    return add(w, item, "animations", false, plain<qel_animation, qel__serialize_animation>);
}

extern "C" QEL_API qel_error_code qel_writer_add_skin(qel_writer* w, const qel_skin* item) {
    return add(w, item, "skins", false, plain<qel_skin, qel__serialize_skin>);
}

extern "C" QEL_API qel_error_code qel_writer_add_camera(qel_writer* w, const qel_camera* item) {
    return add(w, item, "cameras", false, plain<qel_camera, qel__serialize_camera>);
}

extern "C" QEL_API qel_error_code qel_writer_add_scene(qel_writer* w, const qel_scene* item) {
    return add(w, item, "scenes", false, plain<qel_scene, qel__serialize_scene>);
}

extern "C" QEL_API qel_error_code qel_writer_add_light(qel_writer* w, const qel_light* item) {
    return add(w, item, "lights", true, plain<qel_light, qel__serialize_light>);
}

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
