// write.cpp: model output: the document text written element by element, JSON text or
// GLB to memory, output through the write callback, the asset writer, qel_write_free.
#include "qel_io.h"
#include "qel_resources.h"

namespace {

// ---- text output, one element at a time ------------------------------------------------
//
// The text is what stringifying the whole document tree would give, but the tree is
// never held whole: the root's few members before and after the sections are small
// trees, and each section element is written at its place straight from its record
// (or, for kinds and elements only a tree can write, built, written and released
// before the next), so no value is built per member of the millions written.

enum class Emit { ok, serialize_failed, text_failed };

struct TextOut {
    qeljson__buffer buf;
    const qel_write_options* options;
    int32_t indent; // -1 compact, 2 indented
    bool first;     // no root member written yet
};

// The root's arrays inside one extension's object: the sections ids[0 .. n-1] that hold
// elements, as members of "extensions" / name in root; nothing when none does.
bool write_extension_arrays(qeljson_value* root, const qel_model* m,
                            const qel_write_options* options, const char* name, const uint32_t* ids,
                            uint32_t n) {
    qeljson_value khr;
    qeljson_value_init_object(&khr);
    for (uint32_t k = 0; k < n; ++k) {
        const qel__section& s = qel__sections[ids[k]];
        const char* items = static_cast<const char*>(s.items(m));
        const uint32_t count = s.count(m);
        if (!items || count == 0) continue;
        qeljson_value arr;
        qeljson_value* slots = qeljson__array_init_sized(&arr, count);
        if (!slots) {
            qeljson_value_free(&khr);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!s.write(items + i * s.record_size, options, &slots[i])) {
                qeljson_value_free(&arr);
                qeljson_value_free(&khr);
                return false;
            }
        }
        if (!qel__json_set_take(&khr, s.key, &arr)) {
            qeljson_value_free(&khr);
            return false;
        }
    }
    if (khr.u.object.count == 0) return true;
    qeljson_value* ext = nullptr;
    if (!qel__json_ensure_object(root, "extensions", &ext)) {
        qeljson_value_free(&khr);
        return false;
    }
    return qel__json_set_take(ext, name, &khr) != 0;
}

constexpr uint32_t kLightSections[] = {QEL__SECTION_LIGHTS};
constexpr uint32_t kAudioSections[] = {QEL__SECTION_AUDIO_SOURCES, QEL__SECTION_AUDIO_EMITTERS};

// The members of a small root, each as a member of the document's root.
bool emit_members(TextOut* t, const qeljson_value* obj) {
    for (size_t i = 0; i < obj->u.object.count; ++i) {
        const qeljson_object_entry& e = obj->u.object.items[i];
        if (!qeljson__write_member_key(&t->buf, e.key ? e.key : "", e.key_len, t->indent, 0,
                                       t->first ? 1 : 0)) {
            return false;
        }
        t->first = false;
        // A member without a value record is written as null, as the writer treats it.
        if (!(e.value ? qeljson__stringify_value_ex(&t->buf, e.value, t->indent, 1)
                      : qeljson__buf_append(&t->buf, "null", 4))) {
            return false;
        }
    }
    return true;
}

// A small root built by `build`, written as members of the document's root.
template <typename Build> Emit emit_built(TextOut* t, Build build) {
    qeljson_value part;
    qeljson_value_init_object(&part);
    const bool built = build(&part);
    const bool written = built && emit_members(t, &part);
    qeljson_value_free(&part);
    if (!built) return Emit::serialize_failed;
    return written ? Emit::ok : Emit::text_failed;
}

// The items of one section at their depth, after its opening.
Emit emit_items(TextOut* t, uint32_t id, const qel_model* m) {
    const qel__section& s = qel__sections[id];
    const char* items = static_cast<const char*>(s.items(m));
    const uint32_t count = s.count(m);
    const int32_t depth = qel__section_item_depth(id);
    for (uint32_t i = 0; i < count; ++i) {
        const qel__put_result r = qel__put_section_element(
            &t->buf, s, items + i * s.record_size, t->options, t->indent, depth, i == 0 ? 1 : 0);
        if (r == qel__put_result::not_converted) return Emit::serialize_failed;
        if (r == qel__put_result::no_room) return Emit::text_failed;
    }
    return Emit::ok;
}

bool has_items(uint32_t id, const qel_model* m) {
    return qel__sections[id].items(m) && qel__sections[id].count(m) != 0;
}

// The root member holding one root section's array; nothing for an absent or empty array.
Emit emit_section(TextOut* t, uint32_t id, const qel_model* m) {
    if (!has_items(id, m)) return Emit::ok;
    if (!qel__put_section_open(&t->buf, id, t->indent, 0, t->first ? 1 : 0))
        return Emit::text_failed;
    t->first = false;
    const Emit e = emit_items(t, id, m);
    if (e != Emit::ok) return e;
    return qel__put_section_close(&t->buf, id, t->indent, 0, qel__sections[id].count(m))
               ? Emit::ok
               : Emit::text_failed;
}

