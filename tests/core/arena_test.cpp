// Arena accounting: block sizes, budget, single-request cap, zero-size requests, and the
// allocator table called once per block with matching release sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel_internal.h"

namespace {

// Drives the internal arena directly and reads its fields to pin down what is charged, when a
// block is opened and when a request is refused. ArenaHolder owns the arena in the accounting
// cases, block_count walks its block list, and CountingAllocator sits behind the allocator table
// to match releases with allocations. The last group offers a heap text to the arena, asks for
// strings or bytes inside it, and ends the offer to learn who must release the text.
constexpr size_t kBlock = 262144;
// A block is charged this much on top of its capacity, so the sums below count one record per
// block.
constexpr size_t kRecord = sizeof(qel__arena_block);

size_t block_count(const qel_arena* a) {
    size_t n = 0;
    for (const qel__arena_block* b = a->head; b; b = b->next)
        ++n;
    return n;
}

struct ArenaHolder {
    qel_arena* a;
    explicit ArenaHolder(const qel_memory_config* cfg) : a(qel__arena_create(cfg)) {}
    ~ArenaHolder() { qel__arena_destroy(a); }
};

// Zeroed fields select the defaults: cases that set just a budget or a cap still get memory from
// the arena.
qel_memory_config config() {
    qel_memory_config c;
    std::memset(&c, 0, sizeof c);
    return c;
}

TEST(ArenaAccounting, FirstRequestMakesOneDefaultBlockAndBumpsBy8) {
    ArenaHolder h(nullptr);
    ASSERT_NE(h.a, nullptr);
    EXPECT_EQ(h.a->head, nullptr);
    uint8_t* p1 = static_cast<uint8_t*>(qel__arena_alloc(h.a, 1));
    uint8_t* p2 = static_cast<uint8_t*>(qel__arena_alloc(h.a, 1));
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p2, p1 + 8);
    EXPECT_EQ(block_count(h.a), 1u);
    EXPECT_EQ(h.a->head->capacity, kBlock);
    EXPECT_EQ(p1, h.a->head->base);
    EXPECT_EQ(h.a->total_allocated, kBlock + kRecord);
    // The default budget is 1 GiB (1 << 30), while a cap of 0 means that single requests have no
    // separate limit.
    EXPECT_EQ(h.a->memory_budget, 1073741824u);
    EXPECT_EQ(h.a->max_single_alloc, 0u);
}

TEST(ArenaAccounting, OversizeRequestGetsBlockOfExactSizeThenRegularBlock) {
    ArenaHolder h(nullptr);
    // 266240 is already a multiple of 8, so the block is exactly that large and has no room left.
    // The 8-byte request after it must open a regular block, which becomes current.
    const size_t big = kBlock + 4096;
    ASSERT_NE(qel__arena_alloc(h.a, big), nullptr);
    EXPECT_EQ(h.a->current->capacity, big);
    EXPECT_EQ(h.a->current->used, big);
    ASSERT_NE(qel__arena_alloc(h.a, 8), nullptr);
    EXPECT_EQ(block_count(h.a), 2u);
    EXPECT_EQ(h.a->current->capacity, kBlock);
    EXPECT_EQ(h.a->total_allocated, big + kBlock + 2 * kRecord);
}

TEST(ArenaAccounting, OddOversizeRequestIsRoundedUp) {
    ArenaHolder h(nullptr);
    ASSERT_NE(qel__arena_alloc(h.a, kBlock + 1), nullptr);
    EXPECT_EQ(h.a->current->capacity, kBlock + 8);
}

TEST(ArenaAccounting, BudgetOfFourBlocksAdmitsThree) {
    qel_memory_config c = config();
    // Records count against the budget too: three blocks cost 3 * kBlock + 3 * kRecord and fit,
    // but a fourth would end 4 * kRecord above the limit.
    c.memory_budget = 4 * kBlock;
    ArenaHolder h(&c);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(qel__arena_alloc(h.a, kBlock), nullptr) << i;
    EXPECT_EQ(qel__arena_alloc(h.a, kBlock), nullptr);
    EXPECT_EQ(qel__arena_alloc(h.a, 1), nullptr); // the current block is full, no new one
    EXPECT_EQ(block_count(h.a), 3u);
    EXPECT_LE(h.a->total_allocated, h.a->memory_budget);
}

