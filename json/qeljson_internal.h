// Private header of the JSON module: names shared between the files of json/
// (and reached by the module's own tests and benchmark). Never installed; the rest
// of the library uses only qeljson.h and the small interface of qeljson_lib.h.
#pragma once

#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "qeljson.h"
#include "qeljson_lib.h"

#ifndef QEL_FREESTANDING
#include <cstring>
#endif

// Both number conversions are defined in the 80-bit extended format; the
// module relies on long double being exactly that.
static_assert(LDBL_MANT_DIG == 64, "long double must be the 80-bit extended format");
static_assert(sizeof(double) == 8 && sizeof(uint64_t) == 8, "binary64 expected");

// ---------------------------------------------------------------------------
// Heap and byte routines of the build configuration (heap.cpp)
// ---------------------------------------------------------------------------
// qeljson__malloc, qeljson__realloc and qeljson__free: see qeljson_lib.h.

// Byte-by-byte versions, used in the freestanding configuration and
// available (and tested) in both.
void* qeljson__memcpy_fallback(void* dst, const void* src, size_t n);
void* qeljson__memset_fallback(void* dst, int c, size_t n);
int qeljson__memcmp_fallback(const void* a, const void* b, size_t n);
size_t qeljson__strlen_fallback(const char* s);

// The routines the module actually calls: the platform's when hosted (inline,
// so that small fixed-size copies compile to plain moves), the fallbacks when
// freestanding. Zero lengths return at once so that callers may pass null
// pointers with 0.
inline void* qeljson__memcpy(void* dst, const void* src, size_t n) {
    if (n == 0) return dst;
#ifdef QEL_FREESTANDING
    return qeljson__memcpy_fallback(dst, src, n);
#else
    return std::memcpy(dst, src, n);
#endif
}

inline void* qeljson__memset(void* dst, int c, size_t n) {
    if (n == 0) return dst;
#ifdef QEL_FREESTANDING
    return qeljson__memset_fallback(dst, c, n);
#else
    return std::memset(dst, c, n);
#endif
}

inline int qeljson__memcmp(const void* a, const void* b, size_t n) {
    if (n == 0) return 0;
#ifdef QEL_FREESTANDING
    return qeljson__memcmp_fallback(a, b, n);
#else
    return std::memcmp(a, b, n);
#endif
}

inline size_t qeljson__strlen(const char* s) {
#ifdef QEL_FREESTANDING
    return qeljson__strlen_fallback(s);
#else
    return std::strlen(s);
#endif
}

// ---------------------------------------------------------------------------
// Values (value.cpp)
// ---------------------------------------------------------------------------
// Every byte of the record zero: the null value. An absent value is ignored.
inline void qeljson__init_value(qeljson_value* value) {
    if (value) qeljson__memset(value, 0, sizeof(qeljson_value));
}
// The kind of a value as its stored integer. A hand-built tree may hold a code outside
// the enumeration; loading that as the enum type is undefined behaviour in C++, so every
// dispatch on a caller's value reads the integer and compares it with the enumerators.
inline int32_t qeljson__kind(const qeljson_value* value) {
    static_assert(sizeof(qeljson_type) == sizeof(int32_t), "enum stored as 32 bits");
    int32_t kind;
    qeljson__memcpy(&kind, &value->type, sizeof kind);
    return kind;
}
char* qeljson__strndup_local(const char* src, size_t len);
// Grows *ptr to at least needed elements of elem_size bytes (8 when empty,
// then doubling). 1 on success; 0 leaves *ptr and *capacity unchanged.
int32_t qeljson__reserve_bytes(void** ptr, size_t elem_size, size_t needed, size_t* capacity);

// ---------------------------------------------------------------------------
// Reader (reader.cpp)
// ---------------------------------------------------------------------------
struct qeljson__pool;

struct qeljson__parser {
    const char* cur;
    const char* end;
    const char* error; // first recorded error position, or null
    size_t depth_limit;
    size_t memory_budget;
    size_t max_single_alloc;
    size_t max_string_length;
    size_t allocated; // bytes obtained so far, capacity-charged, never decreases
    int32_t parse_float32;
    qeljson__refusal refused; // first refusal, QELJSON__REFUSED_NONE while none
    // Pooled parses only (null otherwise): the pool storage's pool, and the
    // scratch stack on which open containers gather their elements. The stack's
    // heap block starts qeljson__pool_header bytes before `stack`, so that the
    // pool can adopt the block as it is (qeljson__pool_adopt).
    struct qeljson__pool* pool;
    char* stack;
    size_t stack_len;
    size_t stack_cap;
};

// Eight bytes, little-endian, assembled so the compiler can use one load.
inline uint64_t qeljson__load8(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint64_t>(b[0]) | static_cast<uint64_t>(b[1]) << 8 |
           static_cast<uint64_t>(b[2]) << 16 | static_cast<uint64_t>(b[3]) << 24 |
           static_cast<uint64_t>(b[4]) << 32 | static_cast<uint64_t>(b[5]) << 40 |
           static_cast<uint64_t>(b[6]) << 48 | static_cast<uint64_t>(b[7]) << 56;
}

// Non-zero when one of the eight bytes (as qeljson__load8 assembles them) is
// a quotation mark, a backslash or below 0x20: the bytes a string cannot hold
// unescaped. Classic zero-byte tests: a flag above the first such byte can be
// false (a borrow carries out of a hit), but the lowest flag always marks
// exactly the first one, since below it no byte borrows.
inline uint64_t qeljson__special8(uint64_t v) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t q = v ^ (kOnes * '"');
    const uint64_t b = v ^ (kOnes * '\\');
    return (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((v - kOnes * 0x20) & ~v)) & kHigh;
}