// The members after the sections ("extensions" with the lights and the audio, then the
// model's extras and extensions): none of their keys can be a key written before, so a
// small root gives the same members in the same order as the whole tree. The typed
// arrays come first, so that "extensions" precedes "extras" when there are any; the
// model's own extension entries then join that object, and a generic
// KHR_lights_punctual entry replaces the generated one in place. The audio sources and
// emitters are written from their records only when the model has no KHR_audio entry
// with a value of its own (a parsed document always has one: its text is the entry's;
// one kept without its value was refused before by check_audio). Without
// extension entries of the model's own nothing joins: the arrays are written straight
// from their records, then the extras.
Emit emit_tail(TextOut* t, const qel_model* m) {
    const qel_write_options* options = t->options;
    if (m->ext.extensions && m->ext.extensions_count != 0) {
        const bool typed_audio = !qel__valued_extension(&m->ext, "KHR_audio");
        return emit_built(t, [m, options, typed_audio](qeljson_value* tail) {
            return write_extension_arrays(tail, m, options, "KHR_lights_punctual", kLightSections,
                                          1) &&
                   (!typed_audio ||
                    write_extension_arrays(tail, m, options, "KHR_audio", kAudioSections, 2)) &&
                   qel__serialize_extras_ext(tail, &m->ext);
        });
    }
    // The extension arrays holding elements, one after the other inside "extensions".
    int32_t open = -1; // the one written last, still open
    for (uint32_t id = qel__root_section_count; id < QEL__SECTION_COUNT; ++id) {
        if (!has_items(id, m)) continue;
        const bool opened =
            open < 0 ? qel__put_section_open(&t->buf, id, t->indent, 0, 0)
                     : qel__put_section_switch(&t->buf, static_cast<uint32_t>(open),
                                               qel__sections[open].count(m), id, t->indent);
        if (!opened) return Emit::text_failed;
        const Emit e = emit_items(t, id, m);
        if (e != Emit::ok) return e;
        open = static_cast<int32_t>(id);
    }
    if (open >= 0 && !qel__put_section_close(&t->buf, static_cast<uint32_t>(open), t->indent, 0,
                                             qel__sections[open].count(m)))
        return Emit::text_failed;
    if (!m->ext.extras) return Emit::ok;
    return emit_built(
        t, [m](qeljson_value* tail) { return qel__serialize_extras_ext(tail, &m->ext); });
}

Emit emit_model(TextOut* t, const qel_model* m) {
    if (!qeljson__buf_putc(&t->buf, '{')) return Emit::text_failed;
    const int32_t wd = t->options->serialize_defaults;
    // The members before the sections.
    Emit e = emit_built(t, [m, wd](qeljson_value* head) {
        qeljson_value asset;
        return qel__serialize_asset(&m->asset, wd, &asset) &&
               qel__json_set_take(head, "asset", &asset) &&
               (m->default_scene < 0 || qel__json_set_int(head, "scene", m->default_scene)) &&
               qel__serialize_string_array(head, "extensionsUsed", m->extensions_used,
                                           m->extensions_used_count) &&
               qel__serialize_string_array(head, "extensionsRequired", m->extensions_required,
                                           m->extensions_required_count);
    });
    for (uint32_t id = 0; e == Emit::ok && id < qel__root_section_count; ++id)
        e = emit_section(t, id, m);
    if (e == Emit::ok) e = emit_tail(t, m);
    if (e != Emit::ok) return e;
    // The root always has its asset member, so it is never empty.
    if (!qeljson__indent(&t->buf, t->indent, 0) || !qeljson__buf_putc(&t->buf, '}'))
        return Emit::text_failed;
    return Emit::ok;
}

qel_error_code write_fail(qel_error_stack* errors, qel_error_code code, const char* message) {
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, message, nullptr, -1);
    return code;
}

qel_error_code write_fail_at(qel_error_stack* errors, qel_error_code code, const char* message) {
    qel__error_push(errors, QEL_SEVERITY_ERROR, code, message, "/buffers", -1);
    return QEL_ERR_WRITE_FAILED;
}

