// Base64 decoding and encoding: the expected results on hand-picked
// payloads, the fast decoder against a plain one-character-at-a-time
// reference on noisy random input, and the encode/decode round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resources_test_support.h"

namespace {

// The decoder as it is defined: strip trailing '=', skip every character
// outside the alphabet, shift six bits in and take eight bits out.
int reference_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::vector<uint8_t> reference_decode(const std::string& in) {
    size_t len = in.size();
    while (len > 0 && in[len - 1] == '=')
        --len;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        const int v = reference_value(in[i]);
        if (v < 0) continue;
        acc = ((acc << 6) | static_cast<uint32_t>(v)) & 0xFFFFFu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string input;
    bool ok; // a data pointer comes back
    std::vector<uint8_t> bytes;
};

std::vector<DecodeCase> decode_cases() {
    return {
        {"three_zero_bytes", "AAAA", true, {0, 0, 0}},
        {"padded_two", "AQIDBA==", true, {1, 2, 3, 4}},
        {"padded_one", "AQID", true, {1, 2, 3}},
        {"unpadded_tail", "AQIDBA", true, {1, 2, 3, 4}},
        {"spaces_and_newlines", "AQ ID\r\nBA==", true, {1, 2, 3, 4}},
        {"inner_padding_skipped", "AQ==AQ==", true, {1, 0x00, 0x10}},
        {"url_safe_chars_skipped", "-_AQID", true, {1, 2, 3}},
        {"only_padding", "====", true, {}},
        {"single_char", "A", true, {}},
        {"many_trailing_pads", "AQIDBA========", true, {1, 2, 3, 4}},
        {"all_bits", "////", true, {0xFF, 0xFF, 0xFF}},
        {"empty", "", false, {}},
    };
}

TEST(Base64Decoding, SpecifiedResults) {
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        ArenaHolder arena;
        size_t n = 12345;
        const uint8_t* out = qel__b64_decode(c.input.data(), c.input.size(), &n, arena.get());
        EXPECT_EQ(out != nullptr, c.ok);
        ASSERT_EQ(n, c.bytes.size());
        if (n) {
            EXPECT_EQ(std::memcmp(out, c.bytes.data(), n), 0);
        }
    }
}

TEST(Base64Decoding, DecodeCharTable) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(qel__b64_decode_char(static_cast<char>(c)), reference_value(static_cast<char>(c)))
            << "byte " << c;
    }
}

TEST(Base64Decoding, ArenaRefusalGivesNoData) {
    qel_memory_config cfg{};
    cfg.max_single_alloc = 4; // below the block size: every request is refused
    ArenaHolder arena(&cfg);
    size_t n = 7;
    EXPECT_EQ(qel__b64_decode("AAAA", 4, &n, arena.get()), nullptr);
    EXPECT_EQ(n, 0u);
}

// Random payloads with a sprinkling of characters the decoder must skip,
// placed at every alignment, compared with the reference byte for byte.
TEST(Base64Decoding, FastPathMatchesReference) {
    std::mt19937 rng(1234);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char noise[] = " \n\r\t=-_.%\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        const size_t len = rng() % 200;
        const int noise_rate = static_cast<int>(rng() % 4); // 0: clean
        std::string s;
        for (size_t i = 0; i < len; ++i) {
            if (noise_rate && rng() % 16 < static_cast<unsigned>(noise_rate)) {
                s.push_back(noise[rng() % (sizeof(noise) - 1)]);
            } else {
                s.push_back(alphabet[rng() % 64]);
            }
        }
        const std::vector<uint8_t> want = reference_decode(s);
        // Exact-size heap copy so that an over-read shows up under the sanitizers.
        std::vector<char> in(s.begin(), s.end());
        ArenaHolder arena;
        size_t n = 0;
        const uint8_t* out = qel__b64_decode(in.data(), in.size(), &n, arena.get());
        if (s.empty()) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(nullptr, out) << s;
        ASSERT_EQ(want.size(), n) << s;
        if (n) {
            EXPECT_EQ(std::memcmp(out, want.data(), n), 0) << s;
        }
        // The loop alone into storage of exactly the capacity it is promised, so that a
        // block writing past it shows up under the sanitizers: the portable path, and the
        // wide one where this processor has it.
        for (int32_t wide : {0, 1}) {
            std::vector<uint8_t> exact(qel__b64_decoded_capacity(in.size()));
            ASSERT_EQ(qel__b64_decode_raw_as(in.data(), in.size(), exact.data(), wide), want.size())
                << s << " wide " << wide;
            EXPECT_TRUE(std::equal(want.begin(), want.end(), exact.begin()))
                << s << " wide " << wide;
        }
    }
}

