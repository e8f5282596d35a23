// The JSON writer: a value tree to compact or indented text in one growing
// heap block (8 bytes, doubling; no limits, since the tree is ours already).
#include "qeljson_internal.h"

namespace {

constexpr size_t kSizeMax = static_cast<size_t>(-1);

// Fast paths for the common case of room in the block; the shared buffer
// functions do the growing. They keep room for the terminating zero but do
// not write it: every text ends with a shared-function append or goes through
// stringify, which terminates it (qeljson__buf_terminate).
inline bool put_char(qeljson__buffer* buf, char c) {
    if (buf->cap - buf->len >= 2) {
        buf->data[buf->len++] = c;
        return true;
    }
    return qeljson__buf_putc(buf, c) != 0;
}

inline bool put_bytes(qeljson__buffer* buf, const char* src, size_t len) {
    if (len < buf->cap - buf->len) {
        qeljson__memcpy(buf->data + buf->len, src, len);
        buf->len += len;
        return true;
    }
    return qeljson__buf_append(buf, src, len) != 0;
}

// Room for n more bytes and the terminator, grown as the shared appends grow it.
inline bool reserve(qeljson__buffer* buf, size_t n) {
    if (buf->cap - buf->len > n) return true;
    if (buf->len > kSizeMax - 1 - n) return false;
    void* block = buf->data;
    if (!qeljson__reserve_bytes_parser(buf->parser, &block, 1, buf->len + n + 1, &buf->cap))
        return false;
    buf->data = static_cast<char*>(block);
    return true;
}

// Escape class of every byte: 0 plain, 1 two-character escape, 2 \u00XX.
struct EscapeTable {
    unsigned char cls[256];
    char short_form[256];
};

constexpr EscapeTable make_escape_table() {
    EscapeTable t{};
    for (int c = 0; c < 0x20; ++c)
        t.cls[c] = 2;
    const char from[] = {'"', '\\', '\b', '\f', '\n', '\r', '\t'};
    const char to[] = {'"', '\\', 'b', 'f', 'n', 'r', 't'};
    for (int i = 0; i < 7; ++i) {
        t.cls[static_cast<unsigned char>(from[i])] = 1;
        t.short_form[static_cast<unsigned char>(from[i])] = to[i];
    }
    return t;
}

constexpr EscapeTable kEscape = make_escape_table();

// The first byte of [p, end) that needs an escape, or end. The bytes that
// need one are exactly the reader's special string bytes, so the reader's
// word test finds them eight at a time.
inline const char* next_escape(const char* p, const char* end) {
    while (end - p >= 8) {
        const uint64_t hit = qeljson__special8(qeljson__load8(p));
        if (hit != 0) return p + (__builtin_ctzll(hit) >> 3);
        p += 8;
    }
    while (p < end && kEscape.cls[static_cast<unsigned char>(*p)] == 0)
        ++p;
    return p;
}

bool write_string(qeljson__buffer* buf, const char* s, size_t len) {
    if (!put_char(buf, '"')) return false;
    const char* const end = s + len;
    const char* run = s; // start of the pending run of plain bytes
    for (;;) {
        const char* p = next_escape(run, end);
        if (!put_bytes(buf, run, static_cast<size_t>(p - run))) return false;
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (kEscape.cls[c] == 1) {
            const char esc[2] = {'\\', kEscape.short_form[c]};
            if (!put_bytes(buf, esc, 2)) return false;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            if (!put_bytes(buf, esc, 6)) return false;
        }
        run = p + 1;
    }
    return put_char(buf, '"');
}

// Formatted in place at the end of the text (at most 24 characters).
bool write_real(qeljson__buffer* buf, double v) {
    if (!reserve(buf, 24)) return false;
    char* const text = buf->data + buf->len;
    char* end = qeljson__dtoa_c(v, text);
    const char* first = text[0] == '-' ? text + 1 : text;
    const char c = *first;
    if (c == 'n' || c == 'N' || c == 'i' || c == 'I') {
        qeljson__memcpy(text, "null", 4);
        end = text + 4;
    }
    buf->len = static_cast<size_t>(end - buf->data);
    return true;
}

int32_t child_depth(int32_t depth) {
    return depth < INT32_MAX ? depth + 1 : depth;
}

bool write_array(qeljson__buffer* buf, const qeljson_array& arr, int32_t indent, int32_t depth) {
    if (!put_char(buf, '[')) return false;
    for (size_t i = 0; i < arr.count; ++i) {
        if (i > 0 && !put_char(buf, ',')) return false;
        if (!qeljson__indent(buf, indent, child_depth(depth))) return false;
        if (!qeljson__stringify_value_ex(buf, &arr.items[i], indent, child_depth(depth)))
            return false;
    }
    if (indent > 0 && arr.count > 0 && !qeljson__indent(buf, indent, depth)) return false;
    return put_char(buf, ']');
}

// Keys at most this long that need no escape are written in one step in compact text.
constexpr size_t kShortKey = 48;

bool write_key(qeljson__buffer* buf, const char* key, size_t key_len, int32_t indent, int32_t depth,
               bool first) {
    if (indent <= 0 && key_len <= kShortKey && next_escape(key, key + key_len) == key + key_len) {
        if (!reserve(buf, key_len + 4)) return false;
        char* p = buf->data + buf->len;
        if (!first) *p++ = ',';
        *p++ = '"';
        qeljson__memcpy(p, key, key_len);
        p += key_len;
        *p++ = '"';
        *p++ = ':';
        buf->len = static_cast<size_t>(p - buf->data);
        return true;
    }
    if (!first && !put_char(buf, ',')) return false;
    if (!qeljson__indent(buf, indent, child_depth(depth))) return false;
    if (!write_string(buf, key, key_len)) return false;
    if (!put_char(buf, ':')) return false;
    return indent <= 0 || put_char(buf, ' ');
}

bool write_object(qeljson__buffer* buf, const qeljson_object& obj, int32_t indent, int32_t depth) {
    if (!put_char(buf, '{')) return false;
    for (size_t i = 0; i < obj.count; ++i) {
        const qeljson_object_entry& e = obj.items[i];
        if (!write_key(buf, e.key, e.key_len, indent, depth, i == 0)) return false;
        // A member without a value record can only come from a hand-made tree;
        // it is written as null, as copying treats it.
        if (e.value) {
            if (!qeljson__stringify_value_ex(buf, e.value, indent, child_depth(depth)))
                return false;
        } else if (!put_bytes(buf, "null", 4)) {
            return false;
        }
    }
    if (indent > 0 && obj.count > 0 && !qeljson__indent(buf, indent, depth)) return false;
    return put_char(buf, '}');
}

char* stringify(const qeljson_value* value, int32_t indent, size_t* out_len) {
    if (out_len) *out_len = 0;
    qeljson__buffer buf = {nullptr, nullptr, 0, 0};
    if (!value || !qeljson__stringify_value_ex(&buf, value, indent, 0)) {
        qeljson__free(buf.data);
        return nullptr;
    }
    if (!buf.data) {
        buf.data = static_cast<char*>(qeljson__malloc(1));
        if (!buf.data) return nullptr;
        buf.data[0] = '\0';
    }
    qeljson__buf_terminate(&buf);
    if (out_len) *out_len = buf.len;
    return buf.data;
}

} // namespace

