// qel_parse and qel_parse_glb read their JSON into a parse-local pool; the
// reader's limits must still refuse at exactly the byte where the public
// heap reader refuses. Each budget and single-block cap is run through the
// entry point and through qeljson_parse_n_opts with the limits the entry
// point derives (depth 512, strings up to 64 MiB, the memory limits as given).
#include <gtest/gtest.h>

#include <string>

#include "io_test_util.h"
#include "qeljson.h"

namespace {

const std::string& document() {
    static const std::string doc =
        R"({"asset":{"version":"2.0","generator":"pool \u00e9"},"scene":0,)"
        R"("scenes":[{"nodes":[0,1]}],"nodes":[{"name":"root","children":[1],)"
        R"("translation":[1.5,-2,3e-3]},{"name":"leaf","scale":[2,2,2],"extras":{"k":[true,null]}}],)"
        R"("materials":[{"name":")" +
        std::string(150, 'm') + R"(","doubleSided":true}]})";
    return doc;
}

struct Expected {
    bool ok;
    int64_t offset;
};

Expected public_reader(const std::string& text, uint64_t budget, uint64_t single) {
    qeljson_parse_options o;
    o.depth_limit = 512;
    o.memory_budget = static_cast<size_t>(budget);
    o.max_single_alloc = static_cast<size_t>(single);
    o.max_string_length = 64u << 20;
    o.parse_float32 = 0;
    qeljson_value tree;
    const char* pos = nullptr;
    const bool ok = qeljson_parse_n_opts(text.data(), text.size(), &o, &tree, &pos) != 0;
    qeljson_value_free(&tree);
    return {ok, pos ? pos - text.data() : -1};
}

// The entry point's outcome checked against the public reader's. A limit
// small enough to refuse the arena's first block ends the parse before the
// reader runs; that outcome is recorded as such and is not a reader result.
// Returns 1 when a reader refusal was compared.
int check(qel_error_code rc, const ParsedModel& pm, const Expected& want, const std::string& what) {
    const qel_error_entry* first = pm.entry(0);
    if (rc == QEL_ERR_OUT_OF_MEMORY && first &&
        std::string(first->message) == "Failed to create arena")
        return 0;
    if (!want.ok) {
        EXPECT_EQ(rc, QEL_ERR_JSON_PARSE) << what;
        EXPECT_TRUE(first && first->byte_offset == want.offset)
            << what << ": want offset " << want.offset;
        return 1;
    }
    EXPECT_NE(rc, QEL_ERR_JSON_PARSE) << what;
    return 0;
}

TEST(PooledTreeLimits, TextEntryRefusesAtTheReadersByte) {
    const std::string& doc = document();
    int refusals = 0;
    for (uint64_t limit = 1; limit <= 6000; limit += (limit < 3000 ? 1 : 7)) {
        for (int which = 0; which < 2; ++which) {
            const uint64_t budget = which == 0 ? limit : 0;
            const uint64_t single = which == 1 ? limit : 0;
            qel_parse_options o;
            qel_parse_options_init(&o);
            o.memory.memory_budget = budget;
            o.memory.max_single_alloc = single;
            ParsedModel pm;
            const Expected want = public_reader(doc, budget, single);
            refusals += check(parse_text(pm, doc, &o), pm, want, "limit " + std::to_string(limit));
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(refusals, 100); // the sweep did reach the reader's refusals
}

TEST(PooledTreeLimits, GlbEntryRefusesAtTheReadersByte) {
    const std::string& doc = document();
    const std::vector<uint8_t> glb = make_glb({{kChunkJson, text_bytes(doc)}});
    int refusals = 0;
    for (uint64_t budget = 1; budget <= 4000; budget += 3) {
        qel_parse_options o;
        qel_parse_options_init(&o);
        o.memory.memory_budget = budget;
        ParsedModel pm;
        const qel_error_code rc =
            qel_parse_glb(&pm.model, &pm.errors, glb.data(), glb.size(), nullptr, 0, &o);
        refusals +=
            check(rc, pm, public_reader(doc, budget, 0), "GLB budget " + std::to_string(budget));
        if (HasFailure()) return;
    }
    EXPECT_GT(refusals, 20);
}

// The same model either way: a pooled tree gives the records a heap tree
// gave (names, numbers, extras) and keeps member order.
TEST(PooledTreeLimits, ModelReadFromThePooledTree) {
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, document()), QEL_OK);
    ASSERT_EQ(pm.model.nodes_count, 2u);
    EXPECT_EQ(std::string(pm.model.nodes[0].name.data, pm.model.nodes[0].name.len), "root");
    EXPECT_EQ(pm.model.nodes[0].translation[0], 1.5);
    EXPECT_EQ(pm.model.nodes[0].translation[2], 3e-3);
    EXPECT_EQ(pm.model.nodes[1].scale[1], 2.0);
    EXPECT_EQ(std::string(pm.model.asset.generator.data, pm.model.asset.generator.len),
              "pool \xC3\xA9");
    ASSERT_EQ(pm.model.materials_count, 1u);
    EXPECT_EQ(pm.model.materials[0].name.len, 150u);
}

} // namespace
