// The JSON reader: RFC 8259 text to a value tree, in one pass, for untrusted
// input. It never reads outside [data, data + len), bounds depth and string
// length, caps single blocks and the total bytes obtained (charged by
// capacity), and reports failure only as the first offending position.
#include "qeljson_internal.h"

#include <limits>

namespace {

constexpr size_t kSizeMax = static_cast<size_t>(-1);
constexpr size_t kDefaultDepth = 256;

#if defined(__GNUC__) || defined(__clang__)
#define QELJSON_INLINE inline __attribute__((always_inline))
#define QELJSON_NOINLINE __attribute__((noinline))
#else
#define QELJSON_INLINE inline
#define QELJSON_NOINLINE
#endif

// Bytes that continue a run of plain string text: everything from 0x20 up
// except the quotation mark and the backslash.
struct PlainTable {
    bool plain[256];
};

constexpr PlainTable make_plain_table() {
    PlainTable t{};
    for (int c = 0x20; c < 256; ++c)
        t.plain[c] = c != '"' && c != '\\';
    return t;
}

constexpr PlainTable kPlain = make_plain_table();

// The word test is shared with the writer (qeljson_internal.h).
inline uint64_t load8(const char* p) {
    return qeljson__load8(p);
}
inline uint64_t special8(uint64_t v) {
    return qeljson__special8(v);
}

// The first special byte of a word with a hit (lowest flag, little-endian).
inline const char* first_special(const char* p, uint64_t hit) {
    return p + (__builtin_ctzll(hit) >> 3);
}

#if defined(__GNUC__) || defined(__clang__)
// Thirty-two bytes tested at once in the compiler's portable vector types (SSE2
// on x86-64): whether any is a quotation mark, a backslash or below 0x20.
using u8x16 = unsigned char __attribute__((vector_size(16)));
using u64x2 = uint64_t __attribute__((vector_size(16)));

inline u8x16 special16(const char* p) {
    u8x16 c;
    __builtin_memcpy(&c, p, sizeof c);
    return reinterpret_cast<u8x16>((c == '"') | (c == '\\') | (c < 0x20));
}

inline bool any_special32(const char* p) {
    const u64x2 w = reinterpret_cast<u64x2>(special16(p) | special16(p + 16));
    return (w[0] | w[1]) != 0;
}
#else
inline bool any_special32(const char* p) {
    return (special8(load8(p)) | special8(load8(p + 8)) | special8(load8(p + 16)) |
            special8(load8(p + 24))) != 0;
}
#endif

#if defined(__GNUC__) || defined(__clang__)
// The first special byte of the 16 at p, or null when there is none.
inline const char* first_special16(const char* p) {
    const u64x2 w = reinterpret_cast<u64x2>(special16(p));
    if (w[0] != 0) return p + (__builtin_ctzll(w[0]) >> 3);
    if (w[1] != 0) return p + 8 + (__builtin_ctzll(w[1]) >> 3);
    return nullptr;
}
#endif

// The end of the run of plain string bytes starting at p: the first
// quotation mark, backslash or byte below 0x20, or end.
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__GNUC__) || defined(__clang__)
    // Most strings are keys and names: one 16-byte test decides them. Long
    // runs (data URIs) go 32 bytes per step.
    if (end - p >= 16) {
        const char* hit = first_special16(p);
        if (hit) return hit;
        p += 16;
        while (end - p >= 32 && !any_special32(p))
            p += 32;
        while (end - p >= 16) {
            hit = first_special16(p);
            if (hit) return hit;
            p += 16;
        }
    }
#else
    // Most strings are short keys: one word decides them.
    if (end - p >= 8) {
        const uint64_t hit = special8(load8(p));
        if (hit != 0) return first_special(p, hit);
        p += 8;
    }
    while (end - p >= 32 && !any_special32(p))
        p += 32;
#endif
    // The tail eight bytes at a time (the lowest flag of a word with a hit is
    // the first special byte), then byte by byte.
    while (end - p >= 8) {
        const uint64_t hit = special8(load8(p));
        if (hit != 0) return first_special(p, hit);
        p += 8;
    }
    while (p < end && kPlain.plain[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

inline bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

inline bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Most values follow their separator at once: a byte above the space ends
// the skip with one comparison.
inline const char* skip_ws(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && is_ws(*p))
        ++p;
    return p;
}

// Only the first error counts: it is where the text stopped being acceptable.
inline void set_error(qeljson__parser* parser, const char* pos) {
    if (!parser->error) parser->error = pos;
}

inline size_t remaining(const qeljson__parser* ps) {
    return static_cast<size_t>(ps->end - ps->cur);
}

inline bool literal_at(const qeljson__parser* ps, const char* lit, size_t n) {
    return remaining(ps) >= n && qeljson__memcmp(ps->cur, lit, n) == 0;
}

// The nearest binary32 value, ties to even, widened back. Magnitudes from
// the midpoint between the largest binary32 value and 2^128 up round to an
// infinity; they are handled here because converting an out-of-range value
// to float is undefined in C++.
inline double round_to_float(double v) {
    constexpr double kOverflow = 0x1p128 - 0x1p103;
    if (v >= kOverflow) return std::numeric_limits<double>::infinity();
    if (v <= -kOverflow) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<float>(v));
}

// Decodes the u escape whose 'u' is at cur and appends its UTF-8 bytes; on
// success cur is left on the last hex digit consumed.
bool decode_u_escape(qeljson__parser* ps, qeljson__buffer* buf) {
    const char* u = ps->cur;
    uint32_t cp = 0;
    if (static_cast<size_t>(ps->end - u) < 5 || !qeljson__hex4(u + 1, &cp)) {
        set_error(ps, u);
        return false;
    }
    const char* last = u + 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // A high surrogate needs a low-surrogate escape right after it.
        const char* next = last + 1;
        if (ps->end - next < 2 || next[0] != '\\' || next[1] != 'u') {
            set_error(ps, last);
            return false;
        }
        const char* u2 = next + 1;
        uint32_t low = 0;
        if (static_cast<size_t>(ps->end - u2) < 5 || !qeljson__hex4(u2 + 1, &low)) {
            set_error(ps, u2);
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            set_error(ps, last);
            return false;
        }
        cp = 0x10000 + (((cp - 0xD800) << 10) | (low - 0xDC00));
        last = u2 + 4;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        set_error(ps, last);
        return false;
    }
    if (!qeljson__append_utf8(buf, cp)) return false; // error at the 'u'
    ps->cur = last;
    return true;
}

