// Buffers and validation seen through a whole parse: the result codes the
// driver derives from them, with and without an error stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources_test_support.h"

namespace {

// Feeds small JSON documents through the complete parser and checks the final code, the recorded
// entries and, for external files, the traffic with a fake file system. A shared helper parses
// each document twice, with and without an error stack, so that most tests can require the same
// outcome from both. The cases follow a buffer from its URI through path checks, reading or
// decoding, and the comparison with its declared length, up to index and resource validation.
struct ParseResult {
    qel_error_code code;
    qel_error_code code_without_stack;
    // Codes and message texts in the order they were recorded, taken from the run with the stack
    // only.
    std::vector<std::pair<qel_error_code, std::string>> entries;
};

// Returns plain copies, so callers have nothing to free. Since the document is parsed twice, file
// system counters seen by a caller cover both runs.
ParseResult parse(const std::string& json, const qel_parse_options* opts,
                  const std::string& base = "") {
    ParseResult r;
    qel_error_stack errors;
    qel_error_stack_init(&errors);
    qel_model model;
    r.code = qel_parse(&model, &errors, reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                       base.data(), static_cast<uint32_t>(base.size()), opts);
    // The messages are copied into strings here because the stack that holds them is freed below.
    for (uint32_t i = 0; i < errors.count; ++i) {
        r.entries.emplace_back(errors.entries[i].code, errors.entries[i].message);
    }
    // Released whatever the code was, and before the second parse fills the same variable again.
    qel_model_free(&model);
    qel_error_stack_free(&errors);
    r.code_without_stack =
        qel_parse(&model, nullptr, reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                  base.data(), static_cast<uint32_t>(base.size()), opts);
    qel_model_free(&model);
    return r;
}

const char* kAsset = "\"asset\":{\"version\":\"2.0\"}";

TEST(ParseResources, RejectedUriNeverReachesReadCallback) {
    // Covers climbing out at the start, an absolute path, a drive letter, and climbing out after a
    // normal folder. The four backslashes become two in the JSON text and one in the parsed URI.
    for (const char* uri : {"../../etc/passwd", "/etc/passwd", "C:\\\\x.bin", "a/../../b"}) {
        SCOPED_TRACE(uri);
        FakeFs fs;
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        fs.install(&opts.fs);
        const std::string doc = std::string("{") + kAsset + ",\"buffers\":[{\"uri\":\"" + uri +
                                "\",\"byteLength\":4}]}";
        const ParseResult r = parse(doc, &opts, "/some/base");
        EXPECT_NE(QEL_OK, r.code);
        EXPECT_EQ(r.code, r.code_without_stack);
        // A single entry: the refused buffer must not cause a second report from the later
        // validation.
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].first, QEL_ERR_INVALID_VALUE);
        // Zero over both parses, so the refusal comes before the file is requested and does not
        // depend on the error stack.
        EXPECT_EQ(fs.reads, 0);
    }
}

TEST(ParseResources, ExternalFileProblemsFailTheParse) {
    FakeFs fs;
    // One byte over the limit of 10 set below, while ok.bin has exactly 10 bytes and must be
    // accepted: the limit is inclusive. The keys are the joined paths, base "models" plus the URI.
    fs.files["models/big.bin"] = std::string(11, 'x');
    fs.files["models/ok.bin"] = std::string(10, 'x');
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.max_external_file_size = 10;
    fs.install(&opts.fs);
    const std::string big =
        std::string("{") + kAsset + ",\"buffers\":[{\"uri\":\"big.bin\",\"byteLength\":11}]}";
    ParseResult r = parse(big, &opts, "models");
    EXPECT_NE(QEL_OK, r.code);
    EXPECT_EQ(r.code, r.code_without_stack);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].first, QEL_ERR_FILE_TOO_LARGE);
    EXPECT_EQ(r.entries[0].second,
              "External file models/big.bin exceeds max_external_file_size (11 > 10)");
    // Each read must be matched by a free, also when the file is turned down for its size.
    EXPECT_EQ(fs.reads, fs.frees);

    const std::string ok =
        std::string("{") + kAsset + ",\"buffers\":[{\"uri\":\"ok.bin\",\"byteLength\":10}]}";
    r = parse(ok, &opts, "models");
    EXPECT_EQ(r.code, QEL_OK);
    EXPECT_EQ(r.code_without_stack, QEL_OK);
    EXPECT_EQ(fs.reads, fs.frees);

    // A joined path beyond the path area is an error, not a silently empty buffer.
    const std::string long_uri(4095, 'u');
    const std::string too_long = std::string("{") + kAsset + ",\"buffers\":[{\"uri\":\"" +
                                 long_uri + "\",\"byteLength\":4}]}";
    // The counter keeps running across the parses above, so only a difference can show that the
    // overlong path, 7 + 4095 = 4102 characters, caused no read.
    const int reads_before = fs.reads;
    r = parse(too_long, &opts, "models");
    EXPECT_NE(QEL_OK, r.code);
    EXPECT_EQ(r.code, r.code_without_stack);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].first, QEL_ERR_FILE_READ);
    EXPECT_EQ(reads_before, fs.reads);
}

