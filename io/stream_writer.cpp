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
    // from its record as model output writes it. The arrays are in the order a tree
    // built element by element would hold them: root arrays in the order they first
    // appeared; the lights' and the audio's arrays inside one "extensions" member, where
    // the first of them appeared, each extension's object in that member in the order
    // it first appeared, and in "KHR_audio" the sources and emitters in theirs.
    //
    // While elements come kind after kind (each array's elements together, as a
    // program writing out its model adds them), the text is the document itself: doc
    // holds the root's opening, the asset and the first arrays of that order, the last
    // one still open, and qel_writer_end hands it out after appending the closings,
    // without joining anything. An element of an array that a later array closed moves
    // the arrays after it out of doc into texts of their own (that array is open again),
    // as does an array that takes its place before arrays written in doc; the texts are
    // joined after doc at the end.
    struct Section {
        qeljson__buffer text; // the items' text of an array kept outside doc
        size_t count;
        bool used;        // an element was converted (even one whose text was then refused)
        bool in_doc;      // the array is written in doc
        size_t items;     // in doc: where its items begin
        size_t items_end; // in doc: where they end, once the array is closed (0: open)
    } sections[QEL__SECTION_COUNT];
    uint8_t order[QEL__SECTION_COUNT]; // used slots in document order
    uint32_t order_count;
    qeljson__buffer doc; // the document's text while arrays are written in place
    size_t asset_end;    // bytes of doc up to the end of the asset's text (0: none written)
    uint32_t doc_count;  // the first doc_count arrays of order are in doc
};

