// URI screening and external file loading: which URIs may reach the file
// system, how paths are joined to the base directory, the path area limit,
// the size limit and the callback protocol (a rejected URI never reaches the
// read callback; every successful read is handed back exactly once).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources_test_support.h"

namespace {

// Sends one table of URIs through the bare screening call and then through the whole loader, and
// checks the loader's path joining, limits and failures against an in-memory file system that
// counts its calls. A load goes through screening, joining with a length check, the read callback
// and the size check, and each refusal tested here leaves one entry. On success the bytes belong
// to the caller, so the tests hand them back through FakeFs::free_fn. Options have to be filled in
// before CtxHolder is built, because it copies them.
struct ScreenCase {
    const char* name;
    std::string uri;
    bool safe;
};

// The URIs are std::string and the NUL cases use the s suffix, since a plain literal would end at
// the first zero byte: "a.bin\0/../../etc/passwd" would shrink to the acceptable "a.bin".
std::vector<ScreenCase> screen_cases() {
    using namespace std::string_literals;
    // Both slashes count as separators, and a segment is refused only when it is exactly two dots,
    // so "..." and "a.." pass. A drive prefix is one letter followed by a colon: "C:foo.bin" is
    // refused, "1:a.bin" and "ab:c" are not. Percent escapes are not decoded, so "%2e%2e" is an
    // ordinary name here, and the path joining test shows it reaching the file system in that
    // form.
    return {
        // rejected
        {"empty", "", false},
        {"absolute_slash", "/etc/passwd", false},
        {"absolute_backslash", "\\evil.bin", false},
        {"unc_path", "\\\\server\\share\\a.bin", false},
        {"drive_upper", "C:foo.bin", false},
        {"drive_lower_backslash", "c:\\x.bin", false},
        {"drive_only", "z:", false},
        {"drive_slash", "x:/y.bin", false},
        {"dotdot_alone", "..", false},
        {"dotdot_leading", "../a.bin", false},
        {"dotdot_deep", "../../etc/passwd", false},
        {"dotdot_middle", "a/../b.bin", false},
        {"dotdot_trailing", "a/..", false},
        {"dotdot_backslash", "a\\..\\b.bin", false},
        {"dotdot_leading_backslash", "..\\x.bin", false},
        {"dotdot_mixed", "a/..\\b.bin", false},
        {"nul_inside", "a\0../../x"s, false},
        {"nul_hides_suffix", "a.bin\0/../../etc/passwd"s, false},
        {"nul_only", "\0"s, false},
        // accepted
        {"plain", "a.bin", true},
        {"subdir", "data/a.bin", true},
        {"dot_slash", "./a.bin", true},
        {"double_dot_inside_name", "a..b", true},
        {"triple_dot", "...", true},
        {"triple_dot_segment", "a/.../b", true},
        {"dotdot_prefix_of_name", "..a", true},
        {"dotdot_suffix_of_name", "a..", true},
        {"dotdot_after_name_char", "b/..c", true},
        {"scheme_prefix", "file:a.bin", true},
        {"digit_colon", "1:a.bin", true},
        {"colon_later", "ab:c", true},
        {"percent_escaped_dotdot", "%2e%2e/etc/passwd", true},
        {"percent_escaped_slash", "..%2fetc", true},
        {"space_in_name", "my file.bin", true},
        {"hidden_file", ".hidden", true},
        {"trailing_slash", "dir/", true},
    };
}

TEST(UriScreening, Table) {
    for (const ScreenCase& c : screen_cases()) {
        EXPECT_EQ(qel__uri_is_safe(c.uri.data(), static_cast<uint32_t>(c.uri.size())),
                  c.safe ? 1 : 0)
            << c.name;
    }
    // A null pointer is refused even though the length claims five bytes.
    EXPECT_EQ(qel__uri_is_safe(nullptr, 5), 0);
}

// A very long URI of harmless segments passes screening; one ".." segment at
// its very end is still found.
TEST(UriScreening, LongPaths) {
    std::string uri;
    // 25,000 segments of four bytes make exactly 100,000 bytes, far above what joining accepts.
    // Screening itself has no such limit, and calling it directly keeps the two rules apart.
    while (uri.size() < 100000)
        uri += "abc/";
    uri += "x.bin";
    EXPECT_EQ(qel__uri_is_safe(uri.data(), static_cast<uint32_t>(uri.size())), 1);
    std::string bad = uri + "/..";
    EXPECT_EQ(qel__uri_is_safe(bad.data(), static_cast<uint32_t>(bad.size())), 0);
}

// Rejected URIs never reach the read callback and record the screening
// entry; accepted ones are read once, under the joined path.
TEST(UriScreening, ReadCallbackOnlyForAcceptedUris) {
    for (const ScreenCase& c : screen_cases()) {
        if (c.uri.empty()) continue; // the buffer reader never loads an empty URI
        SCOPED_TRACE(c.name);
        FakeFs fs;
        // The file is registered for rejected URIs too. Should one slip through, the read would
        // succeed and the checks below would notice, instead of a missing file hiding it.
        fs.files["base/" + c.uri] = "1234";
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        // Must come before the CtxHolder, which takes a copy of opts; callbacks installed later
        // would not reach the context.
        fs.install(&opts.fs);
        CtxHolder h(&opts);
        h.set_base_dir("base");
        uint8_t* data = nullptr;
        uint64_t size = 0;
        const int32_t ok = qel__load_external_file(h.ctx(), &data, &size, c.uri.data(),
                                                   static_cast<uint32_t>(c.uri.size()));
        if (c.safe) {
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(fs.reads, 1);
            EXPECT_EQ(size, 4u);
            EXPECT_EQ(h.count(), 0u);
            // The loader left the bytes with its caller, so they are released here through the
            // callback that matches the read.
            FakeFs::free_fn(data, size, &fs);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(fs.reads, 0);
            EXPECT_EQ(data, nullptr);
            ASSERT_EQ(h.count(), 1u);
            EXPECT_EQ(h.entry(0).code, QEL_ERR_INVALID_VALUE);
            EXPECT_EQ(h.message(0),
                      "External URI rejected (absolute path, '..' segment, or NUL byte)");
            // The entry has no place in the JSON text: the path is null and the offset -1.
            EXPECT_EQ(h.entry(0).json_path, nullptr);
            EXPECT_EQ(h.entry(0).byte_offset, -1);
            EXPECT_EQ(h.ctx()->error_count, 1u);
        }
    }
}

struct JoinCase {
    const char* base;
    const char* uri;
    const char* joined;
};

// A separator is added only if the base is not empty and does not already end in a slash of either
// kind. An empty base leaves the URI as it is, which keeps it relative.
TEST(ExternalFiles, PathJoining) {
    const JoinCase cases[] = {
        {"models", "a.bin", "models/a.bin"},
        {"models/", "a.bin", "models/a.bin"},
        {"models\\", "a.bin", "models\\a.bin"},
        {"", "a.bin", "a.bin"},
        {"/abs/dir", "sub/a.bin", "/abs/dir/sub/a.bin"},
        {"models", "%2e%2e/a.bin", "models/%2e%2e/a.bin"}, // used byte for byte
    };
    for (const JoinCase& c : cases) {
        FakeFs fs;
        // The fake looks files up by their exact path, so a wrongly joined path already fails at
        // the load below.
        fs.files[c.joined] = "xy";
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        fs.install(&opts.fs);
        CtxHolder h(&opts);
        h.set_base_dir(c.base);
        uint8_t* data = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(qel__load_external_file(h.ctx(), &data, &size, c.uri,
                                          static_cast<uint32_t>(std::strlen(c.uri))),
                  1)
            << c.joined;
        ASSERT_EQ(fs.paths_read.size(), 1u);
        EXPECT_EQ(fs.paths_read[0], c.joined); // zero-terminated at path_len
        // The recorded path was read up to its zero byte, while this is the length passed beside
        // it; together they show that the terminator sits exactly at the end.
        EXPECT_EQ(std::strlen(c.joined), fs.path_lens[0]);
        FakeFs::free_fn(data, size, &fs);
    }
}

// The joined path must fit 4095 bytes plus its terminator; one byte more is
// reported as an error of its own and nothing is read.
TEST(ExternalFiles, PathAreaBoundary) {
    struct Case {
        std::string base;
        size_t uri_len;
        bool fits;
    };
    // With a base, the rule is base + 1 + URI <= 4095. For "b" that is 1 + 1 + 4093 = 4095, which
    // fits, and 4094 does not. For "b/" it is 2 + 1 + 4092 = 4095, although the joined path is
    // only 4094 bytes long. Without a base the URI may use all 4095.
    const Case cases[] = {
        {"", 4095, true},
        {"", 4096, false},
        {"b", 4093, true},
        {"b", 4094, false},
        // A base ending in '/' needs no separator, yet the limit counts as if it did.
        {"b/", 4092, true},
        {"b/", 4093, false},
        {std::string(4094, 'd'), 1, false},
        {std::string(4093, 'd'), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.size());
        SCOPED_TRACE(c.uri_len);
        const std::string uri(c.uri_len, 'u');
        std::string joined = c.base;
        // Builds the path the loader should produce. Only '/' is looked for, which is enough for
        // the bases in this table.
        if (!joined.empty() && joined.back() != '/') joined += '/';
        joined += uri;
        FakeFs fs;
        fs.files[joined] = "z";
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        fs.install(&opts.fs);
        CtxHolder h(&opts);
        h.set_base_dir(c.base);
        uint8_t* data = nullptr;
        uint64_t size = 0;
        const int32_t ok = qel__load_external_file(h.ctx(), &data, &size, uri.data(),
                                                   static_cast<uint32_t>(uri.size()));
        if (c.fits) {
            ASSERT_EQ(ok, 1);
            // Checks the real length, not the one the limit counts: 4094 for the "b/" case.
            EXPECT_EQ(joined.size(), fs.path_lens.at(0));
            FakeFs::free_fn(data, size, &fs);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(fs.reads, 0);
            ASSERT_EQ(h.count(), 1u);
            // The same code as for a failed read, so only the message tells the two apart.
            EXPECT_EQ(h.entry(0).code, QEL_ERR_FILE_READ);
            EXPECT_EQ(h.message(0),
                      "External file path too long (base directory and URI exceed 4095 bytes)");
            EXPECT_EQ(h.ctx()->error_count, 1u);
        }
    }
}

TEST(ExternalFiles, SizeLimit) {
    struct Case {
        uint64_t limit;
        size_t file_size;
        bool ok;
    };
    // The limit is inclusive, and 0 means no limit at all. The last row shows that an empty file
    // is a successful load of size 0.
    const Case cases[] = {{10, 10, true}, {10, 11, false}, {0, 5000, true}, {1, 0, true}};
    for (const Case& c : cases) {
        FakeFs fs;
        fs.files["models/big.bin"] = std::string(c.file_size, 'q');
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.max_external_file_size = c.limit;
        fs.install(&opts.fs);
        CtxHolder h(&opts);
        h.set_base_dir("models");
        uint8_t* data = nullptr;
        uint64_t size = 0;
        const int32_t ok = qel__load_external_file(h.ctx(), &data, &size, "big.bin", 7);
        // One read even when the file is refused, because its size is known only once the callback
        // has returned.
        EXPECT_EQ(fs.reads, 1);
        if (c.ok) {
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(size, c.file_size);
            // Nothing has been freed at this point; on success the release is left to the caller.
            EXPECT_EQ(fs.frees, 0);
            FakeFs::free_fn(data, size, &fs);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(fs.frees, 1); // the refused bytes are handed back
            ASSERT_EQ(h.count(), 1u);
            EXPECT_EQ(h.entry(0).code, QEL_ERR_FILE_TOO_LARGE);
            // The freestanding build records the template without filling it in, so expected_text
            // picks the text that fits the build.
            EXPECT_EQ(expected_text(
                          "External file models/big.bin exceeds max_external_file_size (11 > 10)",
                          "External file %s exceeds max_external_file_size (%llu > %llu)"),
                      h.message(0));
        }
    }
}

TEST(ExternalFiles, ReadFailures) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    {
        // Has to run before the loop below, which installs callbacks into the same opts.
        CtxHolder h(&opts); // no callbacks at all
        uint8_t* data = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(qel__load_external_file(h.ctx(), &data, &size, "a.bin", 5), 0);
        ASSERT_EQ(h.count(), 1u);
        EXPECT_EQ(h.entry(0).code, QEL_ERR_FS_NOT_AVAILABLE);
        EXPECT_EQ(h.message(0), "No filesystem callbacks available");
    }
    // In the first round the file does not exist and the callback returns 0. In the second it
    // reports success with null data and size 10, which must count as a failed read as well.
    for (const bool lie : {false, true}) {
        FakeFs fs;
        fs.lie_null_data = lie;
        // Overwrites the callbacks of the round before, whose fs no longer exists.
        fs.install(&opts.fs);
        CtxHolder h(&opts);
        h.set_base_dir("models");
        uint8_t* data = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(qel__load_external_file(h.ctx(), &data, &size, "missing.bin", 11), 0);
        // No block was handed out in either round, so the free callback must not be called, not
        // even with the null pointer.
        EXPECT_EQ(fs.frees, 0);
        ASSERT_EQ(h.count(), 1u);
        EXPECT_EQ(h.entry(0).code, QEL_ERR_FILE_READ);
        EXPECT_EQ(
            expected_text("Failed to read file: models/missing.bin", "Failed to read file: %s"),
            h.message(0));
    }
}

} // namespace
