/* qel_mapping.h - private header of the document mapping (mapping/).
 *
 * Everything shared between the files of mapping/ and the folders above it (resources/,
 * io/): the parse context every reader receives, the recording helpers that count this
 * parse's own problems, the field readers (JSON tree -> record fields), the field writers
 * (record fields -> JSON tree) and the element readers and writers of mapping/ (the buffer's
 * live in resources/, the asset's in io/, each declared beside its owner). Never installed.
 *
 * Conventions shared by all readers:
 *   - `parent` is a static JSON path naming the kind of element ("/node", "/accessor", ...);
 *     it is stored as given in each recorded entry.
 *   - Readers record problems ONLY through qel__ctx_error / qel__ctx_errorf / qel__ctx_oom
 *     (never qel__error_push directly): those count into ctx->error_count, so the parse
 *     result does not depend on whether the caller gave an error stack or what it held.
 *   - A refused arena allocation is never silent: whatever cannot be stored is reported
 *     with qel__ctx_oom (code QEL_ERR_OUT_OF_MEMORY), which also sets ctx->out_of_memory,
 *     so the parse ends with QEL_ERR_OUT_OF_MEMORY. The driver's refused section arrays
 *     and the extras/extensions copies follow the same rule.
 *   - The parse result is qel__ctx_result(ctx) once every pass has run.
 *
 * Conventions shared by all writers:
 *   - `wd` is the serialize_defaults write option.
 *   - `out` is an uninitialised JSON value that the writer initialises; on failure the
 *     writer releases everything it built, `out` included (left null), and returns 0.
 *     Every element writer does this the same way, through qel__write_object: a fill
 *     step adds the members one by one and returns false at the first it cannot add.
 *   - Unsigned 64-bit fields go through qel__json_set_uint64 / qel__serialize_uint64, which
 *     never write a value above 2^63 - 1 as a negative integer.
 */
#ifndef QEL_MAPPING_H
#define QEL_MAPPING_H

#include <cstddef>
#include <cstdint>

#include "qel.h"
#include "qel_internal.h"
#include "qeljson.h"
#include "qeljson_lib.h"

/* ======================================================================================
 * Parse context
 * ====================================================================================== */

/* Built (zeroed, then filled) by the parse entry points; lives on their call stack. */
struct qel__parse_ctx {
    qel_arena* arena;        /* the model's arena; every reader allocates here */
    qel_error_stack* errors; /* the caller's stack, or null: entries only, never decisions */
    qel_parse_options opts;  /* private copy of the options, default fs installed (hosted) */
    const char* base_dir;    /* directory relative URIs are joined to; not NUL-terminated */
    uint32_t base_dir_len;   /* its length; 0 for none */
    const uint8_t* bin_data; /* GLB BIN chunk payload; null for JSON input or no BIN chunk */
    uint64_t bin_size;       /* its length */
    int32_t is_binary;       /* 1 when the document came from a GLB container */
    /* Additions of this library, after the fields above: */
    uint32_t error_count;  /* problems this parse recorded (with or without a stack) */
    int32_t out_of_memory; /* 1 once an allocation of this parse was refused */
    /* The pool of the document's tree: each root section's subtree is given back once its
     * records are read. Null: the tree is kept whole. */
    qeljson__pool* json_pool;
};

/* ======================================================================================
 * Recording helpers (every reader, the driver and validation use these)
 * ====================================================================================== */

/* Counts one ERROR and, when ctx->errors is set, pushes it with the static message `msg`
 * and static path `path` (may be null), byte offset -1. The code QEL_ERR_OUT_OF_MEMORY
 * also sets ctx->out_of_memory (in every helper below as well). */
void qel__ctx_error(qel__parse_ctx* ctx, qel_error_code code, const char* msg, const char* path);

/* Same with a message formatted from `fmt` (at most 1023 bytes, copied into ctx->arena);
 * nothing is formatted when there is no error stack. */
