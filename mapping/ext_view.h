// ext_view.h: private interface of the typed extension views (mapping/ext_*.cpp).
//
// Each typed extension is described once, by a table of its members; one reader turns the
// stored generic value of an extension into the view record after that table (defaults,
// type and range checks, index checks against the model) and one writer turns a view
// record back into a generic value in the model's arena (members equal to their default
// left out). The per-extension files hold only their tables and thin public wrappers.
#ifndef QEL_EXT_VIEW_H
#define QEL_EXT_VIEW_H

#include <cstddef>
#include <cstdint>

#include "qel.h"
#include "qel_internal.h"

// What a member holds and how it is checked.
enum qel__ext_kind : uint8_t {
    QEL__EXT_NUMBER,  // double at `offset`, range min..max
    QEL__EXT_NUMBERS, // `count` doubles at `offset`, each in min..max
    QEL__EXT_TEXTURE, // qel_ext_texture_info at `offset`
    QEL__EXT_INDEX,   // int32 at `offset`, an index into `section`; -1 when absent
    QEL__EXT_INT,     // int32 at `offset`, integral in min..max
    QEL__EXT_UINT64,  // uint64 at `offset`, integral in min..max
    QEL__EXT_UINT32,  // uint32 at `offset`, integral in min..max
    QEL__EXT_ENUM,    // int32 at `offset`: position of the string in `names`
};

// Which model array an INDEX member refers to.
enum qel__ext_section : uint8_t {
    QEL__SEC_NONE,
    QEL__SEC_TEXTURES,
    QEL__SEC_IMAGES,
    QEL__SEC_ACCESSORS,
    QEL__SEC_BUFFER_VIEWS,
    QEL__SEC_BUFFERS,
    QEL__SEC_MATERIALS,
    QEL__SEC_VARIANTS,
};

// Member flags.
enum : uint8_t {
    QEL__EXT_REQUIRED = 1,      // absence is an error
    QEL__EXT_MIN_EXCLUSIVE = 2, // the value must be above min, not equal to it
    QEL__EXT_NORMAL_SCALE = 4,  // TEXTURE: the reference has a `scale` (normal textures)
    QEL__EXT_ZERO_OR_MIN = 8,   // NUMBER: 0 is allowed besides min..max (ior)
};

struct qel__ext_member {
    const char* key;          // JSON member name
    uint8_t kind;             // qel__ext_kind
    uint8_t section;          // INDEX: qel__ext_section
    uint8_t flags;            // QEL__EXT_* flags
    uint8_t count;            // NUMBERS: component count; ENUM: number of names
    uint32_t offset;          // offsetof the field in the view record
    double def[4];            // default (NUMBER/INT/... use def[0])
    double min;               // lower bound (see flags)
    double max;               // upper bound, inclusive
    const char* path;         // static path of its diagnostics
    const char* const* names; // ENUM texts
};

struct qel__ext_desc {
    const char* name;               // extension name
    const qel__ext_member* members; // member table
    uint32_t members_count;
    int32_t has_present; // 1 when the record starts with an int32 `present`
    const char* path;    // static path naming the element kind and extension
};

// KHR_texture_transform, shared by every texture reference.
extern const qel__ext_desc qel__texture_transform_desc;

// Sets every member of `out` to its default (present 0).
void qel__ext_defaults(const qel__ext_desc* d, void* out);

// Fills `out` from the extension `d->name` of `ee` (defaults first). The result follows
// the getter contract of qel.h.
qel_error_code qel__ext_read(const qel_model* model, const qel_extras_ext* ee,
                             const qel__ext_desc* d, qel_error_stack* errors, void* out);

// Reads an extension value that was already found (NULL-kind: values not kept).
qel_error_code qel__ext_read_value(const qel_model* model, const qel_value* v,
                                   const qel__ext_desc* d, qel_error_stack* errors, void* out);

// Builds the extension entry of `in` after the table into the model's arena.
qel_error_code qel__ext_write(qel_model* model, const qel__ext_desc* d, const void* in,
                              qel_extension* out);

// The value of an extension entry: its own, or under skip_extras_values the tree kept for
// it beside the valueless entry (NULL kind when neither exists).
const qel_value* qel__ext_value(const qel_model* model, const qel_extension* e);
// 1 when the extension has a typed view (its values are kept under skip_extras_values).
int32_t qel__ext_has_view(qel_str name);

// Parse side (skip_extras_values): keep the value of `entry` from JSON `j`; and once every
// section is read, turn the kept values into the sorted array the views search.
struct qel__parse_ctx;
struct qeljson_value;
void qel__ext_keep(qel__parse_ctx* ctx, const qel_extension* entry, const qeljson_value* j);
void qel__ext_keep_finish(qel__parse_ctx* ctx);

// Generic value helpers shared by the list views.
const qel_value* qel__value_member(const qel_value* obj, const char* key);
int32_t qel__value_to_int64(const qel_value* v, int64_t* out); // INT or integral REAL
int64_t qel__ext_section_count(const qel_model* model, uint8_t section);
// Records one entry (static message and path) when errors is given; returns code.
qel_error_code qel__ext_fail(qel_error_stack* errors, qel_error_code code, const char* msg,
                             const char* path);
// The model's arena, created with default limits when the model has none; NULL on failure.
qel_arena* qel__ext_arena(qel_model* model);

// Value builders in an arena (null results on failure).
struct qel__value_builder {
    qel_arena* arena;
    int32_t failed; // 1 once an allocation was refused
    qel_kv_pair* members;
    uint32_t count;
    uint32_t capacity;
};
void qel__vb_begin(qel__value_builder* b, qel_arena* arena, uint32_t capacity);
void qel__vb_number(qel__value_builder* b, const char* key, double v);
void qel__vb_int(qel__value_builder* b, const char* key, int64_t v);
void qel__vb_string(qel__value_builder* b, const char* key, const char* s, uint32_t len);
void qel__vb_value(qel__value_builder* b, const char* key, const qel_value& v);
qel_value qel__vb_end(qel__value_builder* b); // OBJECT value
// An OBJECT of name -> index members (glTF attribute maps) copied into the arena; a name
// without data is the empty name, as the writer takes it. *failed is set on a refusal.
qel_value qel__vb_attribute_map(qel_arena* arena, const qel_str_int_pair* attributes,
                                uint32_t count, int32_t* failed);
qel_value qel__value_int(int64_t v);
qel_value qel__value_number(double v);

// Messages shared by the views.
extern const char* const qel__msg_ext_not_kept;
extern const char* const qel__msg_ext_not_object;
extern const char* const qel__msg_ext_type;
extern const char* const qel__msg_ext_range;
extern const char* const qel__msg_ext_index;
extern const char* const qel__msg_ext_missing;

#endif // QEL_EXT_VIEW_H
