// data_uri_header_only: a buffer's base64 data URI keeps its decoded bytes only (uri is the
// header "data:<type>;base64,"), decoded in place in the file's block when qel_parse_file
// keeps the string there, and every writer encodes the bytes after the header again. The
// bytes and every other record are those of a parse without the option, on every entry
// point; the caller's memory is never written; the arena is charged for what it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "base64_text.h"
#include "counting_allocator.h"
#include "io_test_util.h"
#include "model_compare.h"
#include "qel_resources.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// A document whose first buffer is `uri` (JSON text of the string's content, escapes
// allowed) declaring `length` bytes, with a view over them and `extra` root members.
std::string uri_doc(const std::string& uri, size_t length, const std::string& extra = "") {
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(length) +
           R"(,"uri":")" + uri + R"("}],"bufferViews":[{"buffer":0,"byteLength":)" +
           std::to_string(length) + "}]" + extra + "}";
}

// Temporary directory holding one file at a time.
struct TempFile {
    std::string dir, path;
    TempFile() {
        char tmpl[] = "/tmp/qel_uri_header_XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        path = dir + "/doc";
    }
    ~TempFile() {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    void write(const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

// A caller's read_file/free_file over one served copy, which must come back unchanged.
struct CallerFiles {
    std::vector<uint8_t> bytes, served;
    bool unchanged = false, freed = false;
    static int32_t read(uint8_t** out, uint64_t* size, const char*, uint32_t, void* ud) {
        auto* c = static_cast<CallerFiles*>(ud);
        c->served = c->bytes;
        *out = c->served.data();
        *size = c->served.size();
        return 1;
    }
    static void release(uint8_t* data, uint64_t size, void* ud) {
        auto* c = static_cast<CallerFiles*>(ud);
        c->freed = true;
        c->unchanged = data == c->served.data() && size == c->bytes.size() && c->served == c->bytes;
    }
};

enum class Entry { file_default, file_caller, memory, glb_memory, glb_file };
const char* entry_name(Entry e) {
    switch (e) {
    case Entry::file_default:
        return "qel_parse_file";
    case Entry::file_caller:
        return "qel_parse_file, caller read_file";
    case Entry::memory:
        return "qel_parse";
    case Entry::glb_memory:
        return "qel_parse_glb";
    case Entry::glb_file:
        return "qel_parse_file of a GLB";
    }
    return "";
}

// Parses `file` (a .gltf text, or a GLB image for the GLB entries) through `entry`; for
// the in-memory entries and the caller's reader, *untouched says whether the caller's
// bytes were left as they were.
qel_error_code parse_via(Entry entry, const std::vector<uint8_t>& file, const TempFile& tmp,
                         qel_parse_options opts, ParsedModel& pm, bool* untouched) {
    *untouched = true;
    switch (entry) {
    case Entry::file_default:
    case Entry::glb_file:
        tmp.write(file);
        return qel_test_parse_file(&pm.model, tmp.path, &pm.errors, &opts);
    case Entry::file_caller: {
        CallerFiles c;
        c.bytes = file;
        opts.fs.read_file = &CallerFiles::read;
        opts.fs.free_file = &CallerFiles::release;
        opts.fs.user_data = &c;
        const qel_error_code rc = qel_parse_file(&pm.model, &pm.errors, "doc", 3, &opts);
        *untouched = c.freed && c.unchanged;
        return rc;
    }
    case Entry::memory:
    case Entry::glb_memory: {
        const std::vector<uint8_t> copy = file;
        const qel_error_code rc =
            entry == Entry::memory
                ? qel_parse(&pm.model, &pm.errors, copy.data(), copy.size(), nullptr, 0, &opts)
                : qel_parse_glb(&pm.model, &pm.errors, copy.data(), copy.size(), nullptr, 0, &opts);
        *untouched = copy == file;
        return rc;
    }
    }
    return QEL_ERR_JSON_PARSE;
}

std::string str(qel_str s) {
    return s.data ? std::string(s.data, s.len) : std::string();
}

// Writes the model as compact JSON (or GLB) and reads the text back without the option.
void write_and_reread(const qel_model& m, bool glb, ParsedModel& back) {
    qel_write_options w;
    qel_write_options_init(&w);
    w.pretty_print = 0;
    w.write_binary = glb ? 1 : 0;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(qel_write_to_memory(&m, nullptr, &data, &size, &w), QEL_OK);
    EXPECT_EQ(qel_parse_auto(&back.model, &back.errors, data, size, nullptr, 0, nullptr), QEL_OK)
        << qel_test_describe_errors(back.errors);
    qel_write_free(data, &w);
}

struct Row {
    const char* name;
    std::string uri;    // JSON text of the string
    std::string header; // what uri holds under the option
    size_t length;
    std::string extra;
    bool kept; // qel_parse_file (default callbacks) decodes in place
};

// Every entry point, each row: the option's model is the plain model but for uri, the
// header alone, and both write texts that read back to the same bytes.
TEST(DataUriHeaderOnly, SameBytesOnEveryEntryPointAndWrittenBack) {
    const std::vector<uint8_t> bytes = random_bytes(9000, 7);
    const std::string b64 = qel_test::base64(bytes);
    std::string escaped; // every '/' written as the JSON escape "\/"
    for (char c : b64)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    std::string lines, spaced; // a mail encoder's 76-character lines, "\r\n" as JSON
    for (size_t i = 0; i < b64.size(); i += 76) { // escapes; or a space between them
        lines += b64.substr(i, 76) + "\\r\\n";
        spaced += b64.substr(i, 76) + " ";
    }
    std::string long_extras = R"(,"extras":[0)"; // makes the URI under half of the file
    for (int i = 0; i < 6000; ++i)
        long_extras += ",0";
    long_extras += "]";
    const std::string octet = "data:application/octet-stream;base64,";
    const std::vector<uint8_t> small = random_bytes(10, 3);
    const Row rows[] = {
        {"most of the file", octet + b64, octet, 9000, "", true},
        {"under half of the file", octet + b64, octet, 9000, long_extras, false},
        {"escaped slashes (copied by the reader)", octet + escaped, octet, 9000, "", false},
        {"in lines (copied by the reader)", octet + lines, octet, 9000, "", false},
        {"in lines with spaces", octet + spaced, octet, 9000, "", true},
        {"other media type", "data:application/gltf-buffer;base64," + b64,
         "data:application/gltf-buffer;base64,", 9000, "", true},
        {"media type with a quotation mark", "data:x\\\"y;base64," + b64, "data:x\"y;base64,", 9000,
         "", false},
        {"short", octet + qel_test::base64(small), octet, 10, "", false},
        {"empty payload, nothing declared", octet, octet, 0, "", false},
    };
    TempFile tmp;
    ASSERT_FALSE(tmp.dir.empty());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string doc = uri_doc(r.uri, r.length, r.extra);
        for (Entry e : {Entry::file_default, Entry::file_caller, Entry::memory}) {
            SCOPED_TRACE(entry_name(e));
            qel_parse_options opts;
            qel_parse_options_init(&opts);
            opts.memory.arena_block_size = 4096; // 9000 bytes take a block of their own
            ParsedModel plain, taken;
            bool untouched = false;
            ASSERT_EQ(parse_via(e, text_bytes(doc), tmp, opts, plain, &untouched), QEL_OK)
                << qel_test_describe_errors(plain.errors);
            opts.data_uri_header_only = 1;
            ASSERT_EQ(parse_via(e, text_bytes(doc), tmp, opts, taken, &untouched), QEL_OK)
                << qel_test_describe_errors(taken.errors);
            EXPECT_TRUE(untouched);
            const qel_buffer& b = taken.model.buffers[0];
            EXPECT_EQ(str(b.uri), r.header);
            EXPECT_EQ(b.uri.data[b.uri.len], '\0');
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data.data) % 8, 0u);
            qel_test_compare_options but_uris;
            but_uris.ignore_buffer_uris = true;
            EXPECT_TRUE(qel_test_models_equal(plain.model, taken.model, but_uris));
            EXPECT_EQ(e == Entry::file_default && r.kept, taken.model.arena_->kept_text != nullptr);
            // Written as JSON and as GLB: the text reads back to the same model, the data
            // URI being the header followed by the bytes encoded again.
            for (bool glb : {false, true}) {
                ParsedModel back;
                write_and_reread(taken.model, glb, back);
                EXPECT_TRUE(qel_test_models_equal(plain.model, back.model, but_uris)) << glb;
                const std::string want =
                    r.header + (r.length ? qel_test::base64(std::vector<uint8_t>(
                                               b.data.data, b.data.data + b.data.count))
                                         : "");
                EXPECT_EQ(str(back.model.buffers[0].uri), want) << glb;
            }
        }
    }
}

