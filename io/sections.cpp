// sections.cpp: the table of the model's sections (element arrays) and the text pieces
// model output and the streaming writer share to write them.
#include "qel_io.h"
#include "qel_resources.h"

namespace {

// ---- typed thunks behind the table's untyped entries ------------------------------------

template <typename T, const T* qel_model::*Items> const void* items_of(const qel_model* m) {
    // The member pointer is a template argument, so each array of qel_model gets its own plain
    // function, and all of them share one signature the table can hold.
    return m->*Items;
}

template <uint32_t qel_model::*Count> uint32_t count_of(const qel_model* m) {
    return m->*Count;
}

// Sets the array pointer and its count together, so the two members never describe different
// arrays. The cast back to T is checked by nothing here: items must point to elements of the
// section's record type.
template <typename T, const T* qel_model::*Items, uint32_t qel_model::*Count>
void store(qel_model* m, void* items, uint32_t count) {
    m->*Items = static_cast<const T*>(items);
    m->*Count = count;
}

// Readers that need the element's index (buffers and images name their resources by it)
// and readers that do not, called the same way.
template <typename T, int32_t (*Read)(qel__parse_ctx*, const qeljson_value*, T*)>
void read_plain(qel__parse_ctx* ctx, const qeljson_value* o, void* slot, int32_t) {
    Read(ctx, o, static_cast<T*>(slot));
}

// Passes the element's position on to the reader, which read_plain drops; both have the same outer
// signature, so a table entry can hold either.
template <typename T, int32_t (*Read)(qel__parse_ctx*, const qeljson_value*, T*, int32_t)>
void read_indexed(qel__parse_ctx* ctx, const qeljson_value* o, void* slot, int32_t index) {
    Read(ctx, o, static_cast<T*>(slot), index);
}

// Adapts a serializer that needs only serialize_defaults out of the options. Buffers and images
// also depend on an embed option, so they have wrappers of their own below.
template <typename T, int32_t (*Write)(const T*, int32_t, qeljson_value*)>
int32_t write_plain(const void* item, const qel_write_options* o, qeljson_value* out) {
    return Write(static_cast<const T*>(item), o->serialize_defaults, out);
}

int32_t write_buffer(const void* item, const qel_write_options* o, qeljson_value* out) {
    return qel__serialize_buffer(static_cast<const qel_buffer*>(item), o->serialize_defaults,
                                 o->embed_buffers, out);
}

// Takes the same two options as write_buffer, so an element gets the same settings whether it is
// emitted as text or built as a tree.
int32_t emit_buffer(const void* item, const qel_write_options* o, qel__text_obj* obj) {
    return qel__emit_buffer(static_cast<const qel_buffer*>(item), o->serialize_defaults,
                            o->embed_buffers, obj);
}

int32_t write_image(const void* item, const qel_write_options* o, qeljson_value* out) {
    return qel__serialize_image(static_cast<const qel_image*>(item), o->serialize_defaults,
                                o->embed_images, out);
}

int32_t emit_image(const void* item, const qel_write_options* o, qel__text_obj* obj) {
    return qel__emit_image(static_cast<const qel_image*>(item), o->serialize_defaults,
                           o->embed_images, obj);
}

// The object is already open when Emit runs: qel__put_section_element writes the opening brace
// before the call and ends the object after it.
template <typename T, int32_t (*Emit)(const T*, int32_t, qel__text_obj*)>
int32_t emit_plain(const void* item, const qel_write_options* o, qel__text_obj* obj) {
    return Emit(static_cast<const T*>(item), o->serialize_defaults, obj);
}

template <typename T> using on_element_fn = qel_stream_action (*)(const T*, int32_t, void*);

// Reports the elements in array order with their index and returns true only when the callback
// asked to abort; the elements after that one are not reported. A callback that is not set counts
// as "go on", as does an empty array.
template <typename T, on_element_fn<T> qel_stream_callbacks::*On>
bool notify(const qel_stream_callbacks* st, const void* items, uint32_t count) {
    const auto fn = st->*On;
    if (!fn) return false;
    const T* it = static_cast<const T*>(items);
    for (uint32_t i = 0; i < count; ++i) {
        if (fn(&it[i], static_cast<int32_t>(i), st->user_data) == QEL_STREAM_ABORT) return true;
    }
    return false;
}

// Stands in for sections without a callback, so their entries still hold a callable function that
// never aborts.
bool notify_none(const qel_stream_callbacks*, const void*, uint32_t) {
    return false;
}

// One entry: the record type, its array and count in qel_model, reader, writer, callback.
#define QEL__SECTION(key, T, items, read, write, notify_fn, emit)                                  \
    {                                                                                              \
        key, sizeof(T), items_of<T, &qel_model::items>, count_of<&qel_model::items##_count>,       \
            store<T, &qel_model::items, &qel_model::items##_count>, read, write, notify_fn, emit   \
    }

#define QEL__PLAIN_SECTION(key, T, items, name, on)                                                \
    QEL__SECTION(key, T, items, (read_plain<T, qel__parse_##name>),                                \
                 (write_plain<T, qel__serialize_##name>), (notify<T, &qel_stream_callbacks::on>),  \
                 nullptr)

// A section whose elements are also written straight from their records.
#define QEL__TEXT_SECTION(key, T, items, name, on)                                                 \
    QEL__SECTION(key, T, items, (read_plain<T, qel__parse_##name>),                                \
                 (write_plain<T, qel__serialize_##name>), (notify<T, &qel_stream_callbacks::on>),  \
                 (emit_plain<T, qel__emit_##name>))

} // namespace

// Indexed by section id, as is kPlaces below, so a new section needs its entry at the same
// position in both tables and in the ids. The macro takes T once for the size, the array and the
// store, which keeps an entry's untyped functions in agreement about the record type.
const qel__section qel__sections[QEL__SECTION_COUNT] = {
    QEL__SECTION("buffers", qel_buffer, buffers, (read_indexed<qel_buffer, qel__parse_buffer>),
                 write_buffer, (notify<qel_buffer, &qel_stream_callbacks::on_buffer>), emit_buffer),
    QEL__TEXT_SECTION("bufferViews", qel_buffer_view, buffer_views, buffer_view, on_buffer_view),
    QEL__TEXT_SECTION("accessors", qel_accessor, accessors, accessor, on_accessor),
    QEL__TEXT_SECTION("meshes", qel_mesh, meshes, mesh, on_mesh),
    QEL__TEXT_SECTION("nodes", qel_node, nodes, node, on_node),
    QEL__TEXT_SECTION("materials", qel_material, materials, material, on_material),
    QEL__TEXT_SECTION("textures", qel_texture, textures, texture, on_texture),
    QEL__TEXT_SECTION("samplers", qel_sampler, samplers, sampler, on_sampler),
    QEL__SECTION("images", qel_image, images, (read_indexed<qel_image, qel__parse_image>),
                 write_image, (notify<qel_image, &qel_stream_callbacks::on_image>), emit_image),
    QEL__TEXT_SECTION("skins", qel_skin, skins, skin, on_skin),
    QEL__TEXT_SECTION("animations", qel_animation, animations, animation, on_animation),
    QEL__TEXT_SECTION("cameras", qel_camera, cameras, camera, on_camera),
    QEL__TEXT_SECTION("scenes", qel_scene, scenes, scene, on_scene),
    QEL__TEXT_SECTION("lights", qel_light, lights, light, on_light),
    // KHR_audio has no stream callback.
    QEL__SECTION("sources", qel_audio_source, audio_sources,
                 (read_plain<qel_audio_source, qel__parse_audio_source>),
                 (write_plain<qel_audio_source, qel__serialize_audio_source>), notify_none,
                 (emit_plain<qel_audio_source, qel__emit_audio_source>)),
    QEL__SECTION("emitters", qel_audio_emitter, audio_emitters,
                 (read_plain<qel_audio_emitter, qel__parse_audio_emitter>),
                 (write_plain<qel_audio_emitter, qel__serialize_audio_emitter>), notify_none,
                 (emit_plain<qel_audio_emitter, qel__emit_audio_emitter>)),
};

#undef QEL__TEXT_SECTION
#undef QEL__PLAIN_SECTION
#undef QEL__SECTION

// ---- text pieces -------------------------------------------------------------------------

int32_t qel__put_array_open(qeljson__buffer* text, const char* key, int32_t indent, int32_t depth,
                            int32_t first) {
    // depth is the level of the object that holds the key, 0 for a member of the root. As with the
    // other pieces here, a failure returns 0 and may leave part of the text behind, so the caller
    // has to restore the length.
    return qeljson__write_member_key(text, key, qel__strlen(key), indent, depth, first) &&
           qeljson__buf_putc(text, '[');
}

// An empty array closes directly after its opening bracket, giving []. Otherwise the bracket goes
// on the level of the array's key, depth + 1, one less than its items: for a root array the
// bracket is at level 1 and the items at level 2.
int32_t qel__put_array_close(qeljson__buffer* text, int32_t indent, int32_t depth, size_t count) {
    return (count == 0 || qeljson__indent(text, indent, depth + 1)) && qeljson__buf_putc(text, ']');
}

// Here depth is the element's own level, not that of the object holding the array. The comma
// belongs to the element that follows it, so nothing has to be taken back after the last one.
int32_t qel__put_element(qeljson__buffer* text, const qeljson_value* element, int32_t indent,
                         int32_t depth, int32_t first) {
    return (first || qeljson__buf_putc(text, ',')) && qeljson__indent(text, indent, depth) &&
           qeljson__stringify_value_ex(text, element, indent, depth);
}

namespace {

// Where each section's array sits: the keys from the root down to the array's own.
struct Place {
    // Only the first count entries are set; the last of them, keys[count - 1], is the array's own
    // key and the ones before it name the enclosing objects.
    const char* keys[3];
    size_t lens[3];
    int32_t count;
};

constexpr Place root_place(const char* key, size_t len) {
    return {{key, nullptr, nullptr}, {len, 0, 0}, 1};
}

// The lengths are written by hand and must match the keys exactly, because both the key writer and
// the prefix comparison use them instead of looking for the terminator.
constexpr Place kPlaces[QEL__SECTION_COUNT] = {
    root_place("buffers", 7),
    root_place("bufferViews", 11),
    root_place("accessors", 9),
    root_place("meshes", 6),
    root_place("nodes", 5),
    root_place("materials", 9),
    root_place("textures", 8),
    root_place("samplers", 8),
    root_place("images", 6),
    root_place("skins", 5),
    root_place("animations", 10),
    root_place("cameras", 7),
    root_place("scenes", 6),
    {{"extensions", "KHR_lights_punctual", "lights"}, {10, 19, 6}, 3},
    {{"extensions", "KHR_audio", "sources"}, {10, 9, 7}, 3},
    {{"extensions", "KHR_audio", "emitters"}, {10, 9, 8}, 3},
};

// Checks at compile time that the table agrees with qel__section_item_depth: a root array has one
// key and items at depth 2, an array under "extensions" has three keys and items at depth 4.
constexpr bool depths_match() {
    for (uint32_t id = 0; id < QEL__SECTION_COUNT; ++id) {
        if (kPlaces[id].count + 1 != qel__section_item_depth(id)) return false;
    }
    return true;
}
static_assert(depths_match(), "items sit one level below their array");

} // namespace

// from is the number of enclosing objects that are already open. For "sources", from 0 writes the
// keys "extensions", "KHR_audio" and "sources", while from 2 writes only "sources" into the open
// "KHR_audio" object.
int32_t qel__put_section_open(qeljson__buffer* text, uint32_t id, int32_t indent, int32_t from,
                              int32_t first) {
    const Place& p = kPlaces[id];
    for (int32_t level = from; level < p.count; ++level) {
        // Only the first key written can have a member before it; each deeper key starts an object
        // opened by the previous round, so it never takes a comma.
        if (!qeljson__write_member_key(text, p.keys[level], p.lens[level], indent, level,
                                       level == from ? first : 1) ||
            !qeljson__buf_putc(text, level + 1 < p.count ? '{' : '['))
            return 0;
    }
    return 1;
}

// Counts the enclosing objects two arrays have in common, never the arrays' own keys. Lights and
// sources share 1 ("extensions"), sources and emitters share 2, and a root array shares 0 with
// anything.
int32_t qel__section_shared_levels(uint32_t a_id, uint32_t b_id) {
    const Place& a = kPlaces[a_id];
    const Place& b = kPlaces[b_id];
    int32_t shared = 0;
    // The lengths are compared first, so the memory comparison stays within both keys. The loop
    // stops at the first difference, since objects below different parents are not shared.
    while (shared + 1 < a.count && shared + 1 < b.count && a.lens[shared] == b.lens[shared] &&
           qel__memcmp(a.keys[shared], b.keys[shared], a.lens[shared]) == 0)
        ++shared;
    return shared;
}

// Goes from one array to the next without closing the objects they share. From lights to sources
// it closes the array and "KHR_lights_punctual", leaves "extensions" open and then opens
// "KHR_audio" in it. The new key is never first, because the member just closed precedes it.
int32_t qel__put_section_switch(qeljson__buffer* text, uint32_t from_id, size_t from_count,
                                uint32_t to_id, int32_t indent) {
    const int32_t shared = qel__section_shared_levels(from_id, to_id);
    return qel__put_section_close(text, from_id, indent, shared, from_count) &&
           qel__put_section_open(text, to_id, indent, shared, 0);
}

// to is the number of enclosing objects to leave open, the counterpart of from in
// qel__put_section_open. With 0 everything but the root object is closed; the root's brace is left
// to the caller.
int32_t qel__put_section_close(qeljson__buffer* text, uint32_t id, int32_t indent, int32_t to,
                               size_t count) {
    const Place& p = kPlaces[id];
    if (!qel__put_array_close(text, indent, p.count - 1, count)) return 0;
    // The brace written at a level ends the object named by keys[level - 1]. Lights closed down to
    // 0 get braces at levels 2 and 1, innermost first; a root array gets none.
    for (int32_t level = p.count - 1; level > to; --level) {
        if (!qeljson__indent(text, indent, level) || !qeljson__buf_putc(text, '}')) return 0;
    }
    return 1;
}

// On any result but ok the text has its old length again, separator included. The two failures are
// kept apart because the streaming writer gives an array its place in the document after no_room,
// but not after not_converted.
qel__put_result qel__put_section_element(qeljson__buffer* text, const qel__section& s,
                                         const void* item, const qel_write_options* options,
                                         int32_t indent, int32_t depth, int32_t first) {
    const size_t start = text->len;
    if (s.emit) {
        qel__text_out out = {text, indent, QEL__TEXT_OK};
        qel__text_obj obj = {&out, depth, 0};
        const bool opened = (first || qeljson__buf_putc(text, ',')) &&
                            qeljson__indent(text, indent, depth) && qeljson__buf_putc(text, '{');
        // The separator and the opening brace are written to the buffer directly, not through out,
        // so their failure has to be recorded here; otherwise the status would still be OK and the
        // element would be reported as not converted.
        if (!opened) out.status = QEL__TEXT_NO_ROOM;
        if (opened && s.emit(item, options, &obj) && qel__text_end_object(&obj))
            return qel__put_result::ok;
        // This has to come before the tree is tried, or its text would follow a half-written
        // object and a second comma.
        text->len = start;
        // A refused block fails the element as it fails the tree's text; a part that
        // could not be converted (a generic value, a sparse block built as a tree) as the
        // tree's conversion fails. Only an element that needs its tree is written again.
        if (out.status == QEL__TEXT_NO_ROOM) return qel__put_result::no_room;
        if (out.status != QEL__TEXT_NEEDS_TREE) return qel__put_result::not_converted;
    }
    // Reached by sections without an emitter and by elements whose emitter asked for a tree.
    // Starting from null keeps the value valid to free when the writer fails before filling it.
    qeljson_value v;
    qeljson_value_init_null(&v);
    if (!s.write(item, options, &v)) {
        qeljson_value_free(&v);
        return qel__put_result::not_converted;
    }
    const bool ok = qel__put_element(text, &v, indent, depth, first);
    qeljson_value_free(&v);
    if (ok) return qel__put_result::ok;
    text->len = start;
    return qel__put_result::no_room;
}