// Buffers whose bytes the chosen output could not carry: written anyway, the document would
// read back without them (or, for GLB, not at all). Refused with an entry instead.
qel_error_code check_buffer_sources(const qel_model* m, const qel_write_options* o,
                                    qel_error_stack* errors) {
    for (uint32_t i = 0; m->buffers && i < m->buffers_count; ++i) {
        const qel_buffer& b = m->buffers[i];
        if (b.uri.data && b.uri.len) continue;
        const uint64_t held = b.data.data ? b.data.count : 0;
        if (o->write_binary && i == 0) {
            if (b.byte_length > held)
                return write_fail_at(errors, QEL_ERR_BUFFER_SIZE_MISMATCH,
                                     "First buffer has no uri and fewer bytes than its "
                                     "byteLength: no GLB BIN chunk can carry them");
            continue;
        }
        if (held != 0 && !o->embed_buffers)
            return write_fail_at(errors, QEL_ERR_WRITE_FAILED,
                                 o->write_binary
                                     ? "Buffer after the first has no uri and holds bytes that "
                                       "GLB output would drop: set embed_buffers"
                                     : "Buffer without uri holds bytes that JSON output would "
                                       "drop: set embed_buffers or write GLB");
    }
    return QEL_OK;
}

// True when the extension `name` is stored without its value (the reader under
// skip_extras_values keeps only names).
bool stored_without_value(const qel_extras_ext& ee, const char* name) {
    for (uint32_t i = 0; ee.extensions && i < ee.extensions_count; ++i) {
        const qel_extension& e = ee.extensions[i];
        if (!qel_str_equals_cstr(e.name, name)) continue;
        int32_t kind; // as stored: a hand-built record may hold any code
        qel__memcpy(&kind, &e.value.type, sizeof kind);
        return kind == QEL_VALUE_NULL;
    }
    return false;
}

// KHR_audio reaches the output through its stored generic entries, and from the records
// only where there is no entry of that name. Stored without their values, the audio of
// the model cannot be written: refused with an entry rather than written without it.
qel_error_code check_audio(const qel_model* m, qel_error_stack* errors) {
    if ((m->audio_sources_count || m->audio_emitters_count) &&
        stored_without_value(m->ext, "KHR_audio")) {
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_WRITE_FAILED,
                        "KHR_audio stored without its value (skip_extras_values): its sources "
                        "and emitters cannot be written",
                        "/extensions/KHR_audio", -1);
        return QEL_ERR_WRITE_FAILED;
    }
    for (uint32_t i = 0; m->scenes && i < m->scenes_count; ++i) {
        const qel_scene& sc = m->scenes[i];
        if (sc.audio_emitters_count && stored_without_value(sc.ext, "KHR_audio")) {
            qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_WRITE_FAILED,
                            "Scene KHR_audio stored without its value (skip_extras_values): its "
                            "emitters cannot be written",
                            "scenes", -1);
            return QEL_ERR_WRITE_FAILED;
        }
    }
    return QEL_OK;
}

uint64_t round_up4(uint64_t v) {
    return (v + 3u) & ~static_cast<uint64_t>(3u);
}

} // namespace

int32_t qel__serialize_asset(const qel_asset* a, int32_t wd, qeljson_value* out) {
    (void)wd; // an asset has no member with a default value
    return qel__write_object(out, [a](qeljson_value* obj) {
        return qel__serialize_str(obj, "version", a->version) &&
               qel__serialize_str(obj, "generator", a->generator) &&
               qel__serialize_str(obj, "minVersion", a->min_version) &&
               qel__serialize_str(obj, "copyright", a->copyright) &&
               qel__serialize_extras_ext(obj, &a->ext);
    });
}

