// The library's own pooled tree (qeljson__parse_n_pooled) against the public reader
// (qeljson_parse_n_opts) under the same random limits. Both must come to the same
// outcome at the same error position; a refusal must name a limit that was set, and a
// failure that names none must be the text's own (it stays with every limit lifted);
// on success the trees must hold the same values, kinds, keys and order, packed number
// arrays read as their items. Optionally one root member (or the first elements of its
// array) is given back first, and the rest of the tree must still match.
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "qeljson.h"
#include "qeljson_lib.h"

namespace {

struct text_span {
    const char* begin;
    const char* end;
    bool holds(const char* p) const { return p >= begin && p < end; }
};

// A pooled string is a zero-terminated pool copy, or, when long, written without
// escapes and the pool says so, a pointer into the text.
bool pooled_string_well_formed(const char* s, size_t len, const text_span& text,
                               const qeljson__pool& pool) {
    if (len == 0) return true;
    if (text.holds(s)) return len >= pool.borrow_min && pool.borrowed > 0;
    return s[len] == '\0';
}

bool same_string(const char* a, size_t a_len, const char* b, size_t b_len) {
    return a_len == b_len && (a_len == 0 || std::memcmp(a, b, a_len) == 0);
}

bool same_scalar(const qeljson_value& heap, const qeljson_value& pooled) {
    // Integers and reals stay apart; reals compare bit for bit (the sign of zero, NaN
    // never arises from text).
    if (heap.type != pooled.type) return false;
    switch (heap.type) {
    case QELJSON_NULL:
        return true;
    case QELJSON_BOOL:
        return heap.u.boolean == pooled.u.boolean;
    case QELJSON_INT:
        return heap.u.integer == pooled.u.integer;
    case QELJSON_REAL:
        return std::memcmp(&heap.u.real, &pooled.u.real, sizeof(double)) == 0;
    default:
        return false;
    }
}

struct comparer {
    text_span text;
    const qeljson__pool* pool;

    bool same(const qeljson_value& heap, const qeljson_value& pooled) const {
        if (qeljson__is_packed(&pooled)) {
            // Only non-empty arrays of numbers of one kind are packed.
            size_t count = qeljson__packed_count(&pooled);
            if (heap.type != QELJSON_ARRAY || heap.u.array.count != count || count == 0)
                return false;
            for (size_t i = 0; i < count; ++i) {
                const qeljson_value item = qeljson__packed_item(&pooled, i);
                if (!same_scalar(heap.u.array.items[i], item)) return false;
            }
            return true;
        }
        if (heap.type != pooled.type) return false;
        switch (heap.type) {
        case QELJSON_STRING:
            return same_string(heap.u.string.ptr, heap.u.string.len, pooled.u.string.ptr,
                               pooled.u.string.len) &&
                   pooled_string_well_formed(pooled.u.string.ptr, pooled.u.string.len, text, *pool);
        case QELJSON_ARRAY:
            if (heap.u.array.count != pooled.u.array.count) return false;
            for (size_t i = 0; i < heap.u.array.count; ++i)
                if (!same(heap.u.array.items[i], pooled.u.array.items[i])) return false;
            return true;
        case QELJSON_OBJECT:
            return same_object(heap, pooled, kNoMember);
        default:
            return same_scalar(heap, pooled);
        }
    }

    static constexpr size_t kNoMember = ~size_t{0};

