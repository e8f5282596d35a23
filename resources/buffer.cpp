// Buffers: reading one "buffers" element and loading its bytes from the GLB BIN chunk, a
// base64 data URI or an external file; writing a buffer back, optionally embedding its
// bytes as a data URI.
#include "qel_resources.h"

namespace {

constexpr const char* kPath = "/buffer";
constexpr char kEmbedPrefix[] = "data:application/octet-stream;base64,";
constexpr size_t kEmbedPrefixLen = sizeof(kEmbedPrefix) - 1; // 37

// A source that was read but yielded no bytes keeps a non-null pointer with count 0, so
// that validation can tell "read, and shorter than byteLength" from "no source at all".
inline qel_span_u8 span(const uint8_t* data, uint64_t count) {
    qel_span_u8 s;
    s.data = data;
    s.count = data ? count : 0;
    return s;
}

// Step for the first buffer of a GLB without a URI. Returns 0 when reading stops.
int32_t load_from_bin_chunk(qel__parse_ctx* ctx, qel_buffer* buf) {
    // A first buffer that declares no bytes needs no BIN chunk: the GLB writer leaves the
    // chunk out in exactly that case, and its output must read back.
    if (buf->byte_length == 0) return 1;
    if (!ctx->bin_data || ctx->bin_size < buf->byte_length) {
        qel__ctx_error(ctx, QEL_ERR_BUFFER_SIZE_MISMATCH,
                       "GLB BIN chunk missing or smaller than buffer.byteLength", nullptr);
        return 0;
    }
    if (ctx->opts.borrow_input_buffers) {
        buf->data = span(ctx->bin_data, buf->byte_length);
        return 1;
    }
    if (!qel__fits_size(buf->byte_length)) {
        qel__ctx_error(ctx, QEL_ERR_OUT_OF_MEMORY, "buffer.byteLength exceeds addressable size",
                       nullptr);
        return 0;
    }
    // A file's image may hold the copy in place (qel__arena_memdup).
    const size_t n = static_cast<size_t>(buf->byte_length);
    const uint8_t* copy =
        static_cast<const uint8_t*>(qel__arena_memdup(ctx->arena, ctx->bin_data, n));
    if (!copy) {
        qel__ctx_error(ctx, QEL_ERR_OUT_OF_MEMORY, "OOM for buffer data", nullptr);
        return 0;
    }
    buf->data = span(copy, n);
    return 1;
}

// Step for a "data:" URI. Returns 0 when reading stops.
int32_t load_from_data_uri(qel__parse_ctx* ctx, qel_buffer* buf) {
    qel__data_uri_result parsed;
    size_t n = 0;
    uint8_t* bytes = nullptr;
    const bool header_ok = qel__parse_data_uri(buf->uri.data, buf->uri.len, &parsed) != 0;
    if (header_ok) bytes = qel__b64_decode(parsed.data_start, parsed.data_len, &n, ctx->arena);
    if (header_ok && parsed.data_len != 0 && !bytes) {
        // The payload was acceptable and only the arena refused its bytes: that is an
        // allocation failure, whatever byteLength says, not a bad URI.
        qel__ctx_oom(ctx, "OOM for buffer data URI", nullptr);
        return 0;
    }
    if (!bytes) {
        if (buf->byte_length == 0) return 1; // nothing declared, nothing lost
        qel__ctx_error(ctx, QEL_ERR_DATA_URI_DECODE, "Failed to decode buffer data URI", nullptr);
        return 0;
    }
    buf->data = span(bytes, n);
    return 1;
}

// Under data_uri_header_only: whether the "uri" member of o is a data URI with an
// acceptable header. If so (1), the record gets a NUL-terminated arena copy of the header
// alone, never kept in the text (the payload after it may be decoded over), and *text and
// *header_len the tree's string and the header's length for load_from_data_uri_text; -1
// when that copy was refused (recorded, uri left empty). 0 for any other member: it is
// read as always.
int32_t take_data_uri_header(qel__parse_ctx* ctx, const qeljson_value* o, qel_buffer* buf,
                             const qeljson_string** text, size_t* header_len) {
    const qeljson_value* v = qel__json_get(o, "uri");
    if (!v || v->type != QELJSON_STRING || v->u.string.len > UINT32_MAX) return 0;
    qel__data_uri_result parsed;
    if (!qel__parse_data_uri(v->u.string.ptr, static_cast<uint32_t>(v->u.string.len), &parsed))
        return 0;
    const size_t len = static_cast<size_t>(parsed.data_start - v->u.string.ptr);
    char* header = static_cast<char*>(qel__arena_alloc(ctx->arena, len + 1));
    if (!header) {
        qel__ctx_oom(ctx, "OOM allocating string", kPath);
        return -1;
    }
    qel__memcpy(header, v->u.string.ptr, len);
    header[len] = '\0';
    buf->uri.data = header;
    buf->uri.len = static_cast<uint32_t>(len);
    *text = &v->u.string;
    *header_len = len;
    return 1;
}

// Step for a data URI under data_uri_header_only: the payload after header_len bytes of
// text decoded in place when the string stays in the file's text (qel__arena_keep_string:
// charged as its copy, and no block for the bytes), else straight into an arena block.
// Decoding in place writes from the first 8-aligned byte of the string on: never past a
// character not yet read, as the header (at least 13 bytes) lies before the payload.
// Returns 0 when reading stops.
int32_t load_from_data_uri_text(qel__parse_ctx* ctx, qel_buffer* buf, const qeljson_string& text,
                                size_t header_len) {
    const char* payload = text.ptr + header_len;
    size_t len = text.len - header_len;
    // Only an empty payload is a URI without bytes: one of '=' alone decodes to no bytes,
    // as it does without the option.
    if (len == 0) {
        if (buf->byte_length == 0) return 1; // nothing declared, nothing lost
        qel__ctx_error(ctx, QEL_ERR_DATA_URI_DECODE, "Failed to decode buffer data URI", nullptr);
        return 0;
    }
    while (len > 0 && payload[len - 1] == '=')
        --len;
    int32_t refused = 0;
    uint8_t* out = nullptr;
    if (char* kept = qel__arena_keep_string(ctx->arena, text.ptr, text.len, &refused)) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(kept);
        out = reinterpret_cast<uint8_t*>(kept) + ((8 - (at & 7u)) & 7u);
    } else if (!refused) {
        out = static_cast<uint8_t*>(qel__arena_alloc(ctx->arena, qel__b64_decoded_capacity(len)));
    }
    if (!out) {
        qel__ctx_oom(ctx, "OOM for buffer data URI", nullptr);
        return 0;
    }
    buf->data = span(out, qel__b64_decode_raw(payload, len, out));
    return 1;
}

