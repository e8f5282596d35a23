// The buffer reader (its three byte sources and their failures, refused
// memory included) and the buffer writer (embedding, kept URIs, byteLength).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources_test_support.h"

namespace {

// Allocator that refuses every block from the `refuse_from`-th call on.
struct RefusingAllocator {
    // Counts each request, including the refused ones.
    int calls = 0;
    // Counted from 1, and 0 means that nothing is refused: with 3, calls 1 and 2 succeed and every
    // later one fails.
    int refuse_from = 0;
    static void* alloc(size_t size, void* ud) {
        // The callback is a static function, so the object comes back through the user_data
        // pointer that install stored.
        RefusingAllocator* self = static_cast<RefusingAllocator*>(ud);
        ++self->calls;
        if (self->refuse_from && self->calls >= self->refuse_from) return nullptr;
        return std::malloc(size);
    }
    static void release(void* p, size_t, void*) { std::free(p); }
    // Stores the address of this object, so it must stay in place and outlive everything that
    // allocates or frees through the config.
    void install(qel_memory_config* m) {
        m->allocator.alloc = &alloc;
        m->allocator.free = &release;
        m->allocator.user_data = this;
    }
};

// Holds copies and flags only, so a test can look at it after the document and the qel_buffer of
// read_buffer are gone.
struct Outcome {
    int32_t result;
    std::string bytes;
    // Separate from bytes because a payload can decode to nothing: then the pointer is set while
    // bytes is empty.
    bool has_data;
    bool extras_read;
    std::vector<std::pair<qel_error_code, std::string>> entries;
};

// Runs the reader on one buffer object and gathers what it left behind, both in the buffer and in
// the error stack of h. The stack is read from its start, so a context used for two calls would
// show the entries of both; the tests make a new one for each call.
Outcome read_buffer(CtxHolder& h, const std::string& json, int32_t index = 0) {
    Json doc(json);
    EXPECT_TRUE(doc.ok()) << json;
    qel_buffer buf;
    std::memset(&buf, 0x5A, sizeof buf); // the reader must clear it
    Outcome o;
    o.result = qel__parse_buffer(h.ctx(), doc.get(), &buf, index);
    o.bytes = span_string(buf.data);
    o.has_data = buf.data.data != nullptr;
    if (!o.has_data) {
        // A null pointer must go with a count of 0, or a caller that trusts the count would read
        // through null.
        EXPECT_EQ(buf.data.count, 0u);
    }
    o.extras_read = buf.ext.extras != nullptr;
    for (uint32_t i = 0; i < h.count(); ++i) {
        o.entries.emplace_back(h.entry(i).code, h.message(i));
        // At this level an entry has a code and a message but no place: no path, and -1 as the
        // offset.
        EXPECT_EQ(h.entry(i).json_path, nullptr);
        EXPECT_EQ(h.entry(i).byte_offset, -1);
    }
    return o;
}

// The uri goes into the JSON text unescaped, so the caller has to write any escapes. The extras
// member lets a test see whether the reader got as far as reading it.
std::string buffer_json(const std::string& uri, uint64_t byte_length) {
    return "{\"name\":\"b\",\"uri\":\"" + uri + "\",\"byteLength\":" + std::to_string(byte_length) +
           ",\"extras\":{\"k\":1}}";
}

struct DataUriCase {
    const char* name;
    std::string uri;
    uint64_t byte_length;
    int32_t result;
    bool has_data;
    std::string bytes;
    qel_error_code code; // QEL_OK: no entry
};

TEST(BufferDataUri, Table) {
    const std::string prefix = "data:application/octet-stream;base64,";
    // The reader does not compare lengths: "AAAA" gives 3 bytes against a byteLength of 4 and is
    // still accepted. A URI that cannot be decoded is an error only if bytes were declared, so
    // "data:,abc" fails with byteLength 4 and passes with 0, leaving no data.
    const std::vector<DataUriCase> cases = {
        {"three_zero_bytes", prefix + "AAAA", 4, 1, true, std::string(3, '\0'), QEL_OK},
        {"exact", prefix + "AQIDBA==", 4, 1, true, "\x01\x02\x03\x04", QEL_OK},
        {"whitespace_inside", prefix + "AQ ID\\nBA==", 4, 1, true, "\x01\x02\x03\x04", QEL_OK},
        {"no_semicolon", "data:,abc", 4, 0, false, "", QEL_ERR_DATA_URI_DECODE},
        {"charset", "data:text/plain;charset=utf-8;base64,AAAA", 4, 0, false, "",
         QEL_ERR_DATA_URI_DECODE},
        {"empty_payload", prefix, 4, 0, false, "", QEL_ERR_DATA_URI_DECODE},
        {"no_semicolon_len0", "data:,abc", 0, 1, false, "", QEL_OK},
        {"charset_len0", "data:text/plain;charset=utf-8;base64,AAAA", 0, 1, false, "", QEL_OK},
        // Decoded, to nothing: the span points at the (empty) result so that validation
        // can compare it with byteLength.
        {"padding_only", prefix + "====", 0, 1, true, "", QEL_OK},
    };
    for (const DataUriCase& c : cases) {
        SCOPED_TRACE(c.name);
        CtxHolder h;
        const Outcome o = read_buffer(h, buffer_json(c.uri, c.byte_length));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.has_data, c.has_data);
        EXPECT_EQ(o.bytes, c.bytes);
        // Extras are read unless the reader stopped early.
        EXPECT_EQ(o.extras_read, c.result == 1);
        if (c.code == QEL_OK) {
            EXPECT_TRUE(o.entries.empty());
        } else {
            // ASSERT, because the next lines index the first entry.
            ASSERT_EQ(o.entries.size(), 1u);
            EXPECT_EQ(o.entries[0].first, c.code);
            EXPECT_EQ(o.entries[0].second, "Failed to decode buffer data URI");
        }
    }
}

