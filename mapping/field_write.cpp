// field_write.cpp: the field writers every element writer uses to build its JSON object:
// member setters that never leak the value they are given, default omission, arrays,
// generic values back to JSON, the extras/extensions block and accessor type names.
#include "qel_mapping.h"
#include "qeljson_lib.h"

namespace {

// 2^64 and the largest binary64 below it (2^64 - 2^11).
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kMaxU64Real = 18446744073709549568.0;

// Generic value trees come from the model; a parsed tree is at most as deep as the JSON
// reader allows (512 levels). A deeper (or cyclic, hand-built) tree is refused instead of
// exhausting the call stack; its text could not be read back anyway.
constexpr uint32_t kMaxValueDepth = 512;

// The kind is read as its stored integer: a hand-built model may hold a code outside the
// enumeration (which must fail, not be undefined behaviour).
int32_t kind_of(const qel_value* v) {
    static_assert(sizeof(qel_value_type) == sizeof(int32_t), "enum stored as 32 bits");
    int32_t k;
    qel__memcpy(&k, &v->type, sizeof k);
    return k;
}

int32_t value_to_json(const qel_value* v, qeljson_value* out, uint32_t depth) {
    qeljson_value_init_null(out);
    if (!v) return 1;
    switch (kind_of(v)) {
    case QEL_VALUE_NULL:
    case QEL_VALUE_BINARY: // binary payloads are never written
        return 1;
    case QEL_VALUE_BOOL:
        qeljson_value_init_bool(out, v->bool_val);
        return 1;
    case QEL_VALUE_INT:
        qeljson_value_init_int(out, v->int_val);
        return 1;
    case QEL_VALUE_REAL:
        qeljson_value_init_real(out, v->real_val);
        return 1;
    case QEL_VALUE_STRING:
        return qeljson_value_init_string_n(out, v->string_val.data,
                                           v->string_val.data ? v->string_val.len : 0);
    case QEL_VALUE_ARRAY: {
        if (depth >= kMaxValueDepth) return 0;
        if (v->array_count != 0 && !v->array_data) return 0;
        return qel__json_array_of(v->array_count, out, [&](uint32_t i, qeljson_value* slot) {
            return value_to_json(&v->array_data[i], slot, depth + 1);
        });
    }
    case QEL_VALUE_OBJECT: {
        if (depth >= kMaxValueDepth) return 0;
        if (v->object_count != 0 && !v->object_data) return 0;
        qeljson_value_init_object(out);
        qeljson__members members;
        qeljson__members_init(&members);
        for (uint32_t i = 0; i < v->object_count; ++i) {
            const qel_kv_pair& m = v->object_data[i];
            qeljson_value item;
            if (!value_to_json(&m.value, &item, depth + 1) ||
                !qeljson__members_add(&members, m.key.data, m.key.len, &item)) {
                qeljson__members_release(&members);
                qeljson_value_free(out);
                return 0;
            }
        }
        if (!qeljson__members_finish(&members, out)) {
            qeljson_value_free(out);
            return 0;
        }
        return 1;
    }
    default:
        return 0; // a kind outside 0..7
    }
}

} // namespace

// ---- member setters and appenders -------------------------------------------------------------

int32_t qel__json_set_take(qeljson_value* obj, const char* key, qeljson_value* value) {
    if (!value) return 0;
    if (qeljson_object_set_take(obj, key, value)) return 1;
    qeljson_value_free(value);
    return 0;
}

int32_t qel__json_set_int(qeljson_value* obj, const char* key, int64_t value) {
    qeljson_value v;
    qeljson_value_init_int(&v, value);
    return qel__json_set_take(obj, key, &v);
}

int32_t qel__json_set_real(qeljson_value* obj, const char* key, double value) {
    qeljson_value v;
    qeljson_value_init_real(&v, value);
    return qel__json_set_take(obj, key, &v);
}

int32_t qel__json_set_bool(qeljson_value* obj, const char* key, int32_t value) {
    qeljson_value v;
    qeljson_value_init_bool(&v, value ? 1 : 0);
    return qel__json_set_take(obj, key, &v);
}

int32_t qel__json_set_string_n(qeljson_value* obj, const char* key, const char* str, size_t len) {
    qeljson_value v;
    if (!qeljson_value_init_string_n(&v, str, str ? len : 0)) return 0;
    return qel__json_set_take(obj, key, &v);
}

int32_t qel__json_set_string(qeljson_value* obj, const char* key, const char* str) {
    qeljson_value v;
    if (!qeljson_value_init_string(&v, str)) return 0;
    return qel__json_set_take(obj, key, &v);
}