TEST(ArenaAccounting, SingleRequestCapAtItsThreshold) {
    const size_t m = kBlock + 1024; // a multiple of 8 above the block size
    qel_memory_config c = config();
    c.max_single_alloc = m;
    ArenaHolder h(&c);
    EXPECT_EQ(qel__arena_alloc(h.a, m + 1), nullptr);
    EXPECT_EQ(h.a->head, nullptr);
    void* p = qel__arena_alloc(h.a, m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h.a->current->capacity, m);
}

TEST(ArenaAccounting, CapBelowBlockSizeRefusesEverything) {
    qel_memory_config c = config();
    // Neither request asks for more than 4 bytes, yet both are refused: rounded up to 8 they
    // exceed the cap. The attempts may leave no block and no charge.
    c.max_single_alloc = 4;
    ArenaHolder h(&c);
    EXPECT_EQ(qel__arena_alloc(h.a, 1), nullptr);
    EXPECT_EQ(qel__arena_alloc(h.a, 4), nullptr);
    EXPECT_EQ(h.a->head, nullptr);
    EXPECT_EQ(h.a->total_allocated, 0u);
}

TEST(ArenaAccounting, ZeroSizeAndHugeRequests) {
    ArenaHolder h(nullptr);
    EXPECT_EQ(qel__arena_alloc(h.a, 0), nullptr);
    EXPECT_EQ(h.a->head, nullptr);
    EXPECT_EQ(qel__arena_alloc(nullptr, 8), nullptr);
    EXPECT_EQ(qel__arena_alloc(h.a, SIZE_MAX), nullptr);     // rounding would overflow
    EXPECT_EQ(qel__arena_alloc(h.a, SIZE_MAX - 7), nullptr); // record + data overflows
    EXPECT_EQ(qel__arena_alloc(h.a, SIZE_MAX / 2), nullptr); // over budget
    EXPECT_EQ(h.a->head, nullptr);
    // Room for the closing NUL would make the size SIZE_MAX + 1, which wraps to 0; the result has
    // to be null and not a tiny copy.
    EXPECT_EQ(qel__arena_strdup(h.a, "x", SIZE_MAX), nullptr);
}