TEST(BufferDataUri, KeepsUriAndNameAsWritten) {
    CtxHolder h;
    Json doc(buffer_json("data:application/octet-stream;base64,AAAA", 3));
    qel_buffer buf;
    ASSERT_EQ(qel__parse_buffer(h.ctx(), doc.get(), &buf, 0), 1);
    // EXPECT_STREQ reads up to a zero byte, so this also checks that the stored text is
    // terminated, which the length alone would not show.
    EXPECT_STREQ("data:application/octet-stream;base64,AAAA", buf.uri.data);
    EXPECT_STREQ("b", buf.name.data);
    EXPECT_EQ(buf.byte_length, 3u);
}

TEST(BufferExternalFile, CopiedIntoArenaAndHandedBack) {
    FakeFs fs;
    fs.files["models/a.bin"] = "abcdef";
    // The data scheme is matched in lower case only, so this upper-case name is looked up as a
    // file in the base directory. Its 5 bytes against a declared 6 raise no error in the reader.
    fs.files["models/DATA:x;base64,AAAA"] = "upper";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    for (const char* uri : {"a.bin", "DATA:x;base64,AAAA"}) {
        CtxHolder h(&opts);
        h.set_base_dir("models");
        const Outcome o = read_buffer(h, buffer_json(uri, 6));
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(fs.files[std::string("models/") + uri], o.bytes);
        EXPECT_TRUE(o.extras_read);
        EXPECT_TRUE(o.entries.empty());
    }
    EXPECT_EQ(fs.reads, 2);
    // As many frees as reads: the reader copies the bytes and then gives each block back to the
    // callback that made it.
    EXPECT_EQ(fs.frees, 2);
}

// An external file that cannot be had is recorded, but the reader goes on and returns 1, unlike a
// data URI that fails to decode. The missing file passes the path check and fails in the callback;
// the path that climbs out of the base directory and the absolute one are refused before any read.
TEST(BufferExternalFile, FailuresKeepNoDataButReadExtras) {
    FakeFs fs;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    const char* uris[] = {"missing.bin", "../../etc/passwd", "/etc/passwd"};
    const qel_error_code codes[] = {QEL_ERR_FILE_READ, QEL_ERR_INVALID_VALUE,
                                    QEL_ERR_INVALID_VALUE};
    for (int i = 0; i < 3; ++i) {
        CtxHolder h(&opts);
        h.set_base_dir("/some/base");
        const Outcome o = read_buffer(h, buffer_json(uris[i], 4));
        EXPECT_EQ(o.result, 1);
        EXPECT_FALSE(o.has_data);
        EXPECT_TRUE(o.extras_read);
        ASSERT_EQ(o.entries.size(), 1u);
        EXPECT_EQ(codes[i], o.entries[0].first);
    }
    EXPECT_EQ(fs.reads, 1); // only the screened-in URI reached the callback
}

// Without an error stack the context still counts every problem, so the
// parse result cannot depend on whether a stack was given.
TEST(BufferExternalFile, CountsWithoutErrorStack) {
    FakeFs fs;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    CtxHolder h(&opts, /*with_stack=*/false);
    Json doc(buffer_json("../x.bin", 4));
    qel_buffer buf;
    EXPECT_EQ(qel__parse_buffer(h.ctx(), doc.get(), &buf, 0), 1);
    EXPECT_EQ(h.ctx()->error_count, 1u);
    // The refused path has no entry to carry its own code here, so the context's error count alone
    // makes the result a failure.
    EXPECT_EQ(qel__ctx_result(h.ctx()), QEL_ERR_JSON_PARSE);
    // The path is refused before the file callback is called.
    EXPECT_EQ(fs.reads, 0);
}

