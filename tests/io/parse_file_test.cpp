// qel_parse_file: the read and free callbacks, the base directory taken from the file
// name, the default callbacks on real files, and the borrow option's safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "io_test_util.h"
#include "model_compare.h"
#include "qel_internal.h"

namespace {

// An in-memory file system for the callbacks.
struct MemFs {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> reads; // names as handed to read_file (path_len bytes)
    std::vector<uint32_t> read_lens;
    std::vector<const uint8_t*> served;
    std::vector<const uint8_t*> freed;

    static int32_t read(uint8_t** out, uint64_t* size, const char* path, uint32_t len, void* ud) {
        auto* fs = static_cast<MemFs*>(ud);
        std::string name(path, len);
        fs->reads.push_back(name);
        fs->read_lens.push_back(len);
        auto it = fs->files.find(name);
        if (it == fs->files.end()) return 0;
        uint8_t* block = static_cast<uint8_t*>(std::malloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *out = block;
        *size = it->second.size();
        fs->served.push_back(block);
        return 1;
    }
    static void free_fn(uint8_t* data, uint64_t, void* ud) {
        static_cast<MemFs*>(ud)->freed.push_back(data);
        std::free(data);
    }
    void install(qel_parse_options* opts) {
        opts->fs.read_file = &read;
        opts->fs.free_file = &free_fn;
        opts->fs.user_data = this;
    }
};

const std::string kDocWithExternal =
    R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":"b.bin"}]})";

TEST(FileEntry, CallbacksReceiveTheNameAsGiven) {
    MemFs fs;
    fs.files["mem/model.gltf"] = text_bytes(kDocWithExternal);
    fs.files["mem/b.bin"] = {1, 2, 3, 4};
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts);
    ParsedModel pm;
    // The length governs: bytes after it are not part of the name.
    const char name[] = "mem/model.gltfXYZ";
    ASSERT_EQ(qel_parse_file(&pm.model, &pm.errors, name, 14, &opts), QEL_OK)
        << qel_test_describe_errors(pm.errors);
    ASSERT_EQ(fs.reads.size(), 2u);
    EXPECT_EQ(fs.reads[0], "mem/model.gltf");
    EXPECT_EQ(fs.read_lens[0], 14u);
    EXPECT_EQ(fs.reads[1], "mem/b.bin"); // joined to the base directory "mem"
    ASSERT_EQ(pm.model.buffers[0].data.count, 4u);
    EXPECT_EQ(std::memcmp(pm.model.buffers[0].data.data, "\1\2\3\4", 4), 0);
    // Every served block was handed back, the document's included.
    EXPECT_EQ(fs.freed.size(), fs.served.size());
    bool document_freed = false;
    for (const uint8_t* p : fs.freed)
        document_freed |= p == fs.served[0];
    EXPECT_TRUE(document_freed);
}

TEST(FileEntry, BaseDirectoryFromTheFileName) {
    struct Case {
        const char* file;
        const char* expected_buffer_path;
    } cases[] = {
        {"model.gltf", "b.bin"},
        {"/model.gltf", "b.bin"},
        {"dir\\model.gltf", "dir/b.bin"},
        {"a/b/model.gltf", "a/b/b.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MemFs fs;
        fs.files[c.file] = text_bytes(kDocWithExternal);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        fs.install(&opts);
        ParsedModel pm;
        qel_parse_file(&pm.model, &pm.errors, c.file, static_cast<uint32_t>(std::strlen(c.file)),
                       &opts);
        ASSERT_EQ(fs.reads.size(), 2u) << qel_test_describe_errors(pm.errors);
        // The joiner's separator is the resources' business; the directory part is ours.
        std::string got = fs.reads[1];
        std::string want = c.expected_buffer_path;
        if (want.find('/') == std::string::npos) {
            EXPECT_EQ(got, want);
        } else {
            std::string dir = want.substr(0, want.rfind('/'));
            EXPECT_EQ(got.substr(0, dir.size()), dir);
            EXPECT_EQ(got.substr(got.size() - 5), "b.bin");
            EXPECT_EQ(got.size(), want.size());
        }
    }
}

TEST(FileEntry, DirectoryTooLongForTheBaseDirectoryArea) {
    MemFs fs;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts);
    for (size_t dir_len : {size_t(4095), size_t(4096), size_t(6000)}) {
        SCOPED_TRACE(dir_len);
        std::string name(dir_len, 'd');
        name += "/model.gltf";
        fs.files[name] = text_bytes(R"({"asset":{}})");
        fs.reads.clear();
        ParsedModel pm;
        qel_error_code rc = qel_parse_file(&pm.model, &pm.errors, name.c_str(),
                                           static_cast<uint32_t>(name.size()), &opts);
        if (dir_len < 4096) {
            EXPECT_EQ(rc, QEL_OK) << qel_test_describe_errors(pm.errors);
        } else {
            EXPECT_EQ(rc, QEL_ERR_FILE_NOT_FOUND);
            ASSERT_EQ(pm.errors.count, 1u);
            EXPECT_EQ(pm.entry(0)->code, QEL_ERR_FILE_NOT_FOUND);
            EXPECT_NE(pm.entry(0)->message, nullptr);
            EXPECT_TRUE(fs.reads.empty());
            EXPECT_EQ(pm.model.arena_, nullptr);
        }
    }
}

TEST(FileEntry, BorrowingIsClearedForFileBytes) {
    std::string json = R"({"asset":{},"buffers":[{"byteLength":4}]})";
    MemFs fs;
    fs.files["m.glb"] = make_glb({{kChunkJson, text_bytes(json)}, {kChunkBin, {9, 8, 7, 6}}});
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.borrow_input_buffers = 1;
    fs.install(&opts);
    ParsedModel pm;
    ASSERT_EQ(qel_parse_file(&pm.model, &pm.errors, "m.glb", 5, &opts), QEL_OK)
        << qel_test_describe_errors(pm.errors);
    ASSERT_EQ(fs.freed.size(), 1u);
    // The file block is gone; the model holds its own copy (read it: ASan would object
    // to a dangling pointer).
    ASSERT_EQ(pm.model.buffers[0].data.count, 4u);
    EXPECT_EQ(std::memcmp(pm.model.buffers[0].data.data, "\11\10\7\6", 4), 0);
    EXPECT_EQ(opts.borrow_input_buffers, 1); // the caller's record is untouched
}

// A .gltf's text is handed back as soon as its tree borrows nothing from it, before the
// records are read (seen from the asset notification); a tree holding a string that is
// most of the text, a GLB and a failed read keep it to the end. A long string that is
// not most of the text is copied rather than holding all of it. Once in every case.
TEST(FileEntry, DocumentTextReleasedOnceAndEarlyWhenNothingBorrowsIt) {
    struct Probe {
        MemFs fs;
        size_t freed_at_asset = 99;
        static qel_stream_action on_asset(const qel_asset*, void* ud) {
            auto* p = static_cast<Probe*>(ud);
            p->freed_at_asset = p->fs.freed.size();
            return QEL_STREAM_CONTINUE;
        }
    };
    const std::string long_value(5000, 'x'); // long enough to be borrowed from the text
    std::string zeros = "0";                 // as long as the string, without strings
    for (int i = 0; i < 2600; ++i)
        zeros += ",0";
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        qel_error_code code;
        size_t freed_at_asset;
    } rows[] = {
        {"plain .gltf", text_bytes(R"({"asset":{"version":"2.0"}})"), QEL_OK, 1},
        {"long string value, most of the text",
         text_bytes(R"({"asset":{"version":"2.0","generator":")" + long_value + "\"}}"), QEL_OK, 0},
        {"long string value, under half of the text",
         text_bytes(R"({"asset":{"version":"2.0","generator":")" + long_value + R"("},"extras":[)" +
                    zeros + "]}"),
         QEL_OK, 1},
        {"GLB", make_glb({{kChunkJson, text_bytes(R"({"asset":{"version":"2.0"}})")}}), QEL_OK, 0},
        {"syntax error", text_bytes(R"({"asset":{"version":"2.0"})"), QEL_ERR_JSON_PARSE, 99},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Probe probe;
        probe.fs.files["doc"] = r.file;
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        probe.fs.install(&opts);
        qel_stream_callbacks st{};
        st.on_asset = &Probe::on_asset;
        st.user_data = &probe;
        opts.stream = &st;
        ParsedModel pm;
        EXPECT_EQ(qel_parse_file(&pm.model, &pm.errors, "doc", 3, &opts), r.code)
            << qel_test_describe_errors(pm.errors);
        EXPECT_EQ(probe.freed_at_asset, r.freed_at_asset);
        ASSERT_EQ(probe.fs.freed.size(), 1u);
        EXPECT_EQ(probe.fs.freed[0], probe.fs.served[0]);
        if (r.code == QEL_OK && r.file[0] == '{' && r.file.size() > 5000) {
            // The long string, borrowed from the text or copied, reads back whole.
            EXPECT_EQ(std::string(pm.model.asset.generator.data, pm.model.asset.generator.len),
                      long_value);
        }
    }
}

