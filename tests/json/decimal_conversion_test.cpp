// Decimal-to-double conversion, bit for bit, and the power-of-ten table
// against the plain loop that defines it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "json_test_util.h"

namespace {

using std::string;

// Passes the exact end of the text, so success means that the whole string is one number; a
// trailing blank is refused.
bool convert(const string& text, double* out) {
    return qeljson__parse_f64_c(text.data(), text.data() + text.size(), out) != 0;
}

// Drops sign and exponent, so values a power of two apart look alike; it serves to compare how a
// constant's significand was rounded.
uint64_t ld_significand(long double v) {
    uint64_t m;
    std::memcpy(&m, &v, sizeof m); // x86-64: the low 8 bytes hold the significand
    return m;
}

// ---- Reference: the conversion written plainly, digit by digit, with
// the powers of ten by their loop. The module's scanning shortcuts must give
// the same bits and the same refusals.
bool ref_parse(const string& text, double* out) {
    const char* p = text.data();
    const char* e = p + text.size();
    bool neg = false;
    if (p < e && *p == '-') {
        neg = true;
        ++p;
    }
    // Refuses "" and "-", and guards the read of *p below.
    if (p == e) return false;
    uint64_t sig = 0;
    int sig_digits = 0, extra_digits = 0;
    long double extra = 0;
    long long exp10 = 0;
    bool nonzero = false;
    // Returns true when the digit was kept. The first 19 go to sig, the next 64 to extra, and the
    // caller accounts for later ones in the exponent, so 83 digits count.
    auto place = [&](int d) {
        // Nineteen nines still fit in 64 bits; a twentieth digit could overflow.
        if (sig_digits < 19) {
            sig = sig * 10 + static_cast<uint64_t>(d);
            ++sig_digits;
            return true;
        }
        if (extra_digits < 64) {
            // Each operation rounds to long double, so their order is part of the expected bits.
            extra = extra * 10.0L;
            extra = extra + static_cast<long double>(d);
            ++extra_digits;
            return true;
        }
        return false;
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A leading zero stands alone: in "01" the 1 is left over and the end check refuses it.
    if (*p == '0') {
        ++p;
    } else if (digit(*p)) {
        for (; p < e && digit(*p); ++p) {
            nonzero = true;
            // A dropped integer digit still counts as a factor of ten. For 1 followed by 99 zeros,
            // 83 digits are kept and exp10 becomes 17.
            if (!place(*p - '0')) ++exp10;
        }
    } else {
        return false;
    }
    if (p < e && *p == '.') {
        ++p;
        if (p == e || !digit(*p)) return false;
        for (; p < e && digit(*p); ++p) {
            const int d = *p - '0';
            // Zeros before the first nonzero digit use up no digit slot. "0.000123" gives sig 123
            // and exp10 -6: three for the zeros, three for the digits.
            if (!nonzero && d == 0) {
                --exp10;
            } else {
                nonzero = true;
                // A dropped fraction digit leaves exp10 alone, which cuts the number off there
                // without rounding.
                if (place(d)) --exp10;
            }
        }
    }
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool en = false;
        if (p < e && (*p == '+' || *p == '-')) en = *p++ == '-';
        if (p == e || !digit(*p)) return false;
        long long v = 0;
        for (; p < e && digit(*p); ++p) {
            // The value stops growing once it has five digits, so a long exponent cannot overflow,
            // yet all its digits are consumed for the end check. "1e99999999" yields 99999.
            if (v < 10000) v = v * 10 + (*p - '0');
        }
        exp10 += en ? -v : v;
    }
    if (p != e) return false;
    // Comes before the range checks, or "0e999999" would be refused as too large.
    if (!nonzero) {
        *out = neg ? -0.0 : 0.0;
        return true;
    }
    // The digits form an integer of at least 1, so the value would be 1e310 or more, beyond any
    // double. Smaller overflows are caught after the conversion.
    if (exp10 > 309) return false;
    // Even 83 digits cannot lift such a value to the smallest subnormal, so the result is a zero
    // that keeps its sign. This also bounds the work of the power loop.
    if (exp10 < -4000) {
        *out = neg ? -0.0 : 0.0;
        return true;
    }
    long double v = static_cast<long double>(sig);
    if (extra_digits > 0) {
        // Shifts the first 19 digits left to make room for the rest: with 25 digits, sig is
        // multiplied by 10^6 before extra is added.
        v = v * qeljson__pow10_ld_loop(extra_digits);
        v = v + extra;
    }
    if (exp10 != 0) v = v * qeljson__pow10_ld_loop(static_cast<int32_t>(exp10));
    if (neg) v = -v;
    const double r = static_cast<double>(v);
    // Infinity minus infinity is NaN, which compares unequal to 0; a finite value gives 0.
    // "1.7976931348623159e308" is refused here.
    if (r - r != 0) return false; // infinite
    *out = r;
    return true;
}

string random_number_text(std::mt19937_64& rng) {
    char buf[64];
    string s;
    // The seed is fixed, so adding or removing one draw changes all later texts. Remainders 2 to 4
    // share the default branch.
    switch (rng() % 5) {
    case 0: { // a random double, 1 to 25 significant digits
        double v;
        do {
            // Draws again for NaN and for infinities, which have no decimal digits to print.
            v = from_bits(rng());
        } while (v != v || v - v != 0);
        std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(rng() % 25), v);
        return buf;
    }
    case 1: { // glTF-like float text
        std::snprintf(buf, sizeof buf, "%.*g", 6 + static_cast<int>(rng() % 4),
                      static_cast<double>(static_cast<float>(rng() % 2000000) / 1000.0f - 1000.0f));
        return buf;
    }
    default: { // digit strings of any length around a point, with exponents
        if (rng() & 1) s += '-';
        const int int_len = static_cast<int>(rng() % 30);
        if (int_len == 0) {
            s += '0';
        } else {
            // Starts with a nonzero digit, since a leading zero followed by more digits is not a
            // valid number.
            s += static_cast<char>('1' + rng() % 9);
            for (int i = 1; i < int_len; ++i)
                s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 3) {
            s += '.';
            s += string(rng() % 4 == 0 ? rng() % 20 : 0, '0');
            // With up to 100 fraction digits, many texts run past the 83 kept ones.
            const int frac_len = 1 + static_cast<int>(rng() % 100);
            for (int i = 0; i < frac_len; ++i)
                s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) {
            s += (rng() & 1) ? 'e' : 'E';
            const int pick = static_cast<int>(rng() % 3);
            if (pick == 1) s += '-';
            if (pick == 2) s += '+';
            // Exponents reach 399 in both directions, so overflow and underflow both occur.
            s += std::to_string(rng() % 400);
        }
        return s;
    }
    }
}

