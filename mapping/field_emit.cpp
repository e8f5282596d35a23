// field_emit.cpp: the field writers for text written straight from the records: each
// member's key and value appended in place, with the separators and indentation
// stringifying the element's tree would give (see qel_mapping.h).
#include "qel_mapping.h"

namespace {

// 2^64 and the largest binary64 below it, as qel__json_set_uint64 holds them.
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kMaxU64Real = 18446744073709549568.0;

// One byte, in place while the block has room (and room for the terminator).
inline bool put_char(qeljson__buffer* buf, char c) {
    if (buf->cap - buf->len >= 2) {
        buf->data[buf->len++] = c;
        return true;
    }
    return qeljson__buf_putc(buf, c) != 0;
}

// The line break and indentation of indented text; nothing in compact text.
inline bool indent(qel__text_out* t, int32_t level) {
    return t->indent <= 0 || qeljson__indent(t->buf, t->indent, level);
}

int32_t stop(qel__text_out* t, int32_t why) {
    if (t->status == QEL__TEXT_OK) t->status = why;
    return 0;
}

int32_t no_room(qel__text_out* t) {
    return stop(t, QEL__TEXT_NO_ROOM);
}

// The comma, line and key before a member's value.
int32_t key(qel__text_obj* o, const char* k, size_t len) {
    qel__text_out* t = o->out;
    if (!qeljson__write_member_key(t->buf, k, len, t->indent, o->depth, o->count == 0 ? 1 : 0))
        return no_room(t);
    ++o->count;
    return 1;
}

// The separator and line before item i of an array at level `level`.
int32_t item_lead(qel__text_out* t, int32_t level, uint32_t i) {
    if ((i != 0 && !put_char(t->buf, ',')) || !indent(t, level + 1)) return no_room(t);
    return 1;
}

// The closing line and bracket of a container at level `level` holding count entries.
int32_t close(qel__text_out* t, int32_t level, uint32_t count, char bracket) {
    if ((count != 0 && !indent(t, level)) || !put_char(t->buf, bracket)) return no_room(t);
    return 1;
}

// Member `k` holding the array of count numbers, each written by put(buf, item).
template <typename T, typename Put>
int32_t numbers(qel__text_obj* o, const char* k, size_t len, const T* arr, uint32_t count,
                Put put) {
    qel__text_out* t = o->out;
    if (!key(o, k, len) || !put_char(t->buf, '[')) return no_room(t);
    const int32_t level = o->depth + 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (!item_lead(t, level, i)) return 0;
        if (!put(t->buf, arr[i])) return no_room(t);
    }
    return close(t, level, count, ']');
}

} // namespace

int32_t qel__text_set_int_n(qel__text_obj* o, const char* k, size_t len, int64_t value) {
    return key(o, k, len) && (qeljson__write_int(o->out->buf, value) || no_room(o->out));
}

int32_t qel__text_set_real_n(qel__text_obj* o, const char* k, size_t len, double value) {
    return key(o, k, len) && (qeljson__write_real(o->out->buf, value) || no_room(o->out));
}

int32_t qel__text_set_bool_n(qel__text_obj* o, const char* k, size_t len, int32_t value) {
    return key(o, k, len) &&
           (qeljson__buf_append(o->out->buf, value ? "true" : "false", value ? 4 : 5) ||
            no_room(o->out));
}

int32_t qel__text_set_string_n(qel__text_obj* o, const char* k, size_t len, const char* str,
                               size_t str_len) {
    return key(o, k, len) && (qeljson__write_string(o->out->buf, str, str_len) || no_room(o->out));
}

// As qel__json_set_uint64: an integer up to 2^63 - 1, else the nearest real held below 2^64.
int32_t qel__text_set_uint64_n(qel__text_obj* o, const char* k, size_t len, uint64_t value) {
    if (value <= static_cast<uint64_t>(INT64_MAX))
        return qel__text_set_int_n(o, k, len, static_cast<int64_t>(value));
    double d = static_cast<double>(value);
    if (d >= kTwo64) d = kMaxU64Real;
    return qel__text_set_real_n(o, k, len, d);
}