extern "C" QEL_API qel_error_code qel_write_to_memory(const qel_model* model,
                                                      qel_error_stack* errors, uint8_t** out_data,
                                                      uint64_t* out_size,
                                                      const qel_write_options* options) {
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!model || !out_data || !out_size) return QEL_ERR_WRITE_FAILED;
    qel_write_options defaults;
    if (!options) {
        qel_write_options_init(&defaults);
        options = &defaults;
    }

    qel_error_code refused = check_buffer_sources(model, options, errors);
    if (refused == QEL_OK) refused = check_audio(model, errors);
    if (refused != QEL_OK) return refused;

    // GLB output keeps room for its 12-byte header and the JSON chunk's header before
    // the text, so that the text is already where the GLB block holds it.
    const size_t head = options->write_binary
                            ? static_cast<size_t>(qel__glb_header_size + qel__glb_chunk_header_size)
                            : 0;
    TextOut t;
    qeljson__buf_init(&t.buf);
    t.options = options;
    t.indent = options->pretty_print ? 2 : -1;
    t.first = true;
    Emit emitted = Emit::text_failed;
    if (head == 0 || qeljson__buf_reserve(&t.buf, head)) {
        t.buf.len = head;
        emitted = emit_model(&t, model);
    }
    if (emitted != Emit::ok) {
        qeljson__buf_release(&t.buf);
        if (emitted == Emit::serialize_failed)
            return write_fail(errors, QEL_ERR_OUT_OF_MEMORY,
                              "Failed to serialize model to JSON tree");
        return write_fail(errors, QEL_ERR_OUT_OF_MEMORY, "Failed to stringify JSON output");
    }
    qeljson__buf_terminate(&t.buf);
    const size_t text_len = t.buf.len - head;
    char* text = t.buf.data;

    if (!options->write_binary) {
        // Exactly the text, no terminator: the text's own block cut to its length (the
        // heap moves the bytes only if it must; a 0-byte request is made 1 byte so that
        // a present block always means success).
        uint8_t* block = static_cast<uint8_t*>(qel__heap_realloc(text, text_len ? text_len : 1));
        if (!block) {
            qel__heap_free(text);
            return write_fail(errors, QEL_ERR_OUT_OF_MEMORY, "OOM allocating JSON output");
        }
        *out_data = block;
        *out_size = text_len;
        return QEL_OK;
    }

    const qel_buffer* first = model->buffers && model->buffers_count ? &model->buffers[0] : nullptr;
    const bool has_bin = first && first->data.data && first->data.count != 0;
    const uint64_t bin_count = has_bin ? first->data.count : 0;
    // GLB lengths are 32-bit: an image whose total would not fit is refused instead of
    // being written with wrapped lengths. Every term is checked before it is added.
    const uint64_t limit = qel__glb_max_length;
    const uint64_t fixed = qel__glb_header_size + qel__glb_chunk_header_size +
                           (has_bin ? qel__glb_chunk_header_size : 0);
    if (static_cast<uint64_t>(text_len) > limit - fixed || bin_count > limit - fixed) {
        qel__heap_free(text);
        return write_fail(errors, QEL_ERR_WRITE_FAILED, "GLB output exceeds 4294967295 bytes");
    }
    const uint64_t j = round_up4(text_len);
    const uint64_t p = round_up4(bin_count);
    if (j > limit - fixed || p > limit - fixed - j) {
        qel__heap_free(text);
        return write_fail(errors, QEL_ERR_WRITE_FAILED, "GLB output exceeds 4294967295 bytes");
    }
    const uint64_t total = fixed + j + p;
    if (total > SIZE_MAX) {
        qel__heap_free(text);
        return write_fail(errors, QEL_ERR_OUT_OF_MEMORY, "OOM allocating GLB output");
    }
    // The text's block grown to the whole image (the heap moves the bytes only if it must).
    uint8_t* block = static_cast<uint8_t*>(qel__heap_realloc(text, static_cast<size_t>(total)));
    if (!block) {
        qel__heap_free(text);
        return write_fail(errors, QEL_ERR_OUT_OF_MEMORY, "OOM allocating GLB output");
    }
    qel__store_u32le(block, qel__glb_magic);
    qel__store_u32le(block + 4, qel__glb_version);
    qel__store_u32le(block + 8, static_cast<uint32_t>(total));
    qel__store_u32le(block + 12, static_cast<uint32_t>(j));
    qel__store_u32le(block + 16, qel__glb_chunk_json);
    qel__memset(block + 20 + text_len, ' ', static_cast<size_t>(j - text_len));
    if (has_bin) {
        uint8_t* chunk = block + 20 + j;
        qel__store_u32le(chunk, static_cast<uint32_t>(p));
        qel__store_u32le(chunk + 4, qel__glb_chunk_bin);
        qel__memcpy(chunk + 8, first->data.data, static_cast<size_t>(bin_count));
        qel__memset(chunk + 8 + bin_count, 0, static_cast<size_t>(p - bin_count));
    }
    *out_data = block;
    *out_size = total;
    return QEL_OK;
}

extern "C" QEL_API qel_error_code qel_write_to_file(const qel_model* model, qel_error_stack* errors,
                                                    const char* filename, uint32_t filename_len,
                                                    const qel_write_options* options) {
    qel_write_options local;
    if (options) {
        local = *options;
    } else {
        qel_write_options_init(&local);
    }
#ifdef VELMOR3_ENABLE_FS
    qel__set_default_fs(&local.fs);
#endif
    if (!local.fs.write_file)
        return write_fail(errors, QEL_ERR_FS_NOT_AVAILABLE, "No filesystem write callback");
    uint8_t* data = nullptr;
    uint64_t size = 0;
    qel_error_code rc = qel_write_to_memory(model, errors, &data, &size, &local);
    if (rc != QEL_OK) return rc;
    int32_t ok = local.fs.write_file(filename, filename_len, data, size, local.fs.user_data);
    qel__heap_free(data);
    if (!ok) return write_fail(errors, QEL_ERR_FILE_WRITE, "Failed to write file");
    return QEL_OK;
}

extern "C" QEL_API void qel_write_free(uint8_t* data, const qel_write_options* options) {
    (void)options; // the block always comes from the heap of the build configuration
    qel__heap_free(data);
}
