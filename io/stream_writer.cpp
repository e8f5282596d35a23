// stream_writer.cpp: the streaming writer: fed one element at a time, each written as
// text at once; the document is delivered as one text through the caller's chunk callback.
#include "qel_io.h"
#include "qel_resources.h"

struct qel_writer {
    qel_write_chunk_fn chunk_fn; // sink; NULL: the writer cannot finish
    void* user_data;             // passed back to chunk_fn
    qel_write_options options;   // private copy (or the defaults)
    qeljson_value asset;         // the asset tree (null until begin)
    int32_t begun;               // 1 once an asset has been set
    // The document is never held as one tree: every added element is written at once
    // as text at the place it takes in the document (its array's items, with the
    // separators and indentation stringifying the whole tree would give), straight
    // from its record as model output writes it. qel_writer_end joins the texts in the order the
    // arrays first appeared, which is the member order the whole tree had. One slot per section of
    // the table; the lights' array goes inside "extensions" / "KHR_lights_punctual".
    struct Section {
        qeljson__buffer text;
        size_t count;
        bool used; // an element was added (even one that was then refused)
    } sections[QEL__SECTION_COUNT];
    uint8_t order[QEL__SECTION_COUNT]; // slot indices in first-appearance order
    uint32_t order_count;
};

namespace {

constexpr int32_t kTopItemDepth = 2;   // items of a root member's array
constexpr int32_t kLightItemDepth = 4; // root > extensions > KHR_lights_punctual > lights

int32_t indent_of(const qel_writer* w) {
    return w->options.pretty_print ? 2 : -1;
}

// The common path of every add function: convert, check the state, write it in.
qel_error_code add(qel_writer* w, qel__section_id id, const void* item) {
    if (!w || !item) return QEL_ERR_WRITE_FAILED;
    if (!w->begun) {
        // An element that cannot be converted is refused as such even before begin.
        qeljson_value v;
        qeljson_value_init_null(&v);
        const bool converted = qel__sections[id].write(item, &w->options, &v) != 0;
        qeljson_value_free(&v);
        return converted ? QEL_ERR_WRITE_FAILED : QEL_ERR_OUT_OF_MEMORY;
    }
    qel_writer::Section& s = w->sections[id];
    const int32_t depth = id == QEL__SECTION_LIGHTS ? kLightItemDepth : kTopItemDepth;
    // A refused element leaves no partial text behind.
    const qel__put_result r = qel__put_section_element(
        &s.text, qel__sections[id], item, &w->options, indent_of(w), depth, s.count == 0 ? 1 : 0);
    if (r == qel__put_result::not_converted) return QEL_ERR_OUT_OF_MEMORY;
    // The array takes its place once an element was converted, even one whose text was
    // then refused.
    if (!s.used) {
        s.used = true;
        w->order[w->order_count++] = static_cast<uint8_t>(id);
    }
    if (r == qel__put_result::no_room) return QEL_ERR_OUT_OF_MEMORY;
    ++s.count;
    return QEL_OK;
}

// The member holding a slot's array, in an object at depth.
bool put_array_member(qeljson__buffer* out, const qel_writer* w, uint32_t id, int32_t depth,
                      bool first) {
    const qel_writer::Section& s = w->sections[id];
    const int32_t indent = indent_of(w);
    return qel__put_array_open(out, qel__sections[id].key, indent, depth, first ? 1 : 0) &&
           (s.text.len == 0 || qeljson__buf_append(out, s.text.data, s.text.len)) &&
           qel__put_array_close(out, indent, depth, s.count);
}

// The whole document text, as stringifying the document tree gave it.
bool assemble(const qel_writer* w, qeljson__buffer* out) {
    const int32_t indent = indent_of(w);
    if (!qeljson__buf_putc(out, '{') || !qeljson__write_member_key(out, "asset", 5, indent, 0, 1) ||
        !qeljson__stringify_value_ex(out, &w->asset, indent, 1))
        return false;
    for (uint32_t i = 0; i < w->order_count; ++i) {
        const uint32_t id = w->order[i];
        if (id != QEL__SECTION_LIGHTS) {
            if (!put_array_member(out, w, id, 0, false)) return false;
            continue;
        }
        // "extensions": {"KHR_lights_punctual": {"lights": [...]}}
        if (!qeljson__write_member_key(out, "extensions", 10, indent, 0, 0) ||
            !qeljson__buf_putc(out, '{') ||
            !qeljson__write_member_key(out, "KHR_lights_punctual", 19, indent, 1, 1) ||
            !qeljson__buf_putc(out, '{') || !put_array_member(out, w, id, 2, true) ||
            !qeljson__indent(out, indent, 2) || !qeljson__buf_putc(out, '}') ||
            !qeljson__indent(out, indent, 1) || !qeljson__buf_putc(out, '}'))
            return false;
    }
    // The root always has its asset member, so it is never empty.
    return qeljson__indent(out, indent, 0) && qeljson__buf_putc(out, '}');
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
    for (uint32_t i = 0; i < QEL__SECTION_COUNT; ++i)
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
    // The text carries no BIN chunk: bytes without a uri would be dropped unless embedded.
    if (w && item && !(item->uri.data && item->uri.len) && item->data.data && item->data.count &&
        !w->options.embed_buffers)
        return QEL_ERR_WRITE_FAILED;
    return add(w, QEL__SECTION_BUFFERS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer_view(qel_writer* w,
                                                             const qel_buffer_view* item) {
    return add(w, QEL__SECTION_BUFFER_VIEWS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_accessor(qel_writer* w, const qel_accessor* item) {
    return add(w, QEL__SECTION_ACCESSORS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_mesh(qel_writer* w, const qel_mesh* item) {
    return add(w, QEL__SECTION_MESHES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_node(qel_writer* w, const qel_node* item) {
    return add(w, QEL__SECTION_NODES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_material(qel_writer* w, const qel_material* item) {
    return add(w, QEL__SECTION_MATERIALS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_texture(qel_writer* w, const qel_texture* item) {
    return add(w, QEL__SECTION_TEXTURES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_image(qel_writer* w, const qel_image* item) {
    return add(w, QEL__SECTION_IMAGES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_sampler(qel_writer* w, const qel_sampler* item) {
    return add(w, QEL__SECTION_SAMPLERS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_animation(qel_writer* w,
                                                           const qel_animation* item) {
    return add(w, QEL__SECTION_ANIMATIONS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_skin(qel_writer* w, const qel_skin* item) {
    return add(w, QEL__SECTION_SKINS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_camera(qel_writer* w, const qel_camera* item) {
    return add(w, QEL__SECTION_CAMERAS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_scene(qel_writer* w, const qel_scene* item) {
    return add(w, QEL__SECTION_SCENES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_light(qel_writer* w, const qel_light* item) {
    return add(w, QEL__SECTION_LIGHTS, item);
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
    for (uint32_t i = 0; i < QEL__SECTION_COUNT; ++i)
        qeljson__buf_release(&w->sections[i].text);
    qel__heap_free(w);
}
