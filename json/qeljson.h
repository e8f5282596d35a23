/*
 * qeljson.h: the JSON module of qel, usable on its own.
 *
 * Quick reference, in the order a caller uses it:
 *   qeljson_parse_n_opts / qeljson_parse_n / qeljson_parse
 *       JSON text -> tree of qeljson_value (heap). The caller owns the tree.
 *   qeljson_object_get*, qeljson_object_at, qeljson_array_get, *_size
 *       read the tree; returned pointers point into it.
 *   qeljson_value_init_*, qeljson_array_append_*, qeljson_object_set_*
 *       build or change a tree ("take" moves the argument in and leaves it
 *       null, "copy" deep-copies it and never modifies it).
 *   qeljson_stringify / qeljson_stringify_pretty
 *       tree -> zero-terminated text in one heap block owned by the caller.
 *   qeljson_value_free
 *       releases a tree (also after a failed parse: harmless on null values).
 *
 * Memory: every block comes from the heap of the build configuration: the
 * platform's malloc/realloc/free in the ordinary build, and in the
 * freestanding build (QEL_FREESTANDING) the functions qel_user_malloc,
 * qel_user_realloc and qel_user_free supplied by the embedding program.
 * Text returned by the stringify functions is released with that heap's
 * release function (free, or qel_user_free when freestanding).
 *
 * Results: truth results are 1 for success and 0 for failure; the module
 * never records a message. There is no global state: separate trees may be
 * used from separate threads, and a tree may be read by several threads at
 * once. Every function exists in both build configurations.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef QELJSON_H
#define QELJSON_H

#include <stddef.h>
#include <stdint.h>

/* Functions of the module keep default visibility when the library is built with
 * hidden symbols (a shared libqeljson exports exactly these). */
#if defined(__GNUC__) || defined(__clang__)
#define QELJSON_API __attribute__((visibility("default")))
#else
#define QELJSON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Values
 * ====================================================================== */

/* The kind of a value; the enumerator values are fixed. */
typedef enum qeljson_type {
    QELJSON_NULL = 0,   /* no payload */
    QELJSON_BOOL = 1,   /* u.boolean */
    QELJSON_INT = 2,    /* u.integer */
    QELJSON_REAL = 3,   /* u.real */
    QELJSON_STRING = 4, /* u.string */
    QELJSON_ARRAY = 5,  /* u.array */
    QELJSON_OBJECT = 6  /* u.object */
} qeljson_type;

typedef struct qeljson_value qeljson_value;
typedef struct qeljson_object_entry qeljson_object_entry;

/* A string: len bytes followed by one zero byte. The bytes are arbitrary
 * (zero bytes allowed, not necessarily UTF-8). A string of length 0 may have
 * no block at all (ptr NULL); it is then the empty string. */
typedef struct qeljson_string {
    char* ptr;  /* heap block of len + 1 bytes, or NULL when len is 0 */
    size_t len; /* bytes, without the terminator */
} qeljson_string;

/* An array: count records stored inline. No capacity is kept; an empty array
 * has no block. */
typedef struct qeljson_array {
    qeljson_value* items; /* heap block of count values, or NULL when empty */
    size_t count;         /* number of items */
} qeljson_array;

/* An object: count entries in insertion (document) order. */
typedef struct qeljson_object {
    qeljson_object_entry* items; /* heap block of count entries, or NULL */
    size_t count;                /* number of members */
} qeljson_object;

/* One node of the tree. The all-zero record is the null value. */
struct qeljson_value {
    qeljson_type type; /* selects the meaningful member of u */
    union {
        int32_t boolean; /* 0 or 1 */
        int64_t integer; /* QELJSON_INT */
        double real;     /* QELJSON_REAL, non-finite values allowed */
        qeljson_string string;
        qeljson_array array;
        qeljson_object object;
    } u;
};

/* One object member. The member value is a separate heap record, so its
 * address survives appends to the same object. */
