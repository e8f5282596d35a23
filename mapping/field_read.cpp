// field_read.cpp: the field readers every element reader uses to take values out of the
// JSON tree: number acceptance, scalar and array readers, JSON subtrees as generic values,
// the extras/extensions block, and the unsigned overflow tests used by validation.
//
// These are the only place where the library decides whether a JSON number fits a field,
// and the only place that spells the field-level messages.
#include "ext_view.h"
#include "qel_mapping.h"

namespace {

// Largest binary64 below 2^64 (2^64 - 2^11, bits 0x43effffffffffffe): the top of the
// uint64-valued range of REAL numbers.
constexpr double kMaxU64Real = 18446744073709549568.0;

const char* const kEmpty = "";

const char* const kOomNumberArray = "OOM allocating number array";
const char* const kOomIntArray = "OOM allocating int array";
const char* const kOomString = "OOM allocating string";
const char* const kOomStringArray = "OOM allocating string array";
const char* const kOomValue = "OOM allocating extras or extension value";
const char* const kOomExtras = "OOM allocating extras";
const char* const kOomExtensions = "OOM allocating extension list";
const char* const kOomJsonText = "OOM storing original JSON text";

void missing(qel__parse_ctx* ctx, const char* key, const char* parent) {
    qel__ctx_errorf(ctx, QEL_ERR_JSON_MISSING_FIELD, parent, "Missing required field '%s'", key);
}

// Message templates, kept as macros of literals so that the format checker sees them.
#define QEL_MSG_STRING "Field '%s' must be a string"
#define QEL_MSG_NUMBER "Field '%s' must be a number"
#define QEL_MSG_INT32 "Field '%s' must be a finite int32-valued number"
#define QEL_MSG_UINT64 "Field '%s' must be a finite uint64-valued number"
#define QEL_MSG_BOOL "Field '%s' must be a boolean"
#define QEL_MSG_ARRAY "Field '%s' must be an array"

// Arena copy of a JSON string's bytes (NUL-terminated). An empty JSON string may have no
// storage; it still gets a real (one-byte) copy so that "given but empty" is visible.
// Returns 0 when the arena refused (the view is then empty).
int32_t copy_string(qel__parse_ctx* ctx, const qeljson_string& s, qel_str* out) {
    out->data = nullptr;
    out->len = 0;
    if (s.len > UINT32_MAX) return 0;
    const char* src = s.ptr ? s.ptr : kEmpty;
    char* copy = qel__arena_strdup(ctx->arena, src, s.len);
    if (!copy) return 0;
    out->data = copy;
    out->len = static_cast<uint32_t>(s.len);
    return 1;
}

// Arena copy of an object member name.
int32_t copy_key(qel__parse_ctx* ctx, const qeljson__pooled_member& e, qel_str* out) {
    qeljson_string s;
    s.ptr = const_cast<char*>(e.key);
    s.len = qeljson__pooled_key_len(e.key);
    return copy_string(ctx, s, out);
}

// Appends the compact text qeljson_stringify writes for v, arrays packed in the pooled
// tree included (written as the arrays of reals they stand for).
int32_t append_compact(qeljson__buffer* buf, const qeljson_value* v, int32_t depth) {
    const int32_t inner = depth < INT32_MAX ? depth + 1 : depth;
    if (qeljson__is_packed(v)) {
        if (!qeljson__buf_putc(buf, '[')) return 0;
        for (size_t i = 0; i < qeljson__packed_count(v); ++i) {
            if (i > 0 && !qeljson__buf_putc(buf, ',')) return 0;
            const int32_t ok = qeljson__packed_holds_ints(v)
                                   ? qeljson__write_int(buf, qeljson__packed_ints(v)[i])
                                   : qeljson__write_real(buf, qeljson__packed_reals(v)[i]);
            if (!ok) return 0;
        }
        return qeljson__buf_putc(buf, ']');
    }
    if (v->type == QELJSON_ARRAY) {
        if (!qeljson__buf_putc(buf, '[')) return 0;
        for (size_t i = 0; i < v->u.array.count; ++i) {
            if (i > 0 && !qeljson__buf_putc(buf, ',')) return 0;
            if (!append_compact(buf, &v->u.array.items[i], inner)) return 0;
        }
        return qeljson__buf_putc(buf, ']');
    }
    if (v->type == QELJSON_OBJECT) {
        if (!qeljson__buf_putc(buf, '{')) return 0;
        for (size_t i = 0; i < v->u.object.count; ++i) {
            const qeljson__pooled_member& e = qeljson__pooled_members(v)[i];
            if (!qeljson__write_member_key(buf, e.key, qeljson__pooled_key_len(e.key), -1, depth,
                                           i == 0))
                return 0;
            if (!append_compact(buf, e.value, inner)) return 0;
        }
        return qeljson__buf_putc(buf, '}');
    }
    return qeljson__stringify_value_ex(buf, v, -1, depth);
}

// Renders `v` as compact JSON text into the arena (store_original_json).
void store_json_text(qel__parse_ctx* ctx, const qeljson_value* v, qel_str* out) {
    qeljson__buffer text;
    qeljson__buf_init(&text);
    if (!append_compact(&text, v, 0)) {
        qeljson__buf_release(&text);
        qel__ctx_oom(ctx, kOomJsonText, nullptr);
        return;
    }
    qeljson__buf_terminate(&text);
    if (text.len > UINT32_MAX) {
        qel__ctx_oom(ctx, kOomJsonText, nullptr);
    } else {
        *out = qel__arena_str(ctx->arena, text.data, static_cast<uint32_t>(text.len));
        if (!out->data) qel__ctx_oom(ctx, kOomJsonText, nullptr);
    }
    qeljson__buf_release(&text);
}

template <typename T> T load(const char* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The len (>= 1) bytes at a and b are equal. Compared in words, reading nothing outside
// either range: a member name is compared once per member of every element read.
bool same_bytes(const char* a, const char* b, size_t len) {
    if (len >= 8) {
        for (size_t i = 0; i + 8 < len; i += 8) {
            if (load<uint64_t>(a + i) != load<uint64_t>(b + i)) return false;
        }
        return load<uint64_t>(a + len - 8) == load<uint64_t>(b + len - 8);
    }
    if (len >= 4)
        return load<uint32_t>(a) == load<uint32_t>(b) &&
               load<uint32_t>(a + len - 4) == load<uint32_t>(b + len - 4);
    return a[0] == b[0] && a[len / 2] == b[len / 2] && a[len - 1] == b[len - 1];
}

} // namespace

// ---- kinds and lookup ---------------------------------------------------------------------

int32_t qel__json_is_object(const qeljson_value* v) {
    return v && v->type == QELJSON_OBJECT;
}

int32_t qel__json_is_array(const qeljson_value* v) {
    return v && (v->type == QELJSON_ARRAY || qeljson__is_packed(v));
}

int32_t qel__json_is_number(const qeljson_value* v) {
    return v && (v->type == QELJSON_INT || v->type == QELJSON_REAL);
}

const qeljson_value* qel__json_get(const qeljson_value* o, const char* key) {
    if (!o || !key || o->type != QELJSON_OBJECT) return nullptr;
    return qeljson__pooled_get(o, key, qel__strlen(key));
}

int32_t qel__json_has(const qeljson_value* o, const char* key) {
    return qel__json_get(o, key) != nullptr;
}

void qel__fields_find_in(const qeljson_value* o, const char* const* keys, const uint8_t* lens,
                         const uint8_t* slots, const qeljson_value** out) {
    if (!o || o->type != QELJSON_OBJECT) return;
    const qeljson__pooled_member* it = qeljson__pooled_members(o);
    const qeljson__pooled_member* const end = it + o->u.object.count;
    for (; it != end; ++it) {
        const size_t len = qeljson__pooled_key_len(it->key);
        // No table holds the empty name (whose key the reader leaves null) or one this long.
        if (len == 0 || len > 255) continue;
        const char* key = it->key;
        uint32_t h = qel__key_hash(key, len);
        for (uint32_t slot; (slot = slots[h]) != 0; h = (h + 1) & (qel__key_slots - 1)) {
            const uint32_t k = slot - 1;
            if (lens[k] != len) continue;
            if (!same_bytes(keys[k], key, len)) continue;
            // The first occurrence of a repeated name is the one a lookup finds.
            if (!out[k]) out[k] = it->value;
            break;
        }
    }
}

// ---- number acceptance ----------------------------------------------------------------------

int32_t qel__json_number_to_int32(const qeljson_value* v, int32_t* out) {
    if (!v || !out) return 0;
    if (v->type == QELJSON_INT) {
        const int64_t i = v->u.integer;
        if (i < INT32_MIN || i > INT32_MAX) return 0;
        *out = static_cast<int32_t>(i);
        return 1;
    }
    if (v->type == QELJSON_REAL) {
        const double d = v->u.real;
        if (!qel__isfinite(d)) return 0;
        if (d < -2147483648.0 || d > 2147483647.0) return 0;
        // In range, so the conversion is defined; it truncates toward zero.
        const int64_t t = static_cast<int64_t>(d);
        if (static_cast<double>(t) != d) return 0;
        *out = static_cast<int32_t>(t);
        return 1;
    }
    return 0;
}

int32_t qel__json_number_to_uint64(const qeljson_value* v, uint64_t* out) {
    if (!v || !out) return 0;
    if (v->type == QELJSON_INT) {
        if (v->u.integer < 0) return 0;
        *out = static_cast<uint64_t>(v->u.integer);
        return 1;
    }
    if (v->type == QELJSON_REAL) {
        const double d = v->u.real;
        if (!qel__isfinite(d)) return 0;
        if (d < 0.0 || d > kMaxU64Real) return 0; // -0.0 passes as 0
        const uint64_t u = static_cast<uint64_t>(d);
        if (static_cast<double>(u) != d) return 0;
        *out = u;
        return 1;
    }
    return 0;
}

double qel__json_number_to_double(const qeljson_value* v) {
    if (!v) return 0.0;
    if (v->type == QELJSON_INT) return static_cast<double>(v->u.integer);
    if (v->type == QELJSON_REAL) return v->u.real;
    return 0.0;
}

// ---- scalar readers -------------------------------------------------------------------------

int32_t qel__read_string_at(qel__parse_ctx* ctx, qel__member m, qel_str* out, int32_t required,
                            const char* parent) {
    const qeljson_value* v = m.value;
    const char* key = m.key;
    if (!v) {
        if (required) {
            missing(ctx, key, parent);
            return 0;
        }
        out->data = nullptr;
        out->len = 0;
        return 1;
    }
    if (v->type != QELJSON_STRING) {
        qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent, QEL_MSG_STRING, key);
        return 0;
    }
    if (!copy_string(ctx, v->u.string, out)) {
        // An empty string lost to a refused copy loses nothing; a non-empty one would be
        // dropped data, so it is reported and fails the parse.
        if (v->u.string.len == 0) return 1;
        qel__ctx_oom(ctx, kOomString, parent);
        return 0;
    }
    return 1;
}