// Every byte value at every position of the 32- and the 16-character blocks (the
// widths the decoder takes at once), in a payload whose other characters are clean:
// the alphabet edges and the bytes around them must decode, or be skipped, exactly as
// the reference does.
TEST(Base64Decoding, EveryByteAtEveryBlockPosition) {
    const std::string clean =
        "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk+/09QUJDREVGR0hJSktMTU5PUFFSU1RVVldY";
    for (int c = 0; c < 256; ++c) {
        for (size_t pos = 0; pos < 48; ++pos) {
            std::string s = clean;
            s[pos] = static_cast<char>(c);
            const std::vector<uint8_t> want = reference_decode(s);
            ArenaHolder arena;
            size_t n = 0;
            const uint8_t* out = qel__b64_decode(s.data(), s.size(), &n, arena.get());
            ASSERT_NE(nullptr, out);
            ASSERT_EQ(want.size(), n) << "byte " << c << " at " << pos;
            EXPECT_EQ(std::memcmp(out, want.data(), n), 0) << "byte " << c << " at " << pos;
            std::vector<uint8_t> wide(qel__b64_decoded_capacity(s.size()));
            ASSERT_EQ(qel__b64_decode_raw_as(s.data(), s.size(), wide.data(), 1), want.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), wide.begin()))
                << "byte " << c << " at " << pos << ", wide";
        }
    }
}

struct EncodeCase {
    std::vector<uint8_t> bytes;
    const char* text;
};

TEST(Base64Encoding, SpecifiedResults) {
    const std::vector<EncodeCase> cases = {
        {{}, ""},
        {{1}, "AQ=="},
        {{1, 2}, "AQI="},
        {{1, 2, 3}, "AQID"},
        {{1, 2, 3, 4}, "AQIDBA=="},
        {{0xFF, 0xFF, 0xFF}, "////"},
        {{0xFB, 0xEF}, "++8="},
        {{'M', 'a', 'n'}, "TWFu"},
    };
    for (const EncodeCase& c : cases) {
        size_t n = 999;
        char* text = qel__b64_encode(c.bytes.data(), c.bytes.size(), &n);
        ASSERT_NE(nullptr, text);
        EXPECT_STREQ(c.text, text);
        EXPECT_EQ(std::strlen(c.text), n);
        qel__heap_free(text);
    }
}

TEST(Base64Encoding, RoundTrip) {
    std::mt19937 rng(99);
    for (size_t len = 0; len < 300; ++len) {
        std::vector<uint8_t> bytes(len);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        size_t tn = 0;
        char* text = qel__b64_encode(bytes.data(), bytes.size(), &tn);
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(tn, 4 * ((len + 2) / 3));
        ArenaHolder arena;
        size_t n = 0;
        const uint8_t* out = qel__b64_decode(text, tn, &n, arena.get());
        qel__heap_free(text);
        if (len == 0) continue; // an empty payload decodes to nothing
        ASSERT_NE(nullptr, out);
        ASSERT_EQ(len, n);
        EXPECT_EQ(std::memcmp(out, bytes.data(), len), 0);
    }
}

} // namespace
