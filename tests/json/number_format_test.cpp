// Double-to-text formatting: the fixed table, integers, and the fast digit
// generation and read-back checked against a plain implementation of the
// defining algorithm (kept here as the reference).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "json_test_util.h"

namespace {

using std::string;

// ---- Reference: the layout rules one step at a time, without shortcuts ---
string ref_layout(const char* digits, int32_t n, int32_t dec_exp, bool negative) {
    // Uses the module's own layout function, so comparing with the reference checks digits and not
    // layout; the fixed tables below check that.
    char buf[64];
    char* end = qeljson__format_decimal_digits(buf, digits, n, dec_exp, negative ? 1 : 0);
    return string(buf, static_cast<size_t>(end - buf));
}

// Scales the value into 1 to 10, takes 18 digits, rounds them to 17, then cuts digits off the end
// for as long as the text still reads back to the same bits.
string ref_dtoa(double value) {
    const uint64_t b = bits(value);
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shift drops the sign bit, so both zeros print as "0".
    if ((b << 1) == 0) return "0";
    if (value == 1.0) return "1";
    if (value == -1.0) return "-1";
    const bool negative = value < 0;
    long double x = negative ? -static_cast<long double>(value) : static_cast<long double>(value);
    int32_t e = 0;
    // Each multiplication rounds, so the number and order of the steps affect the last digits.
    // 2.5e17 takes one step of 16 to about 25, then one of 1, giving e = 17.
    while (x >= 1e16L) {
        x = x * qeljson__c16;
        e += 16;
    }
    while (x >= 10.0L) {
        x = x * qeljson__c1;
        e += 1;
    }
    // Small values climb one power at a time; the smallest subnormal takes 324 steps.
    while (x < 1.0L) {
        x = x * 10.0L;
        e -= 1;
    }
    char digits[18];
    for (int i = 0; i < 18; ++i) {
        long long d = static_cast<long long>(x); // truncation toward zero
        if (d < 0) d = 0;
        // A remainder just below 1 can round to 10 when multiplied. It then yields 9 for each
        // further digit, and the carry below turns the run back into the rounded-up number.
        if (d > 9) d = 9;
        digits[i] = static_cast<char>('0' + d);
        // volatile makes the difference a stored value of its own, so the subtraction and the
        // multiplication are not merged and each rounds separately.
        volatile long double diff = x - static_cast<long double>(d);
        x = diff * 10.0L;
    }
    // The 18th digit only decides the rounding; a carry turns trailing nines into zeros.
    if (digits[17] >= '5') {
        int i = 16;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            // All 17 digits were nines and are now zeros, so the number becomes 1 followed by
            // zeros, one power higher.
            digits[0] = '1';
            e += 1;
        }
    }
    int32_t n = 17;
    while (n > 1 && digits[n - 1] == '0')
        --n;
    // e belongs to the first digit, while the layout wants the exponent of the last: 2.5 has n = 2
    // and e = 0, so it passes -1.
    string best = ref_layout(digits, n, e - n + 1, negative);
    // Candidates are cut, never rounded, and the first failure ends the search. So 0.3 stays
    // "0.29999999999999999": one digit fewer reads back as another double, and "0.3" is never
    // tried.
    for (int32_t k = n - 1; k >= 1; --k) {
        const string cand = ref_layout(digits, k, e - k + 1, negative);
        double back = 0;
        if (!qeljson__parse_f64_c(cand.data(), cand.data() + cand.size(), &back)) break;
        if (!qeljson__same_f64(back, value)) break;
        best = cand;
    }
    return best;
}

// ---- Tests ---------------------------------------------------------------
TEST(JSON_SUITE(NumberFormat), Table) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {1.0, "1"},
        {-1.0, "-1"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-5"},
        {1e15, "1000000000000000"},
        {1e16, "1e16"},
        {100.0, "100"},
        {2.5, "2.5"},
        {1.2345678901234567, "1.2345678901234567"},
        {9007199254740992.0, "9007199254740992"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {5e-324, "4e-324"},
        {-5e-324, "-4e-324"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.3, "0.29999999999999999"},
        {4.35, "4.3499999999999996"},
        {1e-7, "9.999999999999999e-8"},
        {1e23, "9.999999999999999e22"},
        {1.5e-5, "1.5e-5"},
        {1.2345678901234567890e19, "1.2345678901234567e19"},
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(dtoa(r.value), r.text) << r.text;
        // Holds the reference to the same fixed texts, so the random test below does not rest on
        // it alone.
        EXPECT_EQ(ref_dtoa(r.value), r.text) << r.text;
        // Left out are infinities and NaN, whose texts are no JSON numbers, and zeros, because
        // -0.0 loses its sign in "0".
        if (std::isfinite(r.value) && r.value != 0) {
            const string t = r.text;
            double back = 0;
            ASSERT_TRUE(qeljson__parse_f64_c(t.data(), t.data() + t.size(), &back)) << t;
            EXPECT_EQ(bits(back), bits(r.value)) << t;
        }
    }
}

