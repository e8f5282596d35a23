// Error stack: queries on fresh and null stacks, doubling growth, formatted messages in the
// model's arena with the 1023-byte cut, and the fallback when the arena is full.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel_internal.h"

namespace {

// Fills error stacks by direct pushes and by a failing parse, then checks what the entries hold. A
// plain push stores the caller's message pointer; a formatted push writes the text into an arena,
// or keeps the format string when the arena cannot take it. Entries therefore borrow their
// messages, and the tests read them before releasing the arena or model that holds the text. The
// address check in inside_arena proves that a message was placed in a block.
bool inside_arena(const qel_arena* a, const void* p) {
    for (const qel__arena_block* b = a->head; b; b = b->next) {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        if (q >= b->base && q < b->base + b->capacity) return true;
    }
    return false;
}

TEST(ErrorStack, FreshAndNullStacks) {
    qel_error_stack es;
    qel_error_stack_init(&es);
    EXPECT_EQ(qel_errors_count(&es), 0u);
    EXPECT_EQ(qel_errors_has_error(&es), 0);
    EXPECT_EQ(qel_errors_get(&es, 0), nullptr);
    EXPECT_EQ(qel_errors_count(nullptr), 0u);
    EXPECT_EQ(qel_errors_has_error(nullptr), 0);
    EXPECT_EQ(qel_errors_get(nullptr, 0), nullptr);
    // The remaining calls have nothing to assert: passing means that a null stack is accepted
    // without a crash, even when the arena is null as well.
    qel_error_stack_init(nullptr);
    qel_error_stack_free(nullptr);
    qel__error_push(nullptr, QEL_SEVERITY_ERROR, QEL_ERR_JSON_PARSE, "x", nullptr, -1);
    qel__error_pushf(nullptr, nullptr, QEL_SEVERITY_ERROR, QEL_ERR_JSON_PARSE, nullptr, "%d", 1);
}

TEST(ErrorStack, GrowsFrom16To32To64AndKeepsEntries) {
    qel_error_stack es;
    qel_error_stack_init(&es);
    static const char* const kMsg[3] = {"a", "b", "c"};
    for (uint32_t i = 0; i < 33; ++i) {
        qel__error_push(&es, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_INDEX, kMsg[i % 3], "nodes",
                        static_cast<int64_t>(i));
        // The loop's 33 entries are the fewest that show both steps: the 17th (i = 16) raises the
        // capacity from 16 to 32 and the 33rd (i = 32) to 64.
        const uint32_t expected = i < 16 ? 16 : (i < 32 ? 32 : 64);
        ASSERT_EQ(es.capacity, expected) << "after entry " << i + 1;
    }
    ASSERT_EQ(qel_errors_count(&es), 33u);
    for (uint32_t i = 0; i < 33; ++i) {
        const qel_error_entry* e = qel_errors_get(&es, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->message, kMsg[i % 3]); // stored as given, not copied
        EXPECT_STREQ(e->json_path, "nodes");
        EXPECT_EQ(e->byte_offset, static_cast<int64_t>(i));
        EXPECT_EQ(e->code, QEL_ERR_INVALID_INDEX);
    }
    // Valid indexes end at count - 1, so 33 gives null even though the capacity is 64.
    EXPECT_EQ(qel_errors_get(&es, 33), nullptr);
    // Freeing also resets the fields, which lets the pushes below reuse the stack. That includes
    // has_error, or the warning would still see the earlier errors.
    qel_error_stack_free(&es);
    EXPECT_EQ(es.entries, nullptr);
    EXPECT_EQ(es.count, 0u);
    EXPECT_EQ(es.capacity, 0u);
    // Reuse without init behaves as fresh.
    qel__error_push(&es, QEL_SEVERITY_WARNING, QEL_ERR_INVALID_VALUE, "w", nullptr, -1);
    EXPECT_EQ(es.count, 1u);
    EXPECT_EQ(es.capacity, 16u);
    EXPECT_EQ(es.has_error, 0); // only ERROR entries set it
    qel__error_push(&es, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_VALUE, "e", nullptr, -1);
    EXPECT_EQ(es.has_error, 1);
    qel__error_push(&es, QEL_SEVERITY_INFO, QEL_OK, "i", nullptr, -1);
    EXPECT_EQ(es.has_error, 1); // never cleared
    qel_error_stack_free(&es);
}

TEST(ErrorStack, FormattedMessageLivesInTheArena) {
    qel_arena* arena = qel__arena_create(nullptr);
    qel_error_stack es;
    qel_error_stack_init(&es);
    qel__error_pushf(&es, arena, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_VALUE, "/bufferViews",
                     "Invalid %s %d in element %u", "byteStride", -1, 3u);
    // Other calls reuse the stack area that held the formatting buffer.
    qel__error_pushf(&es, arena, QEL_SEVERITY_ERROR, QEL_ERR_INVALID_VALUE, nullptr, "%s",
                     "second message overwriting the stack");
    const qel_error_entry* e = qel_errors_get(&es, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "Invalid byteStride -1 in element 3");
    EXPECT_TRUE(inside_arena(arena, e->message));
    EXPECT_STREQ(e->json_path, "/bufferViews");
    // The formatted push takes no offset argument, and its entry reports -1.
    EXPECT_EQ(e->byte_offset, -1);
    EXPECT_EQ(e->severity, QEL_SEVERITY_ERROR);
    EXPECT_EQ(es.has_error, 1);
    // The stack goes first, so no entry is left pointing into a destroyed arena.
    qel_error_stack_free(&es);
    qel__arena_destroy(arena);
}

TEST(ErrorStack, LongMessagesAreCutTo1023Bytes) {
    qel_arena* arena = qel__arena_create(nullptr);
    qel_error_stack es;
    qel_error_stack_init(&es);
    // The lengths sit around the limit: 1022 and 1023 stay whole, 1024 loses one byte and 5000
    // keeps its first 1023.
    const std::string cases[] = {std::string(1022, 'a'), std::string(1023, 'b'),
                                 std::string(1024, 'c'), std::string(5000, 'd')};
    for (const std::string& text : cases) {
        qel__error_pushf(&es, arena, QEL_SEVERITY_ERROR, QEL_ERR_JSON_TYPE_MISMATCH, nullptr, "%s",
                         text.c_str());
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string expected = cases[i].substr(0, 1023);
        EXPECT_EQ(std::string(qel_errors_get(&es, i)->message), expected) << i;
    }
    qel_error_stack_free(&es);
    qel__arena_destroy(arena);
}

TEST(ErrorStack, FullOrAbsentArenaKeepsTheStaticTemplate) {
    qel_memory_config c;
    std::memset(&c, 0, sizeof c);
    // The formatted text is longer than 16 bytes, so this arena refuses it; the second push
    // reaches the same fallback with no arena.
    c.max_single_alloc = 16;
    c.arena_block_size = 16;
    qel_arena* tiny = qel__arena_create(&c);
    qel_error_stack es;
    qel_error_stack_init(&es);
    // Static because the fallback stores this very pointer, placeholders included; a format in a
    // temporary buffer would leave the entry dangling.
    static const char kFmt[] = "Element %u of %s is far too long for this arena";
    qel__error_pushf(&es, tiny, QEL_SEVERITY_ERROR, QEL_ERR_JSON_TYPE_MISMATCH, "nodes", kFmt, 7u,
                     "nodes");
    qel__error_pushf(&es, nullptr, QEL_SEVERITY_ERROR, QEL_ERR_JSON_TYPE_MISMATCH, "nodes", kFmt,
                     7u, "nodes");
    ASSERT_EQ(es.count, 2u);
    EXPECT_EQ(es.entries[0].message, kFmt);
    EXPECT_EQ(es.entries[1].message, kFmt);
    qel_error_stack_free(&es);
    qel__arena_destroy(tiny);
}

} // namespace

namespace {

TEST(ErrorStack, ParseMessagesReadableUntilModelFree) {
    const std::string doc = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4}],)"
                            R"("bufferViews":[{"buffer":0,"byteLength":4,"byteStride":-1}]})";
    qel_error_stack es;
    qel_error_stack_init(&es);
    qel_model m;
    EXPECT_NE(qel_parse(&m, &es, reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), nullptr,
                        0, nullptr),
              QEL_OK);
    bool found = false;
    // The parse has failed, yet its messages stay readable while the model holds the arena, so
    // this loop must come before qel_model_free. One entry naming byteStride is enough, but each
    // must have offset -1.
    for (uint32_t i = 0; i < qel_errors_count(&es); ++i) {
        const qel_error_entry* e = qel_errors_get(&es, i);
        EXPECT_EQ(e->byte_offset, -1);
        if (std::strstr(e->message, "byteStride")) found = true;
    }
    EXPECT_TRUE(found);
    qel_model_free(&m);
    qel_error_stack_free(&es);
}

} // namespace