namespace {

// The integer readers differ only in their range conversion and its message.
template <typename T, int32_t (*Convert)(const qeljson_value*, T*)>
int32_t read_integral(qel__parse_ctx* ctx, qel__member m, T* out, int32_t required,
                      const char* parent, const char* range_msg) {
    const qeljson_value* v = m.value;
    const char* key = m.key;
    if (!v) {
        if (required) missing(ctx, key, parent);
        return required ? 0 : 1;
    }
    if (!qel__json_is_number(v)) {
        qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent, QEL_MSG_NUMBER, key);
        return 0;
    }
    if (!Convert(v, out)) {
        qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent, range_msg, key);
        return 0;
    }
    return 1;
}

} // namespace

int32_t qel__read_int_at(qel__parse_ctx* ctx, qel__member m, int32_t* out, int32_t required,
                         const char* parent) {
    return read_integral<int32_t, qel__json_number_to_int32>(ctx, m, out, required, parent,
                                                             QEL_MSG_INT32);
}

int32_t qel__read_uint64_at(qel__parse_ctx* ctx, qel__member m, uint64_t* out, int32_t required,
                            const char* parent) {
    return read_integral<uint64_t, qel__json_number_to_uint64>(ctx, m, out, required, parent,
                                                               QEL_MSG_UINT64);
}

