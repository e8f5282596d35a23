// stream_writer.cpp: the streaming writer: fed one element at a time, each written as
// text at once; the document is delivered as one text through the caller's chunk callback.
#include "qel_io.h"
#include "qel_resources.h"
#include "qeljson_lib.h"

struct qel_writer {
    qel_write_chunk_fn chunk_fn; // sink; NULL: the writer cannot finish
    void* user_data;             // passed back to chunk_fn
    qel_write_options options;   // private copy (or the defaults)
    qeljson_value asset;         // the asset tree (null until begin)
    int32_t begun;               // 1 once an asset has been set
    // The document is never held as one tree: every added element is built, written
    // at once as text at the place it takes in the document (its array's items, with
    // the separators and indentation stringifying the whole tree would give) and
    // released. qel_writer_end joins the texts in the order the arrays first appeared,
    // which is the member order the whole tree had. Slot 13 is the lights array, inside
    // "extensions" / "KHR_lights_punctual".
    struct Section {
        const char* key;
        qeljson__buffer text;
        size_t count;
    } sections[14];
    uint8_t order[14]; // slot indices in first-appearance order
    uint32_t order_count;
};

namespace {

constexpr uint32_t kLightSlot = 13;
constexpr int32_t kTopItemDepth = 2;   // items of a root member's array
constexpr int32_t kLightItemDepth = 4; // root > extensions > KHR_lights_punctual > lights

// The common path of every add function: convert, check the state, write it in.
template <typename T, typename Convert>
qel_error_code add(qel_writer* w, const T* item, uint32_t slot, const char* key, Convert convert) {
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
    qel_writer::Section& s = w->sections[slot];
    if (!s.key) {
        s.key = key;
        w->order[w->order_count++] = static_cast<uint8_t>(slot);
    }
    const int32_t indent = w->options.pretty_print ? 2 : -1;
    const int32_t depth = slot == kLightSlot ? kLightItemDepth : kTopItemDepth;
    const size_t before = s.text.len;
    const bool ok = (s.count == 0 || qeljson__buf_putc(&s.text, ',')) &&
                    qeljson__indent(&s.text, indent, depth) &&
                    qeljson__stringify_value_ex(&s.text, &v, indent, depth);
    qeljson_value_free(&v);
    if (!ok) {
        s.text.len = before; // a refused element leaves no partial text behind
        return QEL_ERR_OUT_OF_MEMORY;
    }
    ++s.count;
    return QEL_OK;
}

// Writes `key`: [items] as a member of an object at `depth` (its array at depth + 1).
bool put_array_member(qeljson__buffer* out, const char* key, const qel_writer::Section& s,
                      int32_t indent, int32_t depth, bool first) {
    return qeljson__write_member_key(out, key, qel__strlen(key), indent, depth, first ? 1 : 0) &&
           qeljson__buf_putc(out, '[') &&
           (s.text.len == 0 || qeljson__buf_append(out, s.text.data, s.text.len)) &&
           (s.count == 0 || qeljson__indent(out, indent, depth + 1)) && qeljson__buf_putc(out, ']');
}

// The whole document text, as stringifying the document tree gave it.
bool assemble(const qel_writer* w, qeljson__buffer* out) {
    const int32_t indent = w->options.pretty_print ? 2 : -1;
    if (!qeljson__buf_putc(out, '{') || !qeljson__write_member_key(out, "asset", 5, indent, 0, 1) ||
        !qeljson__stringify_value_ex(out, &w->asset, indent, 1))
        return false;
    for (uint32_t i = 0; i < w->order_count; ++i) {
        const uint32_t slot = w->order[i];
        const qel_writer::Section& s = w->sections[slot];
        if (slot != kLightSlot) {
            if (!put_array_member(out, s.key, s, indent, 0, false)) return false;
            continue;
        }
        // "extensions": {"KHR_lights_punctual": {"lights": [...]}}
        if (!qeljson__write_member_key(out, "extensions", 10, indent, 0, 0) ||
            !qeljson__buf_putc(out, '{') ||
            !qeljson__write_member_key(out, "KHR_lights_punctual", 19, indent, 1, 1) ||
            !qeljson__buf_putc(out, '{') || !put_array_member(out, s.key, s, indent, 2, true) ||
            !qeljson__indent(out, indent, 2) || !qeljson__buf_putc(out, '}') ||
            !qeljson__indent(out, indent, 1) || !qeljson__buf_putc(out, '}'))
            return false;
    }
    // The root always has its asset member, so it is never empty.
    return qeljson__indent(out, indent, 0) && qeljson__buf_putc(out, '}');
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
    qeljson_value_init_null(&w->asset);
    for (uint32_t i = 0; i < 14; ++i)
        qeljson__buf_init(&w->sections[i].text);
    return w;
}

extern "C" QEL_API qel_error_code qel_writer_begin(qel_writer* w, const qel_asset* asset) {
    if (!w || !asset) return QEL_ERR_WRITE_FAILED;
    qeljson_value v;
    if (!qel__serialize_asset(asset, w->options.serialize_defaults, &v))
        return QEL_ERR_OUT_OF_MEMORY;
    // A repeated begin replaces the asset; it stays the first member.
    qeljson_value_free(&w->asset);
    qel__memcpy(&w->asset, &v, sizeof(qeljson_value));
    w->begun = 1;
    return QEL_OK;
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer(qel_writer* w, const qel_buffer* item) {
    return add(w, item, 0, "buffers", buffer_conv);
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer_view(qel_writer* w,
                                                             const qel_buffer_view* item) {
    return add(w, item, 1, "bufferViews", plain<qel_buffer_view, qel__serialize_buffer_view>);
}

extern "C" QEL_API qel_error_code qel_writer_add_accessor(qel_writer* w, const qel_accessor* item) {
    return add(w, item, 2, "accessors", plain<qel_accessor, qel__serialize_accessor>);
}

extern "C" QEL_API qel_error_code qel_writer_add_mesh(qel_writer* w, const qel_mesh* item) {
    return add(w, item, 3, "meshes", plain<qel_mesh, qel__serialize_mesh>);
}

extern "C" QEL_API qel_error_code qel_writer_add_node(qel_writer* w, const qel_node* item) {
    return add(w, item, 4, "nodes", plain<qel_node, qel__serialize_node>);
}

extern "C" QEL_API qel_error_code qel_writer_add_material(qel_writer* w, const qel_material* item) {
    return add(w, item, 5, "materials", plain<qel_material, qel__serialize_material>);
}

extern "C" QEL_API qel_error_code qel_writer_add_texture(qel_writer* w, const qel_texture* item) {
    return add(w, item, 6, "textures", plain<qel_texture, qel__serialize_texture>);
}

extern "C" QEL_API qel_error_code qel_writer_add_image(qel_writer* w, const qel_image* item) {
    return add(w, item, 7, "images", image_conv);
}

extern "C" QEL_API qel_error_code qel_writer_add_sampler(qel_writer* w, const qel_sampler* item) {
    return add(w, item, 8, "samplers", plain<qel_sampler, qel__serialize_sampler>);
}

extern "C" QEL_API qel_error_code qel_writer_add_animation(qel_writer* w,
                                                           const qel_animation* item) {
    return add(w, item, 9, "animations", plain<qel_animation, qel__serialize_animation>);
}

extern "C" QEL_API qel_error_code qel_writer_add_skin(qel_writer* w, const qel_skin* item) {
    return add(w, item, 10, "skins", plain<qel_skin, qel__serialize_skin>);
}

extern "C" QEL_API qel_error_code qel_writer_add_camera(qel_writer* w, const qel_camera* item) {
    return add(w, item, 11, "cameras", plain<qel_camera, qel__serialize_camera>);
}

extern "C" QEL_API qel_error_code qel_writer_add_scene(qel_writer* w, const qel_scene* item) {
    return add(w, item, 12, "scenes", plain<qel_scene, qel__serialize_scene>);
}

extern "C" QEL_API qel_error_code qel_writer_add_light(qel_writer* w, const qel_light* item) {
    return add(w, item, kLightSlot, "lights", plain<qel_light, qel__serialize_light>);
}

extern "C" QEL_API qel_error_code qel_writer_end(qel_writer* w) {
    if (!w || !w->begun || !w->chunk_fn) return QEL_ERR_WRITE_FAILED;
    qeljson__buffer out;
    qeljson__buf_init(&out);
    if (!assemble(w, &out)) {
        qeljson__buf_release(&out);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    qeljson__buf_terminate(&out);
    int32_t ok = w->chunk_fn(reinterpret_cast<const uint8_t*>(out.data), out.len, w->user_data);
    qeljson__buf_release(&out);
    return ok ? QEL_OK : QEL_ERR_WRITE_FAILED;
}

extern "C" QEL_API void qel_writer_destroy(qel_writer* w) {
    if (!w) return;
    qeljson_value_free(&w->asset);
    for (uint32_t i = 0; i < 14; ++i)
        qeljson__buf_release(&w->sections[i].text);
    qel__heap_free(w);
}
