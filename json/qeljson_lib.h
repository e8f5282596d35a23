// qeljson_lib.h: the JSON module's interface to the rest of qel, beyond the public
// qeljson.h. Never installed. The library needs four things the public API does not
// offer, and only these reach across the module's boundary:
//   - the heap of the build configuration, which the whole library shares;
//   - sized arrays: an array of known length built in one block and filled in place;
//   - the text builder: writing a document piece by piece (members, elements, their
//     indentation) with the writer's own layout, without holding the whole tree;
//   - the pooled parse: a tree that never leaves one call, kept in a parse-local pool.
// Everything else of the module stays behind qeljson_internal.h, which no file outside
// json/ includes (a test keeps it so). In a shared build these functions are exported
// from libqeljson beside the public ones, because libqel calls them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qeljson.h"

// ---- heap ---------------------------------------------------------------------------
#ifdef QEL_FREESTANDING
// Supplied by the embedding program in the freestanding configuration.
extern "C" {
void* qel_user_malloc(size_t size);             // allocate size bytes, NULL on failure
void* qel_user_realloc(void* ptr, size_t size); // resize (ptr NULL: allocate), NULL on failure
void qel_user_free(void* ptr);                  // release (NULL ignored)
}
#endif

// The heap of the build configuration (json/heap.cpp): the platform's malloc, realloc and
// free when hosted, qel_user_malloc / qel_user_realloc / qel_user_free when freestanding.
// The whole library allocates through these three, so there is one heap and one place
// that chooses it.
QELJSON_API void* qeljson__malloc(size_t size);
QELJSON_API void* qeljson__realloc(void* ptr, size_t size);
QELJSON_API void qeljson__free(void* ptr); // NULL ignored

// ---- sized arrays -------------------------------------------------------------------
// Makes *out an array of count (at least 1) null items in one block of exactly that size
// and returns the items, to be initialised in place; every item must hold a valid value
// before the array is released. Appending item by item would resize the block for every
// item (arrays keep no capacity). Null when the block is refused, *out then null.
QELJSON_API qeljson_value* qeljson__array_init_sized(qeljson_value* out, size_t count);
// The same with the items left uninitialised, for a caller that writes every item before
// anything can fail (number arrays): no zeroing pass over the block.
QELJSON_API qeljson_value* qeljson__array_init_sized_uninit(qeljson_value* out, size_t count);

// ---- gathered object members -------------------------------------------------------
// Object members gathered before they join an object (setting them one by one scans the
// object for each key and resizes its block each time). add copies the key (NULL: "")
// and takes the value (left null, also on failure); finish appends the members to the
// object after the ones it has, in one resize, and folds repeated keys as successive sets
// would (first position, last value) in O(n log n); it always leaves the gatherer empty.
// add and finish return 1, or 0 when a block is refused; release empties the gatherer
// without an object.
struct qeljson__members {
    qeljson_object_entry* items; // gathered entries, in order
    size_t count;
    size_t cap;
};
QELJSON_API void qeljson__members_init(qeljson__members* m);
QELJSON_API int32_t qeljson__members_add(qeljson__members* m, const char* key, size_t key_len,
                                         qeljson_value* value);
QELJSON_API int32_t qeljson__members_finish(qeljson__members* m, qeljson_value* object);
QELJSON_API void qeljson__members_release(qeljson__members* m);

// ---- text builder -------------------------------------------------------------------
struct qeljson__parser;

// Growable text in one heap block. The reader's string decoding uses the same buffer
// with its parser's limits; the library's texts have none (parser null).
struct qeljson__buffer {
    qeljson__parser* parser; // limits of a parse, or null for none
    char* data;              // the text; room for a zero byte after it is always kept
    size_t len;              // bytes of text
    size_t cap;              // bytes of the block
};

// An empty text without limits.
inline void qeljson__buf_init(qeljson__buffer* buf) {
    buf->parser = nullptr;
    buf->data = nullptr;
    buf->len = 0;
    buf->cap = 0;
}
// Releases the block and leaves the text empty.
QELJSON_API void qeljson__buf_release(qeljson__buffer* buf);

