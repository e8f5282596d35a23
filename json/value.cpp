// The JSON value tree: initialisers, deep copy, release, lookup, and the
// take/copy operations that add array items and object members.
#include "qeljson_internal.h"

namespace {

// The largest size_t, used to catch a length or count whose + 1 would wrap round to 0, and a
// product that would overflow.
constexpr size_t kSizeMax = static_cast<size_t>(-1);

// Moves the record (kind and payload) from src to dst and resets src.
void move_value(qeljson_value* dst, qeljson_value* src) {
    // A shallow move: strings, items and members pass to dst by pointer. Whatever dst held is
    // overwritten without being released, so a caller must free it first, and src and dst must be
    // different records.
    qeljson__memcpy(dst, src, sizeof(qeljson_value));
    qeljson__init_value(src);
}

bool is_kind(const qeljson_value* v, qeljson_type kind) {
    return v && qeljson__kind(v) == kind;
}

// Tells whether an entry has exactly this key, by length and bytes; a zero byte inside a key
// counts like any other.
bool key_equals(const qeljson_object_entry& entry, const char* key, size_t key_len) {
    if (entry.key_len != key_len) return false;
    // Two empty keys are equal, and this must come before the reads of byte 0, as an empty key may
    // have no block.
    if (key_len == 0) return true;
    // Most keys of equal length already differ in their first byte (lookups
    // scan every member): decide those without a call.
    if (entry.key[0] != key[0]) return false;
    // glTF keys are short: compare them in place rather than through a call.
    if (key_len <= 24) {
        // Byte 0 is already known to match, so the loop starts at 1: "count" against "class" ends
        // at i = 1, where 'o' meets 'l'.
        for (size_t i = 1; i < key_len; ++i) {
            if (entry.key[i] != key[i]) return false;
        }
        return true;
    }
    return qeljson__memcmp(entry.key, key, key_len) == 0;
}

// A linear scan that returns the first member with this key, or null when there is none or the
// value is no object. It takes a const object but returns a mutable value, so that the const and
// the mutable getters can share it.
qeljson_value* find_member(const qeljson_value* object, const char* key, size_t key_len) {
    if (!is_kind(object, QELJSON_OBJECT)) return nullptr;
    // A null key is accepted only with length 0, where it stands for the empty key and is never
    // read.
    if (!key && key_len != 0) return nullptr;
    const qeljson_object& obj = object->u.object;
    const qeljson_object_entry* it = obj.items;
    const qeljson_object_entry* const end = it + obj.count;
    for (; it != end; ++it) {
        // Most members differ in length already: test that alone first.
        if (it->key_len == key_len && key_equals(*it, key, key_len)) return it->value;
    }
    return nullptr;
}

} // namespace

// Copies len bytes into a new block and adds a terminating zero. src may be null when len is 0;
// the result is then a one-byte block holding an empty string, which keeps null free to mean
// failure.
char* qeljson__strndup_local(const char* src, size_t len) {
    // len + 1 would wrap to 0 here, and the copy would run past a block of that size.
    if (len == kSizeMax) return nullptr;
    char* block = static_cast<char*>(qeljson__malloc(len + 1));
    if (!block) return nullptr;
    if (len > 0) qeljson__memcpy(block, src, len);
    block[len] = '\0';
    return block;
}

int32_t qeljson__reserve_bytes(void** ptr, size_t elem_size, size_t needed, size_t* capacity) {
    // The module's only growth rule; the reader adds its limits on top.
    return qeljson__reserve_bytes_parser(nullptr, ptr, elem_size, needed, capacity);
}

void qeljson_value_init_null(qeljson_value* value) {
    qeljson__init_value(value);
}

void qeljson_value_init_bool(qeljson_value* value, int32_t boolean_value) {
    if (!value) return; // required, but an absent value must not crash
    qeljson__init_value(value);
    value->type = QELJSON_BOOL;
    // Stores exactly 0 or 1, so an argument of 5 is kept as 1.
    value->u.boolean = boolean_value != 0 ? 1 : 0;
}