// The model without the option writes its URI as it was read, byte for byte, even when it
// is only a header (it then holds no bytes).
TEST(DataUriHeaderOnly, WithoutTheOptionTheTextIsWrittenAsRead) {
    const std::string octet = "data:application/octet-stream;base64,";
    for (const std::string& uri : {octet + "AQID\\r\\nBA==", octet}) {
        SCOPED_TRACE(uri);
        ParsedModel pm;
        ASSERT_EQ(parse_text(pm, uri_doc(uri, uri == octet ? 0 : 4)), QEL_OK);
        qel_write_options w;
        qel_write_options_init(&w);
        w.pretty_print = 0;
        uint8_t* data = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(qel_write_to_memory(&pm.model, nullptr, &data, &size, &w), QEL_OK);
        const std::string text(reinterpret_cast<const char*>(data), size);
        qel_write_free(data, &w);
        EXPECT_NE(text.find("\"uri\":\"" + uri + "\""), std::string::npos) << text;
    }
}

// Payloads that hold no bytes: the option gives the result, the entries and the records of
// a parse without it, on every entry point. A payload of '=' alone decodes to no bytes
// (a byteLength above that is reported later, and reading goes on); only an empty one is
// a URI that cannot be decoded.
TEST(DataUriHeaderOnly, PayloadsWithoutBytesReadAsWithoutTheOption) {
    const std::string octet = "data:application/octet-stream;base64,";
    const struct {
        const char* payload;
        size_t length;
    } rows[] = {{"=", 1},    {"=", 0}, {"====", 3}, {"==", 0},   {"", 2},    {"", 0},
                {"!!!!", 2}, {"A", 1}, {"A=", 1},   {"AA==", 1}, {"AA==", 2}};
    // A second buffer read after the first, so that a stop at the first shows.
    const std::string extra = R"(,"images":[{"uri":"a.png"}],"nodes":[{"name":"after"}])";
    TempFile tmp;
    ASSERT_FALSE(tmp.dir.empty());
    for (const auto& r : rows) {
        const std::string doc = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" +
                                std::to_string(r.length) + R"(,"uri":")" + octet + r.payload +
                                R"("},{"byteLength":3,"uri":")" + octet + R"(AQID"}])" + extra +
                                "}";
        SCOPED_TRACE(doc);
        for (Entry e : {Entry::file_default, Entry::file_caller, Entry::memory}) {
            SCOPED_TRACE(entry_name(e));
            qel_parse_options opts;
            qel_parse_options_init(&opts);
            ParsedModel plain, taken;
            bool untouched = false;
            const qel_error_code want = parse_via(e, text_bytes(doc), tmp, opts, plain, &untouched);
            opts.data_uri_header_only = 1;
            EXPECT_EQ(parse_via(e, text_bytes(doc), tmp, opts, taken, &untouched), want);
            EXPECT_TRUE(untouched);
            EXPECT_EQ(qel_test_describe_errors(taken.errors),
                      qel_test_describe_errors(plain.errors));
            qel_test_compare_options but_uris;
            but_uris.ignore_buffer_uris = true;
            EXPECT_TRUE(qel_test_models_equal(plain.model, taken.model, but_uris));
        }
    }
}