TEST(JSON_SUITE(NumberFormat), Integers) {
    const struct {
        int64_t v;
        const char* text;
    } rows[] = {{0, "0"},
                {-1, "-1"},
                {42, "42"},
                {INT64_MAX, "9223372036854775807"},
                {INT64_MIN, "-9223372036854775808"}};
    for (const auto& r : rows) {
        // Room for 20 characters, the length of INT64_MIN, and the terminating zero that
        // string(buf) relies on.
        char buf[21];
        const size_t n = qeljson__itoa(r.v, buf);
        EXPECT_EQ(string(buf), r.text);
        EXPECT_EQ(n, std::strlen(r.text));
    }
    char buf[21];
    EXPECT_EQ(qeljson__utoa(UINT64_MAX, buf), 20u);
    EXPECT_EQ(string(buf), "18446744073709551615");
}

TEST(JSON_SUITE(NumberFormat), LayoutAndExponent) {
    char buf[64];
    // Copies the text out at once, because each call overwrites buf. The value is the digits as an
    // integer times 10^e: 12345 with -2 is 123.45.
    auto lay = [&](const char* d, int32_t n, int32_t e, int32_t neg) {
        return string(buf,
                      static_cast<size_t>(qeljson__format_decimal_digits(buf, d, n, e, neg) - buf));
    };
    EXPECT_EQ(lay("12345", 5, -2, 0), "123.45");
    EXPECT_EQ(lay("12345", 5, -7, 1), "-0.0012345");
    EXPECT_EQ(lay("1", 1, -5, 0), "1e-5");
    EXPECT_EQ(lay("15", 2, 15, 0), "1.5e16");
    EXPECT_EQ(lay("1", 1, 15, 0), "1000000000000000");
    EXPECT_EQ(lay("4", 1, -324, 0), "4e-324");
    EXPECT_EQ(string(buf, static_cast<size_t>(qeljson__write_exp(buf, 0) - buf)), "e0");
    // The comparison is by bits, so the two zeros count as different.
    EXPECT_EQ(qeljson__same_f64(0.0, -0.0), 0);
    EXPECT_EQ(qeljson__same_f64(1.5, 1.5), 1);
}

// Random bit patterns of every class: the fast formatter equals the plain
// reference, every text reads back to identical bits, and no text is longer
// than 24 characters.
TEST(JSON_SUITE(NumberFormat), PropertyRandomBitPatterns) {
    std::mt19937_64 rng(20261221);
    const int kCount = 360000;
    for (int i = 0; i < kCount; ++i) {
        uint64_t b = rng();
        switch (i % 8) {
        case 0: // subnormals
            // Clears the exponent field and keeps the sign and fraction, which leaves a subnormal
            // or a zero.
            b &= 0x800FFFFFFFFFFFFFull;
            break;
        case 1: { // integers near 2^53
            const int64_t n = (int64_t{1} << 53) + static_cast<int64_t>(rng() % 4096) - 2048;
            b = bits(static_cast<double>((i & 1) ? -n : n));
            break;
        }
        case 2: { // realistic floats widened to double
            const float f =
                static_cast<float>(static_cast<double>(rng() % 2000001) / 1000.0 - 1000.0);
            b = bits(static_cast<double>(f));
            break;
        }
        case 3: { // decimals of up to 17 digits as exporters print them: short texts
            const int digits = 1 + static_cast<int>(rng() % 17);
            uint64_t m = rng() % 100000000000000000ull;
            // Drops digits from the 17-digit number: for digits = 3 it divides 14 times, leaving
            // at most three.
            for (int k = digits; k < 17; ++k)
                m /= 10;
            const int scale = static_cast<int>(rng() % 40) - 20;
            b = bits(static_cast<double>(m) * std::pow(10.0, scale));
            break;
        }
        case 4: // next to powers of ten, where the 17 digits can round up through nines
            // Adjacent bit patterns are adjacent doubles, so this picks one within three steps of
            // the computed power.
            b = bits(std::pow(10.0, static_cast<int>(rng() % 600) - 300)) + (rng() % 7) - 3;
            break;
        default: // any pattern
            break;
        }
        const double v = from_bits(b);
        if (std::isnan(v) || std::isinf(v)) continue;
        const string text = dtoa(v);
        // The longest form has a sign, 17 digits, a point and an exponent such as e-308: 1 + 17 +
        // 1 + 5 = 24.
        ASSERT_LE(text.size(), 24u) << text;
        ASSERT_EQ(text, ref_dtoa(v)) << std::hex << b;
        double back = 0;
        ASSERT_TRUE(qeljson__parse_f64_c(text.data(), text.data() + text.size(), &back)) << text;
        // True for -0.0 as well, whose text "0" reads back as positive zero.
        if (v == 0) {
            EXPECT_EQ(bits(back), 0u);
        } else {
            ASSERT_EQ(bits(back), b) << text;
        }
    }
}

} // namespace