// Where an external file's bytes go: an arena block of its size. unaddressable is set
// when the size cannot be held in memory at all, which stops reading.
struct ArenaPlace {
    qel__parse_ctx* ctx;
    bool unaddressable;
};

uint8_t* place_in_arena(uint64_t size, void* ud) {
    ArenaPlace* p = static_cast<ArenaPlace*>(ud);
    if (!qel__fits_size(size)) {
        qel__ctx_error(p->ctx, QEL_ERR_OUT_OF_MEMORY, "external buffer exceeds addressable size",
                       nullptr);
        p->unaddressable = true;
        return nullptr;
    }
    // An empty file still gets a (one-byte) block: it was read, and holds 0 bytes.
    const size_t n = static_cast<size_t>(size);
    uint8_t* block = static_cast<uint8_t*>(qel__arena_alloc(p->ctx->arena, n ? n : 1));
    if (!block)
        qel__ctx_error(p->ctx, QEL_ERR_OUT_OF_MEMORY, "OOM for external buffer data", nullptr);
    return block;
}

// Step for any other URI. Returns 0 only when the file size cannot be held in memory.
int32_t load_from_file(qel__parse_ctx* ctx, qel_buffer* buf) {
    ArenaPlace place{ctx, false};
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (qel__load_external_file_into(ctx, buf->uri.data, buf->uri.len, &place_in_arena, &place,
                                     &data, &size))
        buf->data = span(data, size);
    return place.unaddressable ? 0 : 1;
}

} // namespace

int32_t qel__parse_buffer(qel__parse_ctx* ctx, const qeljson_value* o, qel_buffer* buf,
                          int32_t buf_idx) {
    qel__zero(buf);
    qel__parse_string(ctx, o, "name", &buf->name, 0, kPath);
    const qeljson_string* uri_text = nullptr;
    size_t header_len = 0;
    const int32_t header_only = ctx->opts.data_uri_header_only
                                    ? take_data_uri_header(ctx, o, buf, &uri_text, &header_len)
                                    : 0;
    if (header_only == 0) qel__parse_string(ctx, o, "uri", &buf->uri, 0, kPath);
    uint64_t byte_length = 0;
    qel__parse_uint64(ctx, o, "byteLength", &byte_length, 1, kPath);
    buf->byte_length = byte_length;

    int32_t result = 1;
    const bool no_uri = buf->uri.len == 0;
    if (ctx->is_binary && buf_idx == 0 && no_uri) {
        if (!load_from_bin_chunk(ctx, buf)) return 0;
    } else if (no_uri) {
        // No source: the buffer simply has no bytes.
    } else if (uri_text) {
        if (!load_from_data_uri_text(ctx, buf, *uri_text, header_len)) return 0;
    } else if (qel_is_data_uri(buf->uri.data, buf->uri.len)) {
        if (!load_from_data_uri(ctx, buf)) return 0;
    } else {
        result = load_from_file(ctx, buf);
    }
    qel__parse_extras_and_extensions(ctx, o, &buf->ext);
    return result;
}

