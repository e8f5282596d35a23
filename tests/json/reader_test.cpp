// The JSON reader: accepted text, error positions, limits and depth.
#include <gtest/gtest.h>

#include <vector>

#include "json_test_util.h"

namespace {

using std::string;

// Offsets are zero-based byte positions. The input is a std::string with its own length, so the
// case with an embedded zero byte keeps its second byte.
struct ErrorCase {
    const char* name;
    string input;
    long offset; // expected error offset
};

// Four adjacent parameters share the type size_t, so swapped arguments still compile; keep the
// order depth, budget, single block, string length. Passing 0 does not mean a cap of zero: tests
// that leave depth at 0 still parse array elements.
qeljson_parse_options options_with(size_t depth, size_t budget, size_t single, size_t strlen_max,
                                   int32_t f32 = 0) {
    qeljson_parse_options o;
    o.depth_limit = depth;
    o.memory_budget = budget;
    o.max_single_alloc = single;
    o.max_string_length = strlen_max;
    o.parse_float32 = f32;
    return o;
}

TEST(JSON_SUITE(ReaderErrorPosition), Table) {
    const ErrorCase cases[] = {
        {"empty", "", 0},
        {"only whitespace", " \t\r\n ", 0},
        {"trailing comma in array", "[1,]", 3},
        {"trailing comma in object", "{\"a\":1,}", 7},
        {"leading zero", "01", 1},
        {"plus sign", "+1", 0},
        {"bare fraction", ".5", 0},
        {"dot without digits", "1.", 0},
        {"exponent without digits", "1e", 0},
        {"exponent sign without digits", "[1e+]", 1},
        {"overflow", "1e400", 0},
        {"negative overflow", " -1e400", 1},
        {"largest plus one ulp", "1.7976931348623159e308", 0},
        {"lone minus", "[-]", 1},
        {"literal with trailing", "truex", 4},
        {"literal with trailing in array", "[truex]", 5},
        {"short literal", "nul", 0},
        {"broken false", "[fals]", 1},
        {"zero byte after document", string("1\0", 2), 1},
        {"byte order mark", "\xEF\xBB\xBF{}", 0},
        {"unexpected byte", "[x]", 1},
        {"unclosed array", "[1", 2},
        {"unclosed array after comma", "[1, ", 4},
        {"missing comma", "[1 2]", 3},
        {"key not a string", "{1:2}", 1},
        {"missing colon", "{\"a\" 1}", 5},
        {"missing member comma", "{\"a\":1 \"b\":2}", 7},
        {"key then end", "{\"a\"", 4},
        {"colon then end", "{\"a\":", 5},
        {"unterminated string", "\"abc", 4},
        {"backslash last", "\"ab\\", 4},
        {"raw tab in string", "\"a\tb\"", 2},
        {"unknown escape", "\"\\x\"", 2},
        {"bad hex digit", "\"\\u12G4\"", 2},
        {"missing hex digits", "\"\\u12\"", 2},
        {"lone high surrogate", "\"\\ud800\"", 6},
        {"lone low surrogate", "\"\\ude00x\"", 6},
        {"high then non-low", "\"\\ud800\\u0041\"", 6},
        {"high then bad hex", "\"\\ud800\\u00G1\"", 8},
        {"trailing value", "1 x", 2},
        {"number then letter in array", "[1x]", 2},
    };
    for (const ErrorCase& c : cases) {
        Parsed p(c.input);
        EXPECT_EQ(p.ok, 0) << c.name;
        EXPECT_EQ(p.offset(), c.offset) << c.name;
        // A failed parse must hand back a null value, not a partly built tree.
        EXPECT_EQ(p.value.type, QELJSON_NULL) << c.name;
    }
}

TEST(JSON_SUITE(ReaderErrorPosition), AbsentArgumentsAndBadBounds) {
    qeljson_value v;
    // A non-null starting value, never dereferenced, shows that the call itself stores null when
    // there is no text to point into.
    const char* err = reinterpret_cast<const char*>(1);
    EXPECT_EQ(qeljson_parse_n_opts(nullptr, 3, nullptr, &v, &err), 0);
    EXPECT_EQ(err, nullptr);
    // Here the text is valid and the output value is what is absent; the call still fails without
    // a position.
    EXPECT_EQ(qeljson_parse_n("1", 1, 0, nullptr, &err), 0);
    EXPECT_EQ(err, nullptr);
    const char text[] = "[1]";
    // The integer acts as a marker: other failures store null, so finding the integer afterwards
    // shows that the value was not written at all.
    qeljson_value_init_int(&v, 5);
    // The end lies two bytes before the start, and the reported position is the start pointer as
    // passed.
    EXPECT_EQ(qeljson_parse(text + 2, text, 0, &v, &err), 0);
    EXPECT_EQ(err, text + 2);
    EXPECT_EQ(v.type, QELJSON_INT); // untouched on bad bounds
    // The end excludes the array's terminating zero, which would count as trailing data, like the
    // zero byte case in the table above.
    EXPECT_EQ(qeljson_parse(text, text + 3, 0, &v, &err), 1);
    qeljson_value_free(&v);
}

TEST(JSON_SUITE(ReaderValues), ScalarsAndStrings) {
    Parsed ws(" 1 ");
    ASSERT_EQ(ws.ok, 1);
    EXPECT_EQ(ws.value.type, QELJSON_INT);
    EXPECT_EQ(ws.value.u.integer, 1);

    struct NumCase {
        const char* text;
        qeljson_type type;
        int64_t integer;
        // Reals are compared by bit pattern because == treats 0.0 and -0.0 as equal, which would
        // hide a lost sign.
        uint64_t real_bits;
    };
    // A number without fraction or exponent stays an integer while it fits int64, so -0 becomes
    // plain 0 and 9223372036854775808 becomes the real 2^63. Underflow is accepted as a signed
    // zero, unlike overflow, which is an error.
    const NumCase nums[] = {
        {"-0", QELJSON_INT, 0, 0},
        {"-0.0", QELJSON_REAL, 0, 0x8000000000000000ull},
        {"1E2", QELJSON_REAL, 0, 0x4059000000000000ull},
        {"9223372036854775807", QELJSON_INT, INT64_MAX, 0},
        {"-9223372036854775808", QELJSON_INT, INT64_MIN, 0},
        {"9223372036854775808", QELJSON_REAL, 0, 0x43e0000000000000ull},
        {"1.7976931348623157e308", QELJSON_REAL, 0, 0x7fefffffffffffffull},
        {"1e-400", QELJSON_REAL, 0, 0},
        {"-1e-400", QELJSON_REAL, 0, 0x8000000000000000ull},
    };
    for (const NumCase& c : nums) {
        Parsed p(c.text);
        ASSERT_EQ(p.ok, 1) << c.text;
        EXPECT_EQ(p.value.type, c.type) << c.text;
        // Only the union member that matches the type may be read.
        if (c.type == QELJSON_INT) {
            EXPECT_EQ(p.value.u.integer, c.integer) << c.text;
        } else {
            EXPECT_EQ(bits(p.value.u.real), c.real_bits) << c.text;
        }
    }

    struct StrCase {
        const char* text;
        string bytes;
    };
    // The surrogate pair D83D DE00 combines to 0x1F600 and comes out as four UTF-8 bytes. Raw
    // bytes such as FF FE pass through although they are not valid UTF-8.
    const StrCase strs[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\uD83D\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\u0000\"", string("\0", 1)},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\xFF\xFE\"", "\xFF\xFE"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\x7F\"", "\x7F"},
    };
    for (const StrCase& c : strs) {
        Parsed p(c.text);
        ASSERT_EQ(p.ok, 1) << c.text;
        ASSERT_EQ(p.value.type, QELJSON_STRING);
        // The length decides what is compared, since decoded text may contain a zero byte; the
        // terminator checked next lies outside that length.
        EXPECT_EQ(string(p.value.u.string.ptr, p.value.u.string.len), c.bytes) << c.text;
        EXPECT_EQ(p.value.u.string.ptr[p.value.u.string.len], '\0');
    }

    // The terminator rule has this one exception: with a null pointer there is no byte to read, so
    // code must look at the length first.
    Parsed empty("\"\"");
    ASSERT_EQ(empty.ok, 1);
    EXPECT_EQ(empty.value.u.string.ptr, nullptr); // the empty string obtains nothing
    EXPECT_EQ(empty.value.u.string.len, 0u);
}