// The JSON integer kind is signed: a count or offset above 2^63 - 1 written through it
// would come out negative. Such a value is written as a real instead: the nearest binary64
// (exact for every multiple of 2^11 in that range), held at 2^64 - 2^11 so that rounding
// never reaches 2^64, which the uint64 reader refuses.
int32_t qel__json_set_uint64(qeljson_value* obj, const char* key, uint64_t value) {
    if (value <= static_cast<uint64_t>(INT64_MAX))
        return qel__json_set_int(obj, key, static_cast<int64_t>(value));
    double d = static_cast<double>(value);
    if (d >= kTwo64) d = kMaxU64Real;
    return qel__json_set_real(obj, key, d);
}

int32_t qel__json_push_take(qeljson_value* arr, qeljson_value* value) {
    if (!value) return 0;
    if (qeljson_array_append_take(arr, value)) return 1;
    qeljson_value_free(value);
    return 0;
}

int32_t qel__json_array_append_int(qeljson_value* arr, int64_t value) {
    qeljson_value v;
    qeljson_value_init_int(&v, value);
    return qel__json_push_take(arr, &v);
}

int32_t qel__json_array_append_real(qeljson_value* arr, double value) {
    qeljson_value v;
    qeljson_value_init_real(&v, value);
    return qel__json_push_take(arr, &v);
}

// ---- containers -------------------------------------------------------------------------------

namespace {

int32_t ensure_child(qeljson_value* obj, const char* key, qeljson_type kind,
                     qeljson_value** out_child) {
    if (!obj || !key || !out_child || obj->type != QELJSON_OBJECT) return 0;
    qeljson_value* existing = qeljson_object_get_mut(obj, key);
    if (existing) {
        if (existing->type != kind) return 0;
        *out_child = existing;
        return 1;
    }
    qeljson_value child;
    if (kind == QELJSON_OBJECT)
        qeljson_value_init_object(&child);
    else
        qeljson_value_init_array(&child);
    if (!qel__json_set_take(obj, key, &child)) return 0;
    // Member values are separate records, so this pointer survives later appends to obj.
    *out_child = qeljson_object_get_mut(obj, key);
    return *out_child != nullptr;
}

} // namespace

int32_t qel__json_ensure_object(qeljson_value* obj, const char* key, qeljson_value** out_child) {
    return ensure_child(obj, key, QELJSON_OBJECT, out_child);
}

int32_t qel__json_ensure_array(qeljson_value* obj, const char* key, qeljson_value** out_child) {
    return ensure_child(obj, key, QELJSON_ARRAY, out_child);
}

// ---- array builders ---------------------------------------------------------------------------

namespace {

// A JSON array of numbers of known length, built in one block and filled in place
// (appending would resize the block for every item, several times per node and
// accessor); init(item, value) fills each item.
template <typename T, typename Init>
int32_t number_array(const T* arr, uint32_t count, qeljson_value* out, Init init) {
    qeljson_value_init_array(out);
    if (!arr || count == 0) return 1;
    qeljson_value* items = qeljson__array_init_sized_uninit(out, count);
    if (!items) return 0;
    for (uint32_t i = 0; i < count; ++i)
        init(&items[i], arr[i]); // cannot fail, so the block never holds garbage for long
    return 1;
}

} // namespace

int32_t qel__json_from_double_array(const double* arr, uint32_t count, qeljson_value* out) {
    return number_array(arr, count, out, qeljson_value_init_real);
}

int32_t qel__json_from_int_array(const int32_t* arr, uint32_t count, qeljson_value* out) {
    return number_array(arr, count, out, qeljson_value_init_int);
}

int32_t qel__json_from_string_array(const qel_str* arr, uint32_t count, qeljson_value* out) {
    qeljson_value_init_array(out);
    uint32_t present = 0; // an absent entry is not written
    for (uint32_t i = 0; arr && i < count; ++i)
        present += arr[i].data ? 1 : 0;
    if (present == 0) return 1;
    qeljson_value* items = qeljson__array_init_sized(out, present);
    if (!items) return 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!arr[i].data) continue;
        if (!qeljson_value_init_string_n(&items[k++], arr[i].data, arr[i].len)) {
            qeljson_value_free(out);
            return 0;
        }
    }
    return 1;
}

// ---- field writers with default omission --------------------------------------------------------

int32_t qel__serialize_str(qeljson_value* o, const char* key, qel_str val) {
    if (!val.data || val.len == 0) return 1;
    return qel__json_set_string_n(o, key, val.data, val.len);
}

int32_t qel__serialize_required_str(qeljson_value* o, const char* key, qel_str val) {
    if (!val.data) return 1;
    return qel__json_set_string_n(o, key, val.data, val.len);
}