void qel__ctx_errorf(qel__parse_ctx* ctx, qel_error_code code, const char* path, const char* fmt,
                     ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

/* Records that an allocation was refused: one QEL_ERR_OUT_OF_MEMORY entry with the static
 * message `what` (e.g. "OOM allocating extension list") and `path`, counted, and sets
 * ctx->out_of_memory so the parse ends with QEL_ERR_OUT_OF_MEMORY. */
void qel__ctx_oom(qel__parse_ctx* ctx, const char* what, const char* path);

/* The result a parse reports once all passes ran: QEL_ERR_OUT_OF_MEMORY when an
 * allocation was refused, QEL_ERR_JSON_PARSE when any problem was counted, else QEL_OK.
 * (Index and resource validation failures keep their own codes, decided by the driver
 * before it consults this.) */
qel_error_code qel__ctx_result(const qel__parse_ctx* ctx);

/* One parse records at most this many problems on the caller's stack; later ones are only
 * counted. The whole stack of a parse then holds at most this many entries and one more,
 * pushed by qel__ctx_finish, saying how many were not recorded: 65536 entries, 2 MiB. */
constexpr uint32_t qel__max_recorded_problems = 65535;

/* Ends the recording of a parse whose result is rc: when problems went unrecorded, pushes
 * one final entry with code rc, "%u further problems were not recorded". */
void qel__ctx_finish(qel__parse_ctx* ctx, qel_error_code rc);

/* Arena allocation of `count` records of `size` bytes with an overflow-checked product;
 * null when count is 0, the product overflows or the arena refuses (nothing recorded). */
void* qel__ctx_alloc_array(qel__parse_ctx* ctx, uint64_t count, size_t size);

/* ======================================================================================
 * Field readers (JSON tree -> record fields). All return 1 on success, 0 on failure.
 * ====================================================================================== */

int32_t qel__json_is_object(const qeljson_value* v); /* non-null and an object */
int32_t qel__json_is_array(const qeljson_value* v);  /* non-null and an array */
int32_t qel__json_is_number(const qeljson_value* v); /* INT or REAL */

/* Arrays of a pooled tree may be packed (qeljson__packed: reals only or integers only,
 * eight bytes each); these two read either form. Items of an array (0 for anything else), and item
 * i (below that count): a pointer into the tree, or for a packed array *scratch filled as the
 * QELJSON_REAL record it stands for (valid until scratch is reused). */
inline size_t qel__json_array_count(const qeljson_value* v) {
    if (!v) return 0;
    if (qeljson__is_packed(v)) return qeljson__packed_count(v);
    return v->type == QELJSON_ARRAY ? v->u.array.count : 0;
}
inline const qeljson_value* qel__json_array_item(const qeljson_value* arr, size_t i,
                                                 qeljson_value* scratch) {
    if (!qeljson__is_packed(arr)) return &arr->u.array.items[i];
    *scratch = qeljson__packed_item(arr, i);
    return scratch;
}

/* First member of `o` named `key` (byte for byte); null when `o` is not an object. */
const qeljson_value* qel__json_get(const qeljson_value* o, const char* key);
/* 1 when qel__json_get finds the member, whatever its type. */
int32_t qel__json_has(const qeljson_value* o, const char* key);

/* One pass over an element's members instead of one lookup per field. An element reader
 * names the members it reads in a key table built at compile time (qel__key_table_of);
 * qel__fields_find walks the object's members once and gives each name the value of its
 * FIRST occurrence, exactly what qel__json_get returns, or null when absent (also when
 * `o` is not an object). Other members are passed over. The readers then take the values
 * from the slots in the order they always read them, so messages, their order and the
 * arena's use are those of lookups one by one. */
struct qel__member {
    const qeljson_value* value; /* null when absent */
    const char* key;            /* the member's name, as messages spell it */
};

/* Hash slots of a key table: a power of two above any table's key count, so that a probe
 * always ends at an empty slot. */
constexpr uint32_t qel__key_slots = 64;

constexpr uint32_t qel__key_hash(const char* key, size_t len) {
    return (static_cast<uint32_t>(len) * 13u + static_cast<uint8_t>(key[0]) * 5u +
            static_cast<uint8_t>(key[len - 1])) &
           (qel__key_slots - 1);
}

template <uint32_t N> struct qel__key_table {
    const char* keys[N];
    uint8_t lens[N];
    uint8_t slots[qel__key_slots]; /* index of a key + 1 by its hash, linear probing; 0: free */
};

/* The table of N distinct non-empty names (at most 63, each shorter than 256 bytes). */
template <uint32_t N> constexpr qel__key_table<N> qel__key_table_of(const char* const (&keys)[N]) {
    static_assert(N > 0 && N < qel__key_slots, "a key table holds 1 to 63 names");
    qel__key_table<N> t{};
    for (uint32_t i = 0; i < N; ++i) {
        size_t len = 0;
        while (keys[i][len] != '\0')
            ++len;
        t.keys[i] = keys[i];
        t.lens[i] = static_cast<uint8_t>(len);
        uint32_t h = qel__key_hash(keys[i], len);
        while (t.slots[h] != 0)
            h = (h + 1) & (qel__key_slots - 1);
        t.slots[h] = static_cast<uint8_t>(i + 1);
    }
    return t;
}

/* The untyped walk behind qel__fields_find: out[i] (null on entry) becomes the first value
 * named keys[i]. */
void qel__fields_find_in(const qeljson_value* o, const char* const* keys, const uint8_t* lens,
                         const uint8_t* slots, const qeljson_value** out);

template <uint32_t N> struct qel__fields {
    const qel__key_table<N>* table;
    const qeljson_value* values[N];
    qel__member operator[](uint32_t i) const { return qel__member{values[i], table->keys[i]}; }
    const qeljson_value* value(uint32_t i) const { return values[i]; }
};

template <uint32_t N>
void qel__fields_find(const qeljson_value* o, const qel__key_table<N>& table, qel__fields<N>* out) {
    out->table = &table;
    for (uint32_t i = 0; i < N; ++i)
        out->values[i] = nullptr;
    qel__fields_find_in(o, table.keys, table.lens, table.slots, out->values);
}

/* Number acceptance: 1 and *out set when v is an int32-valued / uint64-valued number,
 * else 0 and *out untouched. */
int32_t qel__json_number_to_int32(const qeljson_value* v, int32_t* out);
int32_t qel__json_number_to_uint64(const qeljson_value* v, uint64_t* out);
/* INT to the nearest double, REAL as is, 0.0 for anything else (null included). */
double qel__json_number_to_double(const qeljson_value* v);

/* Scalar readers. Absent optional: string cleared (null, 0), numbers/flags unchanged. */
int32_t qel__parse_string(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                          qel_str* out, int32_t required, const char* parent);
int32_t qel__parse_int(qel__parse_ctx* ctx, const qeljson_value* o, const char* key, int32_t* out,
                       int32_t required, const char* parent);
int32_t qel__parse_uint64(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                          uint64_t* out, int32_t required, const char* parent);
int32_t qel__parse_double(qel__parse_ctx* ctx, const qeljson_value* o, const char* key, double* out,
                          int32_t required, const char* parent);
int32_t qel__parse_bool(qel__parse_ctx* ctx, const qeljson_value* o, const char* key, int32_t* out,
                        int32_t required, const char* parent);

/* Array readers: arena arrays; absent optional or empty gives null and 0. */
int32_t qel__parse_number_array(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                const double** out, uint32_t* out_count, int32_t required,
                                const char* parent);
int32_t qel__parse_int_array(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                             const int32_t** out, uint32_t* out_count, int32_t required,
                             const char* parent);
int32_t qel__parse_string_array(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                const qel_str** out, uint32_t* out_count, int32_t required,
                                const char* parent);
/* Fills out[0 .. min(n, max_count)) from a numeric array member; records nothing. */
void qel__parse_number_to_fixed(const qeljson_value* o, const char* key, double* out,
                                uint32_t max_count);

/* The same readers taking the member found by qel__fields_find (m.value null: absent).
 * Most members of most elements are absent: an absent optional member is decided inline,
 * everything else by the out-of-line qel__read_*_at. */
int32_t qel__read_string_at(qel__parse_ctx* ctx, qel__member m, qel_str* out, int32_t required,
                            const char* parent);
int32_t qel__read_int_at(qel__parse_ctx* ctx, qel__member m, int32_t* out, int32_t required,
                         const char* parent);
int32_t qel__read_uint64_at(qel__parse_ctx* ctx, qel__member m, uint64_t* out, int32_t required,
                            const char* parent);
int32_t qel__read_double_at(qel__parse_ctx* ctx, qel__member m, double* out, int32_t required,
                            const char* parent);
int32_t qel__read_bool_at(qel__parse_ctx* ctx, qel__member m, int32_t* out, int32_t required,
                          const char* parent);
int32_t qel__read_number_array_at(qel__parse_ctx* ctx, qel__member m, const double** out,
                                  uint32_t* out_count, int32_t required, const char* parent);
int32_t qel__read_int_array_at(qel__parse_ctx* ctx, qel__member m, const int32_t** out,
                               uint32_t* out_count, int32_t required, const char* parent);
int32_t qel__read_string_array_at(qel__parse_ctx* ctx, qel__member m, const qel_str** out,
                                  uint32_t* out_count, int32_t required, const char* parent);

inline int32_t qel__read_string(qel__parse_ctx* ctx, qel__member m, qel_str* out, int32_t required,
                                const char* parent) {
    if (m.value || required) return qel__read_string_at(ctx, m, out, required, parent);
    out->data = nullptr;
    out->len = 0;
    return 1;
}
inline int32_t qel__read_int(qel__parse_ctx* ctx, qel__member m, int32_t* out, int32_t required,
                             const char* parent) {
    return m.value || required ? qel__read_int_at(ctx, m, out, required, parent) : 1;
}
inline int32_t qel__read_uint64(qel__parse_ctx* ctx, qel__member m, uint64_t* out, int32_t required,
                                const char* parent) {
    return m.value || required ? qel__read_uint64_at(ctx, m, out, required, parent) : 1;
}
inline int32_t qel__read_double(qel__parse_ctx* ctx, qel__member m, double* out, int32_t required,
                                const char* parent) {
    return m.value || required ? qel__read_double_at(ctx, m, out, required, parent) : 1;
}
inline int32_t qel__read_bool(qel__parse_ctx* ctx, qel__member m, int32_t* out, int32_t required,
                              const char* parent) {
    return m.value || required ? qel__read_bool_at(ctx, m, out, required, parent) : 1;
}
/* Absent optional arrays are empty: null and 0. */
template <typename T, typename Read>
int32_t qel__read_array_or_empty(qel__parse_ctx* ctx, qel__member m, const T** out,
                                 uint32_t* out_count, int32_t required, const char* parent,
                                 Read read_at) {
    if (m.value || required) return read_at(ctx, m, out, out_count, required, parent);
    *out = nullptr;
    *out_count = 0;
    return 1;
}
inline int32_t qel__read_number_array(qel__parse_ctx* ctx, qel__member m, const double** out,
                                      uint32_t* out_count, int32_t required, const char* parent) {
    return qel__read_array_or_empty(ctx, m, out, out_count, required, parent,
                                    qel__read_number_array_at);
}
inline int32_t qel__read_int_array(qel__parse_ctx* ctx, qel__member m, const int32_t** out,
                                   uint32_t* out_count, int32_t required, const char* parent) {
    return qel__read_array_or_empty(ctx, m, out, out_count, required, parent,
                                    qel__read_int_array_at);
}
inline int32_t qel__read_string_array(qel__parse_ctx* ctx, qel__member m, const qel_str** out,
                                      uint32_t* out_count, int32_t required, const char* parent) {
    return qel__read_array_or_empty(ctx, m, out, out_count, required, parent,
                                    qel__read_string_array_at);
}
void qel__read_number_to_fixed(const qeljson_value* v, double* out, uint32_t max_count);

/* A JSON subtree as a qel_value in the arena (refused arrays are reported as OOM). */
qel_value qel__json_to_value(qel__parse_ctx* ctx, const qeljson_value* j);
/* The element's `extras` and `extensions` into *ee; every element reader's last step. */
void qel__parse_extras_and_extensions(qel__parse_ctx* ctx, const qeljson_value* o,
                                      qel_extras_ext* ee);
/* The same from the element's `extras` and `extensions` values (null: absent); most
 * elements have neither, which is decided inline. */
void qel__read_extras_and_extensions_at(qel__parse_ctx* ctx, const qeljson_value* extras,
                                        const qeljson_value* extensions, qel_extras_ext* ee);
inline void qel__read_extras_and_extensions(qel__parse_ctx* ctx, const qeljson_value* extras,
                                            const qeljson_value* extensions, qel_extras_ext* ee) {
    if (extras || extensions || !ee) {
        qel__read_extras_and_extensions_at(ctx, extras, extensions, ee);
        return;
    }
    qel__zero(ee);
}

/* Checked 64-bit arithmetic (qel__add_u64, qel__mul_u64, qel__fits_size) is in
 * core/qel_internal.h. */

/* Accessor type code of a type name ("SCALAR", "VEC2", ..., exact), or -1. */
int32_t qel__accessor_type_from_string(const char* s, uint32_t len);

/* ======================================================================================
 * Field writers (record fields -> JSON tree). All return 1 on success, 0 on failure.
 * ====================================================================================== */

/* The one shape of an element writer: out becomes an object, fill(obj) adds its members
 * and returns false at the first member it cannot add; out is then released (left null)
 * and 0 returned, else 1. */
template <typename Fill> int32_t qel__write_object(qeljson_value* out, Fill fill) {
    qeljson_value_init_object(out);
    if (fill(out)) return 1;
    qeljson_value_free(out);
    return 0;
}

/* Member setters; a value given to a take operation is always left null (moved or freed). */
int32_t qel__json_set_take(qeljson_value* obj, const char* key, qeljson_value* value);
int32_t qel__json_set_int(qeljson_value* obj, const char* key, int64_t value);
int32_t qel__json_set_real(qeljson_value* obj, const char* key, double value);
int32_t qel__json_set_bool(qeljson_value* obj, const char* key, int32_t value);
int32_t qel__json_set_string_n(qeljson_value* obj, const char* key, const char* str, size_t len);
int32_t qel__json_set_string(qeljson_value* obj, const char* key, const char* str);
/* Unsigned 64-bit member: an integer up to 2^63 - 1; above that a real (the nearest
 * binary64 not above 2^64 - 2^11, which the uint64 reader accepts), never negative. */
int32_t qel__json_set_uint64(qeljson_value* obj, const char* key, uint64_t value);

/* Array appenders. */
int32_t qel__json_push_take(qeljson_value* arr, qeljson_value* value);
int32_t qel__json_array_append_int(qeljson_value* arr, int64_t value);
int32_t qel__json_array_append_real(qeljson_value* arr, double value);

/* The object/array under `key`, created empty at the end when absent; 0 without change
 * when the key holds another kind. */
int32_t qel__json_ensure_object(qeljson_value* obj, const char* key, qeljson_value** out_child);
int32_t qel__json_ensure_array(qeljson_value* obj, const char* key, qeljson_value** out_child);

/* `out` becomes the array of `count` items in one block, item i filled in place by
 * fill(i, slot) (1 on success, the slot left null on failure). On failure out is null and
 * everything filled so far is released. Appending item by item instead would resize the
 * block for every item (arrays keep no capacity): quadratic for large arrays. */
template <typename Fill> int32_t qel__json_array_of(uint32_t count, qeljson_value* out, Fill fill) {
    qeljson_value_init_array(out);
    if (count == 0) return 1;
    qeljson_value* items = qeljson__array_init_sized(out, count);
    if (!items) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!fill(i, &items[i])) {
            qeljson_value_free(out);
            return 0;
        }
    }
    return 1;
}

