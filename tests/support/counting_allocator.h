// A qel_allocator that counts its blocks and can refuse the k-th one, for
// allocation-failure sweeps. Also checks that every block is released with
// the size it was requested with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qel.h"

struct qel_test_counting_allocator {
    uint64_t fail_at = 0;   // 1-based index of the block to refuse; 0: never
    uint64_t allocs = 0;    // blocks requested so far (refused one included)
    uint64_t live = 0;      // blocks not yet released
    uint64_t bad_frees = 0; // releases whose size did not match the request

    static void* alloc_fn(size_t size, void* ud) {
        auto* self = static_cast<qel_test_counting_allocator*>(ud);
        ++self->allocs;
        if (self->fail_at != 0 && self->allocs == self->fail_at) return nullptr;
        auto* p = static_cast<size_t*>(std::malloc(size + 16));
        if (!p) return nullptr;
        p[0] = size;
        ++self->live;
        return reinterpret_cast<unsigned char*>(p) + 16;
    }
    static void* realloc_fn(void*, size_t, size_t, void*) { return nullptr; }
    static void free_fn(void* ptr, size_t size, void* ud) {
        if (!ptr) return;
        auto* self = static_cast<qel_test_counting_allocator*>(ud);
        auto* p = reinterpret_cast<size_t*>(static_cast<unsigned char*>(ptr) - 16);
        if (p[0] != size) ++self->bad_frees;
        --self->live;
        std::free(p);
    }

    // The table without a realloc function: the library then allocates and copies.
    qel_allocator table_without_realloc() {
        qel_allocator table{};
        table.alloc = &alloc_fn;
        table.free = &free_fn;
        table.user_data = this;
        return table;
    }

    // Installs this allocator into a memory configuration.
    void install(qel_memory_config* mem) {
        mem->allocator.alloc = &alloc_fn;
        mem->allocator.realloc = &realloc_fn;
        mem->allocator.free = &free_fn;
        mem->allocator.user_data = this;
    }
};