bool decode_escape(qeljson__parser* ps, qeljson__buffer* buf) {
    char out;
    switch (*ps->cur) {
    case '"':
        out = '"';
        break;
    case '\\':
        out = '\\';
        break;
    case '/':
        out = '/';
        break;
    case 'b':
        out = '\b';
        break;
    case 'f':
        out = '\f';
        break;
    case 'n':
        out = '\n';
        break;
    case 'r':
        out = '\r';
        break;
    case 't':
        out = '\t';
        break;
    case 'u':
        return decode_u_escape(ps, buf);
    default:
        set_error(ps, ps->cur);
        return false;
    }
    return qeljson__buf_putc(buf, out) != 0;
}

// Notes the first reason a parse was refused that is not the text's fault.
inline bool refuse(qeljson__parser* ps, qeljson__refusal why) {
    if (ps->refused == QELJSON__REFUSED_NONE) ps->refused = why;
    return false;
}

// Decoded bytes so far plus a pending run, against the string limit.
inline bool too_long(qeljson__parser* ps, size_t decoded, size_t pending) {
    const size_t limit = ps->max_string_length;
    if (limit != 0 && (decoded > limit || pending > limit - decoded)) {
        refuse(ps, QELJSON__REFUSED_STRING_LENGTH);
        return true;
    }
    return false;
}

} // namespace

namespace {

// The reader's growth rule (8 elements, then doubling) and limits: the
// capacity a block of `capacity` elements grows to for `needed` elements,
// and the bytes that charges. False when the size overflows or a limit
// refuses it.
bool plan_growth(qeljson__parser* parser, size_t elem_size, size_t needed, size_t capacity,
                 size_t* new_cap, size_t* new_bytes, size_t* increase) {
    size_t cap = capacity != 0 ? capacity : 8;
    while (cap < needed) {
        if (cap > static_cast<size_t>(INT64_MAX)) {
            cap = needed;
            break;
        }
        cap *= 2;
    }
    if (elem_size != 0 && cap > kSizeMax / elem_size) return false;
    *new_cap = cap;
    *new_bytes = elem_size * cap;
    *increase = *new_bytes - elem_size * capacity;
    if (parser) {
        if (parser->max_single_alloc != 0 && *new_bytes > parser->max_single_alloc)
            return refuse(parser, QELJSON__REFUSED_SINGLE_ALLOC);
        const size_t budget = parser->memory_budget;
        if (budget != 0 && (*increase > budget || parser->allocated > budget - *increase)) {
            return refuse(parser, QELJSON__REFUSED_BUDGET);
        }
    }
    return true;
}

inline bool record_allowed(qeljson__parser* parser, size_t size) {
    if (parser->max_single_alloc != 0 && parser->max_single_alloc < size)
        return refuse(parser, QELJSON__REFUSED_SINGLE_ALLOC);
    const size_t budget = parser->memory_budget;
    if (budget == 0 || (size <= budget && parser->allocated <= budget - size)) return true;
    return refuse(parser, QELJSON__REFUSED_BUDGET);
}

} // namespace

int32_t qeljson__reserve_bytes_parser(qeljson__parser* parser, void** ptr, size_t elem_size,
                                      size_t needed, size_t* capacity) {
    if (needed <= *capacity) return 1;
    size_t cap = 0, new_bytes = 0, increase = 0;
    if (!plan_growth(parser, elem_size, needed, *capacity, &cap, &new_bytes, &increase)) return 0;
    // A first block is obtained fresh; the heap's resize does the same for an
    // absent block, only slower on some heaps.
    void* block = *ptr ? qeljson__realloc(*ptr, new_bytes) : qeljson__malloc(new_bytes);
    if (!block) {
        if (parser) refuse(parser, QELJSON__REFUSED_HEAP);
        return 0;
    }
    *ptr = block;
    *capacity = cap;
    if (parser) parser->allocated += increase;
    return 1;
}

namespace {

// The growth rule and the limits of qeljson__reserve_bytes_parser without
// touching a block: checks, charges the increase and updates *capacity exactly
// as a successful resize would. False on refusal (nothing charged).
inline bool charge_growth(qeljson__parser* parser, size_t elem_size, size_t needed,
                          size_t* capacity) {
    if (needed <= *capacity) return true;
    if (*capacity == 0 && needed <= 8 && elem_size <= kSizeMax / 8) {
        // A container's first element: the block of 8, as plan_growth finds it.
        const size_t bytes = 8 * elem_size;
        if (parser->max_single_alloc != 0 && bytes > parser->max_single_alloc)
            return refuse(parser, QELJSON__REFUSED_SINGLE_ALLOC);
        const size_t budget = parser->memory_budget;
        if (budget != 0 && (bytes > budget || parser->allocated > budget - bytes))
            return refuse(parser, QELJSON__REFUSED_BUDGET);
        *capacity = 8;
        parser->allocated += bytes;
        return true;
    }
    size_t cap = 0, new_bytes = 0, increase = 0;
    if (!plan_growth(parser, elem_size, needed, *capacity, &cap, &new_bytes, &increase))
        return false;
    *capacity = cap;
    parser->allocated += increase;
    return true;
}

// charge_growth for a text of n bytes and its terminator in an empty block,
// with the doubling loop in closed form: 8 bytes up to 8, else the power of
// two that holds them (beyond 2^63 exactly what is needed). Every string of
// a pooled parse is charged here, so it must cost a few instructions.
inline bool charge_text(qeljson__parser* parser, size_t n) {
    const size_t needed = n + 1;
    size_t cap = 8;
    if (needed > 8) {
        cap = needed > (size_t{1} << 63) ? needed : size_t{1} << (64 - __builtin_clzll(needed - 1));
    }
    if (parser->max_single_alloc != 0 && cap > parser->max_single_alloc)
        return refuse(parser, QELJSON__REFUSED_SINGLE_ALLOC);
    const size_t budget = parser->memory_budget;
    if (budget != 0 && (cap > budget || parser->allocated > budget - cap))
        return refuse(parser, QELJSON__REFUSED_BUDGET);
    parser->allocated += cap;
    return true;
}

// A block of size bytes for one record, against the limits, and charged.
void* parser_alloc(qeljson__parser* parser, size_t size) {
    if (parser && !record_allowed(parser, size)) return nullptr;
    void* block = qeljson__malloc(size);
    if (block && parser) parser->allocated += size;
    if (!block && parser) refuse(parser, QELJSON__REFUSED_HEAP);
    return block;
}

// The limits and charge of parser_alloc without obtaining a block.
bool charge_record(qeljson__parser* parser, size_t size) {
    if (!record_allowed(parser, size)) return false;
    parser->allocated += size;
    return true;
}

} // namespace