// Appends len bytes / one byte; 1, or 0 with the text unchanged when the block cannot
// grow.
QELJSON_API int32_t qeljson__buf_append(qeljson__buffer* buf, const char* src, size_t len);
QELJSON_API int32_t qeljson__buf_putc(qeljson__buffer* buf, char c);
// Room for n more bytes past the text (and the zero byte after them), grown as the
// appends grow it; 1, or 0 with the text unchanged. The caller writes the bytes at
// data + len and adds what it wrote to len.
QELJSON_API int32_t qeljson__buf_reserve(qeljson__buffer* buf, size_t n);
// The line break and indentation that precede an element or member at nesting level
// depth (nothing when indent is negative: the compact layout).
QELJSON_API int32_t qeljson__indent(qeljson__buffer* buf, int32_t indent, int32_t depth);
// What an object at nesting level depth writes before the value of one of its members:
// the comma unless first, the line break and indentation, the quoted key, the colon and
// (indented) its space. Lets a caller write an object member by member without holding
// all of it as a tree.
QELJSON_API int32_t qeljson__write_member_key(qeljson__buffer* buf, const char* key, size_t key_len,
                                              int32_t indent, int32_t depth, int32_t first);
// Appends the text of value as it stands at nesting level depth of a document (indent
// spaces per level, or compact when negative): what qeljson_stringify(_pretty) writes
// for it there.
QELJSON_API int32_t qeljson__stringify_value_ex(qeljson__buffer* buf, const qeljson_value* value,
                                                int32_t indent, int32_t depth);
// The texts stringify writes for a string (quoted and escaped), a real (null when not
// finite) and an integer, for writers that emit values without building them first.
QELJSON_API int32_t qeljson__write_string(qeljson__buffer* buf, const char* s, size_t len);
QELJSON_API int32_t qeljson__write_real(qeljson__buffer* buf, double value);
QELJSON_API int32_t qeljson__write_int(qeljson__buffer* buf, int64_t value);
// The writer's fast appends keep room for the zero byte after the text but do not write
// it (the text grows by small pieces, so writing it every time would be wasted); this
// writes it. Call once before handing the text out.
QELJSON_API void qeljson__buf_terminate(qeljson__buffer* buf);

// ---- pooled parse -------------------------------------------------------------------
// A tree that never leaves one call (the library's parse entry points) lives in a few
// large blocks obtained through the module's heap functions and released at once. Such
// a tree must never be passed to qeljson_value_free or modified (equal keys, and object
// members with equal scalar values, share one copy); qeljson__pool_release is its only
// release.
//
// One more difference, invisible to readers that use lengths (the library only ever
// does): a string VALUE of at least qeljson__pool_borrow_min bytes written without
// escapes is not copied but points into the input text, so it has no terminating zero
// byte and lives as long as the text. Data URIs of tens of megabytes are the reason:
// the copy cost as much as decoding them. Keys and shorter strings are zero-terminated
// pool copies.
constexpr size_t qeljson__pool_borrow_min = 4096;

// One more form only a pooled tree has: a non-empty array whose items are all reals
// ("translation": [0.5, 1.0, 2.0]) or all integers ("children": [1, 2]) keeps the numbers
// alone, eight bytes each instead of a 24-byte record. Its record's kind is
// qeljson__packed, outside the public kinds; u.array.items points to the numbers
// (doubles or int64_t values) and u.array.count holds their count, with its top bit
// (qeljson__packed_int_flag) set for integers: read both through the functions below.
// Readers of a pooled tree take it for an array of QELJSON_REAL or QELJSON_INT items;
// qeljson__packed_item gives one as its record would be. Every other array, and every
// heap tree, is as qeljson.h says.
constexpr qeljson_type qeljson__packed = static_cast<qeljson_type>(7);