TEST(JSON_SUITE(DecimalConversion), MatchesTheDigitByDigitReference) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 200000; ++i) {
        const string text = random_number_text(rng);
        double got = 0, want = 0;
        const bool ok = convert(text, &got);
        // Refusals must agree as well; the bits are compared only when both accept the text.
        ASSERT_EQ(ok, ref_parse(text, &want)) << text;
        if (ok) {
            ASSERT_EQ(bits(got), bits(want)) << text;
        }
    }
}

// Digit strings around the reader's short path: up to 22 integer digits, a
// fraction of up to 22 digits behind up to 25 zeros, now and then an
// exponent, so that 19 and 20 significant digits, integers at the signed
// 64-bit limits and leading zeros of either part all occur.
string short_number_text(std::mt19937_64& rng) {
    string s;
    if (rng() & 1) s += '-';
    const int int_len = static_cast<int>(rng() % 23);
    if (int_len == 0) {
        s += '0';
    } else if (int_len == 19 && rng() % 2) {
        // The 18 digits plus one from 5 to 9 give 9223372036854775805 to 9223372036854775809, on
        // both sides of the signed limits ending in 807 and, when negative, 808.
        s += (rng() & 1) ? "922337203685477580" : "999999999999999999";
        s += static_cast<char>('5' + rng() % 5);
    } else {
        s += static_cast<char>('1' + rng() % 9);
        for (int i = 1; i < int_len; ++i)
            s += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3) {
        s += '.';
        s += string(rng() % 3 == 0 ? rng() % 26 : 0, '0');
        const int frac_len = static_cast<int>(rng() % 23);
        for (int i = 0; i < frac_len; ++i)
            s += static_cast<char>('0' + rng() % 10);
        // Without zeros or digits the text would end in a bare point, which is refused.
        if (frac_len == 0 && s.back() == '.') s += '0';
    }
    // Exponents run from -20 to 19; to_string supplies the minus sign.
    if (rng() % 8 == 0) s += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    return s;
}

