// Freestanding run only: every heap request of a parse, a copy and a
// stringify is refused in turn; each must fail cleanly and leak nothing.
#include <gtest/gtest.h>

#include "json_test_util.h"

namespace {

// Mixes nesting, both number kinds, an escape, an empty key and a 40-byte string, so the refused
// requests come from different parts of the work.
const std::string kDoc =
    "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"n\\u00e9\",\"translation\":[1,"
    "2.5,-3e-7]},{\"children\":[0],\"extras\":{\"\":null,\"t\":true}}],\"s\":\"" +
    std::string(40, 'x') + "\"}";

// `op` must return true on success and release whatever it made, even when refused, because the
// live count is compared around it. With 12 requests counted, it runs 13 times: once freely, then
// with request 1 to 12 refused.
template <typename Op> void sweep(const char* what, Op op) {
    test_heap_reset_counts();
    ASSERT_TRUE(op()) << what << " must succeed without refusals";
    const uint64_t requests = test_heap_stats().requests;
    ASSERT_GT(requests, 0u);
    for (uint64_t k = 1; k <= requests; ++k) {
        const uint64_t live = test_heap_stats().live;
        test_heap_reset_counts();
        test_heap_fail_at(k);
        EXPECT_FALSE(op()) << what << ": refusing request " << k;
        test_heap_fail_at(0);
        EXPECT_EQ(test_heap_stats().live, live) << what << ": leak when refusing request " << k;
    }
}

TEST(JSON_SUITE(AllocationFailure), ParseCopyStringify) {
    sweep("parse", [] {
        Parsed p(kDoc);
        return p.ok == 1;
    });
    Parsed tree(kDoc);
    ASSERT_EQ(tree.ok, 1);
    sweep("copy", [&] {
        qeljson_value copy;
        const bool ok = qeljson_value_copy(&copy, &tree.value) == 1;
        // Runs after a refused copy too, so a failed copy has to leave a value that can be
        // released.
        qeljson_value_free(&copy);
        return ok;
    });
    sweep("stringify", [&] {
        char* t = qeljson_stringify_pretty(&tree.value, 2, nullptr);
        free_text(t);
        return t != nullptr;
    });
}

// A refused take leaves both the argument and the container as they were.
TEST(JSON_SUITE(AllocationFailure), FailedTakesKeepTheirArgument) {
    Parsed tree("{\"a\":1,\"b\":[1,2,3]}");
    ASSERT_EQ(tree.ok, 1);
    for (uint64_t k = 1; k <= 3; ++k) {
        qeljson_value s;
        ASSERT_EQ(qeljson_value_init_string(&s, "payload"), 1);
        // Reset after the string is made, so that k counts the requests of the take alone.
        test_heap_reset_counts();
        test_heap_fail_at(k);
        const int32_t ok = qeljson_object_set_take(&tree.value, "new", &s);
        test_heap_fail_at(0);
        if (ok) {
            EXPECT_EQ(s.type, QELJSON_NULL);
            break; // every request from here on succeeds
        }
        EXPECT_EQ(s.type, QELJSON_STRING) << k;
        EXPECT_EQ(std::string(s.u.string.ptr), "payload") << k;
        EXPECT_EQ(qeljson_object_size(&tree.value), 2u) << k;
        EXPECT_EQ(stringify(&tree.value), "{\"a\":1,\"b\":[1,2,3]}") << k;
        // After a refusal the caller still owns the string; after a success the object does, hence
        // no release on that path.
        qeljson_value_free(&s);
    }
    qeljson_value* arr = qeljson_object_get_mut(&tree.value, "b");
    qeljson_value x;
    qeljson_value_init_int(&x, 4);
    test_heap_reset_counts();
    // The expected 0 needs this append to request memory, so the three parsed items must leave no
    // spare room.
    test_heap_fail_at(1);
    EXPECT_EQ(qeljson_array_append_take(arr, &x), 0);
    test_heap_fail_at(0);
    EXPECT_EQ(x.type, QELJSON_INT);
    EXPECT_EQ(qeljson_array_size(arr), 3u);
}

} // namespace