int32_t qel__serialize_int(qeljson_value* o, const char* key, int32_t val, int32_t default_val,
                           int32_t write_defaults) {
    if (val == default_val && !write_defaults) return 1;
    return qel__json_set_int(o, key, val);
}

int32_t qel__serialize_uint64(qeljson_value* o, const char* key, uint64_t val, uint64_t default_val,
                              int32_t write_defaults) {
    if (val == default_val && !write_defaults) return 1;
    return qel__json_set_uint64(o, key, val);
}

int32_t qel__serialize_bool(qeljson_value* o, const char* key, int32_t val, int32_t default_val,
                            int32_t write_defaults) {
    if (val == default_val && !write_defaults) return 1;
    return qel__json_set_bool(o, key, val);
}

int32_t qel__serialize_double(qeljson_value* o, const char* key, double val, double default_val,
                              int32_t write_defaults) {
    // Written unless within 1e-12 of the default; a NaN difference never compares <=.
    const double diff = qel__fabs(val - default_val);
    if (diff <= 1e-12 && !write_defaults) return 1;
    return qel__json_set_real(o, key, val);
}

namespace {

// Member `key` holding the array build(arr, count, &value) makes; nothing when empty.
template <typename T>
int32_t serialize_array(qeljson_value* o, const char* key, const T* arr, uint32_t count,
                        int32_t (*build)(const T*, uint32_t, qeljson_value*)) {
    if (!arr || count == 0) return 1;
    qeljson_value a;
    if (!build(arr, count, &a)) return 0;
    return qel__json_set_take(o, key, &a);
}

} // namespace

int32_t qel__serialize_double_array(qeljson_value* o, const char* key, const double* arr,
                                    uint32_t count) {
    return serialize_array(o, key, arr, count, qel__json_from_double_array);
}

int32_t qel__serialize_int_array(qeljson_value* o, const char* key, const int32_t* arr,
                                 uint32_t count) {
    return serialize_array(o, key, arr, count, qel__json_from_int_array);
}

int32_t qel__serialize_string_array(qeljson_value* o, const char* key, const qel_str* arr,
                                    uint32_t count) {
    return serialize_array(o, key, arr, count, qel__json_from_string_array);
}

// ---- generic values, extras and extensions
// --------------------------------------------------------

int32_t qel__value_to_json(const qel_value* v, qeljson_value* out) {
    if (!out) return 0;
    return value_to_json(v, out, 0);
}

const qel_extension* qel__valued_extension(const qel_extras_ext* ee, const char* name) {
    const qel_extension* e = qel_extension_find(ee, name);
    return e && kind_of(&e->value) != QEL_VALUE_NULL ? e : nullptr;
}

int32_t qel__serialize_extras_ext(qeljson_value* o, const qel_extras_ext* ee) {
    if (!ee) return 1;
    if (ee->extras) {
        qeljson_value v;
        if (!qel__value_to_json(ee->extras, &v)) return 0;
        if (!qel__json_set_take(o, "extras", &v)) return 0;
    }
    if (ee->extensions && ee->extensions_count != 0) {
        qeljson_value* x = nullptr;
        if (!qel__json_ensure_object(o, "extensions", &x)) return 0;
        // Gathered and joined at once: an entry named like one already in the object
        // (a typed extension written earlier) replaces it in place.
        qeljson__members members;
        qeljson__members_init(&members);
        for (uint32_t i = 0; i < ee->extensions_count; ++i) {
            const qel_extension& e = ee->extensions[i];
            // An entry kept without its value (skip_extras_values) does not replace the
            // typed form written before it (the root's lights): that would lose them.
            if (kind_of(&e.value) == QEL_VALUE_NULL &&
                qeljson_object_get_n(x, e.name.data ? e.name.data : "", e.name.len))
                continue;
            qeljson_value v;
            if (!qel__value_to_json(&e.value, &v) ||
                !qeljson__members_add(&members, e.name.data, e.name.len, &v)) {
                qeljson__members_release(&members);
                return 0;
            }
        }
        if (!qeljson__members_finish(&members, x)) return 0;
    }
    return 1;
}

const char* qel__accessor_type_to_string(int32_t type) {
    switch (type) {
    case QEL_TYPE_SCALAR:
        return "SCALAR";
    case QEL_TYPE_VEC2:
        return "VEC2";
    case QEL_TYPE_VEC3:
        return "VEC3";
    case QEL_TYPE_VEC4:
        return "VEC4";
    case QEL_TYPE_MAT2:
        return "MAT2";
    case QEL_TYPE_MAT3:
        return "MAT3";
    case QEL_TYPE_MAT4:
        return "MAT4";
    default:
        return "";
    }
}
