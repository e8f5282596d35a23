// The freestanding test run's heap: qel_user_malloc/realloc/free over the
// C heap, counting live blocks and able to refuse the k-th request.
#pragma once

#include <cstdint>

struct TestHeapStats {
    uint64_t requests; // malloc and realloc calls so far
    uint64_t live;     // blocks obtained and not yet released
};

// Refuse the request with this 1-based number from now on; 0 never refuses.
void test_heap_fail_at(uint64_t request);
void test_heap_reset_counts();
TestHeapStats test_heap_stats();