int32_t qel__read_double_at(qel__parse_ctx* ctx, qel__member m, double* out, int32_t required,
                            const char* parent) {
    const qeljson_value* v = m.value;
    const char* key = m.key;
    if (!v) {
        if (required) missing(ctx, key, parent);
        return required ? 0 : 1;
    }
    if (!qel__json_is_number(v)) {
        qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent, QEL_MSG_NUMBER, key);
        return 0;
    }
    *out = qel__json_number_to_double(v);
    return 1;
}

int32_t qel__read_bool_at(qel__parse_ctx* ctx, qel__member m, int32_t* out, int32_t required,
                          const char* parent) {
    const qeljson_value* v = m.value;
    const char* key = m.key;
    if (!v) {
        if (required) missing(ctx, key, parent);
        return required ? 0 : 1;
    }
    if (v->type != QELJSON_BOOL) {
        qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent, QEL_MSG_BOOL, key);
        return 0;
    }
    *out = v->u.boolean ? 1 : 0;
    return 1;
}

// ---- array readers --------------------------------------------------------------------------

namespace {

// Shared head of the number and int array readers: 1 with *arr set to the JSON array
// (null when absent-and-optional or empty: the caller stores the empty array), 0 after an
// error was recorded (destination to stay unchanged).
int32_t numeric_array_head(qel__parse_ctx* ctx, qel__member m, int32_t required, const char* parent,
                           const qeljson_value** arr) {
    *arr = nullptr;
    const qeljson_value* v = m.value;
    const char* key = m.key;
    if (!v) {
        if (required) {
            missing(ctx, key, parent);
            return 0;
        }
        return 1;
    }
    if (!qel__json_is_array(v)) {
        qel__ctx_errorf(ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent, QEL_MSG_ARRAY, key);
        return 0;
    }
    if (qel__json_array_count(v) != 0) *arr = v;
    return 1;
}

// An arena array for n elements of a list member; a refusal (or a list longer than a
// record's 32-bit count) is reported as out of memory.
template <typename T>
T* member_array(qel__parse_ctx* ctx, size_t n, const char* oom_message, const char* parent) {
    T* data = n <= UINT32_MAX ? static_cast<T*>(qel__ctx_alloc_array(ctx, n, sizeof(T))) : nullptr;
    if (!data) qel__ctx_oom(ctx, oom_message, parent);
    return data;
}

// The common path of the number and integer array readers: the member's checks, one
// arena array, and convert(element, slot) for each element (false stops the read; the
// converter has recorded why).
template <typename T, typename Convert>
int32_t read_numeric_array(qel__parse_ctx* ctx, qel__member m, const T** out, uint32_t* out_count,
                           int32_t required, const char* parent, const char* oom_message,
                           Convert convert) {
    const qeljson_value* arr = nullptr;
    if (!numeric_array_head(ctx, m, required, parent, &arr)) return 0;
    if (!arr) {
        *out = nullptr;
        *out_count = 0;
        return 1;
    }
    const size_t n = qel__json_array_count(arr);
    T* data = member_array<T>(ctx, n, oom_message, parent);
    if (!data) return 0;
    if (qeljson__is_packed(arr)) {
        // Each number as the record its item would be, the kind chosen once.
        qeljson_value item{};
        item.type = qeljson__packed_holds_ints(arr) ? QELJSON_INT : QELJSON_REAL;
        const char* numbers = reinterpret_cast<const char*>(arr->u.array.items);
        for (size_t i = 0; i < n; ++i) {
            qel__memcpy(&item.u, numbers + 8 * i, 8);
            if (!convert(i, &item, &data[i])) return 0;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (!convert(i, &arr->u.array.items[i], &data[i])) return 0;
        }
    }
    *out = data;
    *out_count = static_cast<uint32_t>(n);
    return 1;
}

} // namespace

