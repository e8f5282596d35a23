// The freestanding build: the formatter copies templates verbatim, byte-loop primitives
// agree with the platform's, and a failed growth of the error stack drops only the entry.
// This file is linked against qel_freestanding and supplies the three heap functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "qel_internal.h"

#ifndef QEL_FREESTANDING
#error "this suite tests the freestanding library"
#endif

namespace {
int g_fail_reallocs = 0; // test-only switch: make the next reallocations fail
int g_fail_mallocs = 0;  // test-only switch: make the next allocations fail
} // namespace

extern "C" {
void* qel_user_malloc(size_t size) {
    if (g_fail_mallocs > 0) {
        --g_fail_mallocs;
        return nullptr;
    }
    return std::malloc(size);
}
void* qel_user_realloc(void* ptr, size_t size) {
    if (g_fail_reallocs > 0) {
        --g_fail_reallocs;
        return nullptr;
    }
    return std::realloc(ptr, size);
}
void qel_user_free(void* ptr) {
    std::free(ptr);
}
}

namespace {

int format(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = qel__vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

TEST(FreestandingFormatter, CopiesTemplateVerbatim) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(format(buf, sizeof buf, "Element %u must be an object", 5u), 28);
    EXPECT_STREQ(buf, "Element %u must be an object");
    // Bounded: size - 1 bytes and a NUL.
    EXPECT_EQ(format(buf, 5, "abcdefgh %s", "zz"), 4);
    EXPECT_STREQ(buf, "abcd");
    // Size 0 writes nothing.
    buf[0] = 'q';
    EXPECT_EQ(format(buf, 0, "abc"), 0);
    EXPECT_EQ(buf[0], 'q');
}

TEST(FreestandingFormatter, ErrorMessagesAreTheirTemplates) {
    qel_arena* arena = qel__arena_create(nullptr);
    qel_error_stack es;
    qel_error_stack_init(&es);
    qel__error_pushf(&es, arena, QEL_SEVERITY_ERROR, QEL_ERR_JSON_TYPE_MISMATCH, "nodes",
                     "Element %u must be an object", 3u);
    ASSERT_EQ(es.count, 1u);
    EXPECT_STREQ(es.entries[0].message, "Element %u must be an object");
    qel_error_stack_free(&es);
    qel__arena_destroy(arena);
}

TEST(FreestandingPrimitives, AgreeWithThePlatform) {
    const unsigned char a[] = {1, 2, 3, 200, 5, 0, 7};
    const unsigned char b[] = {1, 2, 3, 100, 5, 0, 7};
    for (size_t n = 0; n <= sizeof a; ++n) {
        const int mine = qel__memcmp(a, b, n), ref = std::memcmp(a, b, n);
        EXPECT_EQ(mine < 0, ref < 0) << n;
        EXPECT_EQ(mine > 0, ref > 0) << n;
    }
    EXPECT_EQ(qel__memchr(a, 200 + 256, sizeof a), a + 3); // compared as a byte
    EXPECT_EQ(qel__memchr(a, 9, sizeof a), nullptr);
    EXPECT_EQ(qel__strlen("hello"), 5u);
    unsigned char fill[9];
    qel__memset(fill, 0x1AB, sizeof fill);
    for (unsigned char c : fill)
        EXPECT_EQ(c, 0xAB);
    unsigned char copy[7];
    EXPECT_EQ(qel__memcpy(copy, a, sizeof a), copy);
    EXPECT_EQ(std::memcmp(copy, a, sizeof a), 0);
}

TEST(ErrorStackGrowth, FailedGrowthDropsOnlyTheNewEntry) {
    qel_error_stack es;
    qel_error_stack_init(&es);
    g_fail_reallocs = 1; // the very first allocation fails
    qel__error_push(&es, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_INDEX, "lost", nullptr, -1);
    EXPECT_EQ(es.entries, nullptr);
    EXPECT_EQ(es.count, 0u);
    EXPECT_EQ(es.capacity, 0u);
    EXPECT_EQ(es.has_error, 0);

    for (int i = 0; i < 16; ++i)
        qel__error_push(&es, QEL_SEVERITY_WARNING, QEL_ERR_INVALID_VALUE, "kept", "/", i);
    const qel_error_entry* before = es.entries;
    g_fail_reallocs = 1; // growth 16 -> 32 fails
    qel__error_push(&es, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_INDEX, "lost", nullptr, -1);
    EXPECT_EQ(es.entries, before);
    EXPECT_EQ(es.count, 16u);
    EXPECT_EQ(es.capacity, 16u);
    EXPECT_EQ(es.has_error, 0); // the dropped ERROR did not set it
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_STREQ(es.entries[i].message, "kept");
        EXPECT_EQ(es.entries[i].byte_offset, static_cast<int64_t>(i));
    }
    qel__error_push(&es, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_INDEX, "next", nullptr, -1);
    EXPECT_EQ(es.count, 17u);
    EXPECT_EQ(es.capacity, 32u);
    EXPECT_EQ(es.has_error, 1);
    qel_error_stack_free(&es);
}

// The hierarchy helpers take their scratch from the heap of the build configuration; a
// refusal is an out-of-memory result with its entry, and nothing is written.
TEST(HierarchyScratch, RefusedScratchIsOutOfMemory) {
    qel_node nodes[2];
    std::memset(nodes, 0, sizeof nodes);
    const int32_t child = 1;
    nodes[0].children = &child;
    nodes[0].children_count = 1;
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.default_scene = -1;
    m.nodes = nodes;
    m.nodes_count = 2;
    qel_error_stack es;
    qel_error_stack_init(&es);
    g_fail_mallocs = 1;
    EXPECT_EQ(qel_model_check_hierarchy(&m, &es, nullptr), QEL_ERR_OUT_OF_MEMORY);
    double world[32];
    for (double& v : world)
        v = -3.0;
    g_fail_mallocs = 1;
    EXPECT_EQ(qel_model_world_matrices(&m, &es, -1, world, 32), QEL_ERR_OUT_OF_MEMORY);
    for (double v : world)
        EXPECT_EQ(v, -3.0);
    ASSERT_EQ(es.count, 2u);
    EXPECT_EQ(es.entries[0].code, QEL_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(es.entries[0].message, "OOM for the node hierarchy check");
    EXPECT_EQ(qel_model_world_matrices(&m, nullptr, -1, world, 32), QEL_OK);
    EXPECT_EQ(world[16 + 15], 1.0);
    qel_error_stack_free(&es);
}

} // namespace
