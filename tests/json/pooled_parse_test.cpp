// The pooled reader (the library's parse entry points keep their transient
// tree in a parse-local pool) against the ordinary heap reader: for the same
// text and limits both must succeed or fail together, at the same position,
// with the same tree. Budgets and single-block caps are swept over every
// threshold so that a refusal charged at a different byte would show.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "qeljson_internal.h"

#ifdef QEL_FREESTANDING
#include "test_heap.h"
#endif

namespace {

// Deep equality: kinds, payload bits, member order, key and string bytes.
// Pooled strings must keep their terminating zero byte like heap ones.
::testing::AssertionResult same_tree(const qeljson_value* a, const qeljson_value* b,
                                     const std::string& at = "$") {
    // A pooled array of reals only or of integers only is packed: it reads as the heap
    // tree's array of QELJSON_REAL or QELJSON_INT items.
    if (qeljson__is_packed(b) || qeljson__is_packed(a)) {
        const qeljson_value* heap = qeljson__is_packed(b) ? a : b;
        const qeljson_value* packed = qeljson__is_packed(b) ? b : a;
        if (heap->type != QELJSON_ARRAY || heap->u.array.count != qeljson__packed_count(packed) ||
            heap->u.array.count == 0)
            return ::testing::AssertionFailure() << at << ": packed array differs";
        const bool ints = qeljson__packed_holds_ints(packed);
        for (size_t i = 0; i < heap->u.array.count; ++i) {
            const qeljson_value& item = heap->u.array.items[i];
            const bool same =
                ints ? item.type == QELJSON_INT && item.u.integer == qeljson__packed_ints(packed)[i]
                     : item.type == QELJSON_REAL &&
                           bits(item.u.real) == bits(qeljson__packed_reals(packed)[i]);
            if (!same) return ::testing::AssertionFailure() << at << "[" << i << "]: packed number";
        }
        return ::testing::AssertionSuccess();
    }
    if (a->type != b->type) return ::testing::AssertionFailure() << at << ": kind differs";
    switch (a->type) {
    case QELJSON_NULL:
        return ::testing::AssertionSuccess();
    case QELJSON_BOOL:
        if (a->u.boolean != b->u.boolean) return ::testing::AssertionFailure() << at << ": bool";
        return ::testing::AssertionSuccess();
    case QELJSON_INT:
        if (a->u.integer != b->u.integer) return ::testing::AssertionFailure() << at << ": int";
        return ::testing::AssertionSuccess();
    case QELJSON_REAL:
        if (bits(a->u.real) != bits(b->u.real))
            return ::testing::AssertionFailure() << at << ": real";
        return ::testing::AssertionSuccess();
    case QELJSON_STRING: {
        const qeljson_string& x = a->u.string;
        const qeljson_string& y = b->u.string;
        // Long plain values of a pooled tree point into the text (no
        // terminator); every other pooled string is terminated.
        const bool borrowed = y.len >= qeljson__pool_borrow_min;
        if (x.len != y.len || (x.ptr == nullptr) != (y.ptr == nullptr) ||
            (x.len && std::memcmp(x.ptr, y.ptr, x.len) != 0) ||
            (y.ptr && !borrowed && y.ptr[y.len] != '\0')) {
            return ::testing::AssertionFailure() << at << ": string";
        }
        return ::testing::AssertionSuccess();
    }
    case QELJSON_ARRAY:
        if (a->u.array.count != b->u.array.count)
            return ::testing::AssertionFailure() << at << ": item count";
        for (size_t i = 0; i < a->u.array.count; ++i) {
            auto r = same_tree(&a->u.array.items[i], &b->u.array.items[i],
                               at + "[" + std::to_string(i) + "]");
            if (!r) return r;
        }
        return ::testing::AssertionSuccess();
    case QELJSON_OBJECT:
        if (a->u.object.count != b->u.object.count)
            return ::testing::AssertionFailure() << at << ": member count";
        for (size_t i = 0; i < a->u.object.count; ++i) {
            // b is the pooled tree: 16-byte members, each key's length in front of it.
            const qeljson_object_entry& x = a->u.object.items[i];
            const qeljson__pooled_member& y = qeljson__pooled_members(b)[i];
            // The empty key, like the empty string, has no block.
            if (x.key_len != qeljson__pooled_key_len(y.key) ||
                (x.key == nullptr) != (y.key == nullptr) ||
                (x.key && std::memcmp(x.key, y.key, x.key_len + 1) != 0))
                return ::testing::AssertionFailure() << at << ": key " << i;
            auto r = same_tree(x.value, y.value,
                               at + "." + (x.key ? std::string(x.key, x.key_len) : std::string()));
            if (!r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << at << ": unknown kind";
}

struct Outcome {
    int32_t ok;
    const char* pos;
};

// Parses text both ways under opts and checks they agree; returns the
// heap parse's outcome.
Outcome compare(const std::string& text, const qeljson_parse_options& opts,
                const std::string& what) {
    qeljson_value heap_tree, pool_tree;
    const char* heap_pos = nullptr;
    const char* pool_pos = nullptr;
    const int32_t heap_ok =
        qeljson_parse_n_opts(text.data(), text.size(), &opts, &heap_tree, &heap_pos);
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    const int32_t pool_ok =
        qeljson__parse_n_pooled(text.data(), text.size(), &opts, &pool, &pool_tree, &pool_pos);
    EXPECT_EQ(heap_ok, pool_ok) << what;
    EXPECT_EQ(heap_pos, pool_pos) << what << ": error offsets heap "
                                  << (heap_pos ? heap_pos - text.data() : -1) << " pool "
                                  << (pool_pos ? pool_pos - text.data() : -1);
    if (heap_ok && pool_ok) {
        EXPECT_TRUE(same_tree(&heap_tree, &pool_tree)) << what;
    } else {
        EXPECT_EQ(pool_tree.type, QELJSON_NULL) << what;
    }
    qeljson_value_free(&heap_tree);
    qeljson__pool_release(&pool);
    return {heap_ok, heap_pos};
}

qeljson_parse_options limits(size_t budget, size_t single, size_t string_len = 0,
                             size_t depth = 0) {
    qeljson_parse_options o;
    o.depth_limit = depth;
    o.memory_budget = budget;
    o.max_single_alloc = single;
    o.max_string_length = string_len;
    o.parse_float32 = 0;
    return o;
}

std::string long_array(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(i * 7) + ".25";
    return s + "]";
}

// Documents that exercise every growth path: nested containers, strings
// with and without escapes (the pooled reader decodes those differently),
// empty strings and containers, duplicates, long runs.
const std::vector<std::string>& documents() {
    static const std::vector<std::string> docs = {
        R"({"asset":{"version":"2.0","generator":"t"},"nodes":[{"name":"a","translation":[1,2.5,-3e2]},{}],"x":[]})",
        R"([[[]],{"":""},[null,true,false,-0,-0.0,9223372036854775808,1e-400]])",
        R"({"k\u00e9y":"v\nw\"\\\/\b\f\r\t","s":"\ud83d\ude00","z":"\u0000","a":1,"a":2})",
        R"({"long":")" + std::string(300, 'x') + R"(","esc":")" + std::string(40, 'y') + R"(\n)" +
            std::string(200, 'z') + R"("})",
        long_array(40),
        R"({"uri":"data:application/octet-stream;base64,)" + std::string(5000, 'Q') + R"(",")" +
            std::string(4500, 'k') + R"(":")" + std::string(4095, 'v') + R"(","e":")" +
            std::string(4200, 'w') + R"(\t"})",
        R"({"o":{"p":{"q":{"r":[{"s":[1,{"t":"u"}]}]}}},"m":[{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9}]})",
        // Repeated short keys (shared copies in the pool), keys alike in length and in
        // their first, middle and last bytes, and keys at and past the shared length.
        R"({"aXmYb":1,"aZmWb":{"aXmYb":2,"aZmWb":[{"aXmYb":3,"aZmWb":4}]},"aXmYb":5,")" +
            std::string(32, 'k') + R"(":6,")" + std::string(33, 'k') + R"(":7,")" +
            std::string(32, 'k') + R"(":{")" + std::string(33, 'k') + R"(":8}})",
    };
    return docs;
}

