// Freestanding run only: every heap request of a parse, a copy and a
// stringify is refused in turn; each must fail cleanly and leak nothing.
#include <gtest/gtest.h>

#include "json_test_util.h"

namespace {

const std::string kDoc =
    "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"n\\u00e9\",\"translation\":[1,"
    "2.5,-3e-7]},{\"children\":[0],\"extras\":{\"\":null,\"t\":true}}],\"s\":\"" +
    std::string(40, 'x') + "\"}";

template <typename Op>
void sweep(const char* what, Op op) {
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
    qeljson_value_free(&copy);
    return ok;
  });
  sweep("stringify", [&] {
    char* t = qeljson_stringify_pretty(&tree.value, 2, nullptr);
    free_text(t);
    return t != nullptr;
  });
}

}  // namespace