int32_t qel__read_number_array_at(qel__parse_ctx* ctx, qel__member m, const double** out,
                                  uint32_t* out_count, int32_t required, const char* parent) {
    return read_numeric_array(ctx, m, out, out_count, required, parent, kOomNumberArray,
                              [](size_t, const qeljson_value* v, double* slot) {
                                  *slot = qel__json_number_to_double(v);
                                  return true;
                              });
}

int32_t qel__read_int_array_at(qel__parse_ctx* ctx, qel__member m, const int32_t** out,
                               uint32_t* out_count, int32_t required, const char* parent) {
    const char* key = m.key;
    return read_numeric_array(ctx, m, out, out_count, required, parent, kOomIntArray,
                              [ctx, key, parent](size_t i, const qeljson_value* v, int32_t* slot) {
                                  if (qel__json_number_to_int32(v, slot)) return true;
                                  qel__ctx_errorf(
                                      ctx, QEL_ERR_JSON_TYPE_MISMATCH, parent,
                                      "Field '%s' element %u must be a finite int32-valued number",
                                      key, static_cast<unsigned>(i));
                                  return false;
                              });
}

int32_t qel__read_string_array_at(qel__parse_ctx* ctx, qel__member m, const qel_str** out,
                                  uint32_t* out_count, int32_t required, const char* parent) {
    const qeljson_value* v = m.value;
    const char* key = m.key;
    if (!v) {
        if (required) {
            missing(ctx, key, parent);
            return 0;
        }
        *out = nullptr;
        *out_count = 0;
        return 1;
    }
    // Not an array: nothing to keep, and no entry either, so that a malformed name list
    // never fails an otherwise readable document.
    if (!qel__json_is_array(v)) return 0;
    const size_t n = qel__json_array_count(v);
    if (n == 0) {
        *out = nullptr;
        *out_count = 0;
        return 1;
    }
    qel_str* data = member_array<qel_str>(ctx, n, kOomStringArray, parent);
    if (!data) return 0;
    int32_t ok = 1;
    for (size_t i = 0; i < n; ++i) {
        qeljson_value scratch;
        const qeljson_value* e = qel__json_array_item(v, i, &scratch);
        data[i].data = nullptr;
        data[i].len = 0;
        if (e->type != QELJSON_STRING) continue; // keeps its position as an empty string
        if (!copy_string(ctx, e->u.string, &data[i]) && e->u.string.len != 0) {
            qel__ctx_oom(ctx, kOomString, parent);
            ok = 0;
        }
    }
    *out = data;
    *out_count = static_cast<uint32_t>(n);
    return ok;
}

