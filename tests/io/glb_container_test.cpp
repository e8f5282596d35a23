// The GLB container on the reading side: header checks, the chunk walk, alignment,
// unknown chunks, the BIN chunk as buffer 0 (copied or borrowed), and qel_parse_auto.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "model_compare.h"

namespace {

// The text is 56 bytes, already a multiple of 4, and its buffer has no uri, so the 4 bytes have to
// come from the BIN chunk.
const std::string kOneBufferJson = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4}]})";

qel_error_code parse_glb(ParsedModel& pm, const std::vector<uint8_t>& img,
                         const qel_parse_options* opts = nullptr) {
    return qel_parse_glb(&pm.model, &pm.errors, img.data(), img.size(), nullptr, 0, opts);
}

// Builds the 12-byte file header and then zero-fills or cuts the image to `total` bytes. The
// declared `length` is independent of `total`, so a case can make the two disagree, as 4096
// declared against 28 present does.
std::vector<uint8_t> raw_header(const char magic[4], uint32_t version, uint32_t length,
                                size_t total) {
    std::vector<uint8_t> img(magic, magic + 4);
    put_u32(img, version);
    put_u32(img, length);
    img.resize(total, 0);
    return img;
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> image;
    qel_error_code code;
    const char* message;
};

TEST(GlbContainer, HeaderAndChunkFailures) {
    std::vector<uint8_t> json_past_end = make_glb({{kChunkJson, text_bytes("{}  ")}});
    // Byte 12 is the low byte of the first chunk's length. The payload starts at 20 and the image
    // has 24 bytes, so a length of 5 ends at 25 while the file header's total stays correct.
    json_past_end[12] = 5; // JSON chunk length one byte past the declared total
    std::vector<uint8_t> declared_22 = raw_header("glTF", 2, 0, 22);
    // Bytes 8 and 9 are the low half of the little-endian total length, so these values declare
    // 0x666C = 26220 bytes for an image of 22.
    declared_22[8] = 0x6C;
    declared_22[9] = 0x66;
    const HeaderCase cases[] = {
        {"11 bytes", std::vector<uint8_t>(11, 0), QEL_ERR_GLB_INVALID_HEADER,
         "GLB data too small for header"},
        {"bad magic", raw_header("BAD!", 2, 28, 28), QEL_ERR_GLB_INVALID_MAGIC,
         "Invalid GLB magic bytes"},
        {"version 1", raw_header("glTF", 1, 28, 28), QEL_ERR_GLB_INVALID_VERSION,
         "Unsupported GLB version (expected 2)"},
        {"declared 4096", raw_header("glTF", 2, 4096, 28), QEL_ERR_GLB_SIZE_MISMATCH,
         "GLB total length does not match data size"},
        {"declared far beyond 22", declared_22, QEL_ERR_GLB_SIZE_MISMATCH,
         "GLB total length does not match data size"},
        {"trailing bytes", raw_header("glTF", 2, 12, 16), QEL_ERR_GLB_SIZE_MISMATCH,
         "GLB total length does not match data size"},
        {"only a BIN chunk", make_glb({{kChunkBin, {1, 2, 3, 4}}}), QEL_ERR_GLB_CHUNK_ERROR,
         "GLB missing JSON chunk"},
        {"header only", raw_header("glTF", 2, 12, 12), QEL_ERR_GLB_CHUNK_ERROR,
         "GLB missing JSON chunk"},
        {"chunk past the end", json_past_end, QEL_ERR_GLB_CHUNK_ERROR,
         "GLB chunk exceeds data size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedModel pm;
        // Garbage in the model proves that even a refused image leaves it initialised; the null
        // arena and the -1 scene checked below cannot come from this fill.
        std::memset(&pm.model, 0x77, sizeof pm.model);
        EXPECT_EQ(parse_glb(pm, c.image), c.code);
        // Exactly one entry is expected, so a container failure must not be reported a second time
        // by an outer layer.
        ASSERT_EQ(pm.errors.count, 1u);
        EXPECT_EQ(pm.entry(0)->code, c.code);
        EXPECT_STREQ(pm.entry(0)->message, c.message);
        EXPECT_EQ(pm.entry(0)->json_path, nullptr);
        // Container failures carry neither a JSON path nor an offset, unlike a syntax error inside
        // the JSON chunk, which reports a real position.
        EXPECT_EQ(pm.entry(0)->byte_offset, -1);
        EXPECT_EQ(pm.model.arena_, nullptr);
        EXPECT_EQ(pm.model.default_scene, -1);
    }
}

TEST(GlbContainer, NullArguments) {
    uint8_t byte = 0;
    EXPECT_EQ(qel_parse_glb(nullptr, nullptr, &byte, 1, nullptr, 0, nullptr),
              QEL_ERR_GLB_INVALID_HEADER);
    ParsedModel pm;
    // The stated size of 100 must not matter when the data pointer is null. The error stack is
    // supplied but stays empty, so callers have only the return code to go by.
    EXPECT_EQ(qel_parse_glb(&pm.model, &pm.errors, nullptr, 100, nullptr, 0, nullptr),
              QEL_ERR_GLB_INVALID_HEADER);
    EXPECT_EQ(pm.errors.count, 0u);
}

TEST(GlbContainer, UnpaddedChunksAndUnknownChunksAreWalked) {
    // A 13-byte JSON chunk, realigned to 4 by the reader, an unknown chunk, then BIN.
    std::string json = R"({"asset":{}} )";
    ASSERT_EQ(json.size(), 13u);
    std::string doc = R"({"asset":{},"buffers":[{"byteLength":4}]})";
    for (bool with_unknown : {false, true}) {
        SCOPED_TRACE(with_unknown ? "with unknown chunk" : "JSON then BIN");
        std::vector<GlbChunk> chunks = {{kChunkJson, text_bytes(doc), true}};
        // The document is exactly 41 characters long, so this keeps it whole; a smaller number
        // would cut off the JSON. The payload ends at 20 + 41 = 61, and the reader has to step on
        // to 64 to find the next chunk header.
        chunks[0].payload.resize(41, ' '); // 41 bytes: not a multiple of 4
        // Three payload bytes put the end of this chunk off a 4-byte boundary too, so skipping an
        // unknown chunk needs the same realignment as reading a known one.
        if (with_unknown) chunks.push_back({0x12345678u, {9, 9, 9}, true});
        chunks.push_back({kChunkBin, {1, 2, 3, 4}, true});
        std::vector<uint8_t> img = make_glb(chunks);
        ParsedModel pm;
        ASSERT_EQ(parse_glb(pm, img), QEL_OK) << qel_test_describe_errors(pm.errors);
        ASSERT_EQ(pm.model.buffers_count, 1u);
        ASSERT_EQ(pm.model.buffers[0].data.count, 4u);
        EXPECT_EQ(std::memcmp(pm.model.buffers[0].data.data, "\1\2\3\4", 4), 0);
    }
    ParsedModel pm;
    std::vector<uint8_t> img = make_glb({{kChunkJson, text_bytes(json), true}});
    EXPECT_EQ(parse_glb(pm, img), QEL_OK) << qel_test_describe_errors(pm.errors);
}

TEST(GlbContainer, LaterChunkOfTheSameKindWins) {
    // The first JSON chunk is not parseable, so success alone shows that it was replaced before
    // parsing. The two BIN payloads differ in their first byte, which tells them apart in the
    // comparison below; \10 there is octal for 8.
    std::vector<uint8_t> img = make_glb({{kChunkJson, text_bytes("not json")},
                                         {kChunkBin, {7, 7, 7, 7}},
                                         {kChunkJson, text_bytes(kOneBufferJson)},
                                         {kChunkBin, {5, 6, 7, 8}}});
    ParsedModel pm;
    ASSERT_EQ(parse_glb(pm, img), QEL_OK) << qel_test_describe_errors(pm.errors);
    EXPECT_EQ(std::memcmp(pm.model.buffers[0].data.data, "\5\6\7\10", 4), 0);
}

TEST(GlbContainer, ZeroLengthBinChunk) {
    // A zero-length chunk is valid when the buffer also declares zero bytes: the buffer still
    // exists in the model, with a count of 0.
    std::vector<uint8_t> img =
        make_glb({{kChunkJson, text_bytes(R"({"asset":{},"buffers":[{"byteLength":0}]})")},
                  {kChunkBin, {}}});
    ParsedModel pm;
    EXPECT_EQ(parse_glb(pm, img), QEL_OK) << qel_test_describe_errors(pm.errors);
    ASSERT_EQ(pm.model.buffers_count, 1u);
    EXPECT_EQ(pm.model.buffers[0].data.count, 0u);

    // byteLength 4 against the empty chunk is reported by the buffer reader.
    std::vector<uint8_t> short_bin =
        make_glb({{kChunkJson, text_bytes(kOneBufferJson)}, {kChunkBin, {}}});
    ParsedModel pm2;
    EXPECT_NE(parse_glb(pm2, short_bin), QEL_OK);
    bool found = false;
    // Searches all entries because the test does not fix where the size mismatch stands among the
    // errors.
    for (uint32_t i = 0; i < pm2.errors.count; ++i)
        found |= pm2.entry(i)->code == QEL_ERR_BUFFER_SIZE_MISMATCH;
    EXPECT_TRUE(found) << qel_test_describe_errors(pm2.errors);
}

TEST(GlbContainer, InvalidJsonChunkOffsetCountsFromThePayload) {
    // The stray closing brace is character 10 of the payload. Counted from the start of the image
    // it would be 20 + 10 = 30, so the expected 10 pins down which origin is used.
    std::vector<uint8_t> img = make_glb({{kChunkJson, text_bytes("{\"asset\": }   ")}});
    ParsedModel pm;
    EXPECT_EQ(parse_glb(pm, img), QEL_ERR_JSON_PARSE);
    ASSERT_EQ(pm.errors.count, 1u);
    EXPECT_STREQ(pm.entry(0)->message, "Failed to parse GLB JSON chunk");
    EXPECT_EQ(pm.entry(0)->byte_offset, 10);
    // Here the container was accepted and the arena already exists when the JSON fails, so a model
    // from a failed parse can own memory and still has to be freed.
    EXPECT_NE(pm.model.arena_, nullptr);

    // An empty JSON chunk is seen, and its empty text fails in the reader at offset 0.
    std::vector<uint8_t> empty = make_glb({{kChunkJson, {}}});
    ParsedModel pm2;
    EXPECT_EQ(parse_glb(pm2, empty), QEL_ERR_JSON_PARSE);
    ASSERT_EQ(pm2.errors.count, 1u);
    EXPECT_EQ(pm2.entry(0)->byte_offset, 0);
}

TEST(GlbContainer, BorrowedBinPointsIntoTheCallersImage) {
    // The chunk holds 8 bytes while the buffer declares 4, so surplus bytes at the end of BIN must
    // be accepted. `img` is declared before the borrowing model and therefore outlives it, which
    // borrowing requires.
    std::vector<uint8_t> img =
        make_glb({{kChunkJson, text_bytes(kOneBufferJson)}, {kChunkBin, {1, 2, 3, 4, 0, 0, 0, 0}}});
    // The BIN payload starts after the header, the JSON chunk (padded) and its own header.
    size_t json_padded = (kOneBufferJson.size() + 3) & ~size_t(3);
    // With the 56-byte document this is 12 + 8 + 56 + 8 = 84.
    size_t bin_offset = 12 + 8 + json_padded + 8;
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.borrow_input_buffers = 1;
    ParsedModel borrowed;
    ASSERT_EQ(parse_glb(borrowed, img, &opts), QEL_OK) << qel_test_describe_errors(borrowed.errors);
    // Compares addresses, not contents: borrowing means the model points straight into `img` and
    // makes no copy.
    EXPECT_EQ(borrowed.model.buffers[0].data.data, img.data() + bin_offset);

    ParsedModel copied;
    ASSERT_EQ(parse_glb(copied, img), QEL_OK);
    EXPECT_NE(copied.model.buffers[0].data.data, img.data() + bin_offset);
    // Equality has to hold between a borrowed and a copied model, so the option changes who owns
    // the bytes and nothing else in the result.
    EXPECT_TRUE(qel_test_models_equal(borrowed.model, copied.model));
}

TEST(GlbContainer, AutoDetection) {
    std::vector<uint8_t> glb = make_glb({{kChunkJson, text_bytes(R"({"asset":{}})")}});
    ParsedModel a;
    EXPECT_EQ(qel_parse_auto(&a.model, &a.errors, glb.data(), glb.size(), nullptr, 0, nullptr),
              QEL_OK);
    // A GLB image with a wrong version goes to the GLB path and is refused there.
    glb[4] = 1;
    ParsedModel b;
    EXPECT_EQ(qel_parse_auto(&b.model, &b.errors, glb.data(), glb.size(), nullptr, 0, nullptr),
              QEL_ERR_GLB_INVALID_VERSION);
    // "glT" is too short for the magic: JSON path.
    ParsedModel c;
    EXPECT_EQ(qel_parse_auto(&c.model, &c.errors, bytes_of("glT"), 3, nullptr, 0, nullptr),
              QEL_ERR_JSON_PARSE);
    ASSERT_EQ(c.errors.count, 1u);
    EXPECT_STREQ(c.entry(0)->message, "Failed to parse JSON");
    std::string json = R"({"asset":{}})";
    ParsedModel d;
    EXPECT_EQ(qel_parse_auto(&d.model, &d.errors, bytes_of(json), json.size(), nullptr, 0, nullptr),
              QEL_OK);
    // Null data: with a size nothing is recorded; without one the JSON path reports it.
    ParsedModel e;
    EXPECT_EQ(qel_parse_auto(&e.model, &e.errors, nullptr, 4, nullptr, 0, nullptr),
              QEL_ERR_JSON_PARSE);
    EXPECT_EQ(e.errors.count, 0u);
    // The image still has version 1 at this point, yet the JSON code is expected: a null model is
    // refused before the image is looked at as GLB.
    EXPECT_EQ(qel_parse_auto(nullptr, nullptr, glb.data(), glb.size(), nullptr, 0, nullptr),
              QEL_ERR_JSON_PARSE);
}

// Every truncation and every single-byte change of the header and chunk headers is
// refused or read without touching a byte outside the image (the sanitizer build
// checks the bounds: each image is an exactly sized heap block).
TEST(GlbContainer, TruncatedAndMutatedImagesStayInBounds) {
    const std::vector<uint8_t> valid = make_glb({{kChunkJson, text_bytes(kOneBufferJson)},
                                                 {0x41414141u, {1, 2, 3}},
                                                 {kChunkBin, {1, 2, 3, 4}}});
    // Stops one byte short of the full size, because the complete image is valid and would parse.
    // Length 0 is included, so an empty image is covered as well.
    for (size_t len = 0; len < valid.size(); ++len) {
        std::vector<uint8_t> cut(valid.begin(), valid.begin() + len);
        ParsedModel pm;
        EXPECT_NE(qel_parse_glb(&pm.model, &pm.errors, cut.data(), cut.size(), nullptr, 0, nullptr),
                  QEL_OK)
            << len;
    }
    const size_t json_padded = (kOneBufferJson.size() + 3) & ~size_t(3);
    std::vector<size_t> header_bytes;
    // Offsets 0 to 19 cover the 12-byte file header and the 8-byte header of the JSON chunk.
    for (size_t i = 0; i < 20; ++i)
        header_bytes.push_back(i);
    // The second chunk header follows the padded JSON, at 20 + 56 = 76 up to 83; it belongs to the
    // unknown chunk, so its length steers the walk towards BIN.
    for (size_t i = 0; i < 8; ++i)
        header_bytes.push_back(20 + json_padded + i);
    for (size_t at : header_bytes) {
        // The values mix tiny, unaligned and huge results. For example, 0xFF in byte 15 turns the
        // JSON length 56 into 0xFF000038, which must not carry the walk past the end.
        for (uint8_t v :
             {uint8_t(0x00), uint8_t(0x01), uint8_t(0x03), uint8_t(0x7F), uint8_t(0xFF)}) {
            std::vector<uint8_t> img = valid;
            img[at] = v;
            ParsedModel pm;
            // The result is deliberately not checked: some values equal the byte already there, or
            // change only the unknown chunk's type, and the image then stays readable. Only the
            // memory accesses matter here.
            qel_parse_glb(&pm.model, &pm.errors, img.data(), img.size(), nullptr, 0, nullptr);
        }
    }
}

} // namespace
