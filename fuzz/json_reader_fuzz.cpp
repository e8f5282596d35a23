// The JSON reader under small random limits. Whatever it accepts must
// stringify (compact and indented) and read back to an equal tree.
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "qeljson.h"

namespace {

bool same_number(const qeljson_value& a, const qeljson_value& b) {
    // An integral real is written without a fraction and reads back as an integer
    // when it fits; compare such pairs by numeric value.
    auto as_double = [](const qeljson_value& v) {
        return v.type == QELJSON_INT ? static_cast<double>(v.u.integer) : v.u.real;
    };
    if (a.type == b.type && a.type == QELJSON_INT) return a.u.integer == b.u.integer;
    if (a.type == QELJSON_REAL && b.type == QELJSON_REAL)
        return std::memcmp(&a.u.real, &b.u.real, sizeof(double)) == 0 ||
               (a.u.real == 0.0 && b.u.real == 0.0);
    return as_double(a) == as_double(b);
}

bool equal(const qeljson_value& a, const qeljson_value& b) {
    bool a_num = a.type == QELJSON_INT || a.type == QELJSON_REAL;
    bool b_num = b.type == QELJSON_INT || b.type == QELJSON_REAL;
    if (a_num && b_num) return same_number(a, b);
    if (a.type != b.type) return false;
    switch (a.type) {
    case QELJSON_NULL:
        return true;
    case QELJSON_BOOL:
        return a.u.boolean == b.u.boolean;
    case QELJSON_STRING:
        return a.u.string.len == b.u.string.len &&
               (a.u.string.len == 0 ||
                std::memcmp(a.u.string.ptr, b.u.string.ptr, a.u.string.len) == 0);
    case QELJSON_ARRAY:
        if (a.u.array.count != b.u.array.count) return false;
        for (size_t i = 0; i < a.u.array.count; ++i)
            if (!equal(a.u.array.items[i], b.u.array.items[i])) return false;
        return true;
    case QELJSON_OBJECT:
        if (a.u.object.count != b.u.object.count) return false;
        for (size_t i = 0; i < a.u.object.count; ++i) {
            const qeljson_object_entry& x = a.u.object.items[i];
            const qeljson_object_entry& y = b.u.object.items[i];
            if (x.key_len != y.key_len) return false;
            if (x.key_len && std::memcmp(x.key, y.key, x.key_len) != 0) return false;
            if (!equal(*x.value, *y.value)) return false;
        }
        return true;
    default:
        return false;
    }
}

void check_reads_back(const qeljson_value& tree, int indent) {
    size_t len = 0;
    char* text =
        indent ? qeljson_stringify_pretty(&tree, indent, &len) : qeljson_stringify(&tree, &len);
    if (!text) std::abort();
    qeljson_value again;
    const char* err = nullptr;
    // The tree came from the reader, so its depth fits 512 (the deepest limit used below).
    if (!qeljson_parse_n(text, len, 512, &again, &err)) std::abort();
    if (!equal(tree, again)) std::abort();
    qeljson_value_free(&again);
    std::free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 4);
    qeljson_parse_options opts;
    std::memset(&opts, 0, sizeof opts);
    opts.depth_limit = bits & 63;
    if (bits & 0x40) opts.memory_budget = ((bits >> 8) & 0xFFF) * 16;
    if (bits & 0x80) opts.max_single_alloc = ((bits >> 20) & 0xFF) * 8;
    // The four option bytes hold 32 bits: depth in 0-5, the budget in 8-19, the block cap in
    // 20-27; a string limit of 1 to 8 bytes in the last four (flag 28, value 29-31).
    if (bits & 0x10000000u) opts.max_string_length = ((bits >> 29) & 7) + 1;
    opts.parse_float32 = 0; // binary32 rounding is not idempotent through text; tested elsewhere

    qeljson_value tree;
    const char* err = nullptr;
    const char* text = reinterpret_cast<const char*>(data);
    if (qeljson_parse_n_opts(text, size, &opts, &tree, &err)) {
        check_reads_back(tree, 0);
        check_reads_back(tree, 2);
        qeljson_value_free(&tree);
    } else {
        // The error position always lies inside the input (or at its end).
        if (size > 0 && (err < text || err > text + size)) std::abort();
        if (tree.type != QELJSON_NULL) std::abort();
    }
    return 0;
}
