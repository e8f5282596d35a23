// Default file-system callbacks on real temporary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "qel_internal.h"

#ifdef VELMOR3_ENABLE_FS
namespace {

namespace fs = std::filesystem;

// Runs the default file callbacks against real files, links, FIFOs and devices, using a directory
// that the fixture makes before each case and removes after it. The read helper passes in a
// non-null pointer and a size of 99, so a callback that fails to clear its outputs is caught. Some
// calls give the path's length and others 0, which works for these NUL-terminated names. Without
// VELMOR3_ENABLE_FS none of these tests is compiled.
class DefaultFileCallbacks : public ::testing::Test {
  protected:
    // The test name in the directory keeps the cases of one run apart, so fixed names such as fifo
    // and empty.bin can appear in more than one of them.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qel_core_fs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // The error_code overload reports file-system errors without throwing, so a failed clean-up
    // does not turn a passing case into a failing one.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    static int32_t read(const std::string& p, uint8_t** data, uint64_t* size) {
        *data = reinterpret_cast<uint8_t*>(1); // must be reset on every path
        *size = 99;
        return qel__fs_read_file(data, size, p.c_str(), static_cast<uint32_t>(p.size()), nullptr);
    }
    fs::path dir_;
};

TEST_F(DefaultFileCallbacks, MissingFile) {
    uint8_t* data;
    uint64_t size;
    const std::string p = path("absent.bin");
    EXPECT_EQ(read(p, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(qel__fs_file_exists(p.c_str(), static_cast<uint32_t>(p.size()), nullptr), 0);
}

TEST_F(DefaultFileCallbacks, EmptyFileIsAnEmptySuccess) {
    const std::string p = path("empty.bin");
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    uint8_t* data;
    uint64_t size;
    EXPECT_EQ(read(p, &data, &size), 1);
    EXPECT_EQ(size, 0u);
    // An empty file counts as a success, so its result goes back through the free callback like
    // that of a longer file.
    qel__fs_free_file(data, size, nullptr);
    EXPECT_EQ(qel__fs_file_exists(p.c_str(), 0, nullptr), 1);
}

TEST_F(DefaultFileCallbacks, ShortReadFromADirectoryFails) {
    // A directory opens for reading on POSIX systems and reports a huge size but delivers
    // no bytes: the read must fail cleanly, without asking the heap for that size.
    uint8_t* data;
    uint64_t size;
    EXPECT_EQ(read(dir_.string(), &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(DefaultFileCallbacks, OnlyRegularFilesAreReadOrSized) {
    // A FIFO would block open() until a writer appears; devices never end. Each is refused
    // at once by the reader, the size query and the existence test alike.
    const std::string fifo = path("fifo");
    // Nothing opens the other end, so a callback with a blocking open would hang here instead of
    // failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = path("four.bin");
    ASSERT_EQ(qel__fs_write_file(regular.c_str(), 0, reinterpret_cast<const uint8_t*>("abcd"), 4,
                                 nullptr),
              1);
    // The ok field is the return value expected from the reader, the size query and the existence
    // test; the single 1 belongs to the 4-byte file.
    struct Row {
        std::string path;
        int32_t ok;
    };
    const Row rows[] = {
        {fifo, 0}, {"/dev/zero", 0}, {"/dev/null", 0}, {dir_.string(), 0}, {regular, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        uint8_t* data;
        uint64_t size;
        EXPECT_EQ(read(r.path, &data, &size), r.ok);
        if (r.ok) qel__fs_free_file(data, size, nullptr);
        // The wrong starting value shows that a refused query sets the size to 0.
        uint64_t announced = 99;
        EXPECT_EQ(qel__fs_get_file_size(&announced, r.path.c_str(), 0, nullptr), r.ok);
        EXPECT_EQ(announced, r.ok ? 4u : 0u);
        EXPECT_EQ(qel__fs_file_exists(r.path.c_str(), 0, nullptr), r.ok);
    }
}

TEST_F(DefaultFileCallbacks, ResolvedLocationAgainstTheBase) {
    fs::create_directories(dir_ / "base" / "sub");
    std::FILE* f = std::fopen(path("base/sub/in.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    f = std::fopen(path("out.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // This link sits below the base but its target does not, so the verdict must follow the
    // resolved target. The inner link is the opposite case: its relative target starts from the
    // link's own directory and stays in base/sub.
    fs::create_symlink(dir_ / "out.bin", dir_ / "base" / "escape");
    fs::create_symlink("sub/in.bin", dir_ / "base" / "inner");
    const std::string base = path("base");
    struct Row {
        const char* name;
        qel__fs_inside where;
    };
    const Row rows[] = {{"base/sub/in.bin", QEL__FS_INSIDE}, {"base/inner", QEL__FS_INSIDE},
                        {"base/escape", QEL__FS_OUTSIDE},    {"out.bin", QEL__FS_OUTSIDE},
                        {"base", QEL__FS_OUTSIDE}, // the base itself is not below it
                        {"base/missing", QEL__FS_UNRESOLVED}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        char out[4096];
        uint32_t len = 99;
        EXPECT_EQ(qel__fs_resolve_inside(out, sizeof out, &len, path(r.name).c_str(), base.c_str(),
                                         static_cast<uint32_t>(base.size())),
                  r.where);
        if (r.where == QEL__FS_INSIDE) {
            // Compared with the canonical path because the temporary directory may itself be
            // reached through a link.
            EXPECT_EQ(std::string(out, len), fs::canonical(path(r.name)).string());
        } else {
            EXPECT_EQ(len, 0u);
        }
    }
    // A resolved name that does not fit the caller's area is not handed out.
    char tiny[4];
    uint32_t len = 0;
    // Four bytes cannot hold the absolute path, so even a name inside the base comes back as
    // unresolved and not cut short.
    EXPECT_EQ(qel__fs_resolve_inside(tiny, sizeof tiny, &len, path("base/inner").c_str(),
                                     base.c_str(), static_cast<uint32_t>(base.size())),
              QEL__FS_UNRESOLVED);
}

TEST_F(DefaultFileCallbacks, WriteThenReadBack) {
    const std::string p = path("round.bin");
    uint8_t bytes[300];
    // The cast wraps modulo 256 (i = 37 gives 259, stored as 3), and the zeros at 0 and 256 would
    // expose code that treats the data as a string.
    for (int i = 0; i < 300; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(qel__fs_write_file(p.c_str(), static_cast<uint32_t>(p.size()), bytes, sizeof bytes,
                                 nullptr),
              1);
    uint8_t* data;
    uint64_t size;
    ASSERT_EQ(read(p, &data, &size), 1);
    // Fatal, so that the memcmp below does not read past a block that came back short.
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(data, bytes, sizeof bytes), 0);
    qel__fs_free_file(data, size, nullptr);

    // Writing again truncates; a zero-byte write makes an empty file.
    ASSERT_EQ(qel__fs_write_file(p.c_str(), 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(fs::file_size(p), 0u);
}

// The reader that fills a block its caller places: the block is asked for once, for the
// size on the open descriptor, and only for a file that can be read.
TEST_F(DefaultFileCallbacks, ReadIntoAPlacedBlock) {
    struct Place {
        std::string block;
        int calls = 0;
        uint64_t asked = 0;
        bool refuse = false;
        static uint8_t* fn(uint64_t size, void* ud) {
            Place* p = static_cast<Place*>(ud);
            ++p->calls;
            p->asked = size;
            // Refuses after counting and recording the call, so the refused row can still check
            // one call with size 3.
            if (p->refuse) return nullptr;
            // The extra byte is a guard: it must still hold 0x5A after the read, which the
            // comparison of the whole block checks.
            p->block.assign(size + 1, '\x5A'); // never empty: a block even for 0 bytes
            return reinterpret_cast<uint8_t*>(&p->block[0]);
        }
    };
    const std::string full = path("three.bin"), empty = path("empty.bin"), fifo = path("fifo");
    ASSERT_EQ(
        qel__fs_write_file(full.c_str(), 0, reinterpret_cast<const uint8_t*>("xyz"), 3, nullptr),
        1);
    ASSERT_EQ(qel__fs_write_file(empty.c_str(), 0, nullptr, 0, nullptr), 1);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        std::string path;
        bool refuse;
        int32_t result;
        int calls;
        uint64_t size;
    };
    // A result of 1 means read, 0 that the file cannot be read, and -1 that no block was placed.
    // In the 0 rows the placing function must not run.
    const Row rows[] = {
        {full, false, 1, 1, 3},
        {empty, false, 1, 1, 0},
        {full, true, -1, 1, 3},
        {fifo, false, 0, 0, 0},
        {path("absent.bin"), false, 0, 0, 0},
        {dir_.string(), false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path + (r.refuse ? " (refused)" : ""));
        Place place;
        place.refuse = r.refuse;
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        uint64_t size = 99;
        EXPECT_EQ(qel__fs_read_file_into(r.path.c_str(), &Place::fn, &place, &data, &size),
                  r.result);
        EXPECT_EQ(place.calls, r.calls);
        if (r.calls) {
            EXPECT_EQ(place.asked, r.size);
        }
        if (r.result == 1) {
            EXPECT_EQ(data, reinterpret_cast<uint8_t*>(&place.block[0]));
            EXPECT_EQ(size, r.size);
            EXPECT_EQ(place.block, r.size ? std::string("xyz\x5A") : std::string("\x5A"));
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
        }
    }
}

TEST_F(DefaultFileCallbacks, WriteIntoMissingDirectoryFails) {
    const std::string p = path("no/such/dir/file.bin");
    const uint8_t b = 1;
    // Missing parent directories are not created; the write reports 0.
    EXPECT_EQ(qel__fs_write_file(p.c_str(), 0, &b, 1, nullptr), 0);
}

} // namespace
#endif