TEST(JSON_SUITE(ReaderValues), SpecialBytesAtEveryPositionOfALongRun) {
    for (size_t i = 0; i < 40; ++i) {
        string body(40, 'a');
        body[i] = '\t';
        Parsed raw_tab("\"" + body + "\"");
        // The opening quotation mark takes offset 0, so body position i is input offset i + 1.
        EXPECT_EQ(raw_tab.offset(), static_cast<long>(i + 1)) << i;

        body = string(40, '\xE9');
        // The escape splits a run of bytes above 0x7F, so the text before and after it must be
        // joined without loss at each split point, including i = 0 with nothing before it.
        Parsed high("\"" + body.substr(0, i) + "\\n" + body.substr(i) + "\"");
        ASSERT_EQ(high.ok, 1) << i;
        EXPECT_EQ(string(high.value.u.string.ptr, high.value.u.string.len),
                  body.substr(0, i) + "\n" + body.substr(i));

        // The two runs add up to 41 bytes, so the input length stays the same while the closing
        // quotation mark moves. The first c follows a bracket, two quotation marks, i letters and
        // a comma: i + 4.
        Parsed cut("[\"" + string(i, 'b') + "\"," + string(41 - i, 'c') + "]");
        EXPECT_EQ(cut.offset(), static_cast<long>(i + 4)) << i; // the c after the string
    }
}

