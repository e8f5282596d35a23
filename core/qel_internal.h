// qel_internal.h: private interface of the library core, shared by core/, mapping/,
// resources/ and io/. Never installed.
//
// Everything here reaches the platform only through the qel__ primitives below, so the
// freestanding build (QEL_FREESTANDING) swaps them for byte loops and the embedding
// program's heap without touching any other file.
#ifndef QEL_INTERNAL_H
#define QEL_INTERNAL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qel.h"
#include "qeljson.h"
#include "qeljson_lib.h"

// ---------------------------------------------------------------------------------------
// Heap of the build configuration (platform heap when hosted, qel_user_* when freestanding)
// ---------------------------------------------------------------------------------------

// One heap for the whole library: the JSON module's (json/qeljson_lib.h), which also
// declares qel_user_malloc / qel_user_realloc / qel_user_free for the freestanding build.
inline void* qel__heap_alloc(size_t size) { // size bytes or NULL
    return qeljson__malloc(size);
}
inline void* qel__heap_realloc(void* ptr, size_t size) { // resize ptr (NULL: allocate) or NULL
    return qeljson__realloc(ptr, size);
}
inline void qel__heap_free(void* ptr) { // release; NULL ignored
    qeljson__free(ptr);
}

// ---------------------------------------------------------------------------------------
// Platform primitives (byte loops in the freestanding build, same results)
// ---------------------------------------------------------------------------------------

// Copies size bytes; returns dst. Inline so that fixed small copies (bit casts, GLB
// integers) compile to plain loads; larger ones become a call of memcpy, the one platform
// routine every build may use. Size 0 never reaches memcpy, so empty ranges may be null.
inline void* qel__memcpy(void* dst, const void* src, size_t size) {
    return size == 0 ? dst : __builtin_memcpy(dst, src, size);
}
void* qel__memset(void* dst, int value, size_t size);       // fill with (uint8)value; returns dst
int qel__memcmp(const void* a, const void* b, size_t size); // <0, 0, >0 by first unsigned byte
size_t qel__strlen(const char* s);                          // bytes before the first NUL
const void* qel__memchr(const void* s, int c, size_t size); // first byte equal to (uint8)c or NULL
// 1 when the processor and the system run AVX2 code (x86-64 hosted builds; 0 elsewhere).
int32_t qel__cpu_has_avx2();
int qel__isfinite(double v); // 1 unless exponent bits all ones
double qel__fabs(double v);  // v with the sign bit cleared
// Bounded formatting into buf[size]; returns the full text's length (negative on a format
// error). Freestanding: copies fmt verbatim (no substitution), returns the bytes copied.
int qel__vsnprintf(char* buf, size_t size, const char* fmt, va_list ap);

// ---------------------------------------------------------------------------------------
// Checked arithmetic, byte order, bit casts: the one copy every folder uses
// ---------------------------------------------------------------------------------------

// Unsigned 64-bit sum and product: true with *out set when the result fits, false (and
// *out untouched) on overflow. Sizes, offsets and counts of hostile documents go through
// these before any byte is touched.
inline bool qel__add_u64(uint64_t a, uint64_t b, uint64_t* out) {
    if (a > UINT64_MAX - b) return false;
    *out = a + b;
    return true;
}
inline bool qel__mul_u64(uint64_t a, uint64_t b, uint64_t* out) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    *out = a * b;
    return true;
}
// True when v can serve as an in-memory size (always where size_t is 64 bits).
inline bool qel__fits_size(uint64_t v) {
    return v <= static_cast<uint64_t>(SIZE_MAX);
}

