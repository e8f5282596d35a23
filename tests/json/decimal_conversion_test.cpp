// Decimal-to-double conversion, bit for bit, and the power-of-ten table
// against the plain loop that defines it.
#include <gtest/gtest.h>

#include <cstring>

#include "json_test_util.h"

namespace {

using std::string;

bool convert(const string& text, double* out) {
  return qeljson__parse_f64_c(text.data(), text.data() + text.size(), out) != 0;
}

uint64_t ld_significand(long double v) {
  uint64_t m;
  std::memcpy(&m, &v, sizeof m);  // x86-64: the low 8 bytes hold the significand
  return m;
}

TEST(JSON_SUITE(DecimalConversion), ExactBits) {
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
  const char* rows[] = {"",   "-",    "+1",    "01",      "1.",     "1e",     "1e+",
                        ".5", "1.e5", "--1",   "1x",      "0x10",   "1e309",  "1e310",
                        "1e400", "-1e400", "1.7976931348623159e308", "1e99999999", "1 ", " 1"};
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
  ASSERT_TRUE(convert("1" + string(82, '0') + "e17", &b));
  EXPECT_EQ(bits(a), bits(b));
  ASSERT_TRUE(convert("0." + string(83, '1'), &c));
  ASSERT_TRUE(convert("0." + string(83, '1') + string(500, '9'), &d));
  EXPECT_EQ(bits(c), bits(d));
  ASSERT_TRUE(convert("0." + string(3000, '0') + "1e3000", &a));
  EXPECT_EQ(bits(a), bits(0.1));
  // A very long run of zeros must neither overflow the scale nor fail.
  ASSERT_TRUE(convert("0." + string(5000, '0') + "1", &a));
  EXPECT_EQ(bits(a), 0u);
}

TEST(JSON_SUITE(DecimalConversion), Constants) {
  EXPECT_EQ(ld_significand(qeljson__c16), 0xE69594BEC44DE15Bull);
  EXPECT_EQ(ld_significand(qeljson__c1), 0xCCCCCCCCCCCCCCCDull);
  EXPECT_EQ(qeljson__pow10_ld(37), ((1e16L * 1e16L) * 10.0L * 10.0L * 10.0L * 10.0L * 10.0L));
}

// The table must hold exactly what the loop of rounded multiplications gives.
TEST(JSON_SUITE(DecimalConversion), PowerTableMatchesTheLoopBitForBit) {
  for (int32_t e = qeljson__pow10_min - 40; e <= qeljson__pow10_max + 40; ++e) {
    const long double t = qeljson__pow10_ld(e);
    const long double l = qeljson__pow10_ld_loop(e);
    ASSERT_EQ(std::memcmp(&t, &l, 10), 0) << "exponent " << e;
  }
}

TEST(JSON_SUITE(DecimalConversion), BitHelpers) {
  EXPECT_EQ(qeljson__double_bits(-0.0), 0x8000000000000000ull);
  EXPECT_EQ(bits(qeljson__double_from_bits(0x3ff0000000000000ull)), bits(1.0));
  EXPECT_EQ(qeljson__is_inf_bits(0xfff0000000000000ull), 1);
  EXPECT_EQ(qeljson__is_inf_bits(0x7ff0000000000001ull), 0);
  EXPECT_EQ(qeljson__is_nan_bits(0x7ff0000000000001ull), 1);
  EXPECT_EQ(qeljson__is_nan_bits(0x7ff0000000000000ull), 0);
}

}  // namespace