// A GLB's JSON chunk holding a data URI buffer beside the BIN chunk's buffer 0, in memory
// and as a file: the same bytes, the BIN chunk untouched, the caller's image unchanged.
TEST(DataUriHeaderOnly, GlbBesideTheBinChunk) {
    const std::vector<uint8_t> bin = random_bytes(3000, 11), bytes = random_bytes(9000, 12);
    const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":3000},)"
                             R"({"byteLength":9000,"uri":"data:application/octet-stream;base64,)" +
                             qel_test::base64(bytes) + R"("}]})";
    const std::vector<uint8_t> glb = make_glb({{kChunkJson, text_bytes(json)}, {kChunkBin, bin}});
    TempFile tmp;
    ASSERT_FALSE(tmp.dir.empty());
    for (Entry e : {Entry::glb_file, Entry::glb_memory}) {
        SCOPED_TRACE(entry_name(e));
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.memory.arena_block_size = 4096;
        opts.data_uri_header_only = 1;
        ParsedModel pm;
        bool untouched = false;
        ASSERT_EQ(parse_via(e, glb, tmp, opts, pm, &untouched), QEL_OK)
            << qel_test_describe_errors(pm.errors);
        EXPECT_TRUE(untouched);
        EXPECT_EQ(e == Entry::glb_file, pm.model.arena_->kept_text != nullptr);
        ASSERT_EQ(pm.model.buffers_count, 2u);
        EXPECT_EQ(std::vector<uint8_t>(pm.model.buffers[0].data.data,
                                       pm.model.buffers[0].data.data + 3000),
                  bin);
        const qel_buffer& b = pm.model.buffers[1];
        EXPECT_EQ(str(b.uri), "data:application/octet-stream;base64,");
        ASSERT_EQ(b.data.count, 9000u);
        EXPECT_EQ(std::vector<uint8_t>(b.data.data, b.data.data + 9000), bytes);
        ParsedModel back;
        write_and_reread(pm.model, true, back);
        ASSERT_EQ(back.model.buffers_count, 2u);
        EXPECT_EQ(std::vector<uint8_t>(back.model.buffers[1].data.data,
                                       back.model.buffers[1].data.data + 9000),
                  bytes);
    }
}