// The default reader's bytes hold a data URI or a BIN chunk that is most of the file: the
// model keeps those bytes in the file's block instead of copying them out, and is
// otherwise the model an in-memory parse of the same bytes gives, down to every refusal
// of a memory budget (kept bytes are charged as their copy would be). Bytes that are not
// most of the file, or too short for a block of their own, are copied as before.
TEST(FileEntry, MostOfTheFileKeptInItsBlockLikeACopy) {
    std::string payload;
    for (int i = 0; i < 3000; ++i)
        payload += "AQID"; // the bytes 1, 2, 3
    const std::string uri = "data:application/octet-stream;base64," + payload;
    auto uri_doc = [&](const std::string& extra) {
        return text_bytes(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":9000,"uri":")" +
                          uri + R"("}],"bufferViews":[{"buffer":0,"byteLength":9000}])" + extra +
                          "}");
    };
    std::vector<uint8_t> bin;
    for (int i = 0; i < 3000; ++i)
        bin.insert(bin.end(), {1, 2, 3});
    auto glb = [&](const std::string& extra, size_t bin_bytes) {
        const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
                                 std::to_string(bin_bytes) + "}]" + extra + "}";
        return make_glb({{kChunkJson, text_bytes(json)},
                         {kChunkBin, std::vector<uint8_t>(bin.begin(), bin.begin() + bin_bytes)}});
    };
    std::string long_extras = R"(,"extras":[0)"; // long, but no long string
    for (int i = 0; i < 6000; ++i)
        long_extras += ",0";
    long_extras += "]";
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool kept;
    } rows[] = {
        {"data URI", uri_doc(""), true},
        {"data URI under half of the file", uri_doc(long_extras), false},
        {"GLB", glb("", 9000), true},
        {"GLB with a BIN chunk too short for a block", glb("", 3000), false},
        {"GLB whose JSON is most of the file", glb(long_extras, 9000), false},
    };
    char tmpl[] = "/tmp/qel_io_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/doc";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(r.file.data(), 1, r.file.size(), f);
        std::fclose(f);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.memory.arena_block_size = 4096; // 9000 bytes take a block of their own
        auto parse_memory = [&](ParsedModel& pm) {
            return qel_parse_auto(&pm.model, &pm.errors, r.file.data(), r.file.size(), dir.data(),
                                  static_cast<uint32_t>(dir.size()), &opts);
        };
        {
            ParsedModel file, memory;
            ASSERT_EQ(qel_test_parse_file(&file.model, path, &file.errors, &opts), QEL_OK)
                << qel_test_describe_errors(file.errors);
            ASSERT_EQ(parse_memory(memory), QEL_OK);
            EXPECT_EQ(file.model.arena_->kept_text != nullptr, r.kept);
            EXPECT_EQ(memory.model.arena_->kept_text, nullptr);
            const qel_buffer& b = file.model.buffers[0];
            ASSERT_GE(b.data.count, 3000u);
            EXPECT_EQ(b.data.data[b.data.count - 1], 3);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data.data) % 4, 0u);
            if (b.uri.len) {
                EXPECT_EQ(b.uri.data[b.uri.len], '\0');
            }
            EXPECT_TRUE(qel_test_models_equal(file.model, memory.model));
            EXPECT_EQ(file.model.arena_->total_allocated, memory.model.arena_->total_allocated);
        }
        // The smallest budget that loads (the JSON stage draws on the budget too), then
        // every budget from below the kept bytes' block up to it, in the arena's 8-byte
        // steps: the same result and the same entries either way.
        auto loads = [&](size_t budget) {
            opts.memory.memory_budget = budget;
            ParsedModel pm;
            return parse_memory(pm) == QEL_OK;
        };
        size_t lo = 4096, hi = 1u << 20;
        ASSERT_FALSE(loads(lo));
        ASSERT_TRUE(loads(hi));
        while (hi - lo > 1) {
            const size_t mid = lo + (hi - lo) / 2;
            (loads(mid) ? hi : lo) = mid;
        }
        int loaded = 0, refused = 0;
        const size_t below = std::min<size_t>((9000 + 8192) / 8 * 8, (hi - 8) / 8 * 8);
        for (size_t budget = hi - below; budget <= hi + 64; budget += 8) {
            opts.memory.memory_budget = budget;
            ParsedModel file, memory;
            const qel_error_code rc = qel_test_parse_file(&file.model, path, &file.errors, &opts);
            ASSERT_EQ(rc, parse_memory(memory)) << budget;
            ASSERT_EQ(qel_test_describe_errors(file.errors),
                      qel_test_describe_errors(memory.errors))
                << budget;
            if (rc == QEL_OK) {
                ASSERT_TRUE(qel_test_models_equal(file.model, memory.model)) << budget;
            }
            ++(rc == QEL_OK ? loaded : refused);
        }
        EXPECT_EQ(loaded, 9);
        EXPECT_GT(refused, 500);
    }
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(FileEntry, ReadFailures) {
    MemFs fs;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts);
    ParsedModel pm;
    std::memset(&pm.model, 0x33, sizeof pm.model);
    EXPECT_EQ(qel_parse_file(&pm.model, &pm.errors, "missing.gltf", 12, &opts),
              QEL_ERR_FILE_NOT_FOUND);
    ASSERT_EQ(pm.errors.count, 1u);
    EXPECT_STREQ(pm.entry(0)->message, "Failed to read file");
    EXPECT_EQ(pm.entry(0)->byte_offset, -1);
    EXPECT_EQ(pm.model.default_scene, -1);
    EXPECT_EQ(pm.model.arena_, nullptr);
    EXPECT_TRUE(fs.freed.empty());

    // A callback that claims success without data counts as a failure; no free call.
    qel_parse_options liar;
    qel_parse_options_init(&liar);
    liar.fs.read_file = [](uint8_t** out, uint64_t* size, const char*, uint32_t, void*) -> int32_t {
        *out = nullptr;
        *size = 10;
        return 1;
    };
    liar.fs.free_file = [](uint8_t*, uint64_t, void*) { ADD_FAILURE() << "free_file called"; };
    ParsedModel pm2;
    EXPECT_EQ(qel_parse_file(&pm2.model, &pm2.errors, "x", 1, &liar), QEL_ERR_FILE_NOT_FOUND);

    EXPECT_EQ(qel_parse_file(nullptr, nullptr, "x", 1, nullptr), QEL_ERR_FILE_NOT_FOUND);
    ParsedModel pm3;
    EXPECT_EQ(qel_parse_file(&pm3.model, &pm3.errors, nullptr, 0, nullptr), QEL_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(pm3.errors.count, 0u);
}

TEST(FileEntry, DefaultCallbacksOnRealFiles) {
    char tmpl[] = "/tmp/qel_io_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string gltf = dir + "/model.gltf";
    std::string bin = dir + "/b.bin";
    FILE* f = std::fopen(gltf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(kDocWithExternal.data(), 1, kDocWithExternal.size(), f);
    std::fclose(f);
    f = std::fopen(bin.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("\xAA\xBB\xCC\xDD", 1, 4, f);
    std::fclose(f);

    ParsedModel pm;
    ASSERT_EQ(qel_test_parse_file(&pm.model, gltf, &pm.errors), QEL_OK)
        << qel_test_describe_errors(pm.errors);
    ASSERT_EQ(pm.model.buffers[0].data.count, 4u);
    EXPECT_EQ(std::memcmp(pm.model.buffers[0].data.data, "\xAA\xBB\xCC\xDD", 4), 0);

    ParsedModel missing;
    std::string nowhere = dir + "/nowhere.gltf";
    EXPECT_EQ(qel_test_parse_file(&missing.model, nowhere, &missing.errors),
              QEL_ERR_FILE_NOT_FOUND);
    std::remove(gltf.c_str());
    std::remove(bin.c_str());
    rmdir(dir.c_str());
}

} // namespace
