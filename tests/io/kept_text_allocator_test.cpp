// qel_parse_file keeping a long string or a BIN chunk in the file's block, under a caller
// allocator table that refuses one call: the parse must fail or succeed exactly as an
// in-memory parse of the same bytes (which copies them) does with the same refusal, and
// give every block back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "counting_allocator.h"
#include "io_test_util.h"
#include "model_compare.h"
#include "qel_internal.h"

namespace {

TEST(KeptTextAllocator, EveryRefusedCallEndsAsTheInMemoryParse) {
    std::string payload;
    for (int i = 0; i < 3000; ++i)
        payload += "AQID"; // the bytes 1, 2, 3
    const std::string uri = "data:application/octet-stream;base64," + payload;
    const std::string name(12000, 'n');
    std::vector<uint8_t> bin;
    for (int i = 0; i < 3000; ++i)
        bin.insert(bin.end(), {1, 2, 3});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } rows[] = {
        {"data URI",
         text_bytes(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":9000,"uri":")" + uri +
                    R"("}],"bufferViews":[{"buffer":0,"byteLength":9000}]})")},
        {"long name",
         text_bytes(R"({"asset":{"version":"2.0"},"nodes":[{"name":")" + name + R"("}]})")},
        {"GLB",
         make_glb({{kChunkJson, text_bytes(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)"
                                           "9000}]}")},
                   {kChunkBin, bin}})},
    };
    char tmpl[] = "/tmp/qel_kept_alloc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/doc";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(r.file.data(), 1, r.file.size(), f);
        std::fclose(f);
        bool kept_seen = false;
        long k = 1;
        for (;; ++k) {
            qel_test_counting_allocator file_table, memory_table;
            file_table.fail_at = memory_table.fail_at = static_cast<uint64_t>(k);
            qel_parse_options file_opts, memory_opts;
            qel_parse_options_init(&file_opts);
            file_opts.memory.arena_block_size = 4096; // the long bytes take a block of their own
            memory_opts = file_opts;
            file_opts.memory.allocator = file_table.table_without_realloc();
            memory_opts.memory.allocator = memory_table.table_without_realloc();
            {
                ParsedModel file, memory;
                const qel_error_code rc =
                    qel_test_parse_file(&file.model, path, &file.errors, &file_opts);
                const qel_error_code expected =
                    qel_parse_auto(&memory.model, &memory.errors, r.file.data(), r.file.size(),
                                   dir.data(), static_cast<uint32_t>(dir.size()), &memory_opts);
                ASSERT_EQ(rc, expected) << "refused call " << k;
                ASSERT_EQ(qel_test_describe_errors(file.errors),
                          qel_test_describe_errors(memory.errors))
                    << "refused call " << k;
                if (file.model.arena_ && file.model.arena_->kept_text) kept_seen = true;
                ASSERT_EQ(file_table.allocs, memory_table.allocs) << "refused call " << k;
            }
            EXPECT_EQ(file_table.live, 0u) << "refused call " << k;
            EXPECT_EQ(file_table.bad_frees, 0u) << "refused call " << k;
            if (file_table.allocs < static_cast<uint64_t>(k))
                break; // the parse no longer reaches the refused call
        }
        EXPECT_TRUE(kept_seen); // the rows do take the kept path
        EXPECT_GT(k, 3);
    }
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

} // namespace