void qel__read_number_to_fixed(const qeljson_value* v, double* out, uint32_t max_count) {
    if (!v || !out) return;
    size_t n = qel__json_array_count(v);
    if (n > max_count) n = max_count;
    if (qeljson__is_packed(v)) {
        if (qeljson__packed_holds_ints(v)) {
            const int64_t* ints = qeljson__packed_ints(v);
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<double>(ints[i]);
        } else {
            const double* reals = qeljson__packed_reals(v);
            for (size_t i = 0; i < n; ++i)
                out[i] = reals[i];
        }
        return;
    }
    const qeljson_value* items = v->u.array.items;
    for (size_t i = 0; i < n; ++i) {
        // qel__json_number_to_double of each item, without the call.
        const qeljson_value& e = items[i];
        out[i] = e.type == QELJSON_REAL  ? e.u.real
                 : e.type == QELJSON_INT ? static_cast<double>(e.u.integer)
                                         : 0.0;
    }
}

// ---- generic values ---------------------------------------------------------------------------

// Recursion depth is bounded by the JSON reader's nesting limit (512 for documents), since
// the library only converts trees that reader produced.
qel_value qel__json_to_value(qel__parse_ctx* ctx, const qeljson_value* j) {
    qel_value r;
    qel__zero(&r);
    r.type = QEL_VALUE_NULL;
    if (!j) return r;
    if (qeljson__is_packed(j)) {
        r.type = QEL_VALUE_ARRAY;
        const size_t n = qeljson__packed_count(j);
        qel_value* items = member_array<qel_value>(ctx, n, kOomValue, nullptr);
        if (!items) return r;
        for (size_t i = 0; i < n; ++i) {
            qel__zero(&items[i]);
            if (qeljson__packed_holds_ints(j)) {
                items[i].type = QEL_VALUE_INT;
                items[i].int_val = qeljson__packed_ints(j)[i];
            } else {
                items[i].type = QEL_VALUE_REAL;
                items[i].real_val = qeljson__packed_reals(j)[i];
            }
        }
        r.array_data = items;
        r.array_count = static_cast<uint32_t>(n);
        return r;
    }
    switch (j->type) {
    case QELJSON_NULL:
        break;
    case QELJSON_BOOL:
        r.type = QEL_VALUE_BOOL;
        r.bool_val = j->u.boolean ? 1 : 0;
        break;
    case QELJSON_INT:
        r.type = QEL_VALUE_INT;
        r.int_val = j->u.integer;
        break;
    case QELJSON_REAL:
        r.type = QEL_VALUE_REAL;
        r.real_val = j->u.real;
        break;
    case QELJSON_STRING:
        r.type = QEL_VALUE_STRING;
        if (!copy_string(ctx, j->u.string, &r.string_val) && j->u.string.len != 0)
            qel__ctx_oom(ctx, kOomValue, nullptr);
        break;
    case QELJSON_ARRAY: {
        r.type = QEL_VALUE_ARRAY;
        const size_t n = j->u.array.count;
        if (n == 0) break;
        qel_value* items = member_array<qel_value>(ctx, n, kOomValue, nullptr);
        if (!items) break;
        for (size_t i = 0; i < n; ++i)
            items[i] = qel__json_to_value(ctx, &j->u.array.items[i]);
        r.array_data = items;
        r.array_count = static_cast<uint32_t>(n);
        break;
    }
    case QELJSON_OBJECT: {
        r.type = QEL_VALUE_OBJECT;
        const size_t n = j->u.object.count;
        if (n == 0) break;
        qel_kv_pair* members = member_array<qel_kv_pair>(ctx, n, kOomValue, nullptr);
        if (!members) break;
        for (size_t i = 0; i < n; ++i) {
            const qeljson__pooled_member& e = qeljson__pooled_members(j)[i];
            if (!copy_key(ctx, e, &members[i].key)) qel__ctx_oom(ctx, kOomValue, nullptr);
            members[i].value = qel__json_to_value(ctx, e.value);
        }
        r.object_data = members;
        r.object_count = static_cast<uint32_t>(n);
        break;
    }
    default:
        break;
    }
    return r;
}

