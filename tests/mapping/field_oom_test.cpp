// Refused memory is never silent: refusing the k-th arena block, for every k, while one
// element is read marks the context out of memory with only out-of-memory entries, and
// a read that needed no refused block is clean.
#include <string>
#include <vector>

#include "../support/counting_allocator.h"
#include "field_test_util.h"

using qel_test::ContextOptions;
using qel_test::ParseContext;

namespace {

// One element to read under the allocation sweep. The name becomes part of the test's name, and
// which selects the reader.
struct SweepCase {
    const char* name;
    const char* json;
    int which; // 0 accessor, 1 buffer view, 2 string array "k", 3 extras/extensions only
};

// Runs one reader and drops what it read. The caller judges the run by the context and the
// allocator alone, so return values are ignored too.
void read(ParseContext& d, int which) {
    qel_accessor acc;
    qel_buffer_view bv;
    qel_extras_ext ee;
    const qel_str* strs = nullptr;
    uint32_t n = 0;
    switch (which) {
    case 0:
        qel__parse_accessor(d.ctx(), d.root(), &acc);
        break;
    case 1:
        qel__parse_buffer_view(d.ctx(), d.root(), &bv);
        break;
    case 2:
        qel__parse_string_array(d.ctx(), d.root(), "k", &strs, &n, 0, "/");
        break;
    default:
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        break;
    }
}

class FieldAllocationFailure : public ::testing::TestWithParam<SweepCase> {};

// Repeats the same read with k = 1, 2, 3 and so on, each time with a new allocator and context,
// until k lies beyond the last block the read asks for.
TEST_P(FieldAllocationFailure, EveryRefusedBlockIsReported) {
    const SweepCase& c = GetParam();
    uint64_t k = 1;
    for (; k < 10000; ++k) {
        // Declared outside the inner scope so that it outlives the context, which gives its blocks
        // back when it is destroyed.
        qel_test_counting_allocator counter;
        qel_memory_config mem;
        qel__zero(&mem);
        mem.arena_block_size = 64; // many small blocks, so every copy can be refused
        counter.install(&mem);
        bool refused = false;
        {
            ContextOptions o;
            o.memory = &mem;
            o.store_original_json = 1;
            ParseContext d(c.json, o);
            ASSERT_TRUE(d.ok());
            // Set only after the context is built, so blocks used for parsing do not count. If 5
            // were taken by then, k = 2 aims at number 7, the second one the read asks for.
            counter.fail_at = counter.allocs + k;
            read(d, c.which);
            // Reaching fail_at means the refused request was really made; a smaller count means
            // the read finished without it.
            refused = counter.allocs >= counter.fail_at;
            if (refused) {
                EXPECT_EQ(d.ctx()->out_of_memory, 1) << "block " << k << " refused silently";
                EXPECT_EQ(qel__ctx_result(d.ctx()), QEL_ERR_OUT_OF_MEMORY);
                // Passes with no entries as well; it is the flag above that must be set.
                for (const qel_test::Entry& e : d.entries()) {
                    EXPECT_EQ(e.code, QEL_ERR_OUT_OF_MEMORY) << e.message;
                }
            } else {
                EXPECT_EQ(d.ctx()->error_count, 0u);
                EXPECT_EQ(qel__ctx_result(d.ctx()), QEL_OK);
            }
        }
        // Checked after the context is gone: even a read cut short must return each block once.
        EXPECT_EQ(counter.live, 0u);
        EXPECT_EQ(counter.bad_frees, 0u);
        // A read that takes 5 blocks is refused for k = 1 to 5, runs clean at k = 6 and ends here.
        if (!refused) break;
    }
    // Above 2 means that at least two separate blocks were refused, so a sweep that tested almost
    // nothing fails.
    EXPECT_GT(k, 2u) << "the element should need several blocks";
}

// The 3 among the strings must not add an entry, since the clean round demands an error count of
// 0. Case names must be unique and use only characters that googletest allows in test names.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldAllocationFailure,
    ::testing::Values(
        SweepCase{"Accessor",
                  R"({"name":"accessor name","componentType":5126,"count":2,"type":"VEC3",
                      "min":[0,0,0],"max":[1,1,1],"extras":{"a":["x",{"b":null}]},
                      "sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125,
                      "extras":"i"},"values":{"bufferView":1,"extensions":{"V":[1,2]}},
                      "extensions":{"S":{"t":true}}}})",
                  0},
        SweepCase{"BufferView",
                  R"({"name":"view name","buffer":0,"byteLength":4,"extensions":{"A":1,"B":"two"},
                      "extras":[1,2,3]})",
                  1},
        SweepCase{"StringArray", R"({"k":["first string","second string",3,"fourth"]})", 2},
        SweepCase{"ExtrasOnly",
                  R"({"extras":{"deep":{"deeper":{"deepest":["a","b","c"]}}},"extensions":{}})",
                  3}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

} // namespace
