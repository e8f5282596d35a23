// Hostile files behind a document's buffer URIs, read through the default file callbacks:
// FIFOs and devices must not hang or be read, symlinks must not lead out of the document's
// folder (unless the caller allows it), and size limits hold before anything is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "io_test_util.h"
#include "model_compare.h"

namespace {

namespace stdfs = std::filesystem;

// The uri is pasted in unescaped, so it must not contain quotes or backslashes. `byte_length` is
// only what the document claims and need not match the size of the file on disk.
std::string doc_naming(const std::string& uri, uint64_t byte_length = 4) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(byte_length) +
           R"(,"uri":")" + uri + R"("}]})";
}

// Returns void because a fatal gtest assertion can only be used in a void function. Contents
// passed as a string literal end at the first zero byte, so the test data avoids zeros.
void write_file(const stdfs::path& p, const std::string& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A document folder "doc" and a sibling folder "outside" in a fresh temporary directory.
class HostileFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qel_hostile_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        doc_ = root_ / "doc";
        outside_ = root_ / "outside";
        stdfs::create_directories(doc_);
        stdfs::create_directories(outside_);
        write_file(doc_ / "plain.bin", "\x01\x02\x03\x04");
        write_file(outside_ / "secret.bin", "SECR");
    }
    void TearDown() override {
        // The error code overload keeps a cleanup problem from throwing out of TearDown.
        // remove_all deletes symlinks themselves and does not follow them, so links to /dev/zero
        // or to the sibling folder are harmless here.
        std::error_code ec;
        stdfs::remove_all(root_, ec);
    }
    // Writes the document naming `uri` and parses it through qel_parse_file.
    qel_error_code parse(ParsedModel& pm, const std::string& uri, const qel_parse_options* opts,
                         uint64_t byte_length = 4) {
        const stdfs::path gltf = doc_ / "model.gltf";
        // The document is rewritten on every call, so one test can parse many URIs in turn from
        // the same folder.
        write_file(gltf, doc_naming(uri, byte_length));
        const std::string name = gltf.string();
        return qel_parse_file(&pm.model, &pm.errors, name.c_str(),
                              static_cast<uint32_t>(name.size()), opts);
    }
    stdfs::path root_, doc_, outside_;
};