// AAAA decodes to 3 bytes where 4 are declared, and the view covers bytes 2 to 6 of a 4-byte
// buffer. Both problems are recorded, yet the code of the whole parse equals neither entry's code:
// the driver returns one code for failed resource validation.
TEST(ParseResources, ShortDataUriFailsResourceValidation) {
    const std::string doc =
        std::string("{") + kAsset +
        ",\"buffers\":[{\"uri\":\"data:application/octet-stream;base64,AAAA\",\"byteLength\":4}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":2,\"byteLength\":4}]}";
    const ParseResult r = parse(doc, nullptr);
    EXPECT_EQ(r.code, QEL_ERR_INVALID_ACCESSOR);
    EXPECT_EQ(r.code_without_stack, QEL_ERR_INVALID_ACCESSOR);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].first, QEL_ERR_BUFFER_SIZE_MISMATCH);
    EXPECT_EQ(r.entries[0].second, "buffers[0].byteLength 4 exceeds loaded data size 3");
    EXPECT_EQ(r.entries[1].first, QEL_ERR_INVALID_BUFFER_VIEW);
}

// max_json_string_length is the reader's string limit for the whole document, so it
// decides whether a data URI of a given length can be read at all.
TEST(ParseResources, DataUriLengthAgainstTheStringLimit) {
    // Four Q characters hold 24 bits that split into 0x41, 0x04, 0x10, so 400 characters make 100
    // such groups.
    const std::string payload(400, 'Q'); // 300 bytes of 0x41 0x04 0x10
    const std::string uri = "data:application/octet-stream;base64," + payload;
    const std::string doc =
        std::string("{") + kAsset + ",\"buffers\":[{\"uri\":\"" + uri + "\",\"byteLength\":300}]}";
    const struct {
        const char* name;
        // 0 selects the default limit. The URI has 37 characters of header and 400 of payload, so
        // 437 is accepted and 436 is refused: the limit is inclusive.
        uint64_t limit;
        qel_error_code code;
    } rows[] = {
        {"default", 0, QEL_OK},
        {"just long enough", uri.size(), QEL_OK},
        {"one byte short", uri.size() - 1, QEL_ERR_JSON_PARSE},
        {"far below", 256, QEL_ERR_JSON_PARSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qel_parse_options o;
        qel_parse_options_init(&o);
        o.max_json_string_length = row.limit;
        qel_model model;
        EXPECT_EQ(row.code, qel_parse(&model, nullptr, reinterpret_cast<const uint8_t*>(doc.data()),
                                      doc.size(), nullptr, 0, &o));
        if (row.code == QEL_OK) {
            ASSERT_EQ(1u, model.buffers_count);
            // The first and last bytes are compared too: 299 is the third byte of its group, hence
            // 0x10, which shows that the payload was decoded to its end.
            ASSERT_EQ(300u, model.buffers[0].data.count);
            EXPECT_EQ(0x41, model.buffers[0].data.data[0]);
            EXPECT_EQ(0x10, model.buffers[0].data.data[299]);
        }
        // Also reached after a failed parse, so the model must be fit for freeing in both cases.
        qel_model_free(&model);
    }
}

TEST(ParseResources, SourcesShortOfTheDeclaredLengthFailWhateverTheCount) {
    // A source that was read yields fewer bytes than byteLength: the same failure for 0
    // bytes as for 3. A buffer without any source stays exempt.
    FakeFs fs;
    // An empty file counts as a source that was read, unlike a buffer without a uri.
    fs.files["empty.bin"] = "";
    fs.files["three.bin"] = "abc";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    struct Row {
        const char* uri; // nullptr: no uri member
        const char* message;
    };
    const Row rows[] = {
        {"empty.bin", "buffers[0].byteLength 8 exceeds loaded data size 0"},
        {"three.bin", "buffers[0].byteLength 8 exceeds loaded data size 3"},
        {"data:application/octet-stream;base64,=",
         "buffers[0].byteLength 8 exceeds loaded data size 0"},
        {"data:application/octet-stream;base64,====",
         "buffers[0].byteLength 8 exceeds loaded data size 0"},
        {"data:application/octet-stream;base64,AAAA",
         "buffers[0].byteLength 8 exceeds loaded data size 3"},
        {nullptr, nullptr},
    };
    // Holds the code of the first failing row; QEL_OK means none has been seen yet. Later rows are
    // compared with it, so the test does not depend on which code the driver picks.
    qel_error_code first_code = QEL_OK;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.uri ? r.uri : "(no uri)");
        // For the null row the member is left out completely, since an empty uri string would be a
        // different input.
        const std::string uri = r.uri ? std::string("\"uri\":\"") + r.uri + "\"," : "";
        const std::string doc =
            std::string("{") + kAsset + ",\"buffers\":[{" + uri + "\"byteLength\":8}]}";
        const ParseResult p = parse(doc, &opts);
        if (!r.message) {
            EXPECT_EQ(p.code, QEL_OK);
            EXPECT_TRUE(p.entries.empty());
            continue;
        }
        EXPECT_NE(QEL_OK, p.code);
        if (first_code == QEL_OK) first_code = p.code;
        EXPECT_EQ(first_code, p.code); // one failure, whatever the count
        EXPECT_EQ(p.code, p.code_without_stack);
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.entries[0].first, QEL_ERR_BUFFER_SIZE_MISMATCH);
        EXPECT_EQ(r.message, p.entries[0].second);
    }
}