struct GlbCase {
    const char* name;
    std::string json;
    // Only buffer 0 can take its bytes from the BIN chunk; the case with index 1 gets no data and
    // no error.
    int32_t index;
    bool has_bin;
    // The size the context is told, which may be less than the 8 bytes that kBin really has.
    uint64_t bin_size;
    bool borrow;
    int32_t result;
    std::string bytes;
    qel_error_code code;
};

TEST(BufferGlbChunk, Sources) {
    static const uint8_t kBin[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string len4 = "{\"byteLength\":4,\"extras\":1}";
    // The chunk may be longer than byteLength: with 8 bytes against 4, the first 4 are used. With
    // 3 against 4 the reader stops, whether it copies or borrows. A non-empty uri goes first:
    // "CQo=" decodes to the bytes 9 and 10 although a chunk is there.
    const std::vector<GlbCase> cases = {
        {"copied", len4, 0, true, 4, false, 1, "\x01\x02\x03\x04", QEL_OK},
        {"longer_chunk", len4, 0, true, 8, false, 1, "\x01\x02\x03\x04", QEL_OK},
        {"shorter_chunk", len4, 0, true, 3, false, 0, "", QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"no_chunk", len4, 0, false, 0, false, 0, "", QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"shorter_chunk_borrowed", len4, 0, true, 3, true, 0, "", QEL_ERR_BUFFER_SIZE_MISMATCH},
        {"empty_uri_counts_as_none", "{\"uri\":\"\",\"byteLength\":4}", 0, true, 4, false, 1,
         "\x01\x02\x03\x04", QEL_OK},
        {"second_buffer_no_uri", len4, 1, true, 8, false, 1, "", QEL_OK},
        {"data_uri_wins", "{\"uri\":\"data:;base64,CQo=\",\"byteLength\":2}", 0, true, 8, false, 1,
         "\x09\x0a", QEL_OK},
        {"zero_length", "{\"byteLength\":0}", 0, true, 0, false, 1, "", QEL_OK},
        // Nothing declared, nothing missing: the GLB writer omits the chunk then.
        {"zero_length_without_chunk", "{\"byteLength\":0}", 0, false, 0, false, 1, "", QEL_OK},
        {"zero_length_without_chunk_borrowed", "{\"byteLength\":0}", 0, false, 0, true, 1, "",
         QEL_OK},
    };
    for (const GlbCase& c : cases) {
        SCOPED_TRACE(c.name);
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.borrow_input_buffers = c.borrow;
        CtxHolder h(&opts);
        // No container is parsed in this test, so the fields that describe the chunk are set by
        // hand.
        h.ctx()->is_binary = 1;
        h.ctx()->bin_data = c.has_bin ? kBin : nullptr;
        h.ctx()->bin_size = c.bin_size;
        const Outcome o = read_buffer(h, c.json, c.index);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.bytes, c.bytes);
        if (c.code == QEL_OK) {
            EXPECT_TRUE(o.entries.empty());
        } else {
            ASSERT_EQ(o.entries.size(), 1u);
            EXPECT_EQ(o.entries[0].first, c.code);
            EXPECT_EQ(o.entries[0].second,
                      "GLB BIN chunk missing or smaller than buffer.byteLength");
            EXPECT_FALSE(o.extras_read);
        }
    }
}

// The same input is read in both modes, and the address tells them apart: borrowed data starts at
// kBin itself, copied data lies elsewhere with equal bytes. A borrowed buffer is valid only as
// long as the caller's image; kBin is static, so it outlives buf.
TEST(BufferGlbChunk, BorrowedPointsIntoCallerImage) {
    static const uint8_t kBin[6] = {9, 8, 7, 6, 5, 4};
    for (const bool borrow : {true, false}) {
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.borrow_input_buffers = borrow;
        CtxHolder h(&opts);
        h.ctx()->is_binary = 1;
        h.ctx()->bin_data = kBin;
        h.ctx()->bin_size = sizeof kBin;
        Json doc("{\"byteLength\":4}");
        qel_buffer buf;
        ASSERT_EQ(qel__parse_buffer(h.ctx(), doc.get(), &buf, 0), 1);
        // The span covers the declared 4 bytes, not the 6 of the chunk.
        EXPECT_EQ(buf.data.count, 4u);
        EXPECT_EQ(borrow, buf.data.data == kBin);
        EXPECT_EQ(std::memcmp(buf.data.data, kBin, 4), 0);
    }
}