TEST_F(HostileFiles, OnlyRegularFilesInsideTheFolderAreRead) {
    // No process ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo((doc_ / "fifo.bin").c_str(), 0600), 0);
    stdfs::create_symlink(doc_ / "fifo.bin", doc_ / "fifo_link.bin");
    // This device never reaches an end, so a reader that loops until end of file would not stop.
    stdfs::create_symlink("/dev/zero", doc_ / "zero.bin");
    stdfs::create_symlink(outside_ / "secret.bin", doc_ / "passwd");
    // A relative target is resolved from the folder that holds the link, so this one leads from
    // doc to the sibling folder just like the absolute link above.
    stdfs::create_symlink("../outside/secret.bin", doc_ / "relative_escape.bin");
    stdfs::create_symlink("plain.bin", doc_ / "inner_link.bin");
    stdfs::create_directories(doc_ / "folder.bin");
    stdfs::create_directories(doc_ / "sub");
    write_file(doc_ / "sub" / "deep.bin", "DEEP");

    // One URI with one symlink setting and its expected outcome. `loaded` is read only for rows
    // that expect success, `message_start` only for the others.
    struct Row {
        const char* uri;
        int32_t follow_symlinks;
        qel_error_code code;
        const char* message_start; // empty: no entry expected
        const char* loaded;        // the 4 bytes expected on success
    };
    // Two separate checks are told apart by the message. With following off, zero.bin fails
    // because it leads out of the folder; with following on it passes that check and fails because
    // it is not a regular file. fifo_link.bin stays inside the folder, so it gives the read
    // failure under both settings, while passwd loads once following is on.
    const Row rows[] = {
        {"plain.bin", 0, QEL_OK, "", "\x01\x02\x03\x04"},
        {"inner_link.bin", 0, QEL_OK, "", "\x01\x02\x03\x04"},
        {"sub/deep.bin", 0, QEL_OK, "", "DEEP"},
        {"fifo.bin", 0, QEL_ERR_FILE_READ, "Failed to read file: ", nullptr},
        {"fifo_link.bin", 0, QEL_ERR_FILE_READ, "Failed to read file: ", nullptr},
        {"fifo_link.bin", 1, QEL_ERR_FILE_READ, "Failed to read file: ", nullptr},
        {"folder.bin", 0, QEL_ERR_FILE_READ, "Failed to read file: ", nullptr},
        {"zero.bin", 0, QEL_ERR_FILE_READ, "External file ", nullptr},
        {"zero.bin", 1, QEL_ERR_FILE_READ, "Failed to read file: ", nullptr},
        {"passwd", 0, QEL_ERR_FILE_READ, "External file ", nullptr},
        {"relative_escape.bin", 0, QEL_ERR_FILE_READ, "External file ", nullptr},
        {"passwd", 1, QEL_OK, "", "SECR"},
        {"missing.bin", 0, QEL_ERR_FILE_READ, "Failed to read file: ", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.uri) + (r.follow_symlinks ? " following symlinks" : ""));
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.follow_symlinks = r.follow_symlinks;
        ParsedModel pm;
        const qel_error_code rc = parse(pm, r.uri, &opts);
        if (r.code == QEL_OK) {
            ASSERT_EQ(rc, QEL_OK) << qel_test_describe_errors(pm.errors);
            ASSERT_EQ(pm.model.buffers[0].data.count, 4u);
            EXPECT_EQ(std::memcmp(pm.model.buffers[0].data.data, r.loaded, 4), 0);
            continue;
        }
        // The overall return code only has to signal failure; the specific cause is checked in the
        // first error entry.
        EXPECT_NE(rc, QEL_OK);
        ASSERT_GE(pm.errors.count, 1u);
        const qel_error_entry* e = pm.entry(0);
        EXPECT_EQ(e->code, r.code);
        // Messages name the path as the document folder joined with the uri, not the target a link
        // resolves to.
        const std::string joined = (doc_ / r.uri).string();
        const std::string message = e->message;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(message.rfind(r.message_start, 0), 0u) << message;
        EXPECT_NE(message.find(joined), std::string::npos) << message;
        if (std::strcmp(r.message_start, "External file ") == 0) {
            EXPECT_EQ(message, "External file " + joined + " resolves outside the base directory");
        }
        // The buffer entry itself survives the failed load, so the model can still be inspected,
        // but it must hold no data.
        EXPECT_EQ(pm.model.buffers[0].data.data, nullptr);
    }
}

TEST_F(HostileFiles, ASymlinkedDocumentFolderIsItsOwnBase) {
    // The base directory is resolved as well: reaching the folder through a link is fine.
    stdfs::create_directory_symlink(doc_, root_ / "doc_link");
    write_file(doc_ / "model.gltf", doc_naming("plain.bin"));
    // If only the file were resolved, plain.bin would end up under doc while the base still read
    // doc_link, and a harmless neighbour would look like an escape.
    const std::string name = (root_ / "doc_link" / "model.gltf").string();
    ParsedModel pm;
    ASSERT_EQ(qel_parse_file(&pm.model, &pm.errors, name.c_str(),
                             static_cast<uint32_t>(name.size()), nullptr),
              QEL_OK)
        << qel_test_describe_errors(pm.errors);
    EXPECT_EQ(pm.model.buffers[0].data.count, 4u);
}

TEST_F(HostileFiles, ADocumentThatIsAFifoFailsAtOnce) {
    const stdfs::path fifo = doc_ / "model.gltf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ParsedModel pm;
    // A document that cannot be opened as a regular file gives the not-found code, whereas the
    // same problem behind a buffer uri is recorded as a read failure.
    EXPECT_EQ(qel_parse_file(&pm.model, &pm.errors, fifo.c_str(),
                             static_cast<uint32_t>(fifo.string().size()), nullptr),
              QEL_ERR_FILE_NOT_FOUND);
}

