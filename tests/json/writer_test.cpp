// The JSON writer: number and string forms, compact and indented layout,
// refusal of unknown kinds.
#include <gtest/gtest.h>

#include <limits>

#include "json_test_util.h"

namespace {

using std::string;

string real_text(double v) {
    qeljson_value x;
    qeljson_value_init_real(&x, v);
    return stringify(&x);
}

// The marker returned on a parse failure is not JSON, so it cannot equal an expected text and the
// mismatch names the cause.
string reparsed(const string& json, int32_t indent = -1) {
    Parsed p(json);
    if (!p.ok) return "(parse failed)";
    return stringify(&p.value, indent);
}

TEST(JSON_SUITE(JsonWriter), NonFiniteRealsBecomeNull) {
    EXPECT_EQ(real_text(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(real_text(-std::numeric_limits<double>::infinity()), "null");
    // Two NaN patterns are built from bits: a positive quiet one and a negative one with the quiet
    // bit clear. Neither sign nor payload may reach the text, as JSON has no form for them.
    EXPECT_EQ(real_text(from_bits(0x7ff8000000000001ull)), "null");
    EXPECT_EQ(real_text(from_bits(0xfff0000000000001ull)), "null");
}

TEST(JSON_SUITE(JsonWriter), Numbers) {
    EXPECT_EQ(real_text(1.0), "1");
    EXPECT_EQ(real_text(-1.0), "-1");
    EXPECT_EQ(real_text(0.00001), "1e-5");
    // The real 1e16 takes the exponent form, while 1e15, sixteen digits long, is still written in
    // full. Both spellings with .0 are read as reals first, so they take the same path.
    EXPECT_EQ(real_text(1e16), "1e16");
    EXPECT_EQ(reparsed("10000000000000000.0"), "1e16");
    EXPECT_EQ(reparsed("1000000000000000.0"), "1000000000000000");
    // The lowest int64 must keep its digits, which would fail if the writer negated it as a signed
    // number. Both spellings of negative zero lose their sign.
    EXPECT_EQ(reparsed("[-9223372036854775808,0,-0,-0.0]"), "[-9223372036854775808,0,0,0]");

    // 2^53 + 1 reads to the real 2^53, written as an integer that reads back
    // as QELJSON_INT with the same binary64 value.
    Parsed p("9007199254740993.0");
    ASSERT_EQ(p.ok, 1);
    ASSERT_EQ(p.value.type, QELJSON_REAL);
    const string text = stringify(&p.value);
    EXPECT_EQ(text, "9007199254740992");
    Parsed back(text);
    ASSERT_EQ(back.value.type, QELJSON_INT);
    EXPECT_EQ(bits(static_cast<double>(back.value.u.integer)), bits(p.value.u.real));
}

TEST(JSON_SUITE(JsonWriter), StringEscapes) {
    qeljson_value s;
    const char raw[] = "\x01\x1f\x7f/\xc3\xa9\"\\\b\f\n\r\t";
    ASSERT_EQ(qeljson_value_init_string_n(&s, raw, sizeof raw - 1), 1);
    EXPECT_EQ(stringify(&s), "\"\\u0001\\u001f\x7f/\xc3\xa9\\\"\\\\\\b\\f\\n\\r\\t\"");
    qeljson_value_free(&s);
    ASSERT_EQ(qeljson_value_init_string_n(&s, "a\0b", 3), 1);
    EXPECT_EQ(stringify(&s), "\"a\\u0000b\"");
    qeljson_value_free(&s);
    // A blockless empty string, as the reader makes them, and an empty key.
    EXPECT_EQ(reparsed("{\"\":\"\"}"), "{\"\":\"\"}");
}

// Escapes are found a word at a time: one or two bytes that need escaping (or high
// and plain bytes that do not) at every offset of strings up to 40 bytes, against a
// byte-by-byte rendering. The text must also end with its terminating zero byte.
TEST(JSON_SUITE(JsonWriter), EscapesAtEveryOffsetMatchTheByteRules) {
    // The reference rendering takes one byte at a time and shares no code with the writer, so a
    // mistake in the word-wise search cannot hide in both.
    auto expected = [](const string& raw) {
        string out = "\"";
        // Read as unsigned, since with a signed char a byte such as 0x80 would be negative and
        // fall under the control range below.
        for (unsigned char c : raw) {
            static const char kHex[] = "0123456789abcdef";
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        return out + "\"";
    };
    // The values sit at the edges of the rules: 0x1F and 0x20 around the control limit, 0x21 and
    // 0x5D next to the quote and the backslash, and 0x80 and 0xFF with the high bit set, where
    // carries or borrows between the bytes of a word could give a false match.
    const unsigned char probes[] = {'"',  '\\', 0x00, 0x01, 0x1F, '\n',
                                    0x20, 0x21, 0x5D, 0x80, 0xFF};
    for (size_t n = 1; n <= 40; ++n) {
        for (size_t k = 0; k < n; ++k) {
            for (unsigned char a : probes) {
                for (unsigned char b :
                     {static_cast<unsigned char>('x'), static_cast<unsigned char>('"'),
                      static_cast<unsigned char>(0x02)}) {
                    string raw(n, 'a');
                    raw[k] = static_cast<char>(a);
                    // At the last offset there is no room for a second byte, so b has no effect
                    // there. Elsewhere the pair tests a second escape directly after the first.
                    if (k + 1 < n) raw[k + 1] = static_cast<char>(b);
                    qeljson_value v;
                    ASSERT_EQ(qeljson_value_init_string_n(&v, raw.data(), raw.size()), 1);
                    size_t len = 0;
                    char* t = qeljson_stringify(&v, &len);
                    ASSERT_NE(t, nullptr);
                    EXPECT_EQ(string(t, len), expected(raw)) << n << " " << k << " " << int(a);
                    EXPECT_EQ(t[len], '\0');
                    free_text(t);
                    qeljson_value_free(&v);
                    // Stops at the first mismatch; otherwise one error could be reported for a
                    // large share of the 27060 strings.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST(JSON_SUITE(JsonWriter), IndentedLayout) {
    const string doc = "{\"a\":[1,2],\"b\":{}}";
    EXPECT_EQ(reparsed(doc, 2), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
    Parsed p(doc);
    ASSERT_EQ(p.ok, 1);
    // An indent of 0 gives the compact form, not line breaks without indentation, and the negative
    // value below does the same.
    EXPECT_EQ(stringify(&p.value, 0), doc);
    size_t len = 99;
    char* t = qeljson_stringify_pretty(&p.value, -3, &len);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(string(t, len), doc);
    free_text(t);
    EXPECT_EQ(reparsed("[]", 4), "[]");
    EXPECT_EQ(reparsed("{}", 4), "{}");
    // With a step of 1 the leading blanks equal the nesting depth, so the expected text shows each
    // level directly. Empty containers stay on one line even inside an indented one.
    EXPECT_EQ(reparsed("[[],{\"x\":[true,false,null]}]", 1),
              "[\n [],"
              "\n {\n  \"x\": [\n   true,\n   false,\n   null\n  ]\n }\n]");
}

TEST(JSON_SUITE(JsonWriter), DuplicateKeysAreWrittenAsStored) {
    EXPECT_EQ(reparsed("{\"a\":1,\"a\":2}"), "{\"a\":1,\"a\":2}");
}

TEST(JSON_SUITE(JsonWriter), UnknownKindAnywhereFails) {
    Parsed p("{\"a\":[1,{\"b\":2}]}");
    ASSERT_EQ(p.ok, 1);
    // The array lookup returns a const pointer, so the cast is needed to reach the member for
    // changing. The altered value lies three levels down, after output for the outer levels would
    // have begun.
    qeljson_value* b = qeljson_object_get_mut(
        const_cast<qeljson_value*>(qeljson_array_get(qeljson_object_get(&p.value, "a"), 1)), "b");
    b->type = static_cast<qeljson_type>(7);
    size_t len = 5;
    EXPECT_EQ(qeljson_stringify(&p.value, &len), nullptr);
    // Failure sets the length to 0 as well as returning null, so a caller that looks only at the
    // length does not use a stale one.
    EXPECT_EQ(len, 0u);
    len = 5;
    EXPECT_EQ(qeljson_stringify_pretty(&p.value, 2, &len), nullptr);
    EXPECT_EQ(len, 0u);
    // The kind is made valid again before p goes out of scope. The integer owned no block, so
    // turning it into null loses nothing.
    b->type = QELJSON_NULL;
    EXPECT_EQ(qeljson_stringify(nullptr, &len), nullptr);
    EXPECT_EQ(len, 0u);
}

} // namespace