/* Array builders: initialise `out` as an array and fill it; on failure out is released. */
int32_t qel__json_from_double_array(const double* arr, uint32_t count, qeljson_value* out);
int32_t qel__json_from_int_array(const int32_t* arr, uint32_t count, qeljson_value* out);
/* Entries with a null data pointer are skipped; data with length 0 is written as "". */
int32_t qel__json_from_string_array(const qel_str* arr, uint32_t count, qeljson_value* out);

/* Field writers with default omission (strings and arrays: written only when non-empty). */
int32_t qel__serialize_str(qeljson_value* o, const char* key, qel_str val);
/* A member the glTF standard requires: written whenever the string is present, also when
 * empty (a document that gave "" must read back with it, not without the member). */
int32_t qel__serialize_required_str(qeljson_value* o, const char* key, qel_str val);
int32_t qel__serialize_int(qeljson_value* o, const char* key, int32_t val, int32_t default_val,
                           int32_t write_defaults);
int32_t qel__serialize_uint64(qeljson_value* o, const char* key, uint64_t val, uint64_t default_val,
                              int32_t write_defaults);
int32_t qel__serialize_bool(qeljson_value* o, const char* key, int32_t val, int32_t default_val,
                            int32_t write_defaults);
/* Left out when |val - default_val| <= 1e-12 (NaN is always written) unless write_defaults. */
int32_t qel__serialize_double(qeljson_value* o, const char* key, double val, double default_val,
                              int32_t write_defaults);