TEST(ArenaAccounting, StrdupAndStr) {
    ArenaHolder h(nullptr);
    // Length 0 still yields a real allocation holding just the NUL, unlike a zero-size
    // qel__arena_alloc, which returns null.
    char* empty = qel__arena_strdup(h.a, "abc", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(qel__arena_strdup(h.a, nullptr, 3), nullptr);
    char* ab = qel__arena_strdup(h.a, "abc", 2);
    ASSERT_NE(ab, nullptr);
    EXPECT_STREQ(ab, "ab");
    qel_str s = qel__arena_str(h.a, "hello", 5);
    EXPECT_EQ(s.len, 5u);
    EXPECT_STREQ(s.data, "hello");
    qel_str fail = qel__arena_str(nullptr, "hello", 5);
    EXPECT_EQ(fail.data, nullptr);
    EXPECT_EQ(fail.len, 0u);
}

// Counts every call and checks each release against the size handed out.
struct CountingAllocator {
    // Blocks handed out and not yet released, in order of allocation. The field fail_after is the
    // number of allocations that succeed before alloc returns null; -1 turns this off, and refused
    // calls do not add to allocs.
    std::vector<std::pair<void*, size_t>> live;
    int allocs = 0, frees = 0, size_mismatches = 0, fail_after = -1;

    static void* alloc(size_t size, void* ud) {
        auto* self = static_cast<CountingAllocator*>(ud);
        if (self->fail_after >= 0 && self->allocs >= self->fail_after) return nullptr;
        ++self->allocs;
        void* p = std::malloc(size);
        self->live.emplace_back(p, size);
        return p;
    }
    static void* realloc(void*, size_t, size_t, void*) {
        ADD_FAILURE() << "realloc is never called";
        return nullptr;
    }
    // Finds the block by address, notes a wrong size and drops the entry, so releasing a block
    // that is no longer listed fails the test.
    static void free(void* ptr, size_t size, void* ud) {
        auto* self = static_cast<CountingAllocator*>(ud);
        ++self->frees;
        for (size_t i = 0; i < self->live.size(); ++i) {
            if (self->live[i].first == ptr) {
                if (self->live[i].second != size) ++self->size_mismatches;
                self->live.erase(self->live.begin() + static_cast<long>(i));
                std::free(ptr);
                return;
            }
        }
        ADD_FAILURE() << "free of an unknown block";
    }
    qel_memory_config config() {
        qel_memory_config c = ::config();
        c.allocator.alloc = alloc;
        c.allocator.realloc = realloc;
        c.allocator.free = free;
        // The table points back at this object, so the counter must outlive the arenas built from
        // it, and later changes to fail_after reach them too.
        c.allocator.user_data = this;
        return c;
    }
};

TEST(ArenaAllocatorTable, OneCallPerBlockAndMatchingReleaseSizes) {
    CountingAllocator counter;
    qel_memory_config c = counter.config();
    qel_arena* a = qel__arena_create(&c);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(counter.allocs, 1); // the arena record
    // A block of 262144 holds 262 requests of 1000 bytes, so three blocks take 786 of them and a
    // fourth the other 214. The oversize request adds the fifth.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NE(qel__arena_alloc(a, 1000), nullptr);   // ~4 blocks
    ASSERT_NE(qel__arena_alloc(a, 3 * kBlock), nullptr); // oversize
    const int blocks = static_cast<int>(block_count(a));
    EXPECT_EQ(counter.allocs, 1 + blocks);
    EXPECT_EQ(blocks, 5);
    qel__arena_destroy(a);
    EXPECT_EQ(counter.frees, counter.allocs);
    EXPECT_EQ(counter.size_mismatches, 0);
    EXPECT_TRUE(counter.live.empty());
}

TEST(ArenaAllocatorTable, AllocatorFailuresAreNullResults) {
    CountingAllocator counter;
    counter.fail_after = 0;
    qel_memory_config c = counter.config();
    EXPECT_EQ(qel__arena_create(&c), nullptr);

    // The refused create left allocs at 0, so a limit of 1 admits the arena record and refuses the
    // first block.
    counter.fail_after = 1; // record succeeds, first block fails
    qel_arena* a = qel__arena_create(&c);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(qel__arena_alloc(a, 16), nullptr);
    EXPECT_EQ(a->head, nullptr);
    EXPECT_EQ(a->total_allocated, 0u);
    qel__arena_destroy(a);
    EXPECT_TRUE(counter.live.empty());
}

} // namespace

namespace {

TEST(ArenaAllocatorTable, ParseAndFreeCallTheTableOncePerBlock) {
    // Large enough for several 4 KiB blocks and one oversize block (the long name).
    std::string doc = R"({"asset":{"version":"2.0"},"nodes":[)";
    for (int i = 0; i < 200; ++i)
        doc += std::string(i ? "," : "") + R"({"name":"node)" + std::to_string(i) + "\"}";
    doc += R"(],"meshes":[{"name":")" + std::string(20000, 'm') +
           R"(","primitives":[{"attributes":{}}]}]})";
    CountingAllocator counter;
    qel_parse_options o;
    qel_parse_options_init(&o);
    o.memory = counter.config();
    // Set after the assignment above, which replaces the whole memory configuration and leaves
    // this field 0.
    o.memory.arena_block_size = 4096;
    qel_model m;
    ASSERT_EQ(qel_parse(&m, nullptr, reinterpret_cast<const uint8_t*>(doc.data()), doc.size(),
                        nullptr, 0, &o),
              QEL_OK);
    ASSERT_NE(m.arena_, nullptr);
    const int blocks = static_cast<int>(block_count(m.arena_));
    EXPECT_GT(blocks, 2);
    EXPECT_EQ(counter.allocs, 1 + blocks);
    qel_model_free(&m);
    EXPECT_EQ(counter.frees, counter.allocs);
    EXPECT_EQ(counter.size_mismatches, 0);
    EXPECT_TRUE(counter.live.empty());
    EXPECT_EQ(m.arena_, nullptr);
}

} // namespace