struct qeljson_object_entry {
    char* key;            /* heap block: key_len bytes and a zero byte; the
                             reader leaves it NULL for the empty key */
    size_t key_len;       /* bytes of the key (zero bytes allowed) */
    qeljson_value* value; /* separately allocated value record */
};

/* Initialisers. Each overwrites *value without releasing what it held: call
 * qeljson_value_free first on a value that may own storage. All require a
 * present value except qeljson_value_init_null, which ignores NULL. */
QELJSON_API void qeljson_value_init_null(qeljson_value* value);
/* boolean becomes 1 when boolean_value is non-zero, else 0. */
QELJSON_API void qeljson_value_init_bool(qeljson_value* value, int32_t boolean_value);
QELJSON_API void qeljson_value_init_int(qeljson_value* value, int64_t integer_value);
/* Stores the binary64 value as given, non-finite values included. */
QELJSON_API void qeljson_value_init_real(qeljson_value* value, double real_value);
/* A heap copy of len bytes at str plus a zero byte. str NULL gives the empty
 * string (a one-byte block) whatever len says. Returns 1; 0 when the block
 * cannot be obtained, leaving *value null. */
QELJSON_API int32_t qeljson_value_init_string_n(qeljson_value* value, const char* str, size_t len);
/* As above with the length of the zero-terminated str (0 when str is NULL). */
QELJSON_API int32_t qeljson_value_init_string(qeljson_value* value, const char* str);
/* An empty array or object: no block, count 0. */
QELJSON_API void qeljson_value_init_array(qeljson_value* value);
QELJSON_API void qeljson_value_init_object(qeljson_value* value);

/* Deep copy of src into dst (dst is reset first, without releasing it).
 * src NULL: dst null, result 1. Duplicate keys in src collapse to one member
 * (position of the first, value of the last). On failure dst is left null
 * and 0 is returned; a kind outside the enumeration also fails. */
QELJSON_API int32_t qeljson_value_copy(qeljson_value* dst, const qeljson_value* src);
/* Releases everything value owns and resets it to null. NULL is ignored;
 * releasing a null value (or the same value twice) is harmless. */
QELJSON_API void qeljson_value_free(qeljson_value* value);

/* ======================================================================
 * Lookup (read-only; every function accepts a NULL or wrong-kind container)
 * ====================================================================== */

/* Value of the first member whose key equals the key_len bytes at key, or
 * NULL. key may be NULL only when key_len is 0. */
QELJSON_API const qeljson_value* qeljson_object_get_n(const qeljson_value* object, const char* key,
                                                      size_t key_len);
/* As above with a zero-terminated key; key NULL gives NULL. */
QELJSON_API const qeljson_value* qeljson_object_get(const qeljson_value* object, const char* key);
QELJSON_API qeljson_value* qeljson_object_get_mut_n(qeljson_value* object, const char* key,
                                                    size_t key_len);
QELJSON_API qeljson_value* qeljson_object_get_mut(qeljson_value* object, const char* key);
/* Entry at index, or NULL when object is not an object or index >= count. */
QELJSON_API const qeljson_object_entry* qeljson_object_at(const qeljson_value* object,
                                                          size_t index);
/* Member count; 0 for NULL or any other kind. */
QELJSON_API size_t qeljson_object_size(const qeljson_value* object);
/* Item at index, or NULL. Invalidated by the next append to that array. */
QELJSON_API const qeljson_value* qeljson_array_get(const qeljson_value* array, size_t index);
/* Item count; 0 for NULL or any other kind. */
QELJSON_API size_t qeljson_array_size(const qeljson_value* array);

/* ======================================================================
 * Adding members and items
 * ====================================================================== */

/* Sets member key (key_len bytes; key must be present even when key_len is
 * 0) to the content of value, which is reset to null on success. An existing
 * member with an equal key keeps its place and gets the new value. Returns 0,
 * leaving value untouched and the object as it was, when object is not an
 * object, value or key is NULL, or memory runs out. */