int32_t qel__serialize_double_array(qeljson_value* o, const char* key, const double* arr,
                                    uint32_t count);
int32_t qel__serialize_int_array(qeljson_value* o, const char* key, const int32_t* arr,
                                 uint32_t count);
int32_t qel__serialize_string_array(qeljson_value* o, const char* key, const qel_str* arr,
                                    uint32_t count);

/* A generic value tree into `out` (null `v` gives null); BINARY becomes null, a kind
 * outside 0..7 fails. */
int32_t qel__value_to_json(const qel_value* v, qeljson_value* out);
/* The stored extension entry named `name` when it holds a value, else NULL: one kept
 * without its value (skip_extras_values) gives way to a typed form written from records. */
const qel_extension* qel__valued_extension(const qel_extras_ext* ee, const char* name);
/* "extras" then "extensions" of a record into `o` (entries join an existing "extensions"
 * object, replacing same-named members in place); null `ee` writes nothing. */
int32_t qel__serialize_extras_ext(qeljson_value* o, const qel_extras_ext* ee);

/* Type name of an accessor type code; "" for any other value. */
const char* qel__accessor_type_to_string(int32_t type);

/* ======================================================================================
 * Text written straight from the records. The element writers are templates over the
 * object they fill: a JSON tree (qeljson_value*) or text appended in place
 * (qel__text_obj*). The same code then yields the same members in the same order; the
 * text form writes each member at once instead of building a value for it. Where the
 * tree would join or replace members (an "extensions" object, repeated attribute names)
 * the text cannot follow: the text form stops with QEL__TEXT_NEEDS_TREE and the caller
 * writes that element from its tree instead (qel__put_section_element in io/), as it
 * does after any other stop, so results and failures stay those of the tree.
 * ====================================================================================== */