TEST(JSON_SUITE(PooledParse), SameTreeWithoutLimits) {
    for (const std::string& doc : documents()) {
        const Outcome o = compare(doc, limits(0, 0), doc.substr(0, 40));
        EXPECT_EQ(o.ok, 1) << doc.substr(0, 40);
    }
}

// Every budget from 1 byte up to one that suffices: refusals at the same
// byte, and the first sufficient budget the same (so the charge is equal).
TEST(JSON_SUITE(PooledParse), BudgetRefusalsAtEveryThreshold) {
    for (const std::string& doc : documents()) {
        bool passed = false;
        for (size_t budget = 1; budget < 200000 && !passed; ++budget) {
            passed = compare(doc, limits(budget, 0), "budget " + std::to_string(budget)).ok != 0;
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_TRUE(passed) << doc.substr(0, 40);
    }
}

TEST(JSON_SUITE(PooledParse), SingleBlockCapAndStringLimitAtEveryThreshold) {
    for (const std::string& doc : documents()) {
        for (size_t cap = 1; cap <= 2048; ++cap) {
            compare(doc, limits(0, cap), "single " + std::to_string(cap));
            if (::testing::Test::HasFailure()) return;
        }
        for (size_t n = 1; n <= 320; ++n) {
            compare(doc, limits(0, 0, n), "string limit " + std::to_string(n));
            compare(doc, limits(600 + 3 * n, 512, n), "all limits " + std::to_string(n));
            if (::testing::Test::HasFailure()) return;
        }
        for (size_t depth = 1; depth <= 8; ++depth)
            compare(doc, limits(0, 0, 0, depth), "depth");
    }
}

// Malformed texts (and every prefix of a good one) fail at the same byte.
TEST(JSON_SUITE(PooledParse), SyntaxErrorsAtTheSamePosition) {
    const std::vector<std::string> bad = {
        "",
        "   ",
        "[1,]",
        "{\"a\":1,}",
        "01",
        "truex",
        "[truex]",
        "nul",
        "{\"a\" 1}",
        "{1:2}",
        "[\"a\tb\"]",
        "\"\\q\"",
        "\"\\ud800\"",
        "\"\\u12G4\"",
        "[1e400]",
        "{\"a\":[1,2}",
        "\"abc",
        "[\"abc\\",
        "\xEF\xBB\xBF{}",
        "{\"a\":\"b\"} x",
    };
    for (const std::string& text : bad)
        EXPECT_EQ(compare(text, limits(0, 0), text).ok, 0) << text;
    const std::string good = documents()[0] + documents()[2];
    for (size_t n = 0; n <= good.size(); ++n)
        compare(good.substr(0, n), limits(0, 0), "prefix");
}

// The word-at-a-time scan of plain string runs against the byte rules: a
// special byte at every offset and alignment of runs up to 100 bytes, in
// both readers. High bytes (0x80 and above) are plain but can look special
// to the word test.
TEST(JSON_SUITE(PooledParse), StringRunScanMatchesTheByteRules) {
    const unsigned char probes[] = {'"', '\\', 0x1F, 0x00, 0x80, 0xFF, 0x20, 0x7F, 0xA2};
    for (size_t n = 1; n <= 100; ++n) {
        for (size_t k = 0; k < n; ++k) {
            for (unsigned char c : probes) {
                std::string body(n, 'a');
                body[k] = static_cast<char>(c);
                const std::string text = "[\"" + body + "\"]";
                const Outcome o = compare(text, limits(0, 0), "probe");
                const bool plain = c >= 0x20 && c != '"' && c != '\\';
                if (plain) {
                    EXPECT_EQ(o.ok, 1) << n << " " << k << " " << int(c);
                } else if (c < 0x20) {
                    EXPECT_EQ(o.pos, text.data() + 2 + k) << n << " " << k << " " << int(c);
                }
                if (HasFailure()) return;
            }
        }
    }
}

// The scan stops at the first special byte of a word, located from the word
// test's lowest flag: a second byte just above it (where a borrow may flag a
// plain byte) or a high byte just below it must not move that stop.
TEST(JSON_SUITE(PooledParse), StringRunScanStopsAtTheFirstOfTwoBytes) {
    const unsigned char firsts[] = {'"', '\\', 0x1F, 0x00, 0x80, 0xFF, 0x21};
    const unsigned char seconds[] = {'"', 0x01, 0x1F, 0x20, 0x21, 0x5D, 0x5C, 0x23, 0x00};
    for (size_t n = 2; n <= 24; ++n) {
        for (size_t k = 0; k + 1 < n; ++k) {
            for (unsigned char a : firsts) {
                for (unsigned char b : seconds) {
                    std::string body(n, 'a');
                    body[k] = static_cast<char>(a);
                    body[k + 1] = static_cast<char>(b);
                    const std::string text = "[\"" + body + "\"]";
                    const Outcome o = compare(text, limits(0, 0), "pair");
                    auto plain = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; };
                    if (a < 0x20) {
                        EXPECT_EQ(o.pos, text.data() + 2 + k) << n << " " << k << " " << int(a);
                    } else if (plain(a) && b < 0x20) {
                        EXPECT_EQ(o.pos, text.data() + 3 + k) << n << " " << k << " " << int(b);
                    } else if (plain(a) && plain(b)) {
                        EXPECT_EQ(o.ok, 1) << n << " " << k << " " << int(a) << " " << int(b);
                    }
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// Only long plain string values are borrowed from the text; long keys,
// escaped strings and values one byte short of the threshold are copies.
TEST(JSON_SUITE(PooledParse), LongPlainValuesPointIntoTheText) {
    const std::string& text = documents()[5];
    ASSERT_EQ(text.compare(0, 7, "{\"uri\":"), 0);
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value tree;
    ASSERT_EQ(qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &tree, nullptr), 1);
    auto inside = [&](const char* p) { return p >= text.data() && p < text.data() + text.size(); };
    ASSERT_EQ(tree.u.object.count, 3u);
    const qeljson__pooled_member* m = qeljson__pooled_members(&tree);
    EXPECT_TRUE(inside(m[0].value->u.string.ptr));
    EXPECT_FALSE(inside(m[1].key));
    EXPECT_EQ(qeljson__pooled_key_len(m[1].key), 4500u);
    EXPECT_FALSE(inside(m[1].value->u.string.ptr));
    EXPECT_FALSE(inside(m[2].value->u.string.ptr));
    EXPECT_EQ(m[2].value->u.string.len, 4201u);
    qeljson__pool_release(&pool);
}

// Giving back one root member's blocks leaves every other member as a heap parse reads
// it (ASan would see a read of a block given back), and gives back memory when the member
// was large enough to fill blocks of its own.
TEST(JSON_SUITE(PooledParse), RootMembersGivenBackOneByOne) {
    const std::string text = R"({"asset":{"version":"2.0"},"big":)" + long_array(60000) +
                             R"(,"names":[)" +
                             [] {
                                 std::string s;
                                 for (int i = 0; i < 3000; ++i)
                                     s += (i ? ",\"n" : "\"n") + std::to_string(i) + "\"";
                                 return s;
                             }() +
                             R"(],"tail":{"k":[1,2,{"k":"v"}]}})";
    qeljson_value heap_tree;
    ASSERT_EQ(qeljson_parse_n(text.data(), text.size(), 0, &heap_tree, nullptr), 1);
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value tree;
    ASSERT_EQ(qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &tree, nullptr), 1);
    ASSERT_EQ(tree.u.object.count, 4u);
    const size_t whole = qeljson__pool_footprint(&pool);
    qeljson__pool_release_member(&pool, 1); // "big"
    const size_t after_big = qeljson__pool_footprint(&pool);
    EXPECT_LT(after_big + 400000, whole);   // 60000 packed reals were in its own blocks
    qeljson__pool_release_member(&pool, 2); // "names"
    qeljson__pool_release_member(&pool, qeljson__pool_member_tags); // beyond the tags: no-op
    EXPECT_LE(qeljson__pool_footprint(&pool), after_big);
    for (size_t i : {size_t{0}, size_t{3}}) {
        const qeljson__pooled_member& got = qeljson__pooled_members(&tree)[i];
        const qeljson_object_entry& want = heap_tree.u.object.items[i];
        ASSERT_EQ(std::string(got.key, qeljson__pooled_key_len(got.key)),
                  std::string(want.key, want.key_len));
        EXPECT_TRUE(same_tree(want.value, got.value)) << i;
    }
    qeljson__pool_release(&pool);
    qeljson_value_free(&heap_tree);
}

// Member `key` of an object of a pooled tree.
const qeljson_value* member(const qeljson_value* object, const char* key) {
    return qeljson__pooled_get(object, key, std::strlen(key));
}

// Value of the member at index i of an object of a pooled tree.
const qeljson_value* value_at(const qeljson_value* object, size_t i) {
    return qeljson__pooled_members(object)[i].value;
}

std::string object_list(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i) + R"(,"v":[1,0.5],"s":"n)" +
             std::to_string(i % 7) + "\"}";
    return s + "]";
}

// Long arrays keep the scratch stack's block their items were gathered in (the parse
// goes on with a new stack that holds the open containers below them): at the top,
// beside other members, nested in another array. They read as the heap tree does, a
// budget refuses at the same byte, and the block goes with its root member.
TEST(JSON_SUITE(PooledParse), LongArraysKeepTheirStackBlock) {
    const std::string text = R"({"a":1,"big":)" + object_list(4000) + R"(,"c":"x","deep":[)" +
                             object_list(3000) + R"(,[]],"tail":[1,2]})";
    for (const std::string& doc : {text, object_list(5000)}) {
        const Outcome o = compare(doc, limits(0, 0), "no limits");
        ASSERT_EQ(o.ok, 1);
        // The smallest budget that suffices is the heap reader's (binary search; each
        // probe compares both readers, refusal positions included).
        size_t lo = 1, hi = 64u << 20;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (compare(doc, limits(mid, 0), "budget " + std::to_string(mid)).ok)
                hi = mid;
            else
                lo = mid + 1;
            if (HasFailure()) return;
        }
        compare(doc, limits(lo - 1, 0), "one byte short");
    }
    qeljson_value heap_tree;
    ASSERT_EQ(qeljson_parse_n(text.data(), text.size(), 0, &heap_tree, nullptr), 1);
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value tree;
    ASSERT_EQ(qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &tree, nullptr), 1);
    const size_t whole = qeljson__pool_footprint(&pool);
    qeljson__pool_release_member(&pool, 1); // "big": its 4000 items of 24 bytes go with it
    EXPECT_LE(qeljson__pool_footprint(&pool) + 4000 * sizeof(qeljson_value), whole);
    for (size_t i : {size_t{0}, size_t{2}, size_t{3}, size_t{4}})
        EXPECT_TRUE(same_tree(heap_tree.u.object.items[i].value, value_at(&tree, i))) << i;
    qeljson__pool_release(&pool);
    qeljson_value_free(&heap_tree);
}