namespace {

// A record read under data_uri_header_only: its uri is a data URI's header alone, beside the
// bytes its payload held, which are written after that header again. (Read without the
// option, such a URI decodes to no bytes, so its record is written as it is.)
bool header_only_data_uri(const qel_buffer* b) {
    if (!b->data.data || b->data.count == 0 || !b->uri.data || b->uri.len == 0) return false;
    qel__data_uri_result parsed;
    return qel__parse_data_uri(b->uri.data, b->uri.len, &parsed) && parsed.data_len == 0;
}

// Whether a header can go into the text as it is: no byte the writer escapes.
bool plain_text(qel_str s) {
    for (uint32_t i = 0; i < s.len; ++i) {
        const unsigned char c = static_cast<unsigned char>(s.data[i]);
        if (c < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
}

// The bytes as an embedded data URI after `prefix`, as the tree's string member: encoded
// into a heap block, prefixed in another, then copied into the value.
bool put_embedded_uri(qeljson_value* obj, const qel_buffer* b, qel_str prefix) {
    const size_t prefix_len = prefix.len;
    if (!qel__fits_size(b->data.count)) return false;
    size_t text_len = 0;
    char* text = qel__b64_encode(b->data.data, static_cast<size_t>(b->data.count), &text_len);
    if (!text) return false;
    char* uri = nullptr;
    if (text_len <= SIZE_MAX - prefix_len - 1) {
        uri = static_cast<char*>(qel__heap_alloc(prefix_len + text_len + 1));
    }
    if (!uri) {
        qel__heap_free(text);
        return false;
    }
    qel__memcpy(uri, prefix.data, prefix_len);
    qel__memcpy(uri + prefix_len, text, text_len);
    uri[prefix_len + text_len] = '\0';
    qel__heap_free(text);
    const int32_t ok = qel__json_set_string_n(obj, "uri", uri, prefix_len + text_len);
    qel__heap_free(uri);
    return ok != 0;
}

// The same text encoded straight into its place in the output (base64 and a plain prefix
// need no escapes, so the string's text is the URI itself). Sizes that the tree form
// could not hold fail as its conversion fails.
bool put_embedded_uri(qel__text_obj* obj, const qel_buffer* b, qel_str prefix) {
    const size_t prefix_len = prefix.len;
    size_t text_len = 0;
    if (!qel__fits_size(b->data.count) ||
        !qel__b64_encoded_size(static_cast<size_t>(b->data.count), &text_len) ||
        text_len > SIZE_MAX - prefix_len - 1) {
        if (obj->out->status == QEL__TEXT_OK) obj->out->status = QEL__TEXT_BAD_VALUE;
        return false;
    }
    char* at = qel__text_set_plain_string_n(obj, "uri", 3, prefix_len + text_len);
    if (!at) return false;
    qel__memcpy(at, prefix.data, prefix_len);
    qel__b64_encode_raw(b->data.data, static_cast<size_t>(b->data.count), at + prefix_len);
    return true;
}

template <typename O> bool fill_buffer(const qel_buffer* b, int32_t embed, O* obj) {
    if (!b) return true;
    if (!qel__serialize_str(obj, "name", b->name)) return false;
    if (!qel__json_set_uint64(obj, "byteLength",
                              b->byte_length != 0 ? b->byte_length : b->data.count)) {
        return false;
    }
    if (header_only_data_uri(b)) {
        if (!put_embedded_uri(obj, b, b->uri)) return false;
    } else if (b->uri.data && b->uri.len) {
        if (!qel__json_set_string_n(obj, "uri", b->uri.data, b->uri.len)) return false;
    } else if (embed && b->data.data && b->data.count) {
        if (!put_embedded_uri(obj, b,
                              qel_str{kEmbedPrefix, static_cast<uint32_t>(kEmbedPrefixLen)}))
            return false;
    }
    return qel__serialize_extras_ext(obj, &b->ext) != 0;
}

} // namespace

int32_t qel__serialize_buffer(const qel_buffer* b, int32_t wd, int32_t embed, qeljson_value* out) {
    (void)wd; // buffers have no members with defaults
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_buffer(b, embed, obj); });
}

int32_t qel__emit_buffer(const qel_buffer* b, int32_t wd, int32_t embed, qel__text_obj* obj) {
    (void)wd;
    // Extension entries send the element to its tree: decided before a payload is encoded.
    if (b && b->ext.extensions && b->ext.extensions_count != 0) return qel__text_needs_tree(obj);
    // So does a header to be written before the bytes that needs escapes.
    if (b && header_only_data_uri(b) && !plain_text(b->uri)) return qel__text_needs_tree(obj);
    return fill_buffer(b, embed, obj);
}