enum qel__text_status : int32_t {
    QEL__TEXT_OK = 0,
    QEL__TEXT_NO_ROOM,    // the text block could not grow
    QEL__TEXT_BAD_VALUE,  // a generic value could not be converted
    QEL__TEXT_NEEDS_TREE, // the element must be written from its tree
};

struct qel__text_out {
    qeljson__buffer* buf;
    int32_t indent; // spaces per level, or -1 for compact text
    int32_t status; // why the text form stopped (QEL__TEXT_OK while it goes on)
};

/* An object being written at nesting level depth; count members so far. */
struct qel__text_obj {
    qel__text_out* out;
    int32_t depth;
    uint32_t count;
};

/* An array being written as the value at nesting level `level`; count items so far. */
struct qel__text_array {
    qel__text_out* out;
    int32_t level;
    uint32_t count;
};

/* The member setters, field writers and containers above, for text. Each returns 1, or 0
 * with out->status saying why. Keys are passed with their length (the inline forms below
 * take it from a literal at compile time). */
int32_t qel__text_set_int_n(qel__text_obj* o, const char* key, size_t len, int64_t value);
int32_t qel__text_set_real_n(qel__text_obj* o, const char* key, size_t len, double value);
int32_t qel__text_set_bool_n(qel__text_obj* o, const char* key, size_t len, int32_t value);
int32_t qel__text_set_string_n(qel__text_obj* o, const char* key, size_t len, const char* str,
                               size_t str_len);