// A refused arena block is never silent: each source records one
// out-of-memory entry and marks the context so the parse fails with
// QEL_ERR_OUT_OF_MEMORY.
TEST(BufferOutOfMemory, EachSourceReportsRefusedBytes) {
    // Every 4 characters give 3 bytes, so 12000 / 4 * 3 = 9000, far more than the arena block size
    // of 1024 set below.
    const std::string payload(12000, 'A'); // 9000 decoded bytes: a block of its own
    const std::string big(9000, 'f');
    static std::vector<uint8_t> bin(9000, 3);
    struct Case {
        const char* name;
        std::string json;
        bool glb;
        int refuse_from; // call 1 makes the arena record, then one call per block
        // A refused copy of an external file is recorded and reading goes on (1); for the other
        // two sources the reader stops (0).
        int32_t result;
        const char* message;
    };
    // The first two cases have a URI string to store, so call 1 makes the arena record, call 2 the
    // string's block, and call 3, for the bytes, is refused. The BIN case has no URI, so its bytes
    // are already call 2. The data URI declares a byteLength of 0 to show that lack of memory is
    // reported even where a failed decode would be ignored.
    const Case cases[] = {
        {"data_uri", "{\"uri\":\"data:;base64," + payload + "\",\"byteLength\":0}", false, 3, 0,
         "OOM for buffer data URI"},
        {"external", "{\"uri\":\"big.bin\",\"byteLength\":9000}", false, 3, 1,
         "OOM for external buffer data"},
        {"bin_chunk", "{\"byteLength\":9000}", true, 2, 0, "OOM for buffer data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFs fs;
        fs.files["big.bin"] = big;
        // Declared before the context, so it is destroyed after it and can still take back the
        // arena's blocks.
        RefusingAllocator ra;
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        opts.memory.arena_block_size = 1024;
        fs.install(&opts.fs);
        // Has to be set before the context is built from opts, since building it already uses call
        // 1.
        ra.install(&opts.memory);
        CtxHolder h(&opts);
        // The URI string takes the first block; the buffer bytes need the next.
        ra.refuse_from = c.refuse_from;
        h.ctx()->is_binary = c.glb;
        h.ctx()->bin_data = bin.data();
        h.ctx()->bin_size = bin.size();
        const Outcome o = read_buffer(h, c.json);
        EXPECT_EQ(o.result, c.result);
        EXPECT_FALSE(o.has_data);
        ASSERT_EQ(o.entries.size(), 1u);
        EXPECT_EQ(o.entries[0].first, QEL_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(o.entries[0].second, c.message);
        EXPECT_EQ(h.ctx()->out_of_memory, 1);
        EXPECT_EQ(qel__ctx_result(h.ctx()), QEL_ERR_OUT_OF_MEMORY);
        // The file's block must be given back even though copying it failed. Making a std::string
        // compares the text of the name, not two addresses.
        EXPECT_EQ(fs.frees, c.name == std::string("external") ? 1 : 0);
    }
}

// Returns the JSON text of one buffer, or a marker in angle brackets that equals no expected text,
// so a failure shows up in the comparison.
std::string write_buffer(const qel_buffer& b, int32_t embed) {
    qeljson_value out;
    if (!qel__serialize_buffer(&b, 0, embed, &out)) return "<failed>";
    size_t n = 0;
    char* text = qeljson_stringify(&out, &n);
    // Copied before the C string is freed on the next line.
    std::string s = text ? std::string(text, n) : "<no text>";
    std::free(text);
    qeljson_value_free(&out);
    return s;
}

// Embedding applies only to a buffer that has bytes and no uri: with embed set the bytes become a
// data URI, without it just the length is written. A uri that is present is kept as it is in both
// modes, even though the buffer has data.
TEST(BufferWriting, MembersAndEmbedding) {
    static const uint8_t kBytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    qel_buffer b;
    // With all fields zero, name, uri and data are absent, and the writer must leave those members
    // out.
    std::memset(&b, 0, sizeof b);
    b.byte_length = 4;
    b.data.data = kBytes;
    b.data.count = 4;
    EXPECT_EQ(write_buffer(b, 1),
              "{\"byteLength\":4,\"uri\":\"data:application/octet-stream;base64,AQIDBA==\"}");
    EXPECT_EQ(write_buffer(b, 0), "{\"byteLength\":4}");

    b.name.data = "n";
    b.name.len = 1;
    b.uri.data = "a.bin";
    b.uri.len = 5;
    EXPECT_EQ(write_buffer(b, 1), "{\"name\":\"n\",\"byteLength\":4,\"uri\":\"a.bin\"}");
    EXPECT_EQ(write_buffer(b, 0), "{\"name\":\"n\",\"byteLength\":4,\"uri\":\"a.bin\"}");

    // Here byte_length stays 0 while the span holds 12 bytes, and the written length is 12, taken
    // from the data.
    std::memset(&b, 0, sizeof b);
    b.data.data = kBytes;
    b.data.count = 12;
    EXPECT_EQ(write_buffer(b, 0), "{\"byteLength\":12}");

    std::memset(&b, 0, sizeof b); // nothing to embed
    EXPECT_EQ(write_buffer(b, 1), "{\"byteLength\":0}");
}

} // namespace
