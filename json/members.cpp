// members.cpp: object members gathered before they join an object, for writers that
// build large objects. Setting members one by one scans the object for each key and
// resizes its block each time (objects keep no capacity): quadratic in the member count.
// Gathering grows a block geometrically, joins the object in one resize and folds repeated
// keys afterwards in O(n log n), with the result successive sets would give.
#include "qeljson_internal.h"

namespace {

// Below this many members the pairwise scan is cheaper than sorting.
constexpr size_t kSortFrom = 16;

bool same_key(const qeljson_object_entry& a, const qeljson_object_entry& b) {
    return a.key_len == b.key_len && qeljson__memcmp(a.key, b.key, a.key_len) == 0;
}

// Key order, then position: equal keys end up adjacent, earliest first.
bool before(const qeljson_object_entry* e, size_t a, size_t b) {
    const qeljson_object_entry& x = e[a];
    const qeljson_object_entry& y = e[b];
    const size_t n = x.key_len < y.key_len ? x.key_len : y.key_len;
    const int c = qeljson__memcmp(x.key, y.key, n);
    if (c != 0) return c < 0;
    if (x.key_len != y.key_len) return x.key_len < y.key_len;
    return a < b;
}

// Bottom-up merge sort of idx[0..n) by before(); tmp has room for n.
void sort_indices(const qeljson_object_entry* e, size_t* idx, size_t* tmp, size_t n) {
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                tmp[k++] = before(e, idx[j], idx[i]) ? idx[j++] : idx[i++];
            while (i < mid)
                tmp[k++] = idx[i++];
            while (j < hi)
                tmp[k++] = idx[j++];
        }
        for (size_t k = 0; k < n; ++k)
            idx[k] = tmp[k];
    }
}

// The member `later` repeats the key of `first`: first keeps its place and takes later's
// value, later is released (its value record emptied first) and marked dead.
void fold_into(qeljson_object_entry* first, qeljson_object_entry* later) {
    qeljson_value_free(first->value);
    qeljson__memcpy(first->value, later->value, sizeof(qeljson_value));
    qeljson__free(later->value);
    qeljson__free(later->key);
    later->value = nullptr;
    later->key = nullptr;
}

// Drops dead entries (value null), keeping the order of the rest.
void compact(qeljson_object* obj) {
    size_t live = 0;
    for (size_t i = 0; i < obj->count; ++i) {
        if (obj->items[i].value) obj->items[live++] = obj->items[i];
    }
    obj->count = live;
}

// Repeated keys folded as successive sets would fold them: the first position with the
// last value. 0 when the sort's scratch space cannot be obtained (the object is intact).
int32_t fold_repeated_keys(qeljson_object* obj) {
    const size_t n = obj->count;
    qeljson_object_entry* e = obj->items;
    if (n < 2) return 1;
    if (n < kSortFrom) {
        for (size_t i = 1; i < n; ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (e[j].value && same_key(e[j], e[i])) {
                    fold_into(&e[j], &e[i]);
                    break;
                }
            }
        }
        compact(obj);
        return 1;
    }
    if (n > SIZE_MAX / (2 * sizeof(size_t))) return 0;
    size_t* idx = static_cast<size_t*>(qeljson__malloc(2 * n * sizeof(size_t)));
    if (!idx) return 0;
    for (size_t i = 0; i < n; ++i)
        idx[i] = i;
    sort_indices(e, idx, idx + n, n);
    for (size_t run = 0; run < n;) {
        size_t end = run + 1;
        while (end < n && same_key(e[idx[run]], e[idx[end]]))
            ++end;
        // Sorted by position within the run: fold every later one into the first in turn,
        // so the value of the last remains.
        for (size_t k = run + 1; k < end; ++k)
            fold_into(&e[idx[run]], &e[idx[k]]);
        run = end;
    }
    qeljson__free(idx);
    compact(obj);
    return 1;
}

void release_members(qeljson__members* m) {
    for (size_t i = 0; i < m->count; ++i) {
        qeljson__free(m->items[i].key);
        qeljson_value_free(m->items[i].value);
        qeljson__free(m->items[i].value);
    }
    qeljson__free(m->items);
    m->items = nullptr;
    m->count = m->cap = 0;
}

} // namespace

// ---- object members ---------------------------------------------------------------------------

void qeljson__members_init(qeljson__members* m) {
    m->items = nullptr;
    m->count = 0;
    m->cap = 0;
}

int32_t qeljson__members_add(qeljson__members* m, const char* key, size_t key_len,
                             qeljson_value* value) {
    if (m->count == m->cap) {
        void* block = m->items;
        size_t cap = m->cap;
        if (!qeljson__reserve_bytes(&block, sizeof(qeljson_object_entry), m->count + 1, &cap)) {
            qeljson_value_free(value);
            return 0;
        }
        m->items = static_cast<qeljson_object_entry*>(block);
        m->cap = cap;
    }
    char* key_copy = qeljson__strndup_local(key ? key : "", key ? key_len : 0);
    qeljson_value* record = static_cast<qeljson_value*>(qeljson__malloc(sizeof(qeljson_value)));
    if (!key_copy || !record) {
        qeljson__free(key_copy);
        qeljson__free(record);
        qeljson_value_free(value);
        return 0;
    }
    qeljson__memcpy(record, value, sizeof(qeljson_value));
    qeljson_value_init_null(value);
    qeljson_object_entry& e = m->items[m->count++];
    e.key = key_copy;
    e.key_len = key ? key_len : 0;
    e.value = record;
    return 1;
}

int32_t qeljson__members_finish(qeljson__members* m, qeljson_value* obj) {
    if (!obj || qeljson__kind(obj) != QELJSON_OBJECT) {
        release_members(m);
        return 0;
    }
    if (m->count == 0) {
        release_members(m);
        return 1;
    }
    qeljson_object& o = obj->u.object;
    if (o.count == 0) {
        // The gathered block becomes the object's own.
        qeljson__free(o.items);
        o.items = m->items;
        o.count = m->count;
    } else {
        // Members already there come first, then the new ones, in one resize.
        size_t cap = o.count;
        void* block = o.items;
        if (o.count > SIZE_MAX - m->count ||
            !qeljson__reserve_bytes(&block, sizeof(qeljson_object_entry), o.count + m->count,
                                    &cap)) {
            release_members(m);
            return 0;
        }
        o.items = static_cast<qeljson_object_entry*>(block);
        qeljson__memcpy(o.items + o.count, m->items, m->count * sizeof(qeljson_object_entry));
        o.count += m->count;
        qeljson__free(m->items);
    }
    qeljson__members_init(m);
    return fold_repeated_keys(&o);
}

void qeljson__members_release(qeljson__members* m) {
    release_members(m);
}