int32_t qeljson__buf_append(qeljson__buffer* buf, const char* src, size_t len) {
    if (len == 0) return 1;
    if (buf->len > kSizeMax - 1 - len) return 0;
    void* block = buf->data;
    if (!qeljson__reserve_bytes_parser(buf->parser, &block, 1, buf->len + len + 1, &buf->cap)) {
        return 0;
    }
    buf->data = static_cast<char*>(block);
    qeljson__memcpy(buf->data + buf->len, src, len);
    buf->len += len;
    buf->data[buf->len] = '\0';
    return 1;
}

int32_t qeljson__buf_putc(qeljson__buffer* buf, char c) {
    return qeljson__buf_append(buf, &c, 1);
}

int32_t qeljson__hex4(const char* p, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return 0;
        }
        v = (v << 4) | d;
    }
    *out = v;
    return 1;
}

int32_t qeljson__append_utf8(qeljson__buffer* buf, uint32_t cp) {
    char b[4];
    size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else if (cp <= 0x10FFFF) {
        b[0] = static_cast<char>(0xF0 | (cp >> 18));
        b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    } else {
        return 0;
    }
    return qeljson__buf_append(buf, b, n);
}

int32_t qeljson__parse_int64_span(const char* start, const char* end, int64_t* out) {
    const char* p = start;
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    if (p >= end) return 0;
    // Magnitude limit: 2^63 for negative values, 2^63 - 1 otherwise.
    const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    uint64_t mag = 0;
    for (; p < end; ++p) {
        if (!is_digit(*p)) return 0;
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        if (mag > (limit - d) / 10) return 0;
        mag = mag * 10 + d;
    }
    *out = negative ? static_cast<int64_t>(0u - mag) : static_cast<int64_t>(mag);
    return 1;
}

namespace {

// ---- one reader, two storage policies --------------------------------------
// Every byte of the text is judged by the functions below, whatever the tree is
// made of: the string scanner, the value dispatch and the container loops with
// their separators, limits and error positions exist once. Where the tree's
// records go is the storage policy's only business, chosen once per parse at
// the top (parse_document):
//   HeapStorage  the public reader's tree: ordinary heap blocks the caller
//                releases with qeljson_value_free; each container grows its
//                own block, and a failing container releases what it holds.
//   PoolStorage  the library's parse-local tree (qeljson_lib.h): containers
//                gather their elements on the parser's scratch stack and take
//                one pool block of their final size when they close; nothing
//                is released on failure paths, the pool owns it all.
// Both charge the same amounts at the same points (the pool's charge functions
// run the heap's growth rule without touching a block), so a budget or
// single-block refusal happens at the same byte in either.
//
// A policy provides:
//   plain_string(ps, run, n, is_value, out)  a string of n >= 1 bytes without
//       escapes, already checked against the string limit; false on refusal
//   decoded_string(ps, buf, out)  hands out a decoded string (a heap buffer,
//       its limits charged); false on refusal, the error recorded, buf released
//   drop_key(key)  releases a key whose member was not completed
//   Items / Members  the elements of one open array / object: read(ps, depth)
//       reads the next one, close(ps, out) stores the container in *out,
//       abandon(ps) gives up what was read.

template <class S>
QELJSON_INLINE bool parse_value(qeljson__parser* ps, size_t depth, qeljson_value* out_value);

// The rest of a string from p, the first byte after the plain run starting
// at run (ps->cur is p): escapes (or a control byte, or no closing quotation
// mark). The runs between escapes and the decoded escapes go into a growing
// buffer whose blocks are charged against the parse's limits.
template <class S>
QELJSON_NOINLINE bool parse_escaped_string(qeljson__parser* ps, const char* run, const char* p,
                                           char** out_str, size_t* out_len, bool is_value) {
    const char* const end = ps->end;
    qeljson__buffer buf = {ps, nullptr, 0, 0};
    for (;;) {
        if (p >= end) break; // unterminated: error at end
        const char c = *p;
        const size_t pending = static_cast<size_t>(p - run);
        if (c == '"') {
            if (too_long(ps, buf.len, pending) || !qeljson__buf_append(&buf, run, pending)) break;
            ++ps->cur;
            if (!S::decoded_string(ps, &buf, is_value, out_str)) return false;
            *out_len = buf.len;
            return true;
        }
        if (c != '\\') break; // a control byte: error at that byte
        if (too_long(ps, buf.len, pending) || !qeljson__buf_append(&buf, run, pending)) break;
        ++ps->cur;
        if (ps->cur >= end) break;
        if (!decode_escape(ps, &buf)) break;
        ++ps->cur;
        run = ps->cur;
        p = skip_plain(run, end);
        ps->cur = p;
    }
    set_error(ps, ps->cur);
    qeljson__free(buf.data);
    return false;
}

// The string at ps->cur (its opening quotation mark); is_value says it is not
// a key. Inlined where keys and values are read: most strings are one plain run.
template <class S>
QELJSON_INLINE bool parse_string(qeljson__parser* ps, char** out_str, size_t* out_len,
                                 bool is_value) {
    *out_str = nullptr;
    *out_len = 0;
    const char* const open = ps->cur;
    const char* const end = ps->end;
    if (open >= end || *open != '"') {
        set_error(ps, open);
        return false;
    }
    const char* run = open + 1;
    const char* p = skip_plain(run, end);
    ps->cur = p;
    if (p >= end || *p != '"')
        return parse_escaped_string<S>(ps, run, p, out_str, out_len, is_value);
    // No escape: the text is the run itself, in one piece.
    const size_t n = static_cast<size_t>(p - run);
    if (n != 0) {
        if (too_long(ps, 0, n) || n > kSizeMax - 1 ||
            !S::plain_string(ps, run, n, is_value, out_str)) {
            set_error(ps, p);
            return false;
        }
        *out_len = n;
    }
    ps->cur = p + 1;
    return true;
}

// A member's key and the colon after it, leaving ps->cur on its value.
template <class S> bool parse_key(qeljson__parser* ps, char** key, size_t* key_len) {
    if (!parse_string<S>(ps, key, key_len, false)) return false;
    const char* const end = ps->end;
    const char* p = skip_ws(ps->cur, end);
    if (p >= end || *p != ':') {
        ps->cur = p;
        S::drop_key(*key);
        return false;
    }
    ps->cur = skip_ws(p + 1, end);
    return true;
}

// The loop shared by arrays and objects: elements separated by commas up to
// `closer`; on failure the error is the position where reading stopped.
template <class Elements>
bool parse_elements(qeljson__parser* ps, size_t depth, char closer, qeljson_value* out_value) {
    Elements elements(ps);
    const char* const end = ps->end;
    while (ps->cur < end) {
        if (!elements.read(ps, depth + 1)) break;
        const char* p = skip_ws(ps->cur, end);
        ps->cur = p;
        if (p >= end) break;
        if (*p == ',') {
            ps->cur = skip_ws(p + 1, end);
            continue;
        }
        if (*p != closer || !elements.close(ps, out_value)) break;
        ++ps->cur;
        return true;
    }
    elements.abandon(ps);
    set_error(ps, ps->cur);
    return false;
}

// The container at ps->cur (its opening bracket or brace).
template <class Elements>
QELJSON_NOINLINE bool parse_container(qeljson__parser* ps, size_t depth, char closer,
                                      qeljson_type type, qeljson_value* out_value) {
    qeljson__init_value(out_value);
    ++ps->cur;
    ps->cur = skip_ws(ps->cur, ps->end);
    if (ps->cur < ps->end && *ps->cur == closer) {
        ++ps->cur;
        out_value->type = type;
        return true;
    }
    return parse_elements<Elements>(ps, depth, closer, out_value);
}

// ---- heap storage ----------------------------------------------------------

struct HeapStorage {
    static bool plain_string(qeljson__parser* ps, const char* run, size_t n, bool, char** out) {
        qeljson__buffer buf = {ps, nullptr, 0, 0};
        if (!qeljson__buf_append(&buf, run, n)) return false;
        *out = buf.data;
        return true;
    }