// The reader's numbers are the conversion's (reals) and qeljson__parse_int64_span's
// (integers that fit), whichever of its scanning paths takes them, alone and inside
// an array, where the byte after the number ends it.
TEST(JSON_SUITE(DecimalConversion), TheReaderReadsNumbersAsTheConversionDoes) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const string text = i % 4 == 0 ? random_number_text(rng) : short_number_text(rng);
        double want = 0;
        int64_t want_int = 0;
        const bool integral = text.find_first_of(".eE") == string::npos;
        // An integer text that does not fit falls through to the real conversion:
        // 9223372036854775808 is expected as a real. "-0" fits, so it is expected as integer 0
        // without its sign.
        const bool is_int = integral && qeljson__parse_int64_span(
                                            text.data(), text.data() + text.size(), &want_int);
        const bool ok = is_int || ref_parse(text, &want);
        for (const string& doc : {text, "[" + text + "]"}) {
            qeljson_value v;
            const char* pos = nullptr;
            ASSERT_EQ(qeljson_parse_n(doc.data(), doc.size(), 0, &v, &pos), ok ? 1 : 0) << doc;
            if (!ok) {
                // The error position is the number's first byte, not the byte where scanning
                // stopped: offset 0 alone, 1 inside the array.
                ASSERT_EQ(pos, doc.data() + (doc[0] == '[' ? 1 : 0)) << doc;
                continue;
            }
            const qeljson_value* n = doc[0] == '[' ? qeljson_array_get(&v, 0) : &v;
            ASSERT_NE(n, nullptr) << doc;
            if (is_int) {
                ASSERT_EQ(n->type, QELJSON_INT) << doc;
                ASSERT_EQ(n->u.integer, want_int) << doc;
            } else {
                ASSERT_EQ(n->type, QELJSON_REAL) << doc;
                ASSERT_EQ(bits(n->u.real), bits(want)) << doc;
            }
            qeljson_value_free(&v);
        }
    }
}

TEST(JSON_SUITE(DecimalConversion), ExactBits) {
    // Bits are compared because -0.0 == 0.0 would hide a lost sign. 9007199254740993 is 2^53 + 1,
    // halfway between two doubles, and goes to the even one, 2^53.
    const struct {
        string text;
        uint64_t bits;
    } rows[] = {
        {"1.23456789012345678901", 0x3ff3c0ca428c59fbull},
        {"1.7976931348623157e308", 0x7fefffffffffffffull},
        {"2.2250738585072014e-308", 0x0010000000000000ull},
        {"5e-324", 0x0000000000000001ull},
        {"-5e-324", 0x8000000000000001ull},
        {"1e-400", 0},
        {"-1e-4001", 0x8000000000000000ull},
        {"9007199254740993.0", 0x4340000000000000ull},
        {"0e999999", 0},
        {"-0.0", 0x8000000000000000ull},
        {"-0", 0x8000000000000000ull},
        {"0.000123", bits(0.000123)},
        {"1E+2", 0x4059000000000000ull},
        {"1" + string(99, '0'), bits(1e99)},
        {"0." + string(100, '1'), bits(1.0 / 9.0)},
    };
    for (const auto& r : rows) {
        double v = 0;
        ASSERT_TRUE(convert(r.text, &v)) << r.text;
        EXPECT_EQ(bits(v), r.bits) << r.text;
    }
}

TEST(JSON_SUITE(DecimalConversion), Refusals) {
    // Covers two kinds of refusal: text that breaks the number syntax, and well-formed numbers too
    // large for a double.
    const char* rows[] = {"",
                          "-",
                          "+1",
                          "01",
                          "1.",
                          "1e",
                          "1e+",
                          ".5",
                          "1.e5",
                          "--1",
                          "1x",
                          "0x10",
                          "1e309",
                          "1e310",
                          "1e400",
                          "-1e400",
                          "1.7976931348623159e308",
                          "1e99999999",
                          "1 ",
                          " 1"};
    for (const char* text : rows) {
        double v = 0;
        EXPECT_FALSE(convert(text, &v)) << text;
    }
}