    // Every member but `skip` (a root member given back).
    bool same_object(const qeljson_value& heap, const qeljson_value& pooled, size_t skip) const {
        const size_t count = heap.u.object.count;
        if (count != pooled.u.object.count) return false;
        const qeljson__pooled_member* members = qeljson__pooled_members(&pooled);
        for (size_t i = 0; i < count; ++i) {
            const qeljson_object_entry& x = heap.u.object.items[i];
            const qeljson__pooled_member& y = members[i];
            // The empty key is null in both; every other key is a zero-terminated copy.
            if ((x.key == nullptr) != (y.key == nullptr)) return false;
            const size_t len = qeljson__pooled_key_len(y.key);
            if (!same_string(x.key, x.key_len, y.key, len)) return false;
            if (y.key && y.key[len] != '\0') return false;
            if (!y.value) return false;
            if (i != skip && !same(*x.value, *y.value)) return false;
        }
        // Lookups find the first member with a key, as the public lookup does (small
        // objects only: each lookup is a scan).
        if (count <= 32) {
            for (size_t i = 0; i < count; ++i) {
                const qeljson_object_entry& x = heap.u.object.items[i];
                const qeljson_value* want = qeljson_object_get_n(&heap, x.key, x.key_len);
                const qeljson_value* got = qeljson__pooled_get(&pooled, x.key, x.key_len);
                if (!want || !got) return false;
                size_t first = 0;
                while (heap.u.object.items[first].value != want)
                    ++first;
                if (members[first].value != got) return false;
            }
        }
        return true;
    }
};

bool limit_was_set(const qeljson_parse_options& opts, qeljson__refusal why) {
    switch (why) {
    case QELJSON__REFUSED_BUDGET:
        return opts.memory_budget != 0;
    case QELJSON__REFUSED_SINGLE_ALLOC:
        return opts.max_single_alloc != 0;
    case QELJSON__REFUSED_STRING_LENGTH:
        return opts.max_string_length != 0;
    case QELJSON__REFUSED_DEPTH:
    case QELJSON__REFUSED_HEAP:
        return true;
    default:
        return false;
    }
}

// What to give back of a successful pooled parse before comparing the rest again.
struct release_plan {
    bool on;
    bool elements;    // the first elements of the member's array, else the member
    uint32_t index;   // the root member (below qeljson__pool_member_tags)
    uint32_t through; // the last element given back, modulo the array's length
};

// Parses text both ways under opts and aborts where they disagree.
void check_agree(const char* text, size_t size, const qeljson_parse_options& opts,
                 const release_plan& release) {
    qeljson_value heap;
    const char* heap_err = nullptr;
    const int heap_ok = qeljson_parse_n_opts(text, size, &opts, &heap, &heap_err);

    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value pooled;
    const char* pooled_err = nullptr;
    const int pooled_ok = qeljson__parse_n_pooled(text, size, &opts, &pool, &pooled, &pooled_err);

    if (heap_ok != pooled_ok || heap_err != pooled_err) std::abort();
    if (pooled_ok) {
        if (pool.refused != QELJSON__REFUSED_NONE) std::abort();
        const comparer cmp{{text, text + size}, &pool};
        if (!cmp.same(heap, pooled)) std::abort();
        // Giving back one root member (or the first elements of its array) leaves the
        // rest of the tree as it was.
        if (release.on && pooled.type == QELJSON_OBJECT && pooled.u.object.count > 0) {
            const uint32_t index = release.index % static_cast<uint32_t>(pooled.u.object.count);
            const qeljson_value* member = qeljson__pooled_members(&pooled)[index].value;
            const qeljson_value& heap_member = *heap.u.object.items[index].value;
            if (release.elements && member->type == QELJSON_ARRAY && member->u.array.count > 1) {
                const uint32_t through =
                    static_cast<uint32_t>(release.through % (member->u.array.count - 1));
                qeljson__pool_release_elements(&pool, index, through);
                for (size_t i = through + 1; i < member->u.array.count; ++i)
                    if (!cmp.same(heap_member.u.array.items[i], member->u.array.items[i]))
                        std::abort();
                if (!cmp.same_object(heap, pooled, index)) std::abort();
            } else {
                qeljson__pool_release_member(&pool, index);
                if (!cmp.same_object(heap, pooled, index)) std::abort();
            }
        }
        qeljson_value_free(&heap);
    } else {
        // Neither leaves a tree behind; a refusal names a limit that was set.
        if (heap.type != QELJSON_NULL || pooled.type != QELJSON_NULL) std::abort();
        if (pool.refused != QELJSON__REFUSED_NONE && !limit_was_set(opts, pool.refused))
            std::abort();
        // A failure that names no limit is the text's own: it stays where it is with
        // the memory and string limits lifted (the depth limit was not reached either,
        // and stays so that a deep text does not recurse without bound).
        if (pool.refused == QELJSON__REFUSED_NONE &&
            (opts.memory_budget != 0 || opts.max_single_alloc != 0 ||
             opts.max_string_length != 0)) {
            qeljson_parse_options open = opts;
            open.memory_budget = 0;
            open.max_single_alloc = 0;
            open.max_string_length = 0;
            qeljson_value again;
            const char* again_err = nullptr;
            if (qeljson_parse_n_opts(text, size, &open, &again, &again_err) ||
                again_err != heap_err)
                std::abort();
        }
    }
    qeljson__pool_release(&pool);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Option bytes, from the end: depth, which limits are set and their sizes, binary32
    // rounding, and which part of the tree is given back early.
    uint64_t bits = fuzz::take_bits(data, size, 7);
    qeljson_parse_options opts;
    std::memset(&opts, 0, sizeof opts);
    opts.depth_limit = bits & 63;
    if (bits & 0x40) opts.memory_budget = ((bits >> 8) & 0xFFF) * 16;
    if (bits & 0x80) opts.max_single_alloc = ((bits >> 20) & 0xFF) * 8;
    if (bits & 0x10000000) opts.max_string_length = (bits >> 32) & 0x3F;
    opts.parse_float32 = (bits >> 29) & 1;
    release_plan release;
    release.on = (bits >> 30) & 1;
    release.elements = (bits >> 46) & 1;
    release.index = static_cast<uint32_t>((bits >> 40) & 63);
    release.through = static_cast<uint32_t>((bits >> 47) & 0x1FF);
    check_agree(reinterpret_cast<const char*>(data), size, opts, release);
    return 0;
}