int32_t qeljson__indent(qeljson__buffer* buf, int32_t indent, int32_t depth) {
    if (indent <= 0) return 1;
    if (!put_char(buf, '\n')) return 0;
    const size_t per_level = static_cast<size_t>(indent);
    const size_t levels = depth > 0 ? static_cast<size_t>(depth) : 0;
    if (levels != 0 && per_level > kSizeMax / levels) return 0;
    size_t spaces = per_level * levels;
    static constexpr char kSpaces[] = "                                "; // 32
    while (spaces > 0) {
        const size_t n = spaces < 32 ? spaces : 32;
        if (!put_bytes(buf, kSpaces, n)) return 0;
        spaces -= n;
    }
    return 1;
}

void qeljson__buf_release(qeljson__buffer* buf) {
    qeljson__free(buf->data);
    buf->data = nullptr;
    buf->len = 0;
    buf->cap = 0;
}

int32_t qeljson__buf_reserve(qeljson__buffer* buf, size_t n) {
    return reserve(buf, n) ? 1 : 0;
}

void qeljson__buf_terminate(qeljson__buffer* buf) {
    // The fast paths always leave a byte free past the text.
    if (buf->data) buf->data[buf->len] = '\0';
}

int32_t qeljson__write_member_key(qeljson__buffer* buf, const char* key, size_t key_len,
                                  int32_t indent, int32_t depth, int32_t first) {
    return write_key(buf, key, key_len, indent, depth, first != 0) ? 1 : 0;
}

int32_t qeljson__write_string(qeljson__buffer* buf, const char* s, size_t len) {
    return write_string(buf, s, len) ? 1 : 0;
}

int32_t qeljson__write_real(qeljson__buffer* buf, double value) {
    return write_real(buf, value) ? 1 : 0;
}

int32_t qeljson__write_int(qeljson__buffer* buf, int64_t value) {
    if (!reserve(buf, 21)) return 0; // itoa's terminator included
    buf->len += qeljson__itoa(value, buf->data + buf->len);
    return 1;
}

int32_t qeljson__stringify_value_ex(qeljson__buffer* buf, const qeljson_value* value,
                                    int32_t indent, int32_t depth) {
    switch (qeljson__kind(value)) {
    case QELJSON_NULL:
        return put_bytes(buf, "null", 4) ? 1 : 0;
    case QELJSON_BOOL:
        return (value->u.boolean ? put_bytes(buf, "true", 4) : put_bytes(buf, "false", 5)) ? 1 : 0;
    case QELJSON_INT:
        return qeljson__write_int(buf, value->u.integer);
    case QELJSON_REAL:
        return write_real(buf, value->u.real) ? 1 : 0;
    case QELJSON_STRING:
        return write_string(buf, value->u.string.ptr, value->u.string.len) ? 1 : 0;
    case QELJSON_ARRAY:
        return write_array(buf, value->u.array, indent, depth) ? 1 : 0;
    case QELJSON_OBJECT:
        return write_object(buf, value->u.object, indent, depth) ? 1 : 0;
    default:
        return 0;
    }
}

char* qeljson_stringify(const qeljson_value* value, size_t* out_len) {
    return stringify(value, -1, out_len);
}

char* qeljson_stringify_pretty(const qeljson_value* value, int32_t indent, size_t* out_len) {
    return stringify(value, indent, out_len);
}