int32_t qeljson__parse_int64_span(const char* start, const char* end, int64_t* out);
int32_t qeljson__reserve_bytes_parser(qeljson__parser* parser, void** ptr, size_t elem_size,
                                      size_t needed, size_t* capacity);
int32_t qeljson__hex4(const char* p, uint32_t* out);
int32_t qeljson__append_utf8(qeljson__buffer* buf, uint32_t cp);

// ---------------------------------------------------------------------------
// Parse-local pool (pool.cpp, reader.cpp)
// ---------------------------------------------------------------------------
// The pool itself and the pooled parse are declared in qeljson_lib.h.
// size bytes aligned to align (a power of two, at most 16); null when the
// heap refuses a block. size 0 gives a valid non-null pointer.
void* qeljson__pool_alloc(qeljson__pool* pool, size_t size, size_t align);
// The same from the region of shared copies (small requests only).
void* qeljson__pool_alloc_kept(qeljson__pool* pool, size_t size, size_t align);
// Starts a new block of shared copies at the next request (when the member being read
// changes, so that no such block holds copies of two members).
constexpr size_t qeljson__pool_kept_first = 256;
inline void qeljson__pool_end_kept(qeljson__pool* pool) {
    pool->kept_current = nullptr;
    pool->kept_cur = nullptr;
    pool->kept_end = nullptr;
    pool->kept_next_size = qeljson__pool_kept_first;
}
// Bytes a pool block's header takes at the start of its heap block.
constexpr size_t qeljson__pool_header = 32;
// Makes `block`, a heap block of qeljson__pool_header + size bytes whose first
// qeljson__pool_header bytes are free, one of the pool's blocks: it holds data of the
// member and element being read, and is released with them or with the pool. The
// pool never allocates from it.
void qeljson__pool_adopt(qeljson__pool* pool, void* block, size_t size);

// ---------------------------------------------------------------------------
// Decimal-to-double (decimal_to_double.cpp, pow10_table.cpp)
// ---------------------------------------------------------------------------
int32_t qeljson__parse_f64_c(const char* start, const char* end, double* out);
// 10^exp10 by the fixed sequence of extended multiplications (tabulated for
// the exponents the conversion uses, computed by the loop elsewhere).
long double qeljson__pow10_ld(int32_t exp10);
// The loop itself, untabulated; the table is checked against it.
long double qeljson__pow10_ld_loop(int32_t exp10);
uint64_t qeljson__double_bits(double v);
double qeljson__double_from_bits(uint64_t bits);
int32_t qeljson__is_inf_bits(uint64_t bits);

// The extended constants nearest 10^-16 and 0.1 (exact hex literals).
constexpr long double qeljson__c16 = 0xE69594BEC44DE15Bp-117L;
constexpr long double qeljson__c1 = 0xCCCCCCCCCCCCCCCDp-67L;
constexpr long double qeljson__e16 = 1e16L; // exact

// Range of qeljson__pow10_ld that is tabulated: every exponent the
// conversion can ask for (digit counts up to 64, scales -4000 to 309).
constexpr int32_t qeljson__pow10_min = -4000;
constexpr int32_t qeljson__pow10_max = 309;

// The table itself (pow10_table.cpp, built at compile time), for lookups
// without a call on the hot paths.
struct qeljson__pow10_table_t {
    long double v[qeljson__pow10_max - qeljson__pow10_min + 1];
};
extern const qeljson__pow10_table_t qeljson__pow10_table;
// exp10 must lie in [qeljson__pow10_min, qeljson__pow10_max].
inline long double qeljson__pow10_lookup(int32_t exp10) {
    return qeljson__pow10_table.v[exp10 - qeljson__pow10_min];
}

// Outcome of scanning one number for the reader and the conversion.
enum qeljson__number_status {
    QELJSON__NUMBER_MALFORMED = 0, // not a JSON number at the start
    QELJSON__NUMBER_OVERFLOW = 1,  // well formed, magnitude beyond binary64
    QELJSON__NUMBER_INTEGER = 2,   // integral text that fits int64: *out_int
    QELJSON__NUMBER_REAL = 3       // *out_real
};
// Scans the longest JSON number starting at start (stopping at end or at the
// first byte that does not continue it), stores in *stop the byte after it,
// and converts it exactly as qeljson__parse_f64_c does. With want_integer,
// integral texts that fit a signed 64-bit integer give INTEGER instead.
qeljson__number_status qeljson__scan_number(const char* start, const char* end,
                                            int32_t want_integer, const char** stop,
                                            double* out_real, int64_t* out_int);

// ---------------------------------------------------------------------------
// Double-to-text (double_to_text.cpp)
// ---------------------------------------------------------------------------
char* qeljson__dtoa_c(double value, char* buf);
char* qeljson__format_decimal_digits(char* out, const char* digits, int32_t ndigits,
                                     int32_t dec_exp, int32_t negative);
char* qeljson__write_exp(char* p, int32_t exp10);
int32_t qeljson__same_f64(double a, double b);
int32_t qeljson__is_nan_bits(uint64_t bits);
size_t qeljson__itoa(int64_t value, char* buf);
size_t qeljson__utoa(uint64_t value, char* buf);

// The writer's pieces for the library (member keys, indentation, a value at a
// given depth) are declared in qeljson_lib.h.