TEST_F(HostileFiles, SizeLimitsHoldBeforeAByteIsRead) {
    // A sparse 1 GiB file: reading it would take a gigabyte of memory and seconds.
    const stdfs::path big = doc_ / "big.bin";
    write_file(big, "");
    // Extending an empty file sets its size without writing the contents, so the test needs hardly
    // any disk space where sparse files are supported.
    stdfs::resize_file(big, uint64_t(1) << 30);
    const std::string joined = big.string();

    qel_parse_options limited;
    qel_parse_options_init(&limited);
    // The limit is 1048576 bytes and the file has 1073741824, the two numbers in the expected
    // message. The 16 MiB budget below would refuse the file as well, so the test also fixes that
    // the file limit is reported first.
    limited.max_external_file_size = 1 << 20;
    limited.memory.memory_budget = 16 << 20;
    ParsedModel pm;
    // The document claims only 16 bytes, so the refusal must come from the real file size. The
    // call returns the general parse code, and the specific one is in the entry.
    EXPECT_EQ(parse(pm, "big.bin", &limited, 16), QEL_ERR_JSON_PARSE);
    ASSERT_GE(pm.errors.count, 1u);
    EXPECT_EQ(pm.entry(0)->code, QEL_ERR_FILE_TOO_LARGE);
    EXPECT_STREQ(pm.entry(0)->message, ("External file " + joined +
                                        " exceeds max_external_file_size (1073741824 > 1048576)")
                                           .c_str());

    // Without a file limit the remaining budget refuses it, again before reading.
    qel_parse_options budget;
    qel_parse_options_init(&budget);
    budget.memory.memory_budget = 16 << 20;
    ParsedModel pm2;
    // Running out of budget is returned directly as the call's own code, unlike the file limit
    // above, which shows only in the entry.
    EXPECT_EQ(parse(pm2, "big.bin", &budget, 16), QEL_ERR_OUT_OF_MEMORY);
    ASSERT_GE(pm2.errors.count, 1u);
    EXPECT_STREQ(pm2.entry(0)->message, "OOM for external buffer data");
}

// Caller callbacks: a supplied size query is consulted first, and a refused size never
// reaches read_file. The default size query is not paired with a caller's reader.
struct SpyFs {
    // The callbacks are static so that they fit plain function pointers; they reach these counters
    // through the user data pointer, which must therefore point to a live SpyFs.
    int reads = 0;
    int size_queries = 0;
    // Claims 2^40 bytes, far above the 2^20 limit set in the test, while the reader below delivers
    // only 4. A refusal can thus come only from this answer.
    static int32_t size(uint64_t* out, const char*, uint32_t, void* ud) {
        ++static_cast<SpyFs*>(ud)->size_queries;
        *out = uint64_t(1) << 40;
        return 1;
    }
    // Four bytes match the default byteLength of the generated document, so the load succeeds
    // whenever this callback is reached.
    static int32_t read(uint8_t** out, uint64_t* n, const char*, uint32_t, void* ud) {
        ++static_cast<SpyFs*>(ud)->reads;
        *out = static_cast<uint8_t*>(std::malloc(4));
        std::memset(*out, 7, 4);
        *n = 4;
        return 1;
    }
    static void release(uint8_t* p, uint64_t, void*) { std::free(p); }
};

TEST(ExternalFileSize, TheSizeQueryComesBeforeTheRead) {
    const std::string doc = doc_naming("x.bin");
    // The same reader and limit run twice, and only the size query differs. Without it the library
    // has no size to refuse in advance, and the 4 bytes actually read fit the limit.
    for (int with_size = 0; with_size < 2; ++with_size) {
        SCOPED_TRACE(with_size ? "with get_file_size" : "without get_file_size");
        SpyFs spy;
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.fs.read_file = &SpyFs::read;
        opts.fs.free_file = &SpyFs::release;
        if (with_size) opts.fs.get_file_size = &SpyFs::size;
        opts.fs.user_data = &spy;
        opts.max_external_file_size = 1 << 20;
        ParsedModel pm;
        const qel_error_code rc = parse_text(pm, doc, &opts);
        if (with_size) {
            EXPECT_EQ(rc, QEL_ERR_JSON_PARSE);
            ASSERT_GE(pm.errors.count, 1u);
            EXPECT_EQ(pm.entry(0)->code, QEL_ERR_FILE_TOO_LARGE);
            EXPECT_EQ(spy.size_queries, 1);
            // The count of zero is the point of the test: checking the size only after reading
            // would give the same error code but one read.
            EXPECT_EQ(spy.reads, 0);
        } else {
            EXPECT_EQ(rc, QEL_OK) << qel_test_describe_errors(pm.errors);
            EXPECT_EQ(spy.reads, 1);
        }
    }
}

} // namespace