namespace {

int32_t indent_of(const qel_writer* w) {
    return w->options.pretty_print ? 2 : -1;
}

// The root's opening and its "asset" member.
bool put_head(const qel_writer* w, qeljson__buffer* out) {
    return qeljson__buf_putc(out, '{') &&
           qeljson__write_member_key(out, "asset", 5, indent_of(w), 0, 1) &&
           qeljson__stringify_value_ex(out, &w->asset, indent_of(w), 1);
}

// What goes between the items of the array before (prev, -1: the asset) and those of id.
bool put_between(const qel_writer* w, qeljson__buffer* out, int32_t prev, uint32_t id) {
    if (prev < 0) return qel__put_section_open(out, id, indent_of(w), 0, 0);
    const uint32_t p = static_cast<uint32_t>(prev);
    return qel__put_section_switch(out, p, w->sections[p].count, id, indent_of(w));
}

// The last array of doc, or -1.
int32_t last_in_doc(const qel_writer* w) {
    return w->doc_count ? static_cast<int32_t>(w->order[w->doc_count - 1]) : -1;
}

// Where an array not used yet takes its place in order: after the last array that
// shares its deepest object, or at the end.
uint32_t place_of(const qel_writer* w, uint32_t id) {
    uint32_t at = w->order_count;
    int32_t best = 0;
    for (uint32_t k = 0; k < w->order_count; ++k) {
        const int32_t shared = qel__section_shared_levels(id, w->order[k]);
        if (shared > 0 && shared >= best) {
            best = shared;
            at = k + 1;
        }
    }
    return at;
}

void note_used(qel_writer* w, uint32_t id) {
    qel_writer::Section& s = w->sections[id];
    if (s.used) return;
    s.used = true;
    const uint32_t at = place_of(w, id);
    for (uint32_t k = w->order_count; k > at; --k)
        w->order[k] = w->order[k - 1];
    w->order[at] = static_cast<uint8_t>(id);
    ++w->order_count;
}

// Moves the arrays of doc from position k of the order on into texts of their own, so
// that the one before them ends doc, open again; false (nothing changed) when a text
// cannot be obtained.
bool move_out_of_doc(qel_writer* w, uint32_t k) {
    for (uint32_t i = k; i < w->doc_count; ++i) {
        qel_writer::Section& s = w->sections[w->order[i]];
        const size_t end = s.items_end ? s.items_end : w->doc.len;
        if (end > s.items && !qeljson__buf_append(&s.text, w->doc.data + s.items, end - s.items)) {
            for (uint32_t j = k; j <= i; ++j)
                w->sections[w->order[j]].text.len = 0;
            return false;
        }
    }
    for (uint32_t i = k; i < w->doc_count; ++i)
        w->sections[w->order[i]].in_doc = false;
    if (k == 0) {
        w->doc.len = w->asset_end;
    } else {
        qel_writer::Section& before = w->sections[w->order[k - 1]];
        w->doc.len = before.items_end;
        before.items_end = 0;
    }
    w->doc_count = k;
    return true;
}

// One element into the text its array is kept in (doc or its own).
qel_error_code add_to(qel_writer* w, uint32_t id, const void* item, qeljson__buffer* text) {
    qel_writer::Section& s = w->sections[id];
    // A refused element leaves no partial text behind.
    const qel__put_result r =
        qel__put_section_element(text, qel__sections[id], item, &w->options, indent_of(w),
                                 qel__section_item_depth(id), s.count == 0 ? 1 : 0);
    if (r == qel__put_result::not_converted) return QEL_ERR_OUT_OF_MEMORY;
    note_used(w, id); // the array takes its place once an element was converted
    if (r == qel__put_result::no_room) return QEL_ERR_OUT_OF_MEMORY;
    ++s.count;
    return QEL_OK;
}

// The first element of an array whose place is right after doc's arrays, opened at
// the end of doc after closing the one open there. When the element is refused, doc
// is as it was; an array whose element was converted but whose text was refused then
// takes its place outside doc, empty.
qel_error_code add_opening(qel_writer* w, uint32_t id, const void* item) {
    qeljson__buffer& doc = w->doc;
    const size_t before = doc.len;
    const int32_t open = last_in_doc(w);
    qel_writer::Section& s = w->sections[id];
    bool ok = true;
    if (doc.len == 0) {
        ok = put_head(w, &doc);
        w->asset_end = doc.len;
    }
    const size_t closed_at = doc.len;
    ok = ok && put_between(w, &doc, open, id);
    s.items = doc.len;
    qel__put_result r = qel__put_result::no_room;
    if (ok)
        r = qel__put_section_element(&doc, qel__sections[id], item, &w->options, indent_of(w),
                                     qel__section_item_depth(id), 1);
    if (r == qel__put_result::ok) {
        if (open >= 0) w->sections[open].items_end = closed_at;
        note_used(w, id);
        s.in_doc = true;
        ++w->doc_count;
        ++s.count;
        return QEL_OK;
    }
    doc.len = before;
    if (before == 0) w->asset_end = 0;
    if (r == qel__put_result::not_converted) return QEL_ERR_OUT_OF_MEMORY;
    // Which block was refused does not matter: the element was converted (or not
    // tried, but nothing is known against it), so its array takes its place, empty.
    note_used(w, id);
    return QEL_ERR_OUT_OF_MEMORY;
}

// The common path of every add function: convert, check the state, write it in.
__attribute__((noinline)) qel_error_code add(qel_writer* w, qel__section_id id, const void* item) {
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
    if (!(s.in_doc && s.items_end == 0)) {
        if (!s.used) {
            // Arrays of doc after its place continue outside doc, so that it can follow
            // the ones before it in doc.
            const uint32_t at = place_of(w, id);
            if (at < w->doc_count && !move_out_of_doc(w, at)) return QEL_ERR_OUT_OF_MEMORY;
            if (at == w->doc_count) return add_opening(w, id, item);
            return add_to(w, id, item, &s.text);
        }
        if (!s.in_doc) return add_to(w, id, item, &s.text);
        // Closed by a later array: the ones after it continue outside doc.
        uint32_t k = 0;
        while (w->order[k] != id)
            ++k;
        if (!move_out_of_doc(w, k + 1)) return QEL_ERR_OUT_OF_MEMORY;
    }
    // The array open at doc's end, already used and holding an element.
    const qel__put_result r =
        qel__put_section_element(&w->doc, qel__sections[id], item, &w->options, indent_of(w),
                                 qel__section_item_depth(id), 0);
    if (r != qel__put_result::ok) return QEL_ERR_OUT_OF_MEMORY;
    ++s.count;
    return QEL_OK;
}

// add, with the common case (an element of the array open at doc's end, which implies
// a begun writer) inline in each add function and everything else out of line.
inline qel_error_code add_fast(qel_writer* w, qel__section_id id, const void* item) {
    if (!w || !item) return QEL_ERR_WRITE_FAILED;
    qel_writer::Section& s = w->sections[id];
    if (!s.in_doc || s.items_end != 0) return add(w, id, item);
    if (qel__put_section_element(&w->doc, qel__sections[id], item, &w->options, indent_of(w),
                                 qel__section_item_depth(id), 0) != qel__put_result::ok)
        return QEL_ERR_OUT_OF_MEMORY;
    ++s.count;
    return QEL_OK;
}

// The rest of the document after doc's text, as stringifying the document tree gave it.
bool finish(const qel_writer* w, qeljson__buffer* out) {
    if (out->len == 0 && !put_head(w, out)) return false;
    int32_t prev = last_in_doc(w);
    for (uint32_t i = w->doc_count; i < w->order_count; ++i) {
        const uint32_t id = w->order[i];
        const qel_writer::Section& s = w->sections[id];
        if (!put_between(w, out, prev, id) ||
            (s.text.len != 0 && !qeljson__buf_append(out, s.text.data, s.text.len)))
            return false;
        prev = static_cast<int32_t>(id);
    }
    if (prev >= 0 && !qel__put_section_close(out, static_cast<uint32_t>(prev), indent_of(w), 0,
                                             w->sections[prev].count))
        return false;
    // The root always has its asset member, so it is never empty.
    return qeljson__indent(out, indent_of(w), 0) && qeljson__buf_putc(out, '}');
}

// doc with its asset's text replaced by the current asset's.
bool replace_asset(qel_writer* w) {
    qeljson__buffer fresh;
    qeljson__buf_init(&fresh);
    if (!put_head(w, &fresh) ||
        !qeljson__buf_append(&fresh, w->doc.data + w->asset_end, w->doc.len - w->asset_end)) {
        qeljson__buf_release(&fresh);
        return false;
    }
    const size_t head = fresh.len - (w->doc.len - w->asset_end);
    for (uint32_t i = 0; i < w->doc_count; ++i) {
        qel_writer::Section& s = w->sections[w->order[i]];
        s.items = s.items - w->asset_end + head;
        if (s.items_end) s.items_end = s.items_end - w->asset_end + head;
    }
    qeljson__buf_release(&w->doc);
    w->doc = fresh;
    w->asset_end = head;
    return true;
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
    qeljson__buf_init(&w->doc);
    return w;
}

extern "C" QEL_API qel_error_code qel_writer_begin(qel_writer* w, const qel_asset* asset) {
    if (!w || !asset) return QEL_ERR_WRITE_FAILED;
    qeljson_value v;
    if (!qel__serialize_asset(asset, w->options.serialize_defaults, &v))
        return QEL_ERR_OUT_OF_MEMORY;
    // A repeated begin replaces the asset; it stays the first member.
    qeljson_value old;
    qel__memcpy(&old, &w->asset, sizeof(qeljson_value));
    qel__memcpy(&w->asset, &v, sizeof(qeljson_value));
    if (w->doc.len != 0 && !replace_asset(w)) {
        qel__memcpy(&w->asset, &old, sizeof(qeljson_value));
        qeljson_value_free(&v);
        return QEL_ERR_OUT_OF_MEMORY;
    }
    qeljson_value_free(&old);
    w->begun = 1;
    return QEL_OK;
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer(qel_writer* w, const qel_buffer* item) {
    // The text carries no BIN chunk: bytes without a uri would be dropped unless embedded.
    if (w && item && !(item->uri.data && item->uri.len) && item->data.data && item->data.count &&
        !w->options.embed_buffers)
        return QEL_ERR_WRITE_FAILED;
    return add_fast(w, QEL__SECTION_BUFFERS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_buffer_view(qel_writer* w,
                                                             const qel_buffer_view* item) {
    return add_fast(w, QEL__SECTION_BUFFER_VIEWS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_accessor(qel_writer* w, const qel_accessor* item) {
    return add_fast(w, QEL__SECTION_ACCESSORS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_mesh(qel_writer* w, const qel_mesh* item) {
    return add_fast(w, QEL__SECTION_MESHES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_node(qel_writer* w, const qel_node* item) {
    return add_fast(w, QEL__SECTION_NODES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_material(qel_writer* w, const qel_material* item) {
    return add_fast(w, QEL__SECTION_MATERIALS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_texture(qel_writer* w, const qel_texture* item) {
    return add_fast(w, QEL__SECTION_TEXTURES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_image(qel_writer* w, const qel_image* item) {
    return add_fast(w, QEL__SECTION_IMAGES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_sampler(qel_writer* w, const qel_sampler* item) {
    return add_fast(w, QEL__SECTION_SAMPLERS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_animation(qel_writer* w,
                                                           const qel_animation* item) {
    return add_fast(w, QEL__SECTION_ANIMATIONS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_skin(qel_writer* w, const qel_skin* item) {
    return add_fast(w, QEL__SECTION_SKINS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_camera(qel_writer* w, const qel_camera* item) {
    return add_fast(w, QEL__SECTION_CAMERAS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_scene(qel_writer* w, const qel_scene* item) {
    return add_fast(w, QEL__SECTION_SCENES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_light(qel_writer* w, const qel_light* item) {
    return add_fast(w, QEL__SECTION_LIGHTS, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_audio_source(qel_writer* w,
                                                              const qel_audio_source* item) {
    return add_fast(w, QEL__SECTION_AUDIO_SOURCES, item);
}

extern "C" QEL_API qel_error_code qel_writer_add_audio_emitter(qel_writer* w,
                                                               const qel_audio_emitter* item) {
    return add_fast(w, QEL__SECTION_AUDIO_EMITTERS, item);
}

extern "C" QEL_API qel_error_code qel_writer_end(qel_writer* w) {
    if (!w || !w->begun || !w->chunk_fn) return QEL_ERR_WRITE_FAILED;
    // The closing text goes after doc's and is taken off again: ending changes nothing.
    const size_t keep = w->doc.len;
    if (!finish(w, &w->doc)) {
        w->doc.len = keep;
        return QEL_ERR_OUT_OF_MEMORY;
    }
    qeljson__buf_terminate(&w->doc);
    const int32_t ok =
        w->chunk_fn(reinterpret_cast<const uint8_t*>(w->doc.data), w->doc.len, w->user_data);
    w->doc.len = keep;
    return ok ? QEL_OK : QEL_ERR_WRITE_FAILED;
}

extern "C" QEL_API void qel_writer_destroy(qel_writer* w) {
    if (!w) return;
    qeljson_value_free(&w->asset);
    for (uint32_t i = 0; i < QEL__SECTION_COUNT; ++i)
        qeljson__buf_release(&w->sections[i].text);
    qeljson__buf_release(&w->doc);
    qel__heap_free(w);
}