    static bool decoded_string(qeljson__parser*, qeljson__buffer* buf, bool, char** out) {
        *out = buf->data;
        return true;
    }

    static void drop_key(char* key) { qeljson__free(key); }

    class Items {
      public:
        explicit Items(qeljson__parser*) {}

        bool read(qeljson__parser* ps, size_t depth) {
            if (count_ == capacity_ &&
                !qeljson__reserve_bytes_parser(ps, &block_, sizeof(qeljson_value), count_ + 1,
                                               &capacity_)) {
                return false;
            }
            if (!parse_value<HeapStorage>(ps, depth, &items()[count_])) return false;
            ++count_;
            return true;
        }

        bool close(qeljson__parser*, qeljson_value* out) {
            out->type = QELJSON_ARRAY;
            out->u.array.items = items();
            out->u.array.count = count_;
            return true;
        }

        // Items last first, then the block.
        void abandon(qeljson__parser*) {
            while (count_ > 0)
                qeljson_value_free(&items()[--count_]);
            qeljson__free(block_);
        }

      private:
        qeljson_value* items() const { return static_cast<qeljson_value*>(block_); }
        void* block_ = nullptr;
        size_t capacity_ = 0;
        size_t count_ = 0;
    };

    class Members {
      public:
        explicit Members(qeljson__parser*) {}

        // The key, the value, then the entry block's growth and the value's own record.
        bool read(qeljson__parser* ps, size_t depth) {
            char* key = nullptr;
            size_t key_len = 0;
            if (!parse_key<HeapStorage>(ps, &key, &key_len)) return false;
            qeljson_value member;
            if (!parse_value<HeapStorage>(ps, depth, &member)) {
                qeljson__free(key);
                return false;
            }
            qeljson_value* record = nullptr;
            if (count_ < capacity_ ||
                qeljson__reserve_bytes_parser(ps, &block_, sizeof(qeljson_object_entry), count_ + 1,
                                              &capacity_)) {
                record = static_cast<qeljson_value*>(parser_alloc(ps, sizeof(qeljson_value)));
            }
            if (!record) {
                qeljson__free(key);
                qeljson_value_free(&member);
                return false;
            }
            qeljson__memcpy(record, &member, sizeof(qeljson_value));
            qeljson_object_entry& e = entries()[count_++];
            e.key = key;
            e.key_len = key_len;
            e.value = record;
            return true;
        }

        bool close(qeljson__parser*, qeljson_value* out) {
            out->type = QELJSON_OBJECT;
            out->u.object.items = entries();
            out->u.object.count = count_;
            return true;
        }

        // Entries last first, then the block.
        void abandon(qeljson__parser*) {
            while (count_ > 0) {
                qeljson_object_entry& e = entries()[--count_];
                qeljson__free(e.key);
                qeljson_value_free(e.value);
                qeljson__free(e.value);
            }
            qeljson__free(block_);
        }

      private:
        qeljson_object_entry* entries() const { return static_cast<qeljson_object_entry*>(block_); }
        void* block_ = nullptr;
        size_t capacity_ = 0;
        size_t count_ = 0;
    };
};

// ---- pool storage ----------------------------------------------------------

// Room for `bytes` more on the scratch stack (heap-backed, doubling). The
// block keeps room for a pool block's header in front of the stack.
bool stack_grow(qeljson__parser* ps, size_t bytes) {
    size_t cap = ps->stack_cap != 0 ? ps->stack_cap : 4096;
    while (cap - ps->stack_len < bytes) {
        if (cap > kSizeMax / 4) return false;
        cap *= 2;
    }
    constexpr size_t kFront = qeljson__pool_header;
    void* block = ps->stack ? qeljson__realloc(ps->stack - kFront, kFront + cap)
                            : qeljson__malloc(kFront + cap);
    if (!block) return refuse(ps, QELJSON__REFUSED_HEAP);
    ps->stack = static_cast<char*>(block) + kFront;
    ps->stack_cap = cap;
    return true;
}

// Releases the scratch stack's block.
void stack_release(qeljson__parser* ps) {
    if (ps->stack) qeljson__free(ps->stack - qeljson__pool_header);
    ps->stack = nullptr;
    ps->stack_len = 0;
    ps->stack_cap = 0;
}

inline bool stack_reserve(qeljson__parser* ps, size_t bytes) {
    return ps->stack_cap - ps->stack_len >= bytes || stack_grow(ps, bytes);
}

// Empties the caches of shared keys and values: later ones get copies of
// their own.
void forget_keys(qeljson__pool* pool) {
    for (size_t i = 0; i < qeljson__pool_key_slots; ++i)
        pool->keys[i] = nullptr;
    for (size_t i = 0; i < qeljson__pool_value_slots; ++i)
        pool->values[i] = nullptr;
    qeljson__pool_end_kept(pool);
}

// A member value record other members may share: one whose payload says
// everything, owning no block of its own (a null, a boolean, a number, an
// empty string, array or object; the reader leaves unused payload bytes zero)
// or only a shared text (a short string value). Returns its cache slot and its
// payload words, or qeljson__pool_value_slots when it is not shareable.
inline size_t value_slot(const qeljson_value& v, uint64_t w[2]) {
    qeljson__memcpy(w, &v.u, 2 * sizeof(uint64_t));
    const int32_t kind = qeljson__kind(&v);
    if (kind > QELJSON_REAL && (w[0] | w[1]) != 0 &&
        (kind != QELJSON_STRING || w[1] > qeljson__pool_short_value)) {
        return qeljson__pool_value_slots;
    }
    // A string is hashed by its bytes, not its address: where a record goes (and
    // so how many are stored) must not depend on where the heap put things.
    uint64_t key = w[0];
    if (kind == QELJSON_STRING && w[1] != 0) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(v.u.string.ptr);
        key = text[0] | static_cast<uint64_t>(text[w[1] - 1]) << 8 |
              static_cast<uint64_t>(text[w[1] / 2]) << 16;
    }
    const uint64_t h = (key + (w[1] << 24) + static_cast<uint64_t>(kind)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 56) & (qeljson__pool_value_slots - 1);
}