// glTF data and the GLB container are little-endian: assembling the bytes keeps reads
// independent of host order and alignment (compilers make single loads of them).
inline uint32_t qel__load_u16le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
inline uint32_t qel__load_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void qel__store_u32le(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// The binary32 value of four little-endian bytes.
inline float qel__load_f32le(const uint8_t* p) {
    const uint32_t u = qel__load_u32le(p);
    float f;
    qel__memcpy(&f, &u, sizeof f);
    return f;
}
// The bits of a binary64 value and back.
inline uint64_t qel__bits_of_f64(double v) {
    uint64_t u;
    qel__memcpy(&u, &v, sizeof u);
    return u;
}
inline double qel__f64_from_bits(uint64_t u) {
    double v;
    qel__memcpy(&v, &u, sizeof v);
    return v;
}

// The accessor component type codes glTF defines (5120-5123, 5125, 5126).
inline bool qel__is_component_type(int32_t ct) {
    return ct == 5120 || ct == 5121 || ct == 5122 || ct == 5123 || ct == 5125 || ct == 5126;
}

// ---------------------------------------------------------------------------------------
// Arena
// ---------------------------------------------------------------------------------------

// One block: this record directly followed by its data area, or (a kept string, see
// qel__arena_offer_text) a record alone whose data area lies in the offered text.
struct qel__arena_block {
    qel__arena_block* next; // following block, NULL for the last
    uint8_t* base;          // first byte of the data area, just past this record
    size_t used;            // bytes handed out
    size_t capacity;        // size of the data area
};

struct qel_arena {
    qel__arena_block* head;    // first block, NULL before the first allocation
    qel__arena_block* current; // last block; the only one served from
    size_t total_allocated;    // sum of (record size + data size) over all blocks
    size_t memory_budget;      // effective budget
    size_t max_single_alloc;   // effective cap, 0 for none
    size_t block_size;         // effective regular block size
    qel_allocator alloc;       // the allocator table in use
    // Under skip_extras_values, the value trees of the extensions that have typed views,
    // kept beside their valueless entries (mapping/ext_view.cpp): a chain while the parse
    // runs, then an array sorted by entry address. Empty otherwise.
    void* kept_chain;    // qel__kept_node chain, newest first
    const void* kept;    // qel__kept_value array
    uint32_t kept_count; // entries in either
    // The document text on offer while a parse reads the tree (qel__arena_offer_text),
    // and the heap block of that text once a string was kept in it (released last).
    char* offered_text;
    size_t offered_len;
    char* kept_text;
    size_t kept_len;
};

// New arena from config (NULL: all defaults), or NULL when its record cannot be obtained.
qel_arena* qel__arena_create(const qel_memory_config* config);
// size bytes, 8-aligned relative to the block's data area, uninitialised; NULL on size 0,
// over the cap, over the budget, on overflow or allocator failure. Records nothing.
void* qel__arena_alloc(qel_arena* arena, size_t size);
// 1 when a request of size bytes would pass the cap and the budget (the allocator may
// still refuse it); lets a caller refuse a large input before reading or allocating it.
int32_t qel__arena_can_alloc(const qel_arena* arena, uint64_t size);
// Copy of len bytes at s plus a NUL; NULL when s is NULL or on failure (len 0: "" copy).
// A string inside the offered text (qel__arena_offer_text) that fills at least half of it
// and would take a block of its own may instead stay where it is (NUL written after it):
// charged, capped and refused exactly as the copy, but no bytes are copied or touched.
char* qel__arena_strdup(qel_arena* arena, const char* s, size_t len);
// The keeping half of qel__arena_strdup alone: the place of the len + 1 bytes at s (the
// string and the byte after it) when they stay in the offered text, charged as their copy
// and now the arena's to write; NULL when they would be copied instead, with *refused set
// to 1 when that copy must fail too (the allocator refused the record standing for it).
char* qel__arena_keep_string(qel_arena* arena, const char* s, size_t len, int32_t* refused);
// Copy of size bytes at src, 8-aligned as qel__arena_alloc's; NULL when src is NULL, size
// is 0 or on failure. Bytes of the offered text may stay in place as strings do, when
// they start at a multiple of 4 (all any glTF component needs).
void* qel__arena_memdup(qel_arena* arena, const void* src, size_t size);
// Offers the document text, a heap block (qel__heap_alloc) of len bytes owned by the
// caller, for qel__arena_strdup to keep strings in; the caller must not read the text
// again once a string was kept (its bytes after kept strings change). Ends with
// qel__arena_end_offer.
void qel__arena_offer_text(qel_arena* arena, char* text, size_t len);
// Ends the offer: 1 when a string was kept in the text, which the arena then owns and
// releases last (the caller must not release it); 0 when the caller still owns it.
int32_t qel__arena_end_offer(qel_arena* arena);
// View of qel__arena_strdup(s, len) with length len; the empty view on failure.
qel_str qel__arena_str(qel_arena* arena, const char* s, uint32_t len);
// Appends a block whose data area holds at least min_size bytes; NULL when refused.
qel__arena_block* qel__arena_new_block(qel_arena* arena, size_t min_size);
// Releases every block and the record through the arena's allocator. NULL ignored.
void qel__arena_destroy(qel_arena* arena);
// Default allocator over the heap of the build configuration (ignore ud and sizes).
void* qel__default_alloc(size_t size, void* ud);
void* qel__default_realloc(void* ptr, size_t old_size, size_t new_size, void* ud);
void qel__default_free(void* ptr, size_t size, void* ud);

// ---------------------------------------------------------------------------------------
// Error stack recording
// ---------------------------------------------------------------------------------------

// Appends one entry with msg and json_path stored as given (no copy). NULL es ignored.
// When the array cannot grow the entry is dropped and the stack is left as it was.
void qel__error_push(qel_error_stack* es, qel_severity sev, qel_error_code code, const char* msg,
                     const char* json_path, int64_t byte_offset);
// Formats fmt (at most 1023 bytes kept) into arena and appends it with byte_offset -1.
// When the arena cannot hold the text, the message is the static template fmt itself.
void qel__error_pushf(qel_error_stack* es, qel_arena* arena, qel_severity sev, qel_error_code code,
                      const char* json_path, const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

// ---------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------

// JSON reader limits from parse options: depth 512, budget and cap copied, strings up to
// max_json_string_length (0: 64 MiB), parse_float32 copied. NULL options: the copied
// fields are 0 and strings go up to 64 MiB.
void qel__json_parse_options_from_qel(const qel_parse_options* options,
                                      qeljson_parse_options* json_options);

#ifdef VELMOR3_ENABLE_FS
// Default file-system callbacks (platform.cpp). They read regular files only, opened
// without blocking; FIFOs, devices, sockets and directories fail like missing files.
//
// Replaces each NULL of read_file, free_file, file_exists, write_file by its default, and
// a NULL get_file_size by its default when read_file is the default too.
void qel__set_default_fs(qel_fs_callbacks* fs);
// Reads the whole NUL-terminated file `path` into a heap block of exactly its size.
int32_t qel__fs_read_file(uint8_t** out_data, uint64_t* out_size, const char* path,
                          uint32_t path_len, void* ud);
// Releases a block of qel__fs_read_file.
void qel__fs_free_file(uint8_t* data, uint64_t size, void* ud);
// Where qel__fs_read_file_into puts a file of `size` bytes: a block of at least that many
// bytes (and not null for 0), or null when none can be had (the function records why).
typedef uint8_t* (*qel__fs_place_fn)(uint64_t size, void* ud);
// Reads what qel__fs_read_file would read (the size found on the open descriptor), but into
// the block place(size, place_ud) supplies, so that a loader reads a file straight into its
// final home instead of a heap block it then copies. 1: read, *out_data the block and
// *out_size the size; 0: not opened or not fully read (a block may have been placed and
// left unfilled); -1: place returned null.
int32_t qel__fs_read_file_into(const char* path, qel__fs_place_fn place, void* place_ud,
                               uint8_t** out_data, uint64_t* out_size);
// Size of the regular file `path`, from its open descriptor; 0 when it cannot be read.
int32_t qel__fs_get_file_size(uint64_t* out_size, const char* path, uint32_t path_len, void* ud);
// 1 when path is a regular file that can be opened for reading.
int32_t qel__fs_file_exists(const char* path, uint32_t path_len, void* ud);
// Creates/truncates path and writes size bytes in one request; 1 when all were accepted.
int32_t qel__fs_write_file(const char* path, uint32_t path_len, const uint8_t* data, uint64_t size,
                           void* ud);

enum qel__fs_inside {
    QEL__FS_INSIDE,    // resolved below the base directory; `out` holds the resolved path
    QEL__FS_OUTSIDE,   // resolves (through a symlink) outside the base directory
    QEL__FS_UNRESOLVED // does not resolve (missing), or the resolved path does not fit `out`
};
// Resolves `path` (NUL-terminated) and the counted base directory (empty: the working
// directory) with every symlink followed and tells whether the file lies below the base.
qel__fs_inside qel__fs_resolve_inside(char* out, uint32_t out_cap, uint32_t* out_len,
                                      const char* path, const char* base, uint32_t base_len);
#endif

// ---------------------------------------------------------------------------------------
// Model records
// ---------------------------------------------------------------------------------------

void qel__model_init(qel_model* model);                                // zeros, default_scene -1
void qel__init_texture_info(qel_texture_info* ti);                     // zeros, index -1
void qel__init_normal_texture_info(qel_normal_texture_info* ti);       // zeros, index -1, scale 1
void qel__init_occlusion_texture_info(qel_occlusion_texture_info* ti); // index -1, strength 1
void qel__init_pbr(qel_pbr_metallic_roughness* pbr); // factors 1, both textures index -1
void qel__init_node(qel_node* n);                    // references -1, identity transforms
// Zero-fills any record (byte loop in the freestanding build): `qel__zero(&rec)`.
template <typename T> inline void qel__zero(T* rec) {
    qel__memset(rec, 0, sizeof(T));
}

#endif // QEL_INTERNAL_H