// Members whose values own no block (numbers, literals, empty strings and
// containers) or only a shared short text point to one record; longer strings
// and non-empty containers keep records of their own. The tree reads the same.
TEST(JSON_SUITE(PooledParse), EqualScalarMembersShareOneRecord) {
    const std::string one = R"({"n":5126,"r":-0.5,"t":true,"z":null,"e":"","a":[],"o":{},)"
                            R"("s":"VEC3","long":"a string longer than sixteen","l":[1]})";
    const std::string text = "[" + one + "," + one + R"(,{"n":5127,"r":0.5,"t":false}])";
    compare(text, limits(0, 0), "shared records");
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value tree;
    ASSERT_EQ(qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &tree, nullptr), 1);
    const qeljson_value* x = qeljson_array_get(&tree, 0);
    const qeljson_value* y = qeljson_array_get(&tree, 1);
    const qeljson_value* w = qeljson_array_get(&tree, 2);
    for (const char* key : {"n", "r", "t", "z", "e", "a", "o", "s"})
        EXPECT_EQ(member(x, key), member(y, key)) << key;
    for (const char* key : {"long", "l"})
        EXPECT_NE(member(x, key), member(y, key)) << key;
    for (const char* key : {"n", "r", "t"}) {
        EXPECT_NE(member(x, key), member(w, key)) << key;
        EXPECT_NE(member(x, key)->u.integer, member(w, key)->u.integer) << key;
    }
    qeljson__pool_release(&pool);
}