// Objects of a pooled tree keep 16-byte members: u.object.items points to u.object.count
// qeljson__pooled_member records, NOT qeljson_object_entry, so the public lookup functions
// must not be given them (qeljson__pooled_members, qeljson__pooled_get). A key's length
// lies in the sizeof(size_t) bytes in front of its text (qeljson__pooled_key_len); the
// empty key is null.
struct qeljson__pooled_member {
    const char* key;      // zero-terminated copy, or null for the empty key
    qeljson_value* value; // never null
};
inline const qeljson__pooled_member* qeljson__pooled_members(const qeljson_value* object) {
    return reinterpret_cast<const qeljson__pooled_member*>(object->u.object.items);
}
inline size_t qeljson__pooled_key_len(const char* key) {
    size_t len = 0;
    if (key) __builtin_memcpy(&len, key - sizeof len, sizeof len);
    return len;
}
// The value of the first member whose key is the key_len bytes at key, or null (also
// when object is not an object): qeljson_object_get_n for a pooled tree.
inline const qeljson_value* qeljson__pooled_get(const qeljson_value* object, const char* key,
                                                size_t key_len) {
    if (!object || object->type != QELJSON_OBJECT) return nullptr;
    const qeljson__pooled_member* it = qeljson__pooled_members(object);
    const qeljson__pooled_member* const end = it + object->u.object.count;
    for (; it != end; ++it) {
        if (qeljson__pooled_key_len(it->key) != key_len) continue;
        size_t i = 0;
        while (i < key_len && it->key[i] == key[i])
            ++i;
        if (i == key_len) return it->value;
    }
    return nullptr;
}
constexpr size_t qeljson__packed_int_flag = ~(~size_t{0} >> 1);

inline bool qeljson__is_packed(const qeljson_value* value) {
    return value->type == qeljson__packed;
}
inline size_t qeljson__packed_count(const qeljson_value* value) {
    return value->u.array.count & ~qeljson__packed_int_flag;
}
inline bool qeljson__packed_holds_ints(const qeljson_value* value) {
    return (value->u.array.count & qeljson__packed_int_flag) != 0;
}
// The numbers of a packed array of reals / of integers.
inline const double* qeljson__packed_reals(const qeljson_value* value) {
    return reinterpret_cast<const double*>(value->u.array.items);
}
inline const int64_t* qeljson__packed_ints(const qeljson_value* value) {
    return reinterpret_cast<const int64_t*>(value->u.array.items);
}
// Item index of a packed array as the record its item would be.
inline qeljson_value qeljson__packed_item(const qeljson_value* value, size_t index) {
    qeljson_value item{};
    if (qeljson__packed_holds_ints(value)) {
        item.type = QELJSON_INT;
        item.u.integer = qeljson__packed_ints(value)[index];
    } else {
        item.type = QELJSON_REAL;
        item.u.real = qeljson__packed_reals(value)[index];
    }
    return item;
}

// Why a parse stopped when it was not the text's fault: the first limit (or heap
// refusal) that ended it. Lets a caller tell a budget from a syntax error.
enum qeljson__refusal : int32_t {
    QELJSON__REFUSED_NONE = 0,
    QELJSON__REFUSED_BUDGET = 1,        // memory_budget reached
    QELJSON__REFUSED_SINGLE_ALLOC = 2,  // one block over max_single_alloc
    QELJSON__REFUSED_STRING_LENGTH = 3, // a string or key over max_string_length
    QELJSON__REFUSED_DEPTH = 4,         // nesting deeper than depth_limit
    QELJSON__REFUSED_HEAP = 5           // the heap refused a block
};

// Slots of the short-key cache: the lower half for keys, the upper half for short string
// values (at most qeljson__pool_short_value bytes).
constexpr size_t qeljson__pool_key_slots = 128;
constexpr size_t qeljson__pool_short_value = 16;
constexpr size_t qeljson__pool_value_slots = 256;
// Blocks are tagged with the root member whose value they hold (the first
// qeljson__pool_member_tags members of a root object), so that a caller done with one
// member can give its blocks back before the rest of the tree.
constexpr uint32_t qeljson__pool_member_tags = 64;
constexpr uint32_t qeljson__pool_shared = 0xFFFFFFFFu; // the root itself, later members
constexpr uint32_t qeljson__pool_mixed = 0xFFFFFFFEu;  // a block holding several members
constexpr size_t qeljson__pool_key_max = 32;           // longer keys are not shared
// Within a tagged member whose value is an array, blocks also note the last of its
// elements whose data they hold, so that a caller reading the elements in order can give
// back the blocks of those it has read (qeljson__pool_release_elements).
constexpr uint32_t qeljson__pool_no_element = 0xFFFFFFFFu;