void qel__read_extras_and_extensions_at(qel__parse_ctx* ctx, const qeljson_value* extras,
                                        const qeljson_value* x, qel_extras_ext* ee) {
    if (!ee) return;
    qel__zero(ee);
    if (!ctx) return;
    const int32_t skip_values = ctx->opts.skip_extras_values;
    const int32_t store_json = ctx->opts.store_original_json;

    if (extras) {
        if (!skip_values) {
            qel_value* v = static_cast<qel_value*>(qel__ctx_alloc_array(ctx, 1, sizeof(qel_value)));
            if (v) {
                *v = qel__json_to_value(ctx, extras);
                ee->extras = v;
            } else {
                qel__ctx_oom(ctx, kOomExtras, nullptr);
            }
        }
        if (store_json) store_json_text(ctx, extras, &ee->extras_json);
    }

    if (!x || x->type != QELJSON_OBJECT) return; // a non-object is ignored silently
    const size_t n = x->u.object.count;
    if (n != 0) {
        qel_extension* list =
            n <= UINT32_MAX
                ? static_cast<qel_extension*>(qel__ctx_alloc_array(ctx, n, sizeof(qel_extension)))
                : nullptr;
        if (list) {
            for (size_t i = 0; i < n; ++i) {
                const qeljson__pooled_member& e = qeljson__pooled_members(x)[i];
                qel__zero(&list[i]);
                if (!copy_key(ctx, e, &list[i].name)) qel__ctx_oom(ctx, kOomExtensions, nullptr);
                if (!skip_values) {
                    list[i].value = qel__json_to_value(ctx, e.value);
                } else if (qel__ext_has_view(list[i].name)) {
                    qel__ext_keep(ctx, &list[i], e.value); // typed views still see it
                }
            }
            ee->extensions = list;
            ee->extensions_count = static_cast<uint32_t>(n);
        } else {
            qel__ctx_oom(ctx, kOomExtensions, nullptr);
        }
    }
    if (store_json) store_json_text(ctx, x, &ee->extensions_json);
}