// The record members with a value equal to v share: the cached one, or a
// new one stored among the pool's shared copies (null when the heap refuses
// it). Sets *shareable to whether v may be shared at all; when not, the
// result is null and v needs a record of its own.
inline const qeljson_value* shared_value(qeljson__pool* pool, const qeljson_value& v,
                                         bool* shareable) {
    uint64_t w[2];
    const size_t slot = value_slot(v, w);
    *shareable = slot != qeljson__pool_value_slots;
    if (!*shareable) return nullptr;
    const qeljson_value* seen = pool->values[slot];
    if (seen && qeljson__kind(seen) == qeljson__kind(&v)) {
        uint64_t seen_w[2];
        qeljson__memcpy(seen_w, &seen->u, sizeof seen_w);
        if (seen_w[0] == w[0] && seen_w[1] == w[1]) return seen;
    }
    qeljson_value* record = static_cast<qeljson_value*>(
        qeljson__pool_alloc_kept(pool, sizeof(qeljson_value), alignof(qeljson_value)));
    if (!record) return nullptr;
    *record = v;
    pool->values[slot] = record;
    return record;
}

// Whether the n bytes at a and b are equal; n is small (a key), so a word
// compare with a byte tail beats a call.
inline bool same_bytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        // Whole words, the last one overlapping its predecessor.
        for (size_t i = 0; i + 8 < n; i += 8) {
            if (qeljson__load8(a + i) != qeljson__load8(b + i)) return false;
        }
        return qeljson__load8(a + n - 8) == qeljson__load8(b + n - 8);
    }
    if (n >= 4) {
        uint32_t x[2], y[2];
        qeljson__memcpy(&x[0], a, 4);
        qeljson__memcpy(&x[1], a + n - 4, 4);
        qeljson__memcpy(&y[0], b, 4);
        qeljson__memcpy(&y[1], b + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b) return false;
    }
    return true;
}

struct PoolStorage {
    // Charged as the heap's one append of the run (plus terminator) to an empty
    // buffer. Long values are borrowed from the text (qeljson__pool::borrow_min).
    static bool plain_string(qeljson__parser* ps, const char* run, size_t n, bool is_value,
                             char** out) {
        if (!charge_text(ps, n)) return false;
        if (is_value && n >= ps->pool->borrow_min) {
            *out = const_cast<char*>(run);
            ++ps->pool->borrowed;
            return true;
        }
        qeljson__pool* pool = ps->pool;
        size_t slot = qeljson__pool_key_slots;
        if (n <= (is_value ? qeljson__pool_short_value : qeljson__pool_key_max)) {
            slot = key_slot(run, n) | (is_value ? qeljson__pool_key_slots / 2 : 0);
            const char* seen = pool->keys[slot];
            if (seen && pool->key_lens[slot] == n && same_bytes(seen, run, n)) {
                *out = const_cast<char*>(seen);
                return true;
            }
        }
        // A copy others may share goes among the shared copies; a key has its length
        // in front (qeljson__pooled_key_len).
        const size_t front = is_value ? 0 : sizeof(size_t);
        char* text = static_cast<char*>(slot < qeljson__pool_key_slots
                                            ? qeljson__pool_alloc_kept(pool, front + n + 1, 1)
                                            : qeljson__pool_alloc(pool, front + n + 1, 1));
        if (!text) return false;
        if (!is_value) qeljson__memcpy(text, &n, sizeof n);
        text += front;
        qeljson__memcpy(text, run, n);
        text[n] = '\0';
        if (slot < qeljson__pool_key_slots) {
            pool->keys[slot] = text;
            pool->key_lens[slot] = static_cast<uint32_t>(n);
        }
        *out = text;
        return true;
    }

    // The key cache slot of a short key (in the lower half of the slots): its length
    // and its first, middle and last bytes mixed.
    static size_t key_slot(const char* run, size_t n) {
        const uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u ^
                           static_cast<unsigned char>(run[0]) * 0x85EBCA77u ^
                           static_cast<unsigned char>(run[n - 1]) * 0xC2B2AE3Du ^
                           static_cast<unsigned char>(run[n / 2]) * 0x27D4EB2Fu;
        return (h >> 16) & (qeljson__pool_key_slots / 2 - 1);
    }

    // The heap buffer's text moved into the pool; a refusal is reported at the
    // closing quotation mark.
    static bool decoded_string(qeljson__parser* ps, qeljson__buffer* buf, bool is_value,
                               char** out) {
        if (!buf->data) return true;
        const size_t front = is_value ? 0 : sizeof(size_t);
        char* text = static_cast<char*>(qeljson__pool_alloc(ps->pool, front + buf->len + 1, 1));
        if (text) {
            if (!is_value) qeljson__memcpy(text, &buf->len, sizeof buf->len);
            text += front;
            qeljson__memcpy(text, buf->data, buf->len + 1);
        }
        qeljson__free(buf->data);
        if (!text) {
            set_error(ps, ps->cur - 1);
            return false;
        }
        *out = text;
        return true;
    }

    static void drop_key(char*) {}

    class Items {
      public:
        explicit Items(qeljson__parser* ps) : base_(ps->stack_len) {}

        bool read(qeljson__parser* ps, size_t depth) {
            if (count_ == capacity_ &&
                !charge_growth(ps, sizeof(qeljson_value), count_ + 1, &capacity_)) {
                return false;
            }
            // Room first: the element's own containers stack above it meanwhile
            // (and may move the stack), so only scalars are read into the slot.
            if (!stack_reserve(ps, sizeof(qeljson_value))) return false;
            // The elements of a tagged root member's array: the blocks note which
            // element they hold, so that those read can be given back early.
            if (depth == 2 && ps->pool->tag < qeljson__pool_member_tags) {
                tracked_ = true;
                ps->pool->element = static_cast<uint32_t>(count_);
            }
            if (*ps->cur == '[' || *ps->cur == '{') {
                qeljson_value item;
                if (!parse_value<PoolStorage>(ps, depth, &item)) return false;
                qeljson__memcpy(ps->stack + ps->stack_len, &item, sizeof(item));
                numbers_ = 0;
            } else {
                qeljson_value* slot = reinterpret_cast<qeljson_value*>(ps->stack + ps->stack_len);
                if (!parse_value<PoolStorage>(ps, depth, slot)) return false;
                numbers_ &= slot->type == QELJSON_REAL  ? kReals
                            : slot->type == QELJSON_INT ? kInts
                                                        : 0;
            }
            ps->stack_len += sizeof(qeljson_value);
            ++count_;
            return true;
        }