int32_t qel__text_set_uint64_n(qel__text_obj* o, const char* key, size_t len, uint64_t value);
int32_t qel__text_set_doubles_n(qel__text_obj* o, const char* key, size_t len, const double* arr,
                                uint32_t count);
int32_t qel__text_set_ints_n(qel__text_obj* o, const char* key, size_t len, const int32_t* arr,
                             uint32_t count);
/* Member `key` holding a string of str_len bytes that need no escape (a data URI, say),
 * written in place: returns where the caller writes them (the quotes are already
 * around that place), or NULL with out->status saying why. */
char* qel__text_set_plain_string_n(qel__text_obj* o, const char* key, size_t len, size_t str_len);
/* Takes the tree `value` (left null) and writes it as member `key`. */
int32_t qel__text_set_take_n(qel__text_obj* o, const char* key, size_t len, qeljson_value* value);
/* Stops the text form: the element must be written from its tree. */
int32_t qel__text_needs_tree(qel__text_obj* o);

/* Containers: member `key` of o opening an object or array; an object as the next item
 * of an array; the closing of each. */
int32_t qel__text_begin_object(qel__text_obj* o, const char* key, qel__text_obj* child);
int32_t qel__text_begin_array(qel__text_obj* o, const char* key, qel__text_array* arr);
int32_t qel__text_begin_item(qel__text_array* arr, qel__text_obj* child);
int32_t qel__text_end_object(qel__text_obj* o);
int32_t qel__text_end_array(qel__text_array* arr);

/* The length of a key: folded at compile time for a literal, counted otherwise (never
 * through the platform's strlen, which the freestanding build does not have). */
inline size_t qel__key_len(const char* key) {
    return __builtin_constant_p(__builtin_strlen(key)) ? __builtin_strlen(key) : qel__strlen(key);
}

inline int32_t qel__json_set_int(qel__text_obj* o, const char* key, int64_t value) {
    return qel__text_set_int_n(o, key, qel__key_len(key), value);
}
inline int32_t qel__json_set_real(qel__text_obj* o, const char* key, double value) {
    return qel__text_set_real_n(o, key, qel__key_len(key), value);
}
inline int32_t qel__json_set_bool(qel__text_obj* o, const char* key, int32_t value) {
    return qel__text_set_bool_n(o, key, qel__key_len(key), value);
}
inline int32_t qel__json_set_string_n(qel__text_obj* o, const char* key, const char* str,
                                      size_t len) {
    return qel__text_set_string_n(o, key, qel__key_len(key), str, str ? len : 0);
}
inline int32_t qel__json_set_string(qel__text_obj* o, const char* key, const char* str) {
    return qel__text_set_string_n(o, key, qel__key_len(key), str, str ? qel__strlen(str) : 0);
}
inline int32_t qel__json_set_uint64(qel__text_obj* o, const char* key, uint64_t value) {
    return qel__text_set_uint64_n(o, key, qel__key_len(key), value);
}
inline int32_t qel__json_set_take(qel__text_obj* o, const char* key, qeljson_value* value) {
    return qel__text_set_take_n(o, key, qel__key_len(key), value);
}
/* The text cannot reopen an object written before: the element goes through its tree. */
inline int32_t qel__json_ensure_object(qel__text_obj* o, const char*, qeljson_value** out_child) {
    *out_child = nullptr;
    return qel__text_needs_tree(o);
}

inline int32_t qel__serialize_str(qel__text_obj* o, const char* key, qel_str val) {
    if (!val.data || val.len == 0) return 1;
    return qel__text_set_string_n(o, key, qel__key_len(key), val.data, val.len);
}
inline int32_t qel__serialize_required_str(qel__text_obj* o, const char* key, qel_str val) {
    if (!val.data) return 1;
    return qel__text_set_string_n(o, key, qel__key_len(key), val.data, val.len);
}
inline int32_t qel__serialize_int(qel__text_obj* o, const char* key, int32_t val,
                                  int32_t default_val, int32_t write_defaults) {
    if (val == default_val && !write_defaults) return 1;
    return qel__json_set_int(o, key, val);
}
inline int32_t qel__serialize_uint64(qel__text_obj* o, const char* key, uint64_t val,
                                     uint64_t default_val, int32_t write_defaults) {
    if (val == default_val && !write_defaults) return 1;
    return qel__json_set_uint64(o, key, val);
}
inline int32_t qel__serialize_bool(qel__text_obj* o, const char* key, int32_t val,
                                   int32_t default_val, int32_t write_defaults) {
    if (val == default_val && !write_defaults) return 1;
    return qel__json_set_bool(o, key, val);
}
inline int32_t qel__serialize_double(qel__text_obj* o, const char* key, double val,
                                     double default_val, int32_t write_defaults) {
    const double diff = qel__fabs(val - default_val); // as the tree form decides
    if (diff <= 1e-12 && !write_defaults) return 1;
    return qel__json_set_real(o, key, val);
}
inline int32_t qel__serialize_double_array(qel__text_obj* o, const char* key, const double* arr,
                                           uint32_t count) {
    if (!arr || count == 0) return 1;
    return qel__text_set_doubles_n(o, key, qel__key_len(key), arr, count);
}
inline int32_t qel__serialize_int_array(qel__text_obj* o, const char* key, const int32_t* arr,
                                        uint32_t count) {
    if (!arr || count == 0) return 1;
    return qel__text_set_ints_n(o, key, qel__key_len(key), arr, count);
}
int32_t qel__serialize_string_array(qel__text_obj* o, const char* key, const qel_str* arr,
                                    uint32_t count);