// A record shared across root members would be given back with the first of them
// while the others still point at it: sharing stays within each root member, and
// what remains after giving one back reads as the heap tree does.
TEST(JSON_SUITE(PooledParse), SharedRecordsStayWithinTheirRootMember) {
    std::string list = "[";
    for (int i = 0; i < 2000; ++i)
        list += std::string(i ? "," : "") + R"({"k":7,"s":"x","v":[1.5]})";
    list += "]";
    const std::string text = R"({"a":)" + list + R"(,"b":)" + list + R"(,"c":{"k":7,"s":"x"}})";
    qeljson_value heap_tree;
    ASSERT_EQ(qeljson_parse_n(text.data(), text.size(), 0, &heap_tree, nullptr), 1);
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value tree;
    ASSERT_EQ(qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &tree, nullptr), 1);
    const qeljson_value* a0 = qeljson_array_get(member(&tree, "a"), 0);
    const qeljson_value* b0 = qeljson_array_get(member(&tree, "b"), 0);
    const qeljson_value* b1 = qeljson_array_get(member(&tree, "b"), 1999);
    const qeljson_value* c = member(&tree, "c");
    EXPECT_EQ(member(b0, "k"), member(b1, "k"));
    EXPECT_EQ(member(b0, "s"), member(b1, "s"));
    for (const char* key : {"k", "s"}) {
        EXPECT_NE(member(a0, key), member(b0, key)) << key;
        EXPECT_NE(member(b0, key), member(c, key)) << key;
        EXPECT_NE(member(a0, key), member(c, key)) << key;
    }
    qeljson__pool_release_member(&pool, 0);
    for (size_t i : {size_t{1}, size_t{2}})
        EXPECT_TRUE(same_tree(heap_tree.u.object.items[i].value, value_at(&tree, i))) << i;
    qeljson__pool_release(&pool);
    qeljson_value_free(&heap_tree);
}