void qeljson_value_init_int(qeljson_value* value, int64_t integer_value) {
    if (!value) return; // required, but an absent value must not crash
    qeljson__init_value(value);
    value->type = QELJSON_INT;
    value->u.integer = integer_value;
}

void qeljson_value_init_real(qeljson_value* value, double real_value) {
    if (!value) return; // required, but an absent value must not crash
    qeljson__init_value(value);
    value->type = QELJSON_REAL;
    value->u.real = real_value;
}

// Copies the text, so the caller keeps str. A null str gives an empty string whatever len says.
// The old content of value is not released.
int32_t qeljson_value_init_string_n(qeljson_value* value, const char* str, size_t len) {
    if (!value) return 0;
    qeljson__init_value(value);
    if (!str) len = 0;
    char* block = qeljson__strndup_local(str, len);
    // The type is set only once the block exists, so after a failed allocation value stays null
    // and can be freed as usual.
    if (!block) return 0;
    value->type = QELJSON_STRING;
    value->u.string.ptr = block;
    value->u.string.len = len;
    return 1;
}

int32_t qeljson_value_init_string(qeljson_value* value, const char* str) {
    return qeljson_value_init_string_n(value, str, str ? qeljson__strlen(str) : 0);
}

void qeljson_value_init_array(qeljson_value* value) {
    if (!value) return; // required, but an absent value must not crash
    qeljson__init_value(value);
    // Only the type is set: the append operation relies on the zero count and null items that
    // qeljson__init_value leaves.
    value->type = QELJSON_ARRAY;
}

// Makes an array of count items in one allocation instead of growing it item by item. The items
// are raw memory but already counted, so the caller must fill every one before out is read, copied
// or freed.
qeljson_value* qeljson__array_init_sized_uninit(qeljson_value* out, size_t count) {
    qeljson__init_value(out);
    // The division keeps count * sizeof(qeljson_value) from overflowing. A count of 0 also returns
    // null, and out is then a null value, not an empty array.
    if (count == 0 || count > kSizeMax / sizeof(qeljson_value)) return nullptr;
    qeljson_value* items =
        static_cast<qeljson_value*>(qeljson__malloc(count * sizeof(qeljson_value)));
    if (!items) return nullptr;
    out->type = QELJSON_ARRAY;
    out->u.array.items = items;
    out->u.array.count = count;
    return items;
}

qeljson_value* qeljson__array_init_sized(qeljson_value* out, size_t count) {
    qeljson_value* items = qeljson__array_init_sized_uninit(out, count);
    if (items) qeljson__memset(items, 0, count * sizeof(qeljson_value)); // every item null
    return items;
}

void qeljson_value_init_object(qeljson_value* value) {
    if (!value) return; // required, but an absent value must not crash
    qeljson__init_value(value);
    value->type = QELJSON_OBJECT;
}

// Releases everything below value by recursion, but not the record itself, which may be a local or
// an array item. The record ends up null, so freeing it twice does no harm.
void qeljson_value_free(qeljson_value* value) {
    if (!value) return;
    switch (qeljson__kind(value)) {
    case QELJSON_STRING:
        qeljson__free(value->u.string.ptr);
        break;
    case QELJSON_ARRAY: {
        qeljson_array& arr = value->u.array;
        for (size_t i = 0; i < arr.count; ++i)
            qeljson_value_free(&arr.items[i]);
        qeljson__free(arr.items);
        break;
    }
    case QELJSON_OBJECT: {
        qeljson_object& obj = value->u.object;
        for (size_t i = 0; i < obj.count; ++i) {
            qeljson__free(obj.items[i].key);
            // Each member's value is a heap block of its own, unlike an array item, so both its
            // content and the record have to be released.
            if (obj.items[i].value) {
                qeljson_value_free(obj.items[i].value);
                qeljson__free(obj.items[i].value);
            }
        }
        qeljson__free(obj.items);
        break;
    }
    default:
        break;
    }
    qeljson__init_value(value);
}