// What the arena is charged: decoded in place, no block for the bytes; decoded from the
// document, no copy of the URI's text. (The header's copy fits the block already open.)
TEST(DataUriHeaderOnly, ChargedForWhatTheModelHolds) {
    const std::string payload = qel_test::base64(random_bytes(9000, 5));
    const std::string doc = uri_doc("data:application/octet-stream;base64," + payload, 9000);
    TempFile tmp;
    ASSERT_FALSE(tmp.dir.empty());
    auto total = [&](Entry e, int32_t header_only) {
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.memory.arena_block_size = 4096;
        opts.data_uri_header_only = header_only;
        ParsedModel pm;
        bool untouched = false;
        EXPECT_EQ(parse_via(e, text_bytes(doc), tmp, opts, pm, &untouched), QEL_OK);
        return pm.model.arena_ ? pm.model.arena_->total_allocated : 0;
    };
    const size_t record = sizeof(qel__arena_block);
    const size_t bytes_block = record + (qel__b64_decoded_capacity(payload.size()) + 7) / 8 * 8;
    const size_t uri_block = record + (37 + payload.size() + 1 + 7) / 8 * 8;
    const size_t plain = total(Entry::file_default, 0);
    EXPECT_EQ(total(Entry::memory, 0), plain);
    EXPECT_EQ(total(Entry::file_default, 1), plain - bytes_block);
    EXPECT_EQ(total(Entry::file_caller, 1), plain - uri_block);
    EXPECT_EQ(total(Entry::memory, 1), plain - uri_block);
}