// Every byte value but the backslash at every position of a run long enough for the
// scanner's wide steps: below 0x20 the byte is refused where it stands, a quotation mark
// ends the string there (the rest is trailing text), anything else is kept as it is.
TEST(JSON_SUITE(ReaderValues), EveryByteAtEveryPositionOfAWideRun) {
    const size_t kRun = 80;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int c = 0; c < 256; ++c) {
        // A backslash would start an escape with the next byte, or swallow the closing quotation
        // mark at the last position, so none of the three outcomes below would fit.
        if (c == '\\') continue;
        for (size_t i = 0; i < kRun; ++i) {
            string body(kRun, 'a');
            body[i] = static_cast<char>(c);
            Parsed p("\"" + body + "\"");
            if (c < 0x20) {
                EXPECT_EQ(p.offset(), static_cast<long>(i + 1)) << c << " at " << i;
            } else if (c == '"') {
                // The string closes at offset i + 1, so the first trailing byte is at i + 2. At i
                // = 79 that byte is the original closing quotation mark.
                EXPECT_EQ(p.offset(), static_cast<long>(i + 2)) << "quote at " << i;
            } else {
                ASSERT_EQ(p.ok, 1) << c << " at " << i;
                EXPECT_EQ(string(p.value.u.string.ptr, p.value.u.string.len), body);
            }
        }
    }
}

TEST(JSON_SUITE(ReaderValues), DuplicateKeysAreKeptInOrder) {
    Parsed p("{\"a\": 1, \"a\": 2}");
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(qeljson_object_size(&p.value), 2u);
    // Lookup by key returns the first of two equal keys; the second is reached by index.
    EXPECT_EQ(qeljson_object_get(&p.value, "a")->u.integer, 1);
    EXPECT_EQ(qeljson_object_at(&p.value, 1)->value->u.integer, 2);
}

TEST(JSON_SUITE(ReaderValues), Float32Rounding) {
    const qeljson_parse_options o = options_with(0, 0, 0, 0, 1);
    // With rounding on, 1e300 is accepted and becomes infinity, since it is finite as a double and
    // only too large for binary32. Integers keep their type and are not rounded.
    Parsed p("[0.10000000149011612, 1, 1e300, -1e300]", &o);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(bits(qeljson_array_get(&p.value, 0)->u.real), 0x3fb99999a0000000ull);
    EXPECT_EQ(qeljson_array_get(&p.value, 1)->type, QELJSON_INT);
    EXPECT_EQ(bits(qeljson_array_get(&p.value, 2)->u.real), 0x7ff0000000000000ull);
    EXPECT_EQ(bits(qeljson_array_get(&p.value, 3)->u.real), 0xfff0000000000000ull);

    // Around the binary32 overflow threshold (midway between the largest
    // binary32 value and 2^128; the tie goes up, to the even infinity).
    const double mid = 0x1p128 - 0x1p103;
    // For a positive finite double, subtracting one from its bits gives the next smaller double,
    // the closest value that must still round down.
    const double below = from_bits(bits(mid) - 1);
    const string texts = "[" + dtoa(mid) + "," + dtoa(below) + ",-" + dtoa(mid) + "]";
    // Parsing first without the option proves that the printed text gives back these exact
    // doubles, so a wrong result below can only come from the binary32 step.
    Parsed exact(texts);
    ASSERT_EQ(exact.ok, 1);
    ASSERT_EQ(bits(qeljson_array_get(&exact.value, 0)->u.real), bits(mid));
    ASSERT_EQ(bits(qeljson_array_get(&exact.value, 1)->u.real), bits(below));
    Parsed rounded(texts, &o);
    ASSERT_EQ(rounded.ok, 1);
    EXPECT_EQ(bits(qeljson_array_get(&rounded.value, 0)->u.real), 0x7ff0000000000000ull);
    EXPECT_EQ(bits(qeljson_array_get(&rounded.value, 1)->u.real), 0x47efffffe0000000ull); // FLT_MAX
    EXPECT_EQ(bits(qeljson_array_get(&rounded.value, 2)->u.real), 0xfff0000000000000ull);
}