        bool close(qeljson__parser* ps, qeljson_value* out) {
            // The items themselves stay as long as the member.
            if (tracked_) ps->pool->element = qeljson__pool_no_element;
            if (numbers_ != 0) return close_packed(ps, out);
            const size_t bytes = count_ * sizeof(qeljson_value);
            // A long array (the sections of a document) whose stack holds little
            // else: the stack's block becomes the items' pool block as it stands.
            if (bytes >= kAdoptMin && base_ <= bytes / 16 && close_adopted(ps, bytes, out))
                return true;
            void* items = qeljson__pool_alloc(ps->pool, bytes, alignof(qeljson_value));
            if (!items) return false;
            qeljson__memcpy(items, ps->stack + base_, bytes);
            ps->stack_len = base_;
            out->type = QELJSON_ARRAY;
            out->u.array.items = static_cast<qeljson_value*>(items);
            out->u.array.count = count_;
            return true;
        }

        void abandon(qeljson__parser* ps) {
            if (tracked_) ps->pool->element = qeljson__pool_no_element;
            ps->stack_len = base_;
        }

      private:
        static constexpr size_t kAdoptMin = 64u << 10;

        // The items stay where they were gathered: the stack's block goes to the pool
        // (cut to what the items need), and the parse goes on with a new stack that
        // holds the open containers below them. False, nothing changed, when the heap
        // refuses the new stack (the items are then copied as usual).
        bool close_adopted(qeljson__parser* ps, size_t bytes, qeljson_value* out) {
            constexpr size_t kFront = qeljson__pool_header;
            size_t cap = 4096;
            while (cap < base_)
                cap *= 2;
            char* fresh = static_cast<char*>(qeljson__malloc(kFront + cap));
            if (!fresh) return false;
            qeljson__memcpy(fresh + kFront, ps->stack, base_);
            char* block = ps->stack - kFront;
            const size_t used = base_ + bytes;
            // Cutting the block may move it; the items are found again from its start.
            if (void* cut = qeljson__realloc(block, kFront + used)) block = static_cast<char*>(cut);
            qeljson__pool_adopt(ps->pool, block, used);
            ps->stack = fresh + kFront;
            ps->stack_cap = cap;
            ps->stack_len = base_;
            out->type = QELJSON_ARRAY;
            out->u.array.items = reinterpret_cast<qeljson_value*>(block + kFront + base_);
            out->u.array.count = count_;
            return true;
        }

        // An array of reals only (coordinates, factors, bounds) or of integers only
        // (indices): the numbers alone, eight bytes each instead of a 24-byte record
        // (qeljson__packed). The charges were made for the records, as the heap reader
        // obtains them. Both payloads are eight bytes, copied as they are.
        bool close_packed(qeljson__parser* ps, qeljson_value* out) {
            static_assert(sizeof(double) == 8 && sizeof(int64_t) == 8, "eight-byte numbers");
            char* numbers = static_cast<char*>(qeljson__pool_alloc(ps->pool, count_ * 8, 8));
            if (!numbers) return false;
            const qeljson_value* items = reinterpret_cast<const qeljson_value*>(ps->stack + base_);
            for (size_t i = 0; i < count_; ++i)
                qeljson__memcpy(numbers + 8 * i, &items[i].u, 8);
            ps->stack_len = base_;
            out->type = qeljson__packed;
            out->u.array.items = reinterpret_cast<qeljson_value*>(numbers);
            out->u.array.count = count_ | (numbers_ == kInts ? qeljson__packed_int_flag : 0);
            return true;
        }

        size_t base_;
        size_t capacity_ = 0;
        size_t count_ = 0;
        bool tracked_ = false; // a tagged root member's array
        // Whether every item so far is a real (kReals) or an integer (kInts), else 0.
        static constexpr uint32_t kReals = 1, kInts = 2;
        uint32_t numbers_ = kReals | kInts;
    };

    class Members {
      public:
        explicit Members(qeljson__parser* ps) : base_(ps->stack_len) {}

        // The key, the value, then the charges of the entry block's growth and the
        // value's record, exactly as the heap storage obtains them.
        bool read(qeljson__parser* ps, size_t depth) {
            Pending m;
            if (!parse_key<PoolStorage>(ps, &m.key, &m.key_len)) return false;
            if (!stack_reserve(ps, sizeof(Pending))) return false;
            // A root member's value goes to blocks tagged with its index, so that the
            // caller can give them back once it has read that member.
            qeljson__pool* pool = ps->pool;
            const bool tagged = depth == 1 && count_ < qeljson__pool_member_tags;
            // Shared keys never cross a tagged member's bounds: a copy in its blocks would
            // be freed with them while another member still points at it.
            if (tagged) {
                pool->tag = static_cast<uint32_t>(count_);
                forget_keys(pool);
            }
            const bool read = parse_value<PoolStorage>(ps, depth, &m.value);
            if (tagged) {
                pool->tag = qeljson__pool_shared;
                forget_keys(pool);
            }
            if (!read) return false;
            if (!(count_ < capacity_ ||
                  charge_growth(ps, sizeof(qeljson_object_entry), count_ + 1, &capacity_)) ||
                !charge_record(ps, sizeof(qeljson_value))) {
                return false;
            }
            // An equal record stored since the cache was last emptied lies among this
            // member's shared copies (or in blocks never given back before the whole
            // pool).
            bool shareable = false;
            m.shared = shared_value(pool, m.value, &shareable);
            if (shareable && !m.shared) return false;
            own_ += shareable ? 0 : 1;
            qeljson__memcpy(ps->stack + ps->stack_len, &m, sizeof(m));
            ps->stack_len += sizeof(m);
            ++count_;
            return true;
        }