namespace {

// A document text on offer: a heap block the arena may keep. Each case runs the same
// requests on an arena with the offer and on one without: the charge, the blocks, the
// refusals and every later request must come out the same, the kept string must be the
// text's own bytes followed by a NUL, and a copy must leave the text untouched.
TEST(ArenaOfferedText, KeptStringsAreChargedAndRefusedLikeTheirCopies) {
    // A 9000-byte string needs 9001 bytes with its NUL, rounded up to 9008. That exceeds a block
    // size of 4096, so the string can be kept, but not one of 16384. The budget rows first request
    // 8 bytes, which opens a 4096-byte block; the total is then 9008 + 32 + 4096 + 32 = 13168, and
    // 8 bytes less refuses the string. The cap also meets the rounded size: 9000 refuses, 9008
    // admits.
    const size_t small_block = 4096;
    const struct {
        const char* name;
        size_t text_len, offset, len;           // the string: text[offset .. offset + len)
        size_t block_size, budget, cap, before; // arena config; bytes requested first
        bool kept;
    } rows[] = {
        {"most of the text, own block", 10000, 10, 9000, small_block, 0, 0, 100, true},
        {"exactly half of the text", 10000, 10, 5000, small_block, 0, 0, 0, true},
        {"under half of the text", 10000, 10, 4990, small_block, 0, 0, 0, false},
        {"shorter than a block", 10000, 10, 9000, 16384, 0, 0, 0, false},
        {"runs to the text's end", 10000, 1000, 9000, small_block, 0, 0, 0, false},
        {"budget one block short", 10000, 10, 9000, small_block, 9008 + 32 + 4096 + 32 - 8, 0, 8,
         false},
        {"budget exactly enough", 10000, 10, 9000, small_block, 9008 + 32 + 4096 + 32, 0, 8, true},
        {"over the single-request cap", 10000, 10, 9000, small_block, 0, 9000, 0, false},
        {"at the single-request cap", 10000, 10, 9000, small_block, 0, 9008, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        qel_memory_config c = config();
        c.arena_block_size = r.block_size;
        c.memory_budget = r.budget;
        c.max_single_alloc = r.cap;
        ArenaHolder offered(&c), plain(&c);
        // Comes from the library heap because a kept string hands the block to the arena;
        // otherwise the test returns it with qel__heap_free.
        char* text = static_cast<char*>(qel__heap_alloc(r.text_len));
        ASSERT_NE(text, nullptr);
        for (size_t i = 0; i < r.text_len; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        // Saved before any request, because keeping a string writes a NUL over the text byte that
        // follows it.
        const std::string original(text, r.text_len);
        qel__arena_offer_text(offered.a, text, r.text_len);
        if (r.before) {
            ASSERT_NE(qel__arena_alloc(offered.a, r.before), nullptr);
            ASSERT_NE(qel__arena_alloc(plain.a, r.before), nullptr);
        }
        // A NUL written here lies past r.len, so the plain arena still copies the same characters
        // on the next line.
        char* got = qel__arena_strdup(offered.a, text + r.offset, r.len);
        char* copy = qel__arena_strdup(plain.a, text + r.offset, r.len);
        EXPECT_EQ(got != nullptr, copy != nullptr);
        EXPECT_EQ(got == text + r.offset, r.kept);
        if (got) {
            EXPECT_EQ(std::string(got, r.len), original.substr(r.offset, r.len));
            EXPECT_EQ(got[r.len], '\0');
        }
        EXPECT_EQ(offered.a->total_allocated, plain.a->total_allocated);
        EXPECT_EQ(block_count(offered.a), block_count(plain.a));
        // Later requests meet the same blocks: the next one takes a new block in both.
        EXPECT_EQ(qel__arena_alloc(offered.a, 8) != nullptr,
                  qel__arena_alloc(plain.a, 8) != nullptr);
        EXPECT_EQ(offered.a->total_allocated, plain.a->total_allocated);
        // Returns 1 when the arena has taken over the text and 0 when it still belongs to the
        // caller, which decides the release below.
        const int32_t kept = qel__arena_end_offer(offered.a);
        EXPECT_EQ(kept, r.kept ? 1 : 0);
        // After the offer, nothing more is kept.
        char* after = qel__arena_strdup(offered.a, text + r.offset, r.len);
        EXPECT_NE(after, text + r.offset);
        if (!r.kept) {
            EXPECT_EQ(std::string(text, r.text_len), original);
            qel__heap_free(text);
        } // else the arena releases the text with itself (the sanitizer build checks it)
    }
}

// Bytes (a BIN chunk) stay in the text only at a multiple of 4, need no NUL after them
// and may run to the text's end; otherwise they are copied. Charged like the copy.
TEST(ArenaOfferedText, KeptBytesStartAtAMultipleOfFour) {
    qel_memory_config c = config();
    c.arena_block_size = 4096;
    const size_t n = 10000;
    // Offsets 8 and 12 are kept and 9 is copied; 12 shows that a multiple of 4 is enough even
    // where it is not one of 8.
    for (size_t offset : {size_t{8}, size_t{9}, size_t{12}}) {
        SCOPED_TRACE(offset);
        ArenaHolder offered(&c), plain(&c);
        uint8_t* text = static_cast<uint8_t*>(qel__heap_alloc(n));
        ASSERT_NE(text, nullptr);
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<uint8_t>(i * 7);
        qel__arena_offer_text(offered.a, reinterpret_cast<char*>(text), n);
        const size_t len = n - offset; // to the end of the text
        void* got = qel__arena_memdup(offered.a, text + offset, len);
        void* copy = qel__arena_memdup(plain.a, text + offset, len);
        ASSERT_NE(got, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::memcmp(got, copy, len), 0);
        const bool kept = offset % 4 == 0;
        EXPECT_EQ(got == text + offset, kept);
        EXPECT_EQ(offered.a->total_allocated, plain.a->total_allocated);
        EXPECT_EQ(qel__arena_end_offer(offered.a), kept ? 1 : 0);
        if (!kept) qel__heap_free(text);
    }
}

TEST(ArenaOfferedText, KeptStringTakesARecordAloneFromTheTable) {
    CountingAllocator counter;
    qel_memory_config c = counter.config();
    c.arena_block_size = 4096;
    qel_arena* a = qel__arena_create(&c);
    ASSERT_NE(a, nullptr);
    const size_t n = 20000;
    char* text = static_cast<char*>(qel__heap_alloc(n));
    ASSERT_NE(text, nullptr);
    std::memset(text, 'x', n);
    qel__arena_offer_text(a, text, n);
    // The string covers text[1] to text[19998], so its NUL lands on the last byte, text[19999]:
    // the tightest fit that can still be kept.
    ASSERT_EQ(qel__arena_strdup(a, text + 1, n - 2), text + 1);
    ASSERT_NE(qel__arena_alloc(a, 100), nullptr);
    EXPECT_EQ(qel__arena_end_offer(a), 1);
    EXPECT_EQ(counter.allocs, 3); // arena record, the kept string's record, one block
    // Entries in live follow allocation order, so index 1 is the kept string's record. Its size
    // includes no text, since those bytes came from the library heap.
    EXPECT_EQ(counter.live[1].second, kRecord);
    // The 19999 bytes with the NUL round up to 20000 and are charged as if copied. The arena's own
    // record is left out of the total.
    EXPECT_EQ(a->total_allocated, kRecord + ((n - 1 + 7) & ~size_t{7}) + kRecord + 4096);
    qel__arena_destroy(a);
    EXPECT_EQ(counter.frees, counter.allocs);
    EXPECT_EQ(counter.size_mismatches, 0);
    EXPECT_TRUE(counter.live.empty());
}

} // namespace