// Giving back the elements of a root array read so far leaves the later elements, the
// other members and the array itself as a heap parse reads them (ASan would see a read
// of a block given back), gives memory back as it goes, and keeps sharing keys and
// scalar records across elements.
TEST(JSON_SUITE(PooledParse), ElementsGivenBackInOrder) {
    std::string list = "[";
    for (int i = 0; i < 3000; ++i) {
        list += std::string(i ? "," : "") + R"({"name":"element_)" + std::to_string(i) +
                R"(","kind":"VEC3","n":5126,"at":[)" + std::to_string(i) +
                R"(,0.25,-1.5],"sub":{"k":[[1],[2,3]],"s":"a longer string than sixteen bytes"}})";
    }
    list += R"(,7,"x",[]])";
    const std::string text = R"({"head":{"v":1},"list":)" + list + R"(,"tail":[1,{"n":5126}]})";
    qeljson_value heap_tree;
    ASSERT_EQ(qeljson_parse_n(text.data(), text.size(), 0, &heap_tree, nullptr), 1);
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    qeljson_value tree;
    ASSERT_EQ(qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool, &tree, nullptr), 1);
    const qeljson_value* got = member(&tree, "list");
    const qeljson_value* want = qeljson_object_get(&heap_tree, "list");
    // Copies are shared across elements (a cached copy is only replaced when another
    // key or value takes its slot).
    std::set<const void*> keys, kinds, numbers;
    for (size_t i = 0; i < 3000; ++i) {
        const qeljson_value* e = qeljson_array_get(got, i);
        keys.insert(qeljson__pooled_members(e)[0].key);
        kinds.insert(member(e, "kind"));
        numbers.insert(member(e, "n"));
    }
    EXPECT_LT(keys.size(), 300u);
    EXPECT_LT(kinds.size(), 300u);
    EXPECT_LT(numbers.size(), 300u);
    const size_t whole = qeljson__pool_footprint(&pool);
    const size_t count = qeljson_array_size(got);
    ASSERT_EQ(count, 3003u);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(same_tree(qeljson_array_get(want, i), qeljson_array_get(got, i))) << i;
        if (i % 250 == 0) qeljson__pool_release_elements(&pool, 1, static_cast<uint32_t>(i));
    }
    EXPECT_LT(qeljson__pool_footprint(&pool) + 300000, whole);
    for (size_t i : {size_t{0}, size_t{2}})
        EXPECT_TRUE(same_tree(heap_tree.u.object.items[i].value, value_at(&tree, i))) << i;
    EXPECT_EQ(qeljson_array_size(got), count);
    qeljson__pool_release_member(&pool, 1);
    EXPECT_TRUE(same_tree(heap_tree.u.object.items[2].value, value_at(&tree, 2)));
    qeljson__pool_release(&pool);
    qeljson_value_free(&heap_tree);
}

