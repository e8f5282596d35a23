// Option defaults and their translation into JSON reader limits.
#include <gtest/gtest.h>

#include <cstring>

#include "qel_internal.h"

namespace {

// True when every byte of [p, p + n) is zero.
bool all_zero(const void* p, size_t n) {
    // Viewing the record as unsigned char is allowed for any object type and takes in padding
    // bytes as well as fields. A range with n of 0 counts as zero, since the loop never runs.
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

TEST(OptionDefaults, ParseOptions) {
    qel_parse_options o;
    std::memset(&o, 0xAB, sizeof o); // init must overwrite every byte that matters
    qel_parse_options_init(&o);
    EXPECT_EQ(o.required_sections, 1u);
    EXPECT_EQ(o.validate_indices, 1);
    EXPECT_EQ(o.memory.memory_budget, 1073741824u);
    EXPECT_EQ(o.memory.arena_block_size, 262144u);
    // Every other field is zero or null: clear the non-zero defaults and compare to zeros.
    o.required_sections = 0;
    // After these resets the whole record must be zero, so a new non-zero default in
    // qel_parse_options_init needs its own reset here before the all_zero check.
    o.validate_indices = 0;
    o.memory.memory_budget = 0;
    o.memory.arena_block_size = 0;
    qel_parse_options zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(o.strictness, QEL_PERMISSIVE);
    EXPECT_EQ(o.stream, nullptr);
    EXPECT_EQ(o.fs.read_file, nullptr);
    EXPECT_EQ(o.memory.allocator.alloc, nullptr);
    EXPECT_EQ(o.max_external_file_size, 0u);
    EXPECT_TRUE(all_zero(&o, sizeof o)) << "padding included: init zeroes the whole record";
    // A null record must be accepted without a write; nothing is compared, so only a crash would
    // fail this call.
    qel_parse_options_init(nullptr);
}

TEST(OptionDefaults, WriteOptions) {
    qel_write_options o;
    // With this fill, a field that init skips reads as 0xCD bytes instead of passing by luck as
    // zero.
    std::memset(&o, 0xCD, sizeof o);
    qel_write_options_init(&o);
    EXPECT_EQ(o.pretty_print, 1);
    EXPECT_EQ(o.memory.memory_budget, 1073741824u);
    EXPECT_EQ(o.memory.arena_block_size, 262144u);
    EXPECT_EQ(o.write_binary, 0);
    EXPECT_EQ(o.embed_buffers, 0);
    EXPECT_EQ(o.serialize_defaults, 0);
    EXPECT_EQ(o.fs.write_file, nullptr);
    o.pretty_print = 0;
    o.memory.memory_budget = 0;
    o.memory.arena_block_size = 0;
    EXPECT_TRUE(all_zero(&o, sizeof o));
    qel_write_options_init(nullptr);
}

TEST(JsonLimitTranslation, CopiesBudgetCapAndFloat32) {
    // Each row gives the options to set and the reader limits expected from them. A string_limit
    // of 0 selects the reader's 67108864 (64 MiB), while any other value replaces it in either
    // direction: 200 << 20 raises it and 100 lowers it.
    struct Row {
        const char* name;
        bool null_options;
        uint64_t budget, cap;
        int32_t f32;
        uint64_t string_limit;   // max_json_string_length
        uint64_t reader_strings; // the reader's limit that follows
    } rows[] = {
        {"defaults", false, 1073741824u, 0, 0, 0, 67108864u},
        {"zero budget stays zero", false, 0, 0, 0, 0, 67108864u},
        {"cap and float32", false, 5000, 4, 1, 0, 67108864u},
        {"null options", true, 0, 0, 0, 0, 67108864u},
        {"strings raised for a data URI", false, 1073741824u, 0, 0, 200u << 20, 200u << 20},
        {"strings lowered", false, 1073741824u, 0, 0, 100, 100},
    };
    for (const Row& r : rows) {
        qel_parse_options o;
        qel_parse_options_init(&o);
        // Overwrites the 1 GiB default from init, so the row with budget 0 shows that zero is
        // passed on and not turned back into the default.
        o.memory.memory_budget = r.budget;
        o.memory.max_single_alloc = r.cap;
        o.parse_float32 = r.f32;
        o.max_json_string_length = r.string_limit;
        qeljson_parse_options j;
        std::memset(&j, 0x5A, sizeof j);
        // For the null row o is filled but not passed. The expected budget is then 0, not the
        // 1073741824 that qel_parse_options_init would give.
        qel__json_parse_options_from_qel(r.null_options ? nullptr : &o, &j);
        EXPECT_EQ(j.depth_limit, 512u) << r.name;
        EXPECT_EQ(j.max_string_length, r.reader_strings) << r.name;
        EXPECT_EQ(j.memory_budget, r.budget) << r.name;
        EXPECT_EQ(j.max_single_alloc, r.cap) << r.name;
        EXPECT_EQ(j.parse_float32, r.f32) << r.name;
    }
}

#ifdef VELMOR3_ENABLE_FS
TEST(DefaultFileCallbacksInstall, OnlyNullEntriesAreReplaced) {
    qel_fs_callbacks fs;
    std::memset(&fs, 0, sizeof fs);
    // A lambda without captures converts to a plain function pointer. It is never called here;
    // only its address is compared after the install.
    auto mine = [](uint8_t**, uint64_t*, const char*, uint32_t, void*) -> int32_t { return 7; };
    fs.read_file = mine;
    int marker = 0;
    fs.user_data = &marker;
    qel__set_default_fs(&fs);
    EXPECT_EQ(fs.read_file, static_cast<qel_read_file_fn>(mine));
    EXPECT_EQ(fs.free_file, &qel__fs_free_file);
    EXPECT_EQ(fs.file_exists, &qel__fs_file_exists);
    EXPECT_EQ(fs.write_file, &qel__fs_write_file);
    // There is no default for resolve_path, so it stays null even though the other null callbacks
    // are filled in.
    EXPECT_EQ(fs.resolve_path, nullptr);
    EXPECT_EQ(fs.get_file_size, nullptr);
    EXPECT_EQ(fs.user_data, &marker);

    // The default size query comes only with the default reader.
    qel_fs_callbacks none;
    std::memset(&none, 0, sizeof none);
    qel__set_default_fs(&none);
    EXPECT_EQ(none.read_file, &qel__fs_read_file);
    EXPECT_EQ(none.get_file_size, &qel__fs_get_file_size);
}
#endif

} // namespace
