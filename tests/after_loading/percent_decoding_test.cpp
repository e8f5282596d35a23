// Percent-encoded buffer URIs: the ready decoder on its own, the path a parse hands to the
// read callback when the decoder is plugged in (screening applies to the decoded path), the
// unchanged behaviour without it, and qel_uri_to_path for files the caller loads.
#include <gtest/gtest.h>

#include "after_loading_support.h"

namespace {

// Exercises percent-decoding of buffer URIs by calling the decoder directly, by plugging it into a
// parse through opts.uri.decode, and by calling qel_uri_to_path. The parse tests that expect file
// reads put an in-memory file map behind opts.fs; its files are keyed by path, and fs.paths logs
// what the read callback was asked for. That log shows whether a URI was decoded, screened and
// joined before a read, or refused with no read at all. Options are initialised first and the
// callbacks set afterwards.
struct DecodeCase {
    const char* uri;
    bool ok;
    const char* decoded; // when ok
};

TEST(PercentDecoding, DecoderTable) {
    const DecodeCase cases[] = {
        {"Box%200.bin", true, "Box 0.bin"},
        {"B%C3%B8x.bin", true, "B\xC3\xB8x.bin"},
        {"b%c3%b8x.bin", true, "b\xC3\xB8x.bin"}, // lower-case hex digits
        {"%2e%2e/secret.bin", true, "../secret.bin"},
        {"dir%2Ffile.bin", true, "dir/file.bin"},
        {"a+b.bin", true, "a+b.bin"}, // '+' is not a space outside form encoding
        {"100%25.bin", true, "100%.bin"},
        {"plain.bin", true, "plain.bin"},
        {"", true, ""},
        {"nul%00.bin", false, nullptr},
        {"short%4", false, nullptr},
        {"end%", false, nullptr},
        {"bad%zz.bin", false, nullptr},
        {"half%4g.bin", false, nullptr},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.uri);
        // 64 bytes hold every decoded string in the table with its NUL, so a refusal here comes
        // from the escape and not from a lack of room.
        char out[64];
        // 77 matches no expected length, so the zero checked after a refusal must have been
        // written by the decoder.
        uint32_t len = 77;
        const int32_t ok = qel_uri_percent_decode(
            out, sizeof out, &len, c.uri, static_cast<uint32_t>(std::strlen(c.uri)), nullptr);
        ASSERT_EQ(c.ok ? 1 : 0, ok);
        if (c.ok) {
            EXPECT_EQ(std::string(c.decoded), std::string(out, len));
            // The terminator is written but not counted: "100%25.bin" gives len 8 and a NUL at
            // out[8].
            EXPECT_EQ('\0', out[len]);
        } else {
            EXPECT_EQ(0u, len);
        }
    }
}

TEST(PercentDecoding, DecoderReportsTheSizeItNeeds) {
    const char* uri = "a%20b"; // decodes to 3 bytes, needs 4 with the NUL
    uint32_t len = 0;
    // A null buffer with capacity 0 asks for the size. The call returns 0 but sets len to 3,
    // whereas a malformed escape returns 0 with len 0, so len tells the two apart.
    EXPECT_EQ(0, qel_uri_percent_decode(nullptr, 0, &len, uri, 5, nullptr));
    EXPECT_EQ(3u, len);
    char out[4];
    // Three bytes would hold the text but not its NUL, so this counts as too small and the length
    // is still reported.
    EXPECT_EQ(0, qel_uri_percent_decode(out, 3, &len, uri, 5, nullptr));
    EXPECT_EQ(3u, len);
    EXPECT_EQ(1, qel_uri_percent_decode(out, 4, &len, uri, 5, nullptr));
    EXPECT_STREQ("a b", out);
}

struct ParseCase {
    const char* uri;           // as written in the document (JSON-escaped)
    const char* path;          // what the read callback must receive; nullptr: no call
    // This is the code of the single entry on the error stack. The parse itself returns
    // QEL_ERR_JSON_PARSE for each refused row.
    qel_error_code entry_code; // QEL_OK: the parse succeeds
};

// The URI is pasted into the JSON as is, so it must already be valid inside a JSON string. The
// fixed byteLength of 4 matches the "abcd" contents the tests store.
std::string doc_with_buffer(const std::string& uri) {
    return R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + uri + R"(","byteLength":4}]})";
}