        // Members (qeljson__pooled_member: key and value) and the value records of their
        // own side by side in one block.
        bool close(qeljson__parser* ps, qeljson_value* out) {
            qeljson__pool* pool = ps->pool;
            const size_t entry_bytes = count_ * sizeof(qeljson__pooled_member);
            char* block = static_cast<char*>(qeljson__pool_alloc(
                pool, entry_bytes + own_ * sizeof(qeljson_value), alignof(qeljson_value)));
            if (!block) return false;
            qeljson__pooled_member* entries = reinterpret_cast<qeljson__pooled_member*>(block);
            qeljson_value* record = reinterpret_cast<qeljson_value*>(block + entry_bytes);
            const Pending* pending = reinterpret_cast<const Pending*>(ps->stack + base_);
            for (size_t i = 0; i < count_; ++i) {
                entries[i].key = pending[i].key;
                if (pending[i].shared) {
                    // The tree is never modified, so the record may have many owners.
                    entries[i].value = const_cast<qeljson_value*>(pending[i].shared);
                    continue;
                }
                *record = pending[i].value;
                entries[i].value = record;
                ++record;
            }
            ps->stack_len = base_;
            out->type = QELJSON_OBJECT;
            out->u.object.items = reinterpret_cast<qeljson_object_entry*>(entries);
            out->u.object.count = count_;
            return true;
        }

        void abandon(qeljson__parser* ps) { ps->stack_len = base_; }

      private:
        // A member while its object is still open.
        struct Pending {
            char* key;
            size_t key_len;
            qeljson_value value;
            const qeljson_value* shared; // an equal record to point to, or null
        };
        size_t base_;
        size_t capacity_ = 0;
        size_t count_ = 0;
        size_t own_ = 0; // members whose value needs a record of its own
    };
};

// ---- values ----------------------------------------------------------------

// Appends the run of digits at p (up to end) to *sig, as sig * 10 + digit for
// each (wrapping beyond 19 digits; the caller counts them), and returns the
// run's end. Byte by byte: the runs of a document are short, and a word at a
// time costs more than that below five digits.
inline const char* digit_run(const char* p, const char* end, uint64_t* sig) {
    uint64_t s = *sig;
    for (; p < end; ++p) {
        const uint32_t d = static_cast<unsigned char>(*p) - static_cast<uint32_t>('0');
        if (d > 9) break;
        s = s * 10 + d;
    }
    *sig = s;
    return p;
}

// digit_run for a fraction, whose runs are longer (exporters print six to
// nine digits): a run that ends within eight bytes takes one word.
inline const char* fraction_run(const char* p, const char* end, uint64_t* sig) {
    if (end - p >= 8) {
        constexpr uint64_t kThrees = 0x3030303030303030ull;
        const uint64_t v = qeljson__load8(p);
        // Flags the bytes that are no digit; the lowest flag is exact.
        const uint64_t bad = ((v & 0xF0F0F0F0F0F0F0F0ull) ^ kThrees) |
                             (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ kThrees);
        if (bad != 0) {
            const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(bad)) >> 3;
            if (k == 0) return p;
            // The k digits at the top of a word behind '0' bytes, valued as
            // eight digits.
            uint64_t w = (v << (8 * (8 - k))) | (kThrees >> (8 * k));
            w -= kThrees;
            w = (w * 10) + (w >> 8);
            const uint64_t lo = (w & 0x000000FF000000FFull) * (100 + (1000000ull << 32));
            const uint64_t hi = ((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32));
            static constexpr uint64_t kScale[8] = {1,     10,     100,     1000,
                                                   10000, 100000, 1000000, 10000000};
            *sig = *sig * kScale[k] + ((lo + hi) >> 32);
            return p + k;
        }
    }
    return digit_run(p, end, sig);
}

// The numbers documents are made of (an optional minus sign, at most 19
// significant digits, an optional fraction, no exponent), scanned and
// converted in one tight loop by the very steps qeljson__scan_number takes
// for them: the digits in one integer, then one extended multiplication by
// the power of ten of the fraction's length, then one rounding to binary64.
// Anything else (an exponent, a longer digit string, an integer beyond the
// signed 64-bit range, a malformed text) gives NUMBER_MALFORMED here and is
// left to qeljson__scan_number, which judges it from the start again.
inline qeljson__number_status short_number(const char* p, const char* end, const char** stop,
                                           double* out_real, int64_t* out_int) {
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    if (p >= end || static_cast<unsigned char>(*p - '0') > 9) return QELJSON__NUMBER_MALFORMED;
    uint64_t sig = 0;
    ptrdiff_t digits = 0; // significant digits in sig (sig wraps beyond 19, unused then)
    if (*p == '0') {
        ++p;
    } else {
        const char* const run = p;
        p = digit_run(p, end, &sig);
        digits = p - run;
    }
    if (p < end && *p == '.') {
        const char* const frac = ++p;
        // Zeros before the first significant digit only scale.
        if (sig == 0) {
            while (p < end && *p == '0')
                ++p;
        }
        const char* const run = p;
        p = fraction_run(p, end, &sig);
        digits += p - run;
        const size_t places = static_cast<size_t>(p - frac);
        if (digits > 19 || places == 0 || places > 400) return QELJSON__NUMBER_MALFORMED;
        if (p < end && (*p == 'e' || *p == 'E')) return QELJSON__NUMBER_MALFORMED;
        *stop = p;
        if (sig == 0) {
            *out_real = negative ? qeljson__double_from_bits(0x8000000000000000ull) : 0.0;
            return QELJSON__NUMBER_REAL;
        }
        long double v = sig < (uint64_t{1} << 63)
                            ? static_cast<long double>(static_cast<int64_t>(sig))
                            : static_cast<long double>(sig);
        v = v * qeljson__pow10_lookup(-static_cast<int32_t>(places));
        if (negative) v = -v;
        *out_real = static_cast<double>(v);
        return QELJSON__NUMBER_REAL;
    }
    if (digits > 19 || (p < end && (*p == 'e' || *p == 'E'))) return QELJSON__NUMBER_MALFORMED;
    const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (sig > limit) return QELJSON__NUMBER_MALFORMED;
    *stop = p;
    *out_int = negative ? static_cast<int64_t>(0u - sig) : static_cast<int64_t>(sig);
    return QELJSON__NUMBER_INTEGER;
}

// Stores a number the scan converted, and moves past it.
inline bool store_number(qeljson__parser* ps, qeljson__number_status status, const char* stop,
                         double real, int64_t integer, qeljson_value* out_value) {
    switch (status) {
    case QELJSON__NUMBER_INTEGER:
        out_value->type = QELJSON_INT;
        out_value->u.integer = integer;
        break;
    case QELJSON__NUMBER_REAL:
        if (ps->parse_float32) real = round_to_float(real);
        out_value->type = QELJSON_REAL;
        out_value->u.real = real;
        break;
    default: // malformed, or beyond binary64: the number's first byte
        set_error(ps, ps->cur);
        return false;
    }
    ps->cur = stop;
    return true;
}

