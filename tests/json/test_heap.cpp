// Heap functions that the freestanding JSON library expects from its
// embedding program, over malloc, with counting and failure injection.
#include "test_heap.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TestHeapStats g_stats = {0, 0};
uint64_t g_fail_at = 0;

bool refuse() {
    ++g_stats.requests;
    return g_fail_at != 0 && g_stats.requests == g_fail_at;
}

// Every block the tests obtained must be back when the run ends (ctest runs
// each test on its own, so this is checked per test).
class NoLeaksEnvironment : public ::testing::Environment {
    void TearDown() override { EXPECT_EQ(g_stats.live, 0u) << "heap blocks leaked"; }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new NoLeaksEnvironment);

} // namespace

void test_heap_fail_at(uint64_t request) {
    g_fail_at = request;
}
void test_heap_reset_counts() {
    g_stats.requests = 0;
}
TestHeapStats test_heap_stats() {
    return g_stats;
}

extern "C" void* qel_user_malloc(size_t size) {
    if (refuse()) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p) ++g_stats.live;
    return p;
}

extern "C" void* qel_user_realloc(void* ptr, size_t size) {
    if (refuse()) return nullptr;
    void* p = std::realloc(ptr, size == 0 ? 1 : size);
    if (p && !ptr) ++g_stats.live;
    return p;
}

extern "C" void qel_user_free(void* ptr) {
    if (!ptr) return;
    --g_stats.live;
    std::free(ptr);
}