// The outermost bracket has depth 0, so inner sits at depth levels, while with an empty inner the
// deepest value is the last array, at depth levels - 1.
string nested(int levels, const string& inner) {
    return string(static_cast<size_t>(levels), '[') + inner +
           string(static_cast<size_t>(levels), ']');
}

TEST(JSON_SUITE(ReaderDepth), DeepestPermittedValueSitsAtTheLimit) {
    const qeljson_parse_options one = options_with(1, 0, 0, 0);
    EXPECT_EQ(Parsed("[1]", &one).ok, 1);
    EXPECT_EQ(Parsed("[[]]", &one).ok, 1);
    // The 1 has depth 2, over the limit of 1, and the position is the first byte of the value that
    // is too deep.
    Parsed too_deep("[ [1]]", &one);
    EXPECT_EQ(too_deep.ok, 0);
    EXPECT_EQ(too_deep.offset(), 3); // the 1
    Parsed obj("{\"a\":{\"b\":1}}", &one);
    EXPECT_EQ(obj.ok, 0);
    EXPECT_EQ(obj.offset(), 10);

    EXPECT_EQ(Parsed(nested(257, "")).ok, 1); // default limit 256
    // The innermost of 258 arrays has depth 257, one over the default, and its bracket is at
    // offset 257. Below, 257 brackets are allowed but the 0 inside them is not.
    Parsed a258(nested(258, ""));
    EXPECT_EQ(a258.ok, 0);
    EXPECT_EQ(a258.offset(), 257);
    EXPECT_EQ(Parsed(nested(256, "0")).ok, 1);
    Parsed n257(nested(257, "0"));
    EXPECT_EQ(n257.ok, 0);
    EXPECT_EQ(n257.offset(), 257);
}

TEST(JSON_SUITE(ReaderLimits), SingleBlockCap) {
    // A string's first text block is 8 bytes; an item block 8 records.
    const qeljson_parse_options four = options_with(0, 0, 4, 0);
    Parsed s("\"abcdef\"", &four);
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(s.offset(), 7); // its closing quotation mark
    EXPECT_EQ(Parsed("[1, 2, {}]", &four).ok, 0);
    // An empty string needs no block, so even this cap lets it through.
    EXPECT_EQ(Parsed("\"\"", &four).ok, 1);

    const size_t items8 = 8 * sizeof(qeljson_value);
    const qeljson_parse_options exact = options_with(0, 0, items8, 0);
    const qeljson_parse_options below = options_with(0, 0, items8 - 1, 0);
    EXPECT_EQ(Parsed("[1,2,3,4,5,6,7,8]", &exact).ok, 1);
    // Eight records fill the first block exactly. The ninth element forces growth before it is
    // read, so the error falls on the 9 itself, at offset 17.
    Parsed nine("[1,2,3,4,5,6,7,8,9]", &exact); // needs 16 records
    EXPECT_EQ(nine.ok, 0);
    EXPECT_EQ(nine.offset(), 17); // the element about to be read
    Parsed one(" [ 1]", &below);
    EXPECT_EQ(one.ok, 0);
    EXPECT_EQ(one.offset(), 3);
}