// Every number short_number leaves: one scan both checks the form and
// converts, integral texts that fit becoming integers (what
// qeljson__parse_int64_span accepts), the rest going through the decimal
// conversion of qeljson__parse_f64_c.
QELJSON_NOINLINE bool parse_long_number(qeljson__parser* ps, qeljson_value* out_value) {
    const char* stop = ps->cur;
    double real = 0.0;
    int64_t integer = 0;
    const qeljson__number_status status =
        qeljson__scan_number(ps->cur, ps->end, 1, &stop, &real, &integer);
    return store_number(ps, status, stop, real, integer, out_value);
}

// The number at ps->cur. The common ones are read here without a further call
// (so without saving registers for one).
bool parse_number(qeljson__parser* ps, qeljson_value* out_value) {
    const char* stop = ps->cur;
    double real = 0.0;
    int64_t integer = 0;
    const qeljson__number_status status = short_number(ps->cur, ps->end, &stop, &real, &integer);
    if (status == QELJSON__NUMBER_MALFORMED) return parse_long_number(ps, out_value);
    return store_number(ps, status, stop, real, integer, out_value);
}

// Every caller has skipped the whitespace before the value (the top level, and
// the containers before each element and member value), so ps->cur is the
// value's first byte. Inlined into the container loops: only containers recurse
// through a call.
template <class S>
QELJSON_INLINE bool parse_value(qeljson__parser* ps, size_t depth, qeljson_value* out_value) {
    qeljson__init_value(out_value);
    if (depth > ps->depth_limit) {
        refuse(ps, QELJSON__REFUSED_DEPTH);
        set_error(ps, ps->cur);
        return false;
    }
    if (ps->cur >= ps->end) {
        set_error(ps, ps->end);
        return false;
    }
    switch (*ps->cur) {
    case '"': {
        char* text = nullptr;
        size_t len = 0;
        if (!parse_string<S>(ps, &text, &len, true)) return false;
        out_value->type = QELJSON_STRING;
        out_value->u.string.ptr = text;
        out_value->u.string.len = len;
        return true;
    }
    case '[':
        return parse_container<typename S::Items>(ps, depth, ']', QELJSON_ARRAY, out_value);
    case '{':
        return parse_container<typename S::Members>(ps, depth, '}', QELJSON_OBJECT, out_value);
    case 't':
        if (!literal_at(ps, "true", 4)) break;
        qeljson_value_init_bool(out_value, 1);
        ps->cur += 4;
        return true;
    case 'f':
        if (!literal_at(ps, "false", 5)) break;
        qeljson_value_init_bool(out_value, 0);
        ps->cur += 5;
        return true;
    case 'n':
        if (!literal_at(ps, "null", 4)) break;
        ps->cur += 4;
        return true;
    default:
        return parse_number(ps, out_value);
    }
    set_error(ps, ps->cur); // a broken literal: its first byte
    return false;
}

} // namespace

namespace {

// Both entry points: pool null gives an ordinary heap tree (HeapStorage), a
// pool the parse-local tree (PoolStorage).
int32_t parse_document(const char* data, size_t len, const qeljson_parse_options* options,
                       qeljson__pool* pool, qeljson_value* out_value, const char** out_error_pos) {
    if (out_error_pos) *out_error_pos = nullptr;
    if (!out_value) return 0;
    qeljson__init_value(out_value);
    if (!data) return 0;
    qeljson__parser ps;
    ps.cur = data;
    ps.end = data + len;
    ps.error = nullptr;
    ps.depth_limit = kDefaultDepth;
    ps.memory_budget = 0;
    ps.max_single_alloc = 0;
    ps.max_string_length = 0;
    ps.allocated = 0;
    ps.parse_float32 = 0;
    ps.pool = pool;
    ps.stack = nullptr;
    ps.stack_len = 0;
    ps.stack_cap = 0;
    ps.refused = QELJSON__REFUSED_NONE;
    if (options) {
        if (options->depth_limit != 0) ps.depth_limit = options->depth_limit;
        ps.memory_budget = options->memory_budget;
        ps.max_single_alloc = options->max_single_alloc;
        ps.max_string_length = options->max_string_length;
        ps.parse_float32 = options->parse_float32;
    }
    ps.cur = skip_ws(ps.cur, ps.end);
    if (ps.cur == ps.end) {
        if (out_error_pos) *out_error_pos = data;
        return 0;
    }
    // The storage policy is chosen here, once: the rest of the reader is the same.
    int32_t ok = (pool ? parse_value<PoolStorage>(&ps, 0, out_value)
                       : parse_value<HeapStorage>(&ps, 0, out_value))
                     ? 1
                     : 0;
    if (!ok) {
        if (out_error_pos) *out_error_pos = ps.error ? ps.error : ps.cur;
    } else {
        ps.cur = skip_ws(ps.cur, ps.end);
        if (ps.cur != ps.end) {
            if (out_error_pos) *out_error_pos = ps.cur;
            ok = 0;
        }
    }
    stack_release(&ps);
    if (!ok) {
        // A pooled tree is released with its pool, never block by block.
        if (pool) {
            if (pool->refused == QELJSON__REFUSED_NONE) pool->refused = ps.refused;
            qeljson__init_value(out_value);
        } else {
            qeljson_value_free(out_value);
        }
    }
    return ok;
}

} // namespace

int32_t qeljson_parse_n_opts(const char* data, size_t len, const qeljson_parse_options* options,
                             qeljson_value* out_value, const char** out_error_pos) {
    return parse_document(data, len, options, nullptr, out_value, out_error_pos);
}

int32_t qeljson__parse_n_pooled(const char* data, size_t len, const qeljson_parse_options* options,
                                qeljson__pool* pool, qeljson_value* out_value,
                                const char** out_error_pos) {
    if (!pool) {
        if (out_error_pos) *out_error_pos = nullptr;
        if (out_value) qeljson__init_value(out_value);
        return 0;
    }
    return parse_document(data, len, options, pool, out_value, out_error_pos);
}

int32_t qeljson_parse_n(const char* data, size_t len, size_t depth_limit, qeljson_value* out_value,
                        const char** out_error_pos) {
    qeljson_parse_options options;
    options.depth_limit = depth_limit;
    options.memory_budget = 0;
    options.max_single_alloc = 0;
    options.max_string_length = 0;
    options.parse_float32 = 0;
    return qeljson_parse_n_opts(data, len, &options, out_value, out_error_pos);
}

int32_t qeljson_parse(const char* begin, const char* end, size_t depth_limit,
                      qeljson_value* out_value, const char** out_error_pos) {
    if (!begin || !end || end < begin) {
        if (out_error_pos) *out_error_pos = begin;
        return 0;
    }
    return qeljson_parse_n(begin, static_cast<size_t>(end - begin), depth_limit, out_value,
                           out_error_pos);
}