TEST(JSON_SUITE(DecimalConversion), DigitsBeyondTheKeptOnes) {
    // Integer digits past the 83 kept ones still scale; fraction digits past
    // them vanish. A leading run of fraction zeros only scales.
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(convert("1" + string(99, '0'), &a));
    // Here 83 digits are kept and the exponent supplies 17, the same sum as the 17 dropped zeros
    // above.
    ASSERT_TRUE(convert("1" + string(82, '0') + "e17", &b));
    EXPECT_EQ(bits(a), bits(b));
    ASSERT_TRUE(convert("0." + string(83, '1'), &c));
    // The lone integer 0 takes no slot, so the 83 ones fill them all and the nines must not even
    // round the last one up.
    ASSERT_TRUE(convert("0." + string(83, '1') + string(500, '9'), &d));
    EXPECT_EQ(bits(c), bits(d));
    // The zeros and the digit bring exp10 to -3001 and the exponent adds 3000, leaving 1e-1.
    ASSERT_TRUE(convert("0." + string(3000, '0') + "1e3000", &a));
    EXPECT_EQ(bits(a), bits(0.1));
    // A very long run of zeros must neither overflow the scale nor fail.
    ASSERT_TRUE(convert("0." + string(5000, '0') + "1", &a));
    EXPECT_EQ(bits(a), 0u);
}

TEST(JSON_SUITE(DecimalConversion), Constants) {
    // Compares significand bits, since a constant off by one unit in the last place would change
    // formatted digits.
    EXPECT_EQ(ld_significand(qeljson__c16), 0xE69594BEC44DE15Bull);
    EXPECT_EQ(ld_significand(qeljson__c1), 0xCCCCCCCCCCCCCCCDull);
    // Long double holds powers of ten exactly only up to 10^27, so beyond that the grouping
    // matters: 37 is two steps of 16, then five single ones.
    EXPECT_EQ(qeljson__pow10_ld(37), ((1e16L * 1e16L) * 10.0L * 10.0L * 10.0L * 10.0L * 10.0L));
}

// The table must hold exactly what the loop of rounded multiplications gives.
TEST(JSON_SUITE(DecimalConversion), PowerTableMatchesTheLoopBitForBit) {
    // Goes 40 past each end of the table, so exponents outside it must match the loop too.
    for (int32_t e = qeljson__pow10_min - 40; e <= qeljson__pow10_max + 40; ++e) {
        const long double t = qeljson__pow10_ld(e);
        const long double l = qeljson__pow10_ld_loop(e);
        // An x87 long double has 10 value bytes; the rest is padding that may differ.
        ASSERT_EQ(std::memcmp(&t, &l, 10), 0) << "exponent " << e;
    }
}

TEST(JSON_SUITE(DecimalConversion), Int64Span) {
    // The negative limit reaches one further than the positive one, so both limits and their next
    // neighbours are listed.
    const struct {
        const char* text;
        int32_t ok;
        int64_t value;
    } rows[] = {{"0", 1, 0},
                {"-0", 1, 0},
                {"9223372036854775807", 1, INT64_MAX},
                {"-9223372036854775808", 1, INT64_MIN},
                {"9223372036854775808", 0, 0},
                {"-9223372036854775809", 0, 0},
                {"99999999999999999999", 0, 0},
                {"-", 0, 0},
                {"", 0, 0},
                {"12a", 0, 0}};
    for (const auto& r : rows) {
        int64_t v = 0;
        const char* t = r.text;
        ASSERT_EQ(qeljson__parse_int64_span(t, t + std::strlen(t), &v), r.ok) << t;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << t;
        }
    }
}

TEST(JSON_SUITE(DecimalConversion), BitHelpers) {
    EXPECT_EQ(qeljson__double_bits(-0.0), 0x8000000000000000ull);
    EXPECT_EQ(bits(qeljson__double_from_bits(0x3ff0000000000000ull)), bits(1.0));
    // An infinity has an all-zero fraction, whatever its sign; a single fraction bit makes it a
    // NaN.
    EXPECT_EQ(qeljson__is_inf_bits(0xfff0000000000000ull), 1);
    EXPECT_EQ(qeljson__is_inf_bits(0x7ff0000000000001ull), 0);
    EXPECT_EQ(qeljson__is_nan_bits(0x7ff0000000000001ull), 1);
    EXPECT_EQ(qeljson__is_nan_bits(0x7ff0000000000000ull), 0);
}

} // namespace