TEST(JSON_SUITE(ReaderLimits), BudgetChargesCapacity) {
    // A 100-byte string is charged 128 bytes.
    const string s100 = "\"" + string(100, 'x') + "\"";
    // The budget is inclusive: exactly 128 passes, and one byte less is refused at the closing
    // quotation mark, offset 101.
    const qeljson_parse_options b128 = options_with(0, 128, 0, 0);
    const qeljson_parse_options b127 = options_with(0, 127, 0, 0);
    EXPECT_EQ(Parsed(s100, &b128).ok, 1);
    Parsed over(s100, &b127);
    EXPECT_EQ(over.ok, 0);
    EXPECT_EQ(over.offset(), 101);

    // {"a":1}: key text 8, entry block 8 entries, member record.
    const size_t entries = 8 * sizeof(qeljson_object_entry);
    const size_t record = sizeof(qeljson_value);
    const string obj = "{\"a\":1}";
    // The rows lower the budget through the three charges of one member. The first is an exact
    // fit, and -1 is the offset expected when there is no error. The next two both fail at offset
    // 6, just past the value, so the position alone does not tell which allocation was refused.
    const struct {
        size_t budget;
        int32_t ok;
        long offset;
    } rows[] = {
        {8 + entries + record, 1, -1},
        {8 + entries + record - 1, 0, 6}, // the record is refused after the value
        {8 + entries - 1, 0, 6},          // the entry block is refused
        {7, 0, 3},                        // the key text, at its closing quote
    };
    for (const auto& r : rows) {
        const qeljson_parse_options o = options_with(0, r.budget, 0, 0);
        Parsed p(obj, &o);
        EXPECT_EQ(p.ok, r.ok) << r.budget;
        EXPECT_EQ(p.offset(), r.offset) << r.budget;
    }

    // Growing charges the increase: 9 items cost 16 records in total.
    const size_t items16 = 16 * sizeof(qeljson_value);
    // If the old block stayed charged during growth, the total would be 8 + 16 = 24 records and
    // this budget would fail. One byte less still covers the first 8 and is refused at the ninth
    // element.
    const qeljson_parse_options b16 = options_with(0, items16, 0, 0);
    const qeljson_parse_options b16m = options_with(0, items16 - 1, 0, 0);
    EXPECT_EQ(Parsed("[1,2,3,4,5,6,7,8,9]", &b16).ok, 1);
    EXPECT_EQ(Parsed("[1,2,3,4,5,6,7,8,9]", &b16m).offset(), 17);
}

TEST(JSON_SUITE(ReaderLimits), StringLength) {
    const qeljson_parse_options five = options_with(0, 0, 0, 5);
    EXPECT_EQ(Parsed("\"abcde\"", &five).ok, 1);
    EXPECT_EQ(Parsed("\"abcdef\"", &five).offset(), 7);
    EXPECT_EQ(Parsed("\"\\nabcde\"", &five).offset(), 8);   // six decoded bytes
    EXPECT_EQ(Parsed("\"abcdef\\n\"", &five).offset(), 7);  // seen at the backslash
    EXPECT_EQ(Parsed("{\"abcdef\":1}", &five).offset(), 8); // keys too
    EXPECT_EQ(Parsed("\"\\u00e9\\u00e9\\u00e9\"", &five).offset(), 19);
}

} // namespace

namespace {

// Every prefix of a document rich in constructs, each in a block of exactly
// its size (so a sanitizer build sees any read past the end): the parse
// either succeeds or reports a position inside [data, data + len].
TEST(JSON_SUITE(ReaderBounds), EveryPrefixFromAnExactBlock) {
    const std::string doc =
        " {\"a\\u00e9\\ud83d\\ude00\":[true,false,null,-0.5e-3,12345678901234567890123,"
        "\"\\n\\\"\\\\x\\/\\t\"],\"b\":{\"\":[[]]},\"c\":-9223372036854775808,\"d\":1E+2} ";
    for (size_t len = 0; len <= doc.size(); ++len) {
        std::vector<char> block(doc.begin(), doc.begin() + static_cast<long>(len));
        // An empty vector may return a null data pointer, which would test the absent argument
        // case instead of empty text.
        const char* data = block.empty() ? "" : block.data();
        qeljson_value v;
        const char* err = nullptr;
        const int32_t ok = qeljson_parse_n(data, len, 0, &v, &err);
        // Only the two longest prefixes succeed, since the last byte is a space after the closing
        // brace; shorter ones leave the object open.
        if (ok) {
            EXPECT_EQ(err, nullptr);
        } else {
            ASSERT_NE(err, nullptr) << len;
            EXPECT_GE(err, data) << len;
            // The upper bound is inclusive because truncated input is reported at its end, one
            // past the last byte.
            EXPECT_LE(err, data + len) << len;
            EXPECT_EQ(v.type, QELJSON_NULL);
        }
        // The value is freed after failure too, which relies on the parser having set it to null,
        // as v starts uninitialised in each round.
        qeljson_value_free(&v);
    }
    // Without this check a mistake in the document would go unnoticed, because the loop accepts
    // failure at any length.
    Parsed whole(doc);
    EXPECT_EQ(whole.ok, 1);
}

} // namespace
