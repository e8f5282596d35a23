// Makes the k-th heap allocation fail, for every k from 1 to the number of
// allocations a parse or a write makes, and checks that every run ends with an
// error code, releases everything, and never reports success.
//
// This suite links the freestanding library, which takes all of its memory (the
// JSON tree, the arena's default allocator, the error stack, output blocks) from
// the three functions defined below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostile_docs.h"
#include "qel.h"

namespace {

struct HeapState {
    uint64_t fail_at = 0; // 1-based call to refuse; 0: never
    uint64_t calls = 0;
    int64_t live = 0;
};
HeapState g_heap;

} // namespace

extern "C" void* qel_user_malloc(size_t size) {
    if (++g_heap.calls == g_heap.fail_at) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_heap.live;
    return p;
}
extern "C" void* qel_user_realloc(void* ptr, size_t size) {
    if (++g_heap.calls == g_heap.fail_at) return nullptr;
    void* p = std::realloc(ptr, size ? size : 1);
    if (p && !ptr) ++g_heap.live;
    return p;
}
extern "C" void qel_user_free(void* ptr) {
    if (!ptr) return;
    --g_heap.live;
    std::free(ptr);
}

namespace {

struct Doc {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Doc> documents() {
    std::string full = hostile::full_document();
    std::string tiny = R"({"asset":{"version":"2.0"},"nodes":[{"name":"n","extras":[1,{"a":"b"}]}]})";
    return {
        {"full_document", std::vector<uint8_t>(full.begin(), full.end())},
        {"tiny", std::vector<uint8_t>(tiny.begin(), tiny.end())},
        {"small_glb", hostile::small_glb()},
    };
}

qel_error_code parse(const Doc& d, qel_model* model, qel_error_stack* errors) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.store_original_json = 1; // also exercises the extras/extensions text copies
    return qel_parse_auto(model, errors, d.bytes.data(), d.bytes.size(), nullptr, 0, &opts);
}

class HeapSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(HeapSweep, EveryParseAllocationFailureEndsInAnError) {
    Doc d = documents()[GetParam()];
    g_heap = HeapState{};
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    ASSERT_EQ(parse(d, &model, &errors), QEL_OK) << d.name;
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    const uint64_t total = g_heap.calls;
    ASSERT_EQ(g_heap.live, 0);
    ASSERT_GT(total, 0u);

    for (uint64_t k = 1; k <= total; ++k) {
        g_heap = HeapState{};
        g_heap.fail_at = k;
        qel_error_stack_init(&errors);
        qel_error_code rc = parse(d, &model, &errors);
        EXPECT_NE(rc, QEL_OK) << d.name << ": allocation " << k << " of " << total << " refused";
        qel_model_free(&model);
        qel_error_stack_free(&errors);
        EXPECT_EQ(g_heap.live, 0) << d.name << ": leak after refusing allocation " << k;
    }
}

TEST_P(HeapSweep, EveryWriteAllocationFailureEndsInAnError) {
    Doc d = documents()[GetParam()];
    g_heap = HeapState{};
    qel_model model;
    ASSERT_EQ(parse(d, &model, nullptr), QEL_OK) << d.name;
    const int64_t live_with_model = g_heap.live;

    for (int binary = 0; binary < 2; ++binary) {
        qel_write_options w;
        qel_write_options_init(&w);
        w.write_binary = binary;
        w.embed_buffers = binary ? 0 : 1;
        uint8_t* out = nullptr;
        uint64_t size = 0;
        uint64_t before = g_heap.calls;
        ASSERT_EQ(qel_write_to_memory(&model, nullptr, &out, &size, &w), QEL_OK) << d.name;
        qel_write_free(out, &w);
        const uint64_t total = g_heap.calls - before;
        ASSERT_EQ(g_heap.live, live_with_model);

        for (uint64_t k = 1; k <= total; ++k) {
            g_heap.fail_at = g_heap.calls + k;
            out = nullptr;
            size = 0;
            qel_error_code rc = qel_write_to_memory(&model, nullptr, &out, &size, &w);
            EXPECT_NE(rc, QEL_OK) << d.name << (binary ? " GLB" : " JSON") << ": allocation " << k
                                  << " of " << total << " refused";
            EXPECT_EQ(out, nullptr);
            qel_write_free(out, &w);
            EXPECT_EQ(g_heap.live, live_with_model) << "leak after refusing write allocation " << k;
        }
        g_heap.fail_at = 0;
    }
    qel_model_free(&model);
    EXPECT_EQ(g_heap.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Documents, HeapSweep, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(documents()[info.param].name);
                         });

} // namespace
