// Memory bounds: a parse never holds more than its budget in the arena, and
// documents built to explode memory are refused early and cheaply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostile_docs.h"
#include "model_compare.h"
#include "qel.h"

namespace {

// An arena allocator that tracks the bytes it holds and their peak.
struct PeakAllocator {
    // Counts the sizes asked for, not what malloc really reserves, so it can be compared directly
    // with the budget given to the parser.
    uint64_t current = 0;
    uint64_t peak = 0;
    uint64_t live = 0;
    static void* alloc(size_t size, void* ud) {
        auto* self = static_cast<PeakAllocator*>(ud);
        // malloc(0) may return null, which the arena would take for a failed allocation; the
        // counters still record the requested size of 0.
        void* p = std::malloc(size ? size : 1);
        // Returns before the counters change, so a failed request is neither held nor part of the
        // peak.
        if (!p) return nullptr;
        self->current += size;
        ++self->live;
        // Updated after the addition, so a new block that briefly coexists with the one it
        // replaces counts in full.
        if (self->current > self->peak) self->peak = self->current;
        return p;
    }
    static void free(void* ptr, size_t size, void* ud) {
        if (!ptr) return;
        auto* self = static_cast<PeakAllocator*>(ud);
        // The arena has to hand back the same size it asked for; a larger one would wrap this
        // unsigned counter.
        self->current -= size;
        --self->live;
        std::free(ptr);
    }
    // Stores the address of this object in the options, so it must stay in place until
    // qel_model_free has returned its last block.
    void install(qel_parse_options* opts) {
        opts->memory.allocator.alloc = &PeakAllocator::alloc;
        opts->memory.allocator.free = &PeakAllocator::free;
        opts->memory.allocator.user_data = this;
    }
};

// Holds plain copies, so it outlives the model and error stack it was taken from.
struct Outcome {
    qel_error_code rc;
    uint64_t peak;
    std::string errors;
};

// Uses a fresh allocator per call, so the peak of one budget cannot leak into the next.
Outcome parse_with_budget(const std::string& text, uint64_t budget) {
    PeakAllocator a;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    a.install(&opts);
    opts.memory.memory_budget = budget;
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    qel_error_code rc =
        qel_parse_auto(&model, &errors, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       nullptr, 0, &opts);
    // The errors are turned into text and the peak is read before the frees below release what
    // they describe.
    Outcome out{rc, a.peak, qel_test_describe_errors(errors)};
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    // Checked for refused parses too: a failure halfway must still leave a model that
    // qel_model_free can empty.
    EXPECT_EQ(a.live, 0u) << "arena blocks left after qel_model_free";
    return out;
}

TEST(MemoryBounds, ArenaNeverHoldsMoreThanTheBudget) {
    const std::string doc = hostile::full_document();
    // From a budget too small for anything to one that admits the whole document.
    for (uint64_t budget :
         {1024ull, 65536ull, 262144ull, 300000ull, 524288ull, 1048576ull, 4194304ull}) {
        // No budget is required to succeed here; the test asks for a peak within the limit and, on
        // failure, at least one recorded error.
        Outcome o = parse_with_budget(doc, budget);
        EXPECT_LE(o.peak, budget) << "budget " << budget;
        if (o.rc != QEL_OK) {
            EXPECT_FALSE(o.errors.empty()) << "budget " << budget;
        }
    }
}

TEST(MemoryBounds, CorpusSamplesStayWithinTightBudgets) {
    std::vector<std::string> files =
        qel_test_sample_files(std::string(QEL_CORPUS_DIR) + "/samples");
    // The corpus is optional, so its absence skips the test instead of failing it.
    if (files.empty()) GTEST_SKIP() << "sample corpus not found at " << QEL_CORPUS_DIR;
    for (const std::string& f : files) {
        for (uint64_t budget : {300000ull, 2000000ull}) {
            PeakAllocator a;
            qel_parse_options opts;
            qel_parse_options_init(&opts);
            a.install(&opts);
            opts.memory.memory_budget = budget;
            qel_model model;
            // Whether a sample fits the budget depends on its size, so the result is ignored and
            // just the peak and the leftover blocks are judged.
            qel_error_code rc = qel_test_parse_file(&model, f, nullptr, &opts);
            EXPECT_LE(a.peak, budget) << f;
            (void)rc;
            qel_model_free(&model);
            EXPECT_EQ(a.live, 0u) << f;
        }
    }
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    // One reservation up front, because the callers ask for up to 600000 copies.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// A GLB image whose header and JSON chunk claim far more bytes than it holds.
std::string glb_with_json_chunk_length(uint32_t claimed) {
    std::string json = "{\"asset\":{\"version\":\"2.0\"}}";
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    u32(0x46546C67u);
    u32(2);
    u32(0xFFFFFFFFu);
    // The image really holds 12 + 8 + 27 = 47 bytes. With the claim 0xFFFFFFF0, adding the 20
    // header bytes in 32 bits would wrap to 4, so a bounds check must compare against the
    // remaining input or use wider arithmetic.
    u32(claimed);
    u32(0x4E4F534Au);
    return out + json;
}

struct Bomb {
    const char* name;
    std::string text;
};

// Each of these is refused (or, for the huge declared sizes, rejected by
// validation) without the arena growing beyond a few blocks.
std::vector<Bomb> bombs() {
    // A valid asset in the JSON bombs keeps a missing version from being the reason for their
    // refusal.
    const std::string asset = R"("asset":{"version":"2.0"})";
    // The counts are picked for their products: 2^62 elements of a 64-byte MAT4, or 2^62 sparse
    // indices of 4 bytes, both come to 0 modulo 2^64. The 600001 numbers would need about 4.8 MB
    // even at 8 bytes apiece, above the 4 MiB budget, and 400001 nodes would leave about 10 bytes
    // per node.
    return {
        {"deep_nesting",
         "{" + asset + ",\"extras\":" + repeat("[", 200000) + repeat("]", 200000) + "}"},
        {"deep_objects", "{" + asset + ",\"extras\":" + repeat("{\"a\":", 100000) + "1" +
                             repeat("}", 100000) + "}"},
        {"long_string",
         "{" + asset + ",\"nodes\":[{\"name\":\"" + std::string(65 * 1024 * 1024, 'x') + "\"}]}"},
        {"huge_byte_length",
         "{" + asset +
             R"(,"buffers":[{"byteLength":1152921504606846976,)"
             R"("uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAA=="}],)"
             R"("bufferViews":[{"buffer":0,"byteLength":1152921504606846976}]})"},
        {"huge_accessor_count",
         "{" + asset +
             R"(,"buffers":[{"byteLength":16,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAA=="}],)"
             R"("bufferViews":[{"buffer":0,"byteLength":16}],)"
             R"("accessors":[{"bufferView":0,"componentType":5126,"count":4611686018427387904,"type":"MAT4"}]})"},
        {"many_nodes_small_budget", "{" + asset + ",\"nodes\":[" + repeat("{},", 400000) + "{}]}"},
        {"huge_sparse_count",
         "{" + asset +
             R"(,"buffers":[{"byteLength":16,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAA=="}],)"
             R"("bufferViews":[{"buffer":0,"byteLength":16}],)"
             R"("accessors":[{"componentType":5126,"count":4,"type":"SCALAR","sparse":{"count":4611686018427387904,)"
             R"("indices":{"bufferView":0,"componentType":5125},"values":{"bufferView":0}}}]})"},
        {"long_numeric_array_small_budget",
         "{" + asset + ",\"extras\":[" + repeat("1.5,", 600000) + "0]}"},
        {"glb_chunk_length_beyond_input", glb_with_json_chunk_length(0xFFFFFFF0u)},
    };
}

TEST(MemoryBounds, DocumentsBuiltToExplodeMemoryAreRefusedCheaply) {
    for (const Bomb& b : bombs()) {
        // The budget bounds the arena, not the input: the long string's text alone is 65 MiB and
        // lives in the test's own memory.
        Outcome o = parse_with_budget(b.text, 4u * 1024 * 1024);
        EXPECT_NE(o.rc, QEL_OK) << b.name;
        EXPECT_FALSE(o.errors.empty()) << b.name;
        EXPECT_LE(o.peak, 4u * 1024 * 1024) << b.name;
    }
}

} // namespace