/* Extras are written from their tree; extension entries join an "extensions" object,
 * which only the tree can do: they stop the text form. */
int32_t qel__serialize_extras_ext(qel__text_obj* o, const qel_extras_ext* ee);

/* Member `key` of obj holding the object that fill(child) fills (fill returns false at
 * the first member it cannot add), for either kind of object. */
template <typename Fill> int32_t qel__put_object(qeljson_value* obj, const char* key, Fill fill) {
    qeljson_value child;
    if (!qel__write_object(&child, fill)) return 0;
    return qel__json_set_take(obj, key, &child);
}
template <typename Fill> int32_t qel__put_object(qel__text_obj* obj, const char* key, Fill fill) {
    qel__text_obj child;
    return qel__text_begin_object(obj, key, &child) && fill(&child) && qel__text_end_object(&child);
}

/* Member `key` of obj holding an array of count objects, item i filled by fill(i, child). */
template <typename Fill>
int32_t qel__put_object_array(qeljson_value* obj, const char* key, uint32_t count, Fill fill) {
    qeljson_value arr;
    if (!qel__json_array_of(count, &arr, [&](uint32_t i, qeljson_value* slot) {
            return qel__write_object(slot, [&](qeljson_value* item) { return fill(i, item); });
        }))
        return 0;
    return qel__json_set_take(obj, key, &arr);
}
template <typename Fill>
int32_t qel__put_object_array(qel__text_obj* obj, const char* key, uint32_t count, Fill fill) {
    qel__text_array arr;
    if (!qel__text_begin_array(obj, key, &arr)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        qel__text_obj item;
        if (!qel__text_begin_item(&arr, &item) || !fill(i, &item) || !qel__text_end_object(&item))
            return 0;
    }
    return qel__text_end_array(&arr);
}

/* The record initialisers (qel__model_init, qel__init_texture_info,
 * qel__init_normal_texture_info, qel__init_occlusion_texture_info, qel__init_pbr,
 * qel__init_node) and qel__zero are declared in core/qel_internal.h. */

/* ======================================================================================
 * Element readers and writers of the whole library.
 * Readers: (ctx, JSON object, record to fill); they initialise the whole record first.
 * Writers: (record, wd, out); see the conventions at the top of this file. The emit forms
 * write the members of the element's object, opened by the caller, as text (above).
 * ====================================================================================== */

/* Buffer views and accessors (mapping/buffer_view.cpp, mapping/accessor.cpp). */
int32_t qel__parse_buffer_view(qel__parse_ctx* ctx, const qeljson_value* o, qel_buffer_view* bv);
int32_t qel__parse_accessor(qel__parse_ctx* ctx, const qeljson_value* o, qel_accessor* acc);
int32_t qel__parse_accessor_sparse(qel__parse_ctx* ctx, const qeljson_value* o,
                                   qel_accessor_sparse* sparse);
int32_t qel__serialize_buffer_view(const qel_buffer_view* bv, int32_t wd, qeljson_value* out);
int32_t qel__serialize_accessor(const qel_accessor* acc, int32_t wd, qeljson_value* out);
int32_t qel__emit_buffer_view(const qel_buffer_view* bv, int32_t wd, qel__text_obj* obj);
int32_t qel__emit_accessor(const qel_accessor* acc, int32_t wd, qel__text_obj* obj);

/* Meshes and primitives (mapping/mesh.cpp). `o` of a primitive need not be an object. */
int32_t qel__parse_mesh(qel__parse_ctx* ctx, const qeljson_value* o, qel_mesh* mesh);
int32_t qel__parse_primitive(qel__parse_ctx* ctx, const qeljson_value* o, qel_primitive* prim);
int32_t qel__serialize_mesh(const qel_mesh* m, int32_t wd, qeljson_value* out);
int32_t qel__serialize_primitive(const qel_primitive* p, int32_t wd, qeljson_value* out);
int32_t qel__emit_mesh(const qel_mesh* m, int32_t wd, qel__text_obj* obj);

/* Materials and texture references (mapping/material.cpp). */
int32_t qel__parse_material(qel__parse_ctx* ctx, const qeljson_value* o, qel_material* mat);
int32_t qel__parse_texture_info(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                qel_texture_info* ti);
int32_t qel__parse_normal_texture_info(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                       qel_normal_texture_info* ti);
int32_t qel__parse_occlusion_texture_info(qel__parse_ctx* ctx, const qeljson_value* o,
                                          const char* key, qel_occlusion_texture_info* ti);