// Refusals under the option: every memory budget across the in-place decode, and each
// allocator call refused in turn, ends as a clean QEL_OK or QEL_ERR_OUT_OF_MEMORY with
// every block given back; and a document failing after its bytes were decoded in place
// fails as it does without the option.
TEST(DataUriHeaderOnly, RefusalsAndLaterFailures) {
    const std::vector<uint8_t> bytes = random_bytes(9000, 9);
    const std::string uri = "data:application/octet-stream;base64," + qel_test::base64(bytes);
    TempFile tmp;
    ASSERT_FALSE(tmp.dir.empty());
    tmp.write(text_bytes(uri_doc(uri, 9000)));
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.memory.arena_block_size = 4096;
    opts.data_uri_header_only = 1;
    int loaded = 0, refused = 0;
    for (size_t budget = 8192; budget <= 40000; budget += 8) {
        opts.memory.memory_budget = budget;
        ParsedModel pm;
        const qel_error_code rc = qel_test_parse_file(&pm.model, tmp.path, &pm.errors, &opts);
        ASSERT_TRUE(rc == QEL_OK || rc == QEL_ERR_OUT_OF_MEMORY || rc == QEL_ERR_JSON_PARSE)
            << budget << " " << rc;
        if (rc == QEL_OK) {
            ++loaded;
            ASSERT_EQ(pm.model.buffers[0].data.count, 9000u);
            ASSERT_EQ(std::vector<uint8_t>(pm.model.buffers[0].data.data,
                                           pm.model.buffers[0].data.data + 9000),
                      bytes);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    opts.memory.memory_budget = 0;

    for (long k = 1;; ++k) {
        qel_test_counting_allocator t;
        t.fail_at = static_cast<uint64_t>(k);
        opts.memory.allocator = t.table_without_realloc();
        qel_error_code rc;
        {
            ParsedModel pm;
            rc = qel_test_parse_file(&pm.model, tmp.path, &pm.errors, &opts);
            ASSERT_TRUE(rc == QEL_OK || rc == QEL_ERR_OUT_OF_MEMORY) << k << " " << rc;
        }
        EXPECT_EQ(t.live, 0u) << k;
        EXPECT_EQ(t.bad_frees, 0u) << k;
        if (t.allocs < static_cast<uint64_t>(k)) break; // no call was refused: every one has been
        ASSERT_EQ(rc, QEL_ERR_OUT_OF_MEMORY) << k;
    }
    opts.memory.allocator = qel_allocator{};

    // An accessor that fails after the buffer's bytes were decoded in place.
    const std::string bad =
        uri_doc(uri, 9000, R"(,"accessors":[{"bufferView":0,"componentType":5126,"count":1}])");
    tmp.write(text_bytes(bad));
    ParsedModel plain, taken;
    qel_parse_options defaults;
    qel_parse_options_init(&defaults);
    const qel_error_code want =
        qel_test_parse_file(&plain.model, tmp.path, &plain.errors, &defaults);
    ASSERT_NE(want, QEL_OK);
    EXPECT_EQ(qel_test_parse_file(&taken.model, tmp.path, &taken.errors, &opts), want);
    EXPECT_EQ(qel_test_describe_errors(taken.errors), qel_test_describe_errors(plain.errors));
}

// The streaming writer encodes the bytes after the header too.
TEST(DataUriHeaderOnly, StreamingWriterEncodesTheBytes) {
    const std::vector<uint8_t> bytes = random_bytes(300, 13);
    const std::string doc =
        uri_doc("data:application/octet-stream;base64," + qel_test::base64(bytes), 300);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.data_uri_header_only = 1;
    ParsedModel pm;
    ASSERT_EQ(parse_text(pm, doc, &opts), QEL_OK);
    std::string out;
    auto sink = [](const uint8_t* data, uint64_t size, void* ud) -> int32_t {
        static_cast<std::string*>(ud)->append(reinterpret_cast<const char*>(data), size);
        return 1;
    };
    qel_write_options wo;
    qel_write_options_init(&wo);
    qel_writer* w = qel_writer_create(sink, &out, &wo);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(qel_writer_begin(w, &pm.model.asset), QEL_OK);
    ASSERT_EQ(qel_writer_add_buffer(w, &pm.model.buffers[0]), QEL_OK);
    ASSERT_EQ(qel_writer_end(w), QEL_OK);
    qel_writer_destroy(w);
    ParsedModel back;
    ASSERT_EQ(parse_text(back, out), QEL_OK) << out;
    ASSERT_EQ(back.model.buffers[0].data.count, 300u);
    EXPECT_EQ(std::vector<uint8_t>(back.model.buffers[0].data.data,
                                   back.model.buffers[0].data.data + 300),
              bytes);
}

} // namespace