int32_t qel__text_set_doubles_n(qel__text_obj* o, const char* k, size_t len, const double* arr,
                                uint32_t count) {
    return numbers(o, k, len, arr, count, qeljson__write_real);
}

int32_t qel__text_set_ints_n(qel__text_obj* o, const char* k, size_t len, const int32_t* arr,
                             uint32_t count) {
    return numbers(o, k, len, arr, count,
                   [](qeljson__buffer* buf, int32_t v) { return qeljson__write_int(buf, v); });
}

int32_t qel__text_set_take_n(qel__text_obj* o, const char* k, size_t len, qeljson_value* value) {
    if (!value) return stop(o->out, QEL__TEXT_BAD_VALUE);
    qel__text_out* t = o->out;
    const int32_t ok =
        key(o, k, len) &&
        (qeljson__stringify_value_ex(t->buf, value, t->indent, o->depth + 1) || no_room(t));
    qeljson_value_free(value);
    return ok;
}

char* qel__text_set_plain_string_n(qel__text_obj* o, const char* k, size_t len, size_t str_len) {
    qel__text_out* t = o->out;
    if (!key(o, k, len) || str_len > SIZE_MAX - 2 || !qeljson__buf_reserve(t->buf, str_len + 2)) {
        no_room(t);
        return nullptr;
    }
    char* at = t->buf->data + t->buf->len;
    at[0] = '"';
    at[str_len + 1] = '"';
    t->buf->len += str_len + 2;
    return at + 1;
}

int32_t qel__text_needs_tree(qel__text_obj* o) {
    return stop(o->out, QEL__TEXT_NEEDS_TREE);
}

int32_t qel__text_begin_object(qel__text_obj* o, const char* k, qel__text_obj* child) {
    if (!key(o, k, qel__strlen(k)) || !put_char(o->out->buf, '{')) return no_room(o->out);
    child->out = o->out;
    child->depth = o->depth + 1;
    child->count = 0;
    return 1;
}

int32_t qel__text_begin_array(qel__text_obj* o, const char* k, qel__text_array* arr) {
    if (!key(o, k, qel__strlen(k)) || !put_char(o->out->buf, '[')) return no_room(o->out);
    arr->out = o->out;
    arr->level = o->depth + 1;
    arr->count = 0;
    return 1;
}

int32_t qel__text_begin_item(qel__text_array* arr, qel__text_obj* child) {
    if (!item_lead(arr->out, arr->level, arr->count)) return 0;
    if (!put_char(arr->out->buf, '{')) return no_room(arr->out);
    ++arr->count;
    child->out = arr->out;
    child->depth = arr->level + 1;
    child->count = 0;
    return 1;
}

int32_t qel__text_end_object(qel__text_obj* o) {
    return close(o->out, o->depth, o->count, '}');
}

int32_t qel__text_end_array(qel__text_array* arr) {
    return close(arr->out, arr->level, arr->count, ']');
}

// As qel__json_from_string_array: absent entries are left out, so a list of only absent
// entries is written as an empty array.
int32_t qel__serialize_string_array(qel__text_obj* o, const char* k, const qel_str* arr,
                                    uint32_t count) {
    if (!arr || count == 0) return 1;
    qel__text_out* t = o->out;
    if (!key(o, k, qel__strlen(k)) || !put_char(t->buf, '[')) return no_room(t);
    const int32_t level = o->depth + 1;
    uint32_t written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!arr[i].data) continue;
        if (!item_lead(t, level, written)) return 0;
        if (!qeljson__write_string(t->buf, arr[i].data, arr[i].len)) return no_room(t);
        ++written;
    }
    return close(t, level, written, ']');
}

int32_t qel__serialize_extras_ext(qel__text_obj* o, const qel_extras_ext* ee) {
    if (!ee) return 1;
    if (ee->extensions && ee->extensions_count != 0) return qel__text_needs_tree(o);
    if (!ee->extras) return 1;
    qeljson_value v;
    if (!qel__value_to_json(ee->extras, &v)) return stop(o->out, QEL__TEXT_BAD_VALUE);
    return qel__text_set_take_n(o, "extras", 6, &v);
}