// Makes a deep copy by recursing through the append and set operations below. dst is reset before
// src is read, so the two must differ and dst must own nothing. On failure dst is left null with
// any partial copy released.
int32_t qeljson_value_copy(qeljson_value* dst, const qeljson_value* src) {
    if (!dst) return 0;
    qeljson__init_value(dst);
    // An absent source counts as null and succeeds; a member without a value record is thus copied
    // as a null member.
    if (!src) return 1;
    switch (qeljson__kind(src)) {
    case QELJSON_NULL:
    case QELJSON_BOOL:
    case QELJSON_INT:
    case QELJSON_REAL:
        // These kinds own no heap memory, so copying the record's bytes is a full copy.
        qeljson__memcpy(dst, src, sizeof(qeljson_value));
        return 1;
    case QELJSON_STRING:
        return qeljson_value_init_string_n(dst, src->u.string.ptr, src->u.string.len);
    case QELJSON_ARRAY:
        qeljson_value_init_array(dst);
        for (size_t i = 0; i < src->u.array.count; ++i) {
            if (!qeljson_array_append_copy(dst, &src->u.array.items[i])) {
                qeljson_value_free(dst);
                return 0;
            }
        }
        return 1;
    case QELJSON_OBJECT:
        qeljson_value_init_object(dst);
        for (size_t i = 0; i < src->u.object.count; ++i) {
            const qeljson_object_entry& e = src->u.object.items[i];
            // An empty key may have no block; the set operation needs a pointer.
            const char* key = e.key ? e.key : "";
            // Setting by key merges duplicates: members a:1, b:2, a:3 are copied as a:3, b:2, the
            // last value in the first one's place.
            if (!qeljson_object_set_copy_n(dst, key, e.key_len, e.value)) {
                qeljson_value_free(dst);
                return 0;
            }
        }
        return 1;
    default:
        return 0;
    }
}

const qeljson_value* qeljson_object_get_n(const qeljson_value* object, const char* key,
                                          size_t key_len) {
    return find_member(object, key, key_len);
}

const qeljson_value* qeljson_object_get(const qeljson_value* object, const char* key) {
    if (!key) return nullptr;
    return find_member(object, key, qeljson__strlen(key));
}

// The returned record stays at its address while other members are added, because only the entry
// block is resized. Replacing this member's value reuses the record too.
qeljson_value* qeljson_object_get_mut_n(qeljson_value* object, const char* key, size_t key_len) {
    return find_member(object, key, key_len);
}

qeljson_value* qeljson_object_get_mut(qeljson_value* object, const char* key) {
    if (!key) return nullptr;
    return find_member(object, key, qeljson__strlen(key));
}

// Gives access by position, in the order the members were first added. The pointer leads into the
// entry block, which the next added member may move.
const qeljson_object_entry* qeljson_object_at(const qeljson_value* object, size_t index) {
    if (!is_kind(object, QELJSON_OBJECT) || index >= object->u.object.count) return nullptr;
    return &object->u.object.items[index];
}

size_t qeljson_object_size(const qeljson_value* object) {
    // Any other kind, or null, has size 0, so a loop over the members simply does not run.
    return is_kind(object, QELJSON_OBJECT) ? object->u.object.count : 0;
}

const qeljson_value* qeljson_array_get(const qeljson_value* array, size_t index) {
    if (!is_kind(array, QELJSON_ARRAY) || index >= array->u.array.count) return nullptr;
    // The pointer leads into the item block and may dangle after the next append.
    return &array->u.array.items[index];
}

size_t qeljson_array_size(const qeljson_value* array) {
    return is_kind(array, QELJSON_ARRAY) ? array->u.array.count : 0;
}