TEST(PercentDecoding, ParseHandsTheDecodedPathToTheReadCallback) {
    const ParseCase cases[] = {
        {"Box%200.bin", "models/Box 0.bin", QEL_OK},
        {"B%C3%B8x.bin", "models/B\xC3\xB8x.bin", QEL_OK},
        {"sub%2Fdata.bin", "models/sub/data.bin", QEL_OK},
        {"%2e%2e/secret.bin", nullptr, QEL_ERR_INVALID_VALUE},   // "../" after decoding
        {"%2E%2E%5Csecret.bin", nullptr, QEL_ERR_INVALID_VALUE}, // "..\" after decoding
        {"%2Fetc%2Fpasswd", nullptr, QEL_ERR_INVALID_VALUE},     // absolute after decoding
        {"nul%00.bin", nullptr, QEL_ERR_INVALID_VALUE},
        {"short%4", nullptr, QEL_ERR_INVALID_VALUE},
        {"bad%zz.bin", nullptr, QEL_ERR_INVALID_VALUE},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.uri);
        // A new map for each case starts the path log empty, which the counts below rely on.
        MemoryFs fs;
        // The keys are the joined, decoded names: with base "models", "Box%200.bin" has to arrive
        // as "models/Box 0.bin" for the lookup to succeed.
        fs.files["models/Box 0.bin"] = "abcd";
        fs.files["models/B\xC3\xB8x.bin"] = "abcd";
        fs.files["models/sub/data.bin"] = "abcd";
        qel_parse_options opts;
        qel_parse_options_init(&opts);
        fs.install(&opts.fs);
        opts.uri.decode = qel_uri_percent_decode;
        Parsed p;
        parse_json(p, doc_with_buffer(c.uri), &opts, "models");
        if (c.path) {
            ASSERT_EQ(QEL_OK, p.rc) << p.messages();
            ASSERT_EQ(1u, fs.paths.size());
            EXPECT_EQ(std::string(c.path), fs.paths[0]);
            ASSERT_EQ(1u, p.model.buffers_count);
            EXPECT_EQ(4u, p.model.buffers[0].data.count);
            // The record keeps the text the document wrote.
            EXPECT_TRUE(qel_str_equals_cstr(p.model.buffers[0].uri, c.uri));
        } else {
            EXPECT_EQ(QEL_ERR_JSON_PARSE, p.rc);
            // Screening comes before the callback, so a refused URI must not cause even an
            // attempted read.
            EXPECT_TRUE(fs.paths.empty());
            ASSERT_EQ(1u, p.errors.count);
            EXPECT_EQ(c.entry_code, p.errors.entries[0].code);
        }
    }
}

TEST(PercentDecoding, RefusalsHaveTheirOwnMessages) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    MemoryFs fs;
    fs.install(&opts.fs);
    opts.uri.decode = qel_uri_percent_decode;
    {
        Parsed p;
        // "%zz" fails inside the decoder, while "%2e%2e/x.bin" below decodes without trouble and
        // is stopped by the path screening. The separate messages let a caller see which step
        // refused.
        parse_json(p, doc_with_buffer("bad%zz.bin"), &opts);
        ASSERT_EQ(1u, p.errors.count);
        EXPECT_STREQ("External URI could not be decoded", p.errors.entries[0].message);
    }
    {
        Parsed p;
        parse_json(p, doc_with_buffer("%2e%2e/x.bin"), &opts);
        ASSERT_EQ(1u, p.errors.count);
        EXPECT_STREQ("External URI rejected (absolute path, '..' segment, or NUL byte)",
                     p.errors.entries[0].message);
    }
}

TEST(PercentDecoding, WithoutADecoderUrisStayByteForByte) {
    MemoryFs fs;
    fs.files["Box%200.bin"] = "abcd";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    for (const char* uri : {"Box%200.bin", "%2e%2e/secret.bin"}) {
        SCOPED_TRACE(uri);
        // The map is shared by both URIs, so the log is cleared to keep the count at one per
        // parse.
        fs.paths.clear();
        Parsed p;
        // The result is not checked because only the first name exists in the map. What matters is
        // the path asked for, and it is logged even when the file is missing.
        parse_json(p, doc_with_buffer(uri), &opts);
        // An escaped dot-dot is just a strange file name when nothing decodes it.
        ASSERT_EQ(1u, fs.paths.size());
        EXPECT_EQ(std::string(uri), fs.paths[0]);
    }
}

// A caller's own decoder gets the URI and its user data, and its refusal fails the parse.
TEST(PercentDecoding, CallerDecoderIsCalledWithItsUserData) {
    struct Seen {
        std::vector<std::string> uris;
        bool refuse = false;
    } seen;
    // A lambda without captures converts to a plain function pointer, so its state has to come in
    // through ud.
    auto decode = [](char* out, uint32_t cap, uint32_t* out_len, const char* uri, uint32_t uri_len,
                     void* ud) -> int32_t {
        Seen* s = static_cast<Seen*>(ud);
        // Recorded before the refusal test, so refused calls are noted too.
        s->uris.emplace_back(uri, uri_len);
        // The size test must precede the copies, which write uri_len + 4 bytes. "x.bin" gives 9,
        // so cap has to be at least 10.
        if (s->refuse || uri_len + 4 >= cap) return 0;
        std::memcpy(out, "dec_", 4);
        std::memcpy(out + 4, uri, uri_len);
        *out_len = uri_len + 4;
        return 1;
    };
    MemoryFs fs;
    fs.files["dec_x.bin"] = "abcd";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    opts.uri.decode = decode;
    opts.uri.user_data = &seen;
    {
        Parsed p;
        ASSERT_EQ(QEL_OK, parse_json(p, doc_with_buffer("x.bin"), &opts)) << p.messages();
        ASSERT_EQ(1u, seen.uris.size());
        EXPECT_EQ("x.bin", seen.uris[0]);
        ASSERT_EQ(1u, fs.paths.size());
        EXPECT_EQ("dec_x.bin", fs.paths[0]);
    }
    // The decoder reads this through the user data pointer, so the same options now refuse without
    // being set up again.
    seen.refuse = true;
    Parsed p;
    EXPECT_EQ(QEL_ERR_JSON_PARSE, parse_json(p, doc_with_buffer("x.bin"), &opts));
    EXPECT_EQ(1u, fs.paths.size()); // no further read
}