// ---- lookup forms ---------------------------------------------------------------------------
// The readers above with the member looked up by name, for readers of few fields.

int32_t qel__parse_string(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                          qel_str* out, int32_t required, const char* parent) {
    return qel__read_string(ctx, qel__member{qel__json_get(o, key), key}, out, required, parent);
}

int32_t qel__parse_int(qel__parse_ctx* ctx, const qeljson_value* o, const char* key, int32_t* out,
                       int32_t required, const char* parent) {
    return qel__read_int(ctx, qel__member{qel__json_get(o, key), key}, out, required, parent);
}

int32_t qel__parse_uint64(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                          uint64_t* out, int32_t required, const char* parent) {
    return qel__read_uint64(ctx, qel__member{qel__json_get(o, key), key}, out, required, parent);
}

int32_t qel__parse_double(qel__parse_ctx* ctx, const qeljson_value* o, const char* key, double* out,
                          int32_t required, const char* parent) {
    return qel__read_double(ctx, qel__member{qel__json_get(o, key), key}, out, required, parent);
}

int32_t qel__parse_bool(qel__parse_ctx* ctx, const qeljson_value* o, const char* key, int32_t* out,
                        int32_t required, const char* parent) {
    return qel__read_bool(ctx, qel__member{qel__json_get(o, key), key}, out, required, parent);
}

int32_t qel__parse_number_array(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                const double** out, uint32_t* out_count, int32_t required,
                                const char* parent) {
    return qel__read_number_array(ctx, qel__member{qel__json_get(o, key), key}, out, out_count,
                                  required, parent);
}

int32_t qel__parse_int_array(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                             const int32_t** out, uint32_t* out_count, int32_t required,
                             const char* parent) {
    return qel__read_int_array(ctx, qel__member{qel__json_get(o, key), key}, out, out_count,
                               required, parent);
}

int32_t qel__parse_string_array(qel__parse_ctx* ctx, const qeljson_value* o, const char* key,
                                const qel_str** out, uint32_t* out_count, int32_t required,
                                const char* parent) {
    return qel__read_string_array(ctx, qel__member{qel__json_get(o, key), key}, out, out_count,
                                  required, parent);
}

void qel__parse_number_to_fixed(const qeljson_value* o, const char* key, double* out,
                                uint32_t max_count) {
    qel__read_number_to_fixed(qel__json_get(o, key), out, max_count);
}

void qel__parse_extras_and_extensions(qel__parse_ctx* ctx, const qeljson_value* o,
                                      qel_extras_ext* ee) {
    qel__read_extras_and_extensions(ctx, qel__json_get(o, "extras"), qel__json_get(o, "extensions"),
                                    ee);
}

// ---- accessor type names --------------------------------------------------------------------

int32_t qel__accessor_type_from_string(const char* s, uint32_t len) {
    // Every accessor has a type name: decided from its length and last digit rather than
    // by comparing it with each name in turn.
    if (!s) return -1;
    if (len == 6) return qel__memcmp(s, "SCALAR", 6) == 0 ? QEL_TYPE_SCALAR : -1;
    if (len != 4 || s[3] < '2' || s[3] > '4') return -1;
    const int32_t step = s[3] - '2';
    if (s[0] == 'V' && s[1] == 'E' && s[2] == 'C') return QEL_TYPE_VEC2 + step;
    if (s[0] == 'M' && s[1] == 'A' && s[2] == 'T') return QEL_TYPE_MAT2 + step;
    return -1;
}
