// Decimal-to-double conversion of one JSON number text: at most 83
// significant digits take part, gathered in a 64-bit integer and an extended
// accumulator, scaled by a power of ten and rounded once to binary64. Every
// step is rounded in the 80-bit extended format, so the result is fixed bit
// for bit (the formatter relies on that for its read-backs).
#include "qeljson_internal.h"

#ifndef QEL_FREESTANDING
#include <cstring>
#endif

namespace {

constexpr int32_t kSigMax = 19;    // digits held exactly in the 64-bit integer
constexpr int32_t kExtraMax = 64;  // further digits accumulated with rounding
// The scale saturates here instead of overflowing on absurdly long digit
// runs; both bounds lie far beyond the overflow (309) and zero (-4000) tests.
constexpr int32_t kExpClamp = 1 << 30;

inline bool is_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline int32_t clamp_add(int32_t exp10, int32_t delta) {
  const int64_t r = static_cast<int64_t>(exp10) + delta;
  if (r > kExpClamp) return kExpClamp;
  if (r < -kExpClamp) return -kExpClamp;
  return static_cast<int32_t>(r);
}

struct Digits {
  uint64_t sig = 0;
  int32_t sig_digits = 0;
  long double extra = 0.0L;
  int32_t extra_digits = 0;
  int32_t exp10 = 0;
  bool nonzero = false;

  // Places one significant digit; false when all 83 places are taken.
  inline bool place(uint32_t d) {
    if (sig_digits < kSigMax) {
      sig = sig * 10 + d;
      ++sig_digits;
      return true;
    }
    if (extra_digits < kExtraMax) {
      extra = extra * 10.0L;
      extra = extra + static_cast<long double>(d);
      ++extra_digits;
      return true;
    }
    return false;
  }
};

inline double signed_zero(bool negative) {
  return negative ? qeljson__double_from_bits(0x8000000000000000ull) : 0.0;
}

}  // namespace

uint64_t qeljson__double_bits(double v) {
  uint64_t bits;
#ifdef QEL_FREESTANDING
  qeljson__memcpy_fallback(&bits, &v, sizeof bits);
#else
  std::memcpy(&bits, &v, sizeof bits);
#endif
  return bits;
}

double qeljson__double_from_bits(uint64_t bits) {
  double v;
#ifdef QEL_FREESTANDING
  qeljson__memcpy_fallback(&v, &bits, sizeof v);
#else
  std::memcpy(&v, &bits, sizeof v);
#endif
  return v;
}

int32_t qeljson__is_inf_bits(uint64_t bits) {
  return (bits & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull ? 1 : 0;
}

int32_t qeljson__parse_f64_c(const char* start, const char* end, double* out) {
  if (!start || !end || !out || end < start) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(start);
  const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
  bool negative = false;
  if (p < e && *p == '-') {
    negative = true;
    ++p;
  }
  if (p == e) return 0;

  Digits dg;
  // Integer part: a lone 0, or a run starting with 1-9.
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    dg.nonzero = true;
    while (p < e && is_digit(*p)) {
      // Integer digits beyond the kept ones still carry their place value.
      if (!dg.place(static_cast<uint32_t>(*p - '0'))) dg.exp10 = clamp_add(dg.exp10, 1);
      ++p;
    }
  } else {
    return 0;
  }

  // Fraction: leading zeros only scale; digits beyond the kept ones vanish.
  if (p < e && *p == '.') {
    ++p;
    if (p == e || !is_digit(*p)) return 0;
    while (p < e && is_digit(*p)) {
      const uint32_t d = static_cast<uint32_t>(*p - '0');
      if (!dg.nonzero && d == 0) {
        dg.exp10 = clamp_add(dg.exp10, -1);
      } else {
        dg.nonzero = true;
        if (dg.place(d)) dg.exp10 = clamp_add(dg.exp10, -1);
      }
      ++p;
    }
  }

  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
      exp_negative = *p == '-';
      ++p;
    }
    if (p == e || !is_digit(*p)) return 0;
    int32_t value = 0;
    while (p < e && is_digit(*p)) {
      if (value < 10000) value = value * 10 + (*p - '0');
      ++p;
    }
    dg.exp10 = clamp_add(dg.exp10, exp_negative ? -value : value);
  }

  if (p != e) return 0;

  if (!dg.nonzero) {
    *out = signed_zero(negative);
    return 1;
  }
  if (dg.exp10 > 309) return 0;
  if (dg.exp10 < -4000) {
    *out = signed_zero(negative);
    return 1;
  }

  long double v = static_cast<long double>(dg.sig);
  if (dg.extra_digits > 0) {
    v = v * qeljson__pow10_ld(dg.extra_digits);
    v = v + dg.extra;
  }
  if (dg.exp10 != 0) v = v * qeljson__pow10_ld(dg.exp10);
  if (negative) v = -v;

  const double result = static_cast<double>(v);
  if (qeljson__is_inf_bits(qeljson__double_bits(result))) return 0;
  *out = result;
  return 1;
}