// Data URIs and image URIs are not file references the parse opens: never decoded.
TEST(PercentDecoding, DataAndImageUrisAreLeftAlone) {
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    opts.uri.decode = qel_uri_percent_decode;
    Parsed p;
    // The four base64 characters "AAAA" decode to three bytes, matching byteLength.
    const std::string doc =
        R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data:application/octet-stream;base64,AAAA","byteLength":3}],)"
        R"("images":[{"uri":"tex%20ture.png"}]})";
    ASSERT_EQ(QEL_OK, parse_json(p, doc, &opts)) << p.messages();
    EXPECT_EQ(3u, p.model.buffers[0].data.count);
    EXPECT_TRUE(qel_str_equals_cstr(p.model.images[0].uri, "tex%20ture.png"));
}

TEST(PercentDecoding, UriToPathDecodesScreensAndJoins) {
    qel_uri_callbacks cb;
    std::memset(&cb, 0, sizeof cb);
    cb.decode = qel_uri_percent_decode;
    struct Case {
        const char* base;
        const char* uri;
        // Null means no decoding, so "tex%20ture.png" keeps its escape. The "/abs.png" row shows
        // that screening still applies without a decoder.
        const qel_uri_callbacks* cb;
        qel_error_code rc;
        const char* path;
    } cases[] = {
        {"dir", "tex%20ture.png", &cb, QEL_OK, "dir/tex ture.png"},
        {"dir/", "tex%20ture.png", &cb, QEL_OK, "dir/tex ture.png"},
        {"", "tex%20ture.png", nullptr, QEL_OK, "tex%20ture.png"},
        {"dir", "%2e%2e/x.png", &cb, QEL_ERR_INVALID_VALUE, nullptr},
        {"dir", "x%zz.png", &cb, QEL_ERR_INVALID_VALUE, nullptr},
        {"dir", "/abs.png", nullptr, QEL_ERR_INVALID_VALUE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        char out[64];
        uint32_t len = 9;
        EXPECT_EQ(c.rc, qel_uri_to_path(out, sizeof out, &len, c.base,
                                        static_cast<uint32_t>(std::strlen(c.base)), c.uri,
                                        static_cast<uint32_t>(std::strlen(c.uri)), c.cb));
        if (c.path) {
            EXPECT_EQ(std::string(c.path), std::string(out, len));
        } else {
            EXPECT_EQ(0u, len);
        }
    }
    // "dir/long.png" needs 12 bytes plus the NUL. Lack of room gives QEL_ERR_FILE_READ, distinct
    // from the QEL_ERR_INVALID_VALUE of a refused URI.
    char small[8];
    uint32_t len = 0;
    EXPECT_EQ(QEL_ERR_FILE_READ,
              qel_uri_to_path(small, sizeof small, &len, "dir", 3, "long.png", 8, nullptr));
    EXPECT_EQ(QEL_ERR_INVALID_VALUE, qel_uri_to_path(nullptr, 0, &len, "", 0, "a", 1, nullptr));
}

// The joined path keeps its 4095-byte limit when measured after decoding: a URI that only
// fits once its escapes are decoded is read.
TEST(PercentDecoding, PathLimitAppliesToTheDecodedUri) {
    std::string name(1400, 'a');
    std::string encoded;
    for (char ch : name) {
        (void)ch;
        encoded += "%61";
    }
    encoded += ".bin"; // 4204 bytes encoded, 1404 decoded
    MemoryFs fs;
    // The joined path is 1406 bytes, well inside the limit, although the encoded URI alone exceeds
    // it.
    fs.files["b/" + name + ".bin"] = "abcd";
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fs.install(&opts.fs);
    opts.uri.decode = qel_uri_percent_decode;
    Parsed p;
    ASSERT_EQ(QEL_OK, parse_json(p, doc_with_buffer(encoded), &opts, "b")) << p.messages();
    EXPECT_EQ(4u, p.model.buffers[0].data.count);
}

} // namespace