TEST(ParseResources, IndexValidationDecidesAndCanBeSwitchedOff) {
    // The buffer and the view are sound, 4 decoded bytes for 4 declared, so the accessor's
    // reference is the only possible cause of failure.
    const std::string doc =
        std::string("{") + kAsset +
        ",\"buffers\":[{\"uri\":\"data:;base64,AAAAAA==\",\"byteLength\":4}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteLength\":4}],"
        "\"accessors\":[{\"bufferView\":1000000,\"componentType\":5126,\"count\":1,"
        "\"type\":\"SCALAR\"}]}";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    ParseResult r = parse(doc, &opts);
    EXPECT_EQ(r.code, QEL_ERR_INVALID_INDEX);
    EXPECT_EQ(r.code_without_stack, QEL_ERR_INVALID_INDEX);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].second, "accessors[0].bufferView 1000000 out of range [0,1)");

    opts.validate_indices = 0; // resource validation then skips the range
    r = parse(doc, &opts);
    // The same document now parses, so a caller who switches the check off has to test the index
    // before using it.
    EXPECT_EQ(r.code, QEL_OK);
    EXPECT_EQ(r.code_without_stack, QEL_OK);
    EXPECT_TRUE(r.entries.empty());
}

TEST(ParseResources, HundredBadChildrenGiveSixtyFourEntries) {
    std::string children;
    for (int i = 0; i < 100; ++i)
        children += (i ? ",5" : "5");
    // The document has one node, so each child index 5 is out of range and the cap ends the list
    // after 64 of the 100.
    const std::string doc =
        std::string("{") + kAsset + ",\"nodes\":[{\"children\":[" + children + "]}]}";
    const ParseResult r = parse(doc, nullptr);
    EXPECT_EQ(r.code, QEL_ERR_INVALID_INDEX);
    EXPECT_EQ(r.code_without_stack, QEL_ERR_INVALID_INDEX);
    EXPECT_EQ(r.entries.size(), 64u);
}

} // namespace