struct qeljson__pool_block;
struct qeljson__pool {
    qeljson__pool_block* blocks;  // most recent first
    qeljson__pool_block* current; // the block cur and end point into
    char* cur;                    // free space of the current block
    char* end;
    uint32_t tag;     // what is being read: a root member's index or qeljson__pool_shared
    uint32_t element; // and which element of its array, or qeljson__pool_no_element
    size_t next_size; // size of the next shared block
    // A second, small region for the copies many parts of the tree share (cached keys,
    // short string values and scalar records below): its blocks are given back only with
    // their whole member, never with the elements that happened to store them first.
    qeljson__pool_block* kept_current;
    char* kept_cur;
    char* kept_end;
    size_t kept_next_size; // grows while one member is read (small documents stay small)
    // Set by a failed pooled parse whose cause was a limit or the heap, not the text.
    qeljson__refusal refused;
    // Strings of the tree that point into the parsed text (see qeljson__pool_borrow_min):
    // while none does, the tree outlives its text.
    size_t borrowed;
    // The shortest string value that is borrowed: qeljson__pool_borrow_min after
    // qeljson__pool_init; a caller that could let go of the text early raises it, so
    // that one long string does not keep all of the text.
    size_t borrow_min;
    // Recently stored short keys, by a hash of their bytes: a document repeats a few dozen
    // keys millions of times, and the tree is never modified, so equal keys share one
    // zero-terminated copy (each is still charged as its own block). Short string values
    // ("VEC3", "LINEAR") are shared the same way, in slots of their own.
    const char* keys[qeljson__pool_key_slots];
    uint32_t key_lens[qeljson__pool_key_slots];
    // Recently stored member value records that own no block of their own (null,
    // booleans, numbers, short strings whose text is shared, empty strings and
    // containers), by a hash of their contents: members with equal such values share one
    // record ("componentType": 5126 a hundred thousand times). Each is still charged as
    // its own record.
    const qeljson_value* values[qeljson__pool_value_slots];
};
QELJSON_API void qeljson__pool_init(qeljson__pool* pool);
QELJSON_API void qeljson__pool_release(qeljson__pool* pool);
// Gives back every block that holds nothing but the value of root member `index` (below
// qeljson__pool_member_tags) of a pooled parse's object tree: that value, its strings and
// containers become invalid, the rest of the tree stays. Blocks shared with neighbouring
// members are kept until qeljson__pool_release.
QELJSON_API void qeljson__pool_release_member(qeljson__pool* pool, uint32_t index);
// Gives back every block that holds nothing but data of elements 0 to `through` of the
// array that is the value of root member `index`: those elements become invalid; the
// array's item block and every later element stay until the member is given back.
QELJSON_API void qeljson__pool_release_elements(qeljson__pool* pool, uint32_t index,
                                                uint32_t through);
// Bytes of all blocks obtained so far, headers included (for measurements).
QELJSON_API size_t qeljson__pool_footprint(const qeljson__pool* pool);

// qeljson_parse_n_opts with the tree in pool: the same limits, the same capacity-charged
// accounting (a budget or single-block refusal happens at the same byte), the same tree
// contents (in the pooled forms above: packed number arrays, 16-byte object members) and
// error positions. On failure *out_value is null and whatever the parse
// put in pool stays there until the pool is released.
QELJSON_API int32_t qeljson__parse_n_pooled(const char* data, size_t len,
                                            const qeljson_parse_options* options,
                                            qeljson__pool* pool, qeljson_value* out_value,
                                            const char** out_error_pos);