// Moves value to the end of the array and leaves null behind. On failure neither the array nor
// value has changed, so the caller still owns the content.
int32_t qeljson_array_append_take(qeljson_value* array, qeljson_value* value) {
    if (!is_kind(array, QELJSON_ARRAY) || !value) return 0;
    qeljson_array& arr = array->u.array;
    if (arr.count == kSizeMax) return 0;
    // No capacity is stored: the count stands in for it, so every append resizes.
    size_t capacity = arr.count;
    void* block = arr.items;
    // value may be an item of this very array; read it before the block moves.
    qeljson_value tmp;
    qeljson__memcpy(&tmp, value, sizeof(qeljson_value));
    // Notes the position as an index, because a pointer into the old block means nothing once the
    // block has moved.
    const bool inside = arr.items && value >= arr.items && value < arr.items + arr.count;
    const size_t index = inside ? static_cast<size_t>(value - arr.items) : 0;
    if (!qeljson__reserve_bytes(&block, sizeof(qeljson_value), arr.count + 1, &capacity)) return 0;
    arr.items = static_cast<qeljson_value*>(block);
    if (inside) value = &arr.items[index];
    qeljson__memcpy(&arr.items[arr.count], &tmp, sizeof(qeljson_value));
    // The source is reset after the move so that the content has one owner. Appending item 0 of
    // [a, b] to the same array gives [null, b, a].
    qeljson__init_value(value);
    ++arr.count;
    return 1;
}

int32_t qeljson_array_append_copy(qeljson_value* array, const qeljson_value* value) {
    if (!is_kind(array, QELJSON_ARRAY)) return 0;
    qeljson_value tmp;
    // The copy is complete before the array grows, so value may be one of its own items. A null
    // value appends a null item.
    if (!qeljson_value_copy(&tmp, value)) return 0;
    if (!qeljson_array_append_take(array, &tmp)) {
        // A failed append leaves the content in tmp, so it has to be released here.
        qeljson_value_free(&tmp);
        return 0;
    }
    return 1;
}

// Replaces the value of an existing member, keeping its key and position, or adds a new member at
// the end. The key is copied; value is moved and left null. On failure value is untouched and
// still the caller's.
int32_t qeljson_object_set_take_n(qeljson_value* object, const char* key, size_t key_len,
                                  qeljson_value* value) {
    if (!is_kind(object, QELJSON_OBJECT) || !value || !key) return 0;
    qeljson_value* existing = find_member(object, key, key_len);
    if (existing) {
        // Move the content out first: value may be the member itself or lie
        // inside the member's old tree, which is released next.
        qeljson_value tmp;
        move_value(&tmp, value);
        qeljson_value_free(existing);
        move_value(existing, &tmp);
        return 1;
    }
    qeljson_object& obj = object->u.object;
    if (obj.count == kSizeMax) return 0;
    size_t capacity = obj.count;
    void* block = obj.items;
    if (!qeljson__reserve_bytes(&block, sizeof(qeljson_object_entry), obj.count + 1, &capacity)) {
        return 0;
    }
    // Stored at once, since the old block may be gone and the steps below can still fail. The
    // extra slot stays unseen until the count is raised at the end.
    obj.items = static_cast<qeljson_object_entry*>(block);
    char* key_copy = qeljson__strndup_local(key, key_len);
    if (!key_copy) return 0;
    qeljson_value* record = static_cast<qeljson_value*>(qeljson__malloc(sizeof(qeljson_value)));
    if (!record) {
        qeljson__free(key_copy);
        return 0;
    }
    // Nothing can fail from here on, so value is given up only when the member is certain to be
    // added.
    move_value(record, value);
    qeljson_object_entry& e = obj.items[obj.count];
    e.key = key_copy;
    e.key_len = key_len;
    e.value = record;
    ++obj.count;
    return 1;
}

int32_t qeljson_object_set_take(qeljson_value* object, const char* key, qeljson_value* value) {
    if (!key) return 0;
    return qeljson_object_set_take_n(object, key, qeljson__strlen(key), value);
}

int32_t qeljson_object_set_copy_n(qeljson_value* object, const char* key, size_t key_len,
                                  const qeljson_value* value) {
    if (!is_kind(object, QELJSON_OBJECT) || !key) return 0;
    qeljson_value tmp;
    // Copying first lets value be the object itself or something inside it, even the member about
    // to be replaced.
    if (!qeljson_value_copy(&tmp, value)) return 0;
    if (!qeljson_object_set_take_n(object, key, key_len, &tmp)) {
        qeljson_value_free(&tmp);
        return 0;
    }
    return 1;
}

int32_t qeljson_object_set_copy(qeljson_value* object, const char* key,
                                const qeljson_value* value) {
    if (!key) return 0;
    return qeljson_object_set_copy_n(object, key, qeljson__strlen(key), value);
}
