// Data URI recognition and header grammar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources_test_support.h"

namespace {

// Tests data URI handling at three levels, each through a direct call: recognising the prefix,
// splitting the header from the payload, and decoding the payload into arena memory. The first two
// run over tables of inputs, and the grammar table also states which media type is left behind
// when a URI is refused. The decoding test checks what the caller receives on success, on a
// refused header and on an empty payload.
TEST(DataUriRecognition, Prefix) {
    struct Case {
        const char* text;
        // Passed apart from the text and bounds the check: "data:x" with length 4 is refused
        // because the colon lies outside. A null text gives 0 even with length 10.
        uint32_t len;
        int32_t expected;
    };
    const Case cases[] = {
        {nullptr, 10, 0}, {"data", 4, 0},   {"data:", 5, 1},  {"data:x", 6, 1}, {"Data:x", 6, 0},
        {"DATA:x", 6, 0}, {"data:x", 4, 0}, {"xdata:", 6, 0}, {"data;x", 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qel_is_data_uri(c.text, c.len), c.expected) << (c.text ? c.text : "<null>");
    }
}

struct GrammarCase {
    const char* name;
    std::string uri;
    bool ok;
    std::string mime;    // stored media type (also on refusal once the ';' is found)
    std::string payload; // when ok
};

std::vector<GrammarCase> grammar_cases() {
    // A hundred characters overrun the stored media type, which keeps the first 63; the
    // 63-character row sits exactly at that limit.
    const std::string long_type(100, 't');
    return {
        {"octet_stream", "data:application/octet-stream;base64,AAAA", true,
         "application/octet-stream", "AAAA"},
        {"empty_media_type", "data:;base64,AQID", true, "", "AQID"},
        {"empty_payload", "data:;base64,", true, "", ""},
        {"comma_in_media_type", "data:a,b;base64,QQ==", true, "a,b", "QQ=="},
        {"payload_with_commas", "data:x;base64,,,,", true, "x", ",,,"},
        {"long_media_type_cut", "data:" + long_type + ";base64,AA", true, long_type.substr(0, 63),
         "AA"},
        {"media_type_63", "data:" + long_type.substr(0, 63) + ";base64,", true,
         long_type.substr(0, 63), ""},
        {"no_semicolon", "data:,abc", false, "", ""},
        {"charset_parameter", "data:text/plain;charset=utf-8;base64,AAAA", false, "text/plain", ""},
        {"upper_case_base64", "data:text/plain;BASE64,AAAA", false, "text/plain", ""},
        {"marker_without_comma", "data:text/plain;base64", false, "text/plain", ""},
        {"short_after_semicolon", "data:x;bas", false, "x", ""},
        {"upper_case_scheme", "DATA:x;base64,AAAA", false, "", ""},
        {"scheme_only", "data:", false, "", ""},
        {"too_short", "dat", false, "", ""},
    };
}

TEST(DataUriGrammar, Table) {
    for (const GrammarCase& c : grammar_cases()) {
        SCOPED_TRACE(c.name);
        qel__data_uri_result r;
        // Filled with nonzero bytes so that a media type left unwritten on refusal cannot pass for
        // the expected empty string.
        std::memset(&r, 0x55, sizeof r);
        const int32_t ok =
            qel__parse_data_uri(c.uri.data(), static_cast<uint32_t>(c.uri.size()), &r);
        EXPECT_EQ(ok, c.ok ? 1 : 0);
        EXPECT_EQ(std::string(r.mime_type), c.mime);
        if (c.ok) {
            EXPECT_EQ(std::string(r.data_start, r.data_len), c.payload);
            // The payload is a range inside the URI itself, not a copy, and must reach its last
            // byte.
            EXPECT_EQ(r.data_start + r.data_len, c.uri.data() + c.uri.size());
        }
    }
}

TEST(DataUriDecoding, DecodesIntoArenaAndHandsOutMediaType) {
    ArenaHolder arena;
    // The space is skipped: AQID gives 1, 2, 3 and BA== gives 4, hence four bytes.
    const std::string uri = "data:application/octet-stream;base64,AQID BA==";
    size_t n = 0;
    // Room for four characters and the terminator, so the media type comes back cut to "appl".
    char mime[5];
    const uint8_t* bytes = qel__decode_data_uri(
        arena.get(), uri.data(), static_cast<uint32_t>(uri.size()), &n, mime, sizeof mime);
    ASSERT_NE(nullptr, bytes);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03\x04", 4), 0);
    EXPECT_STREQ("appl", mime);

    // A refused header gives no bytes and length 0.
    n = 77;
    EXPECT_EQ(qel__decode_data_uri(arena.get(), "data:,abc", 9, &n, nullptr, 0), nullptr);
    EXPECT_EQ(n, 0u);
    // So does an empty payload.
    n = 77;
    EXPECT_EQ(qel__decode_data_uri(arena.get(), "data:;base64,", 13, &n, nullptr, 0), nullptr);
    EXPECT_EQ(n, 0u);
}

} // namespace