QELJSON_API int32_t qeljson_object_set_take_n(qeljson_value* object, const char* key,
                                              size_t key_len, qeljson_value* value);
/* As above with a zero-terminated key; key NULL gives 0. */
QELJSON_API int32_t qeljson_object_set_take(qeljson_value* object, const char* key,
                                            qeljson_value* value);
/* As the take forms with a deep copy of value (NULL copies as null); value is
 * never modified. */
QELJSON_API int32_t qeljson_object_set_copy_n(qeljson_value* object, const char* key,
                                              size_t key_len, const qeljson_value* value);
QELJSON_API int32_t qeljson_object_set_copy(qeljson_value* object, const char* key,
                                            const qeljson_value* value);
/* Moves value into a new last item and resets it to null. Returns 0, value
 * untouched, when array is not an array, value is NULL or memory runs out. */
QELJSON_API int32_t qeljson_array_append_take(qeljson_value* array, qeljson_value* value);
/* Appends a deep copy of value (NULL copies as null); value is never modified. */
QELJSON_API int32_t qeljson_array_append_copy(qeljson_value* array, const qeljson_value* value);

/* ======================================================================
 * Reader
 * ====================================================================== */

/* Limits of one parse. The all-zero record means: depth 256, no budget, no
 * single-block cap, no string limit, no binary32 rounding. */
typedef struct qeljson_parse_options {
    size_t depth_limit;       /* deepest permitted value depth; 0: 256 */
    size_t memory_budget;     /* total bytes the reader may obtain; 0: none */
    size_t max_single_alloc;  /* largest single block in bytes; 0: no cap */
    size_t max_string_length; /* longest decoded string or key; 0: no limit */
    int32_t parse_float32;    /* non-zero: reals rounded to binary32; 0: off */
} qeljson_parse_options;

/* Parses the len bytes at data (RFC 8259 JSON, no extensions; escapes of
 * unpaired surrogates rejected). options NULL means all limits at their
 * zero meaning. out_error_pos may be NULL.
 * Success: 1, the tree in *out_value (release with qeljson_value_free).
 * Failure: 0, *out_value null, *out_error_pos the byte at which the text was
 * found unacceptable (within data .. data + len), or NULL when out_value or
 * data is NULL. Nothing obtained is left behind on failure. */
QELJSON_API int32_t qeljson_parse_n_opts(const char* data, size_t len,
                                         const qeljson_parse_options* options,
                                         qeljson_value* out_value, const char** out_error_pos);
/* As qeljson_parse_n_opts with only a depth limit (0: 256). */
QELJSON_API int32_t qeljson_parse_n(const char* data, size_t len, size_t depth_limit,
                                    qeljson_value* out_value, const char** out_error_pos);
/* Parses [begin, end). When either bound is NULL or end < begin, stores begin
 * as the error position, returns 0 and leaves *out_value untouched. */
QELJSON_API int32_t qeljson_parse(const char* begin, const char* end, size_t depth_limit,
                                  qeljson_value* out_value, const char** out_error_pos);

/* ======================================================================
 * Writer
 * ====================================================================== */

/* Compact text of value: zero-terminated heap block owned by the caller
 * (released with the heap's release function, see the top of this header);
 * its length without the terminator goes to *out_len when out_len is present.
 * Non-finite reals are written as null. Returns NULL with *out_len 0 when
 * value is NULL, a kind in the tree is outside the enumeration, or memory
 * runs out. */
QELJSON_API char* qeljson_stringify(const qeljson_value* value, size_t* out_len);
/* As qeljson_stringify with indent spaces per level, each element and member
 * on its own line; indent <= 0 gives exactly the compact text. */
QELJSON_API char* qeljson_stringify_pretty(const qeljson_value* value, int32_t indent,
                                           size_t* out_len);

#ifdef __cplusplus
}
#endif

#endif /* QELJSON_H */