int32_t qel__serialize_material(const qel_material* m, int32_t wd, qeljson_value* out);
int32_t qel__emit_material(const qel_material* m, int32_t wd, qel__text_obj* obj);
/* Adds member `key` to `parent` when the reference names a texture. */
int32_t qel__serialize_texture_info(qeljson_value* parent, const char* key,
                                    const qel_texture_info* ti, int32_t wd);
int32_t qel__serialize_normal_texture_info(qeljson_value* parent, const char* key,
                                           const qel_normal_texture_info* ti, int32_t wd);
int32_t qel__serialize_occlusion_texture_info(qeljson_value* parent, const char* key,
                                              const qel_occlusion_texture_info* ti, int32_t wd);

/* Textures, samplers, images (mapping/texture.cpp, mapping/sampler.cpp, mapping/image.cpp). */
int32_t qel__parse_texture(qel__parse_ctx* ctx, const qeljson_value* o, qel_texture* tex);
int32_t qel__parse_sampler(qel__parse_ctx* ctx, const qeljson_value* o, qel_sampler* samp);
int32_t qel__parse_image(qel__parse_ctx* ctx, const qeljson_value* o, qel_image* img,
                         int32_t img_idx);
int32_t qel__serialize_texture(const qel_texture* t, int32_t wd, qeljson_value* out);
int32_t qel__serialize_sampler(const qel_sampler* s, int32_t wd, qeljson_value* out);
int32_t qel__serialize_image(const qel_image* img, int32_t wd, int32_t embed, qeljson_value* out);
int32_t qel__emit_texture(const qel_texture* t, int32_t wd, qel__text_obj* obj);
int32_t qel__emit_sampler(const qel_sampler* s, int32_t wd, qel__text_obj* obj);
int32_t qel__emit_image(const qel_image* img, int32_t wd, int32_t embed, qel__text_obj* obj);

/* Nodes, scenes, skins (mapping/node.cpp, mapping/scene.cpp, mapping/skin.cpp). */
int32_t qel__parse_node(qel__parse_ctx* ctx, const qeljson_value* o, qel_node* node);
int32_t qel__parse_scene(qel__parse_ctx* ctx, const qeljson_value* o, qel_scene* scene);
int32_t qel__parse_skin(qel__parse_ctx* ctx, const qeljson_value* o, qel_skin* skin);
int32_t qel__serialize_node(const qel_node* n, int32_t wd, qeljson_value* out);
int32_t qel__serialize_scene(const qel_scene* s, int32_t wd, qeljson_value* out);
int32_t qel__serialize_skin(const qel_skin* s, int32_t wd, qeljson_value* out);
int32_t qel__emit_node(const qel_node* n, int32_t wd, qel__text_obj* obj);
int32_t qel__emit_scene(const qel_scene* s, int32_t wd, qel__text_obj* obj);
int32_t qel__emit_skin(const qel_skin* s, int32_t wd, qel__text_obj* obj);

/* Animations and cameras (mapping/animation.cpp, mapping/camera.cpp). */
int32_t qel__parse_animation(qel__parse_ctx* ctx, const qeljson_value* o, qel_animation* anim);
int32_t qel__parse_camera(qel__parse_ctx* ctx, const qeljson_value* o, qel_camera* cam);
int32_t qel__serialize_animation(const qel_animation* a, int32_t wd, qeljson_value* out);
int32_t qel__serialize_camera(const qel_camera* c, int32_t wd, qeljson_value* out);
int32_t qel__emit_camera(const qel_camera* c, int32_t wd, qel__text_obj* obj);
int32_t qel__emit_animation(const qel_animation* a, int32_t wd, qel__text_obj* obj);

/* Lights and audio (mapping/light.cpp, mapping/audio.cpp). */
int32_t qel__parse_light(qel__parse_ctx* ctx, const qeljson_value* o, qel_light* light);
int32_t qel__parse_audio_source(qel__parse_ctx* ctx, const qeljson_value* o, qel_audio_source* src);
int32_t qel__parse_audio_emitter(qel__parse_ctx* ctx, const qeljson_value* o,
                                 qel_audio_emitter* emitter);
int32_t qel__serialize_light(const qel_light* l, int32_t wd, qeljson_value* out);
int32_t qel__emit_light(const qel_light* l, int32_t wd, qel__text_obj* obj);
int32_t qel__serialize_audio_source(const qel_audio_source* s, int32_t wd, qeljson_value* out);
int32_t qel__emit_audio_source(const qel_audio_source* s, int32_t wd, qel__text_obj* obj);
int32_t qel__serialize_audio_emitter(const qel_audio_emitter* e, int32_t wd, qeljson_value* out);
int32_t qel__emit_audio_emitter(const qel_audio_emitter* e, int32_t wd, qel__text_obj* obj);

/* The buffer reader and writer are declared with their folder in resources/qel_resources.h,
 * the asset reader and writer in io/qel_io.h. */

#endif /* QEL_MAPPING_H */