TEST(JSON_SUITE(PooledParse), PoolServesLargeAndSmallRequests) {
    qeljson__pool pool;
    qeljson__pool_init(&pool);
    std::vector<char*> blocks;
    for (size_t size : {1u, 24u, 3u, 100000u, 8u, 40000u, 5u, 1u << 20}) {
        char* p = static_cast<char*>(qeljson__pool_alloc(&pool, size, 8));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, static_cast<int>(blocks.size()), size);
        blocks.push_back(p);
    }
    // Nothing overlapped: each block still holds its own fill byte.
    EXPECT_EQ(blocks[3][99999], 3);
    EXPECT_EQ(blocks[4][0], 4);
    EXPECT_EQ(blocks[7][(1u << 20) - 1], 7);
    qeljson__pool_release(&pool);
    EXPECT_EQ(pool.blocks, nullptr);
}

#ifdef QEL_FREESTANDING
// A refused pool block, scratch-stack block or escaped-string block fails
// the parse cleanly: no tree, a position inside the text, nothing leaked
// once the pool is released.
TEST(JSON_SUITE(PooledParse), RefusedHeapBlocksFailCleanly) {
    const std::string first = "[" + documents()[0] + "," + documents()[2] + "," + documents()[3] +
                              "," + long_array(3000) + "]";
    // Also the new stack of an array that keeps its stack block, and the cut of that block.
    const std::string second = "[" + object_list(3000) + R"(,{"k":[1]}])";
    const qeljson_parse_options opts = limits(0, 0);
    for (const std::string& doc : {first, second}) {
        for (uint64_t k = 1;; ++k) {
            const uint64_t live = test_heap_stats().live;
            test_heap_reset_counts();
            test_heap_fail_at(k);
            qeljson__pool pool;
            qeljson__pool_init(&pool);
            qeljson_value tree;
            const char* pos = nullptr;
            const int32_t ok =
                qeljson__parse_n_pooled(doc.data(), doc.size(), &opts, &pool, &tree, &pos);
            test_heap_fail_at(0);
            qeljson__pool_release(&pool);
            EXPECT_EQ(test_heap_stats().live, live) << "leak when refusing request " << k;
            if (ok) break;
            EXPECT_EQ(tree.type, QELJSON_NULL);
            ASSERT_NE(pos, nullptr);
            EXPECT_TRUE(pos >= doc.data() && pos <= doc.data() + doc.size());
            ASSERT_LT(k, 10000u);
        }
    }
}
#endif

} // namespace
