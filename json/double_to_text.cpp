// Number texts for the writer: integers in plain decimal, and binary64 values
// as 17 significant digits (from 18 generated in extended precision, rounded
// once on the 18th) shortened from the end while the shorter text still reads
// back, through qeljson__parse_f64_c, to the same bits.
//
// Two steps are computed faster than their plain definition, with identical
// results (the tests hold the plain versions and compare):
// - digit generation takes the 18 digits from one exact 128-bit product
//   when the rounding errors of the defining chain provably cannot change
//   them, and otherwise runs the chain on the exact fixed-point image of
//   the extended value, rounding each product by ten as the extended
//   multiplication does (see generate_digits);
// - a trial read-back evaluates what the conversion does with the candidate
//   text (its digits as an integer, times the tabulated power of ten) without
//   writing and rescanning the text;
// - the digits stay one integer through the guard-digit rounding (a carry is
//   an addition), the removal of trailing zeros and the shortening, and become
//   characters once, only those of the text written, in their place in it.
#include "qeljson_internal.h"

#ifndef QEL_FREESTANDING
#include <cstring>
#endif

// The normalising loops must keep their value in a register; when GCC
// inlines them next to the byte access of split_extended it keeps the value
// in memory instead and every multiplication pays a store and a load.
#if defined(__GNUC__) || defined(__clang__)
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE
#endif

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kSignBit = 0x8000000000000000ull;

inline uint64_t bits_of(double v) {
    uint64_t b;
#ifdef QEL_FREESTANDING
    qeljson__memcpy_fallback(&b, &v, sizeof b);
#else
    std::memcpy(&b, &v, sizeof b);
#endif
    return b;
}

// n (0 to 17) digit characters copied at once.
inline char* copy_run(char* out, const char* digits, int32_t n) {
    qeljson__memcpy(out, digits, static_cast<size_t>(n));
    return out + n;
}

inline char* put(char* p, const char* text) {
    while (*text)
        *p++ = *text++;
    return p;
}

// The 18 digits of x in [1, 10) are defined by the chain: d = trunc(x)
// clamped to 0..9, then x = (x - d) * 10 rounded, 18 times.
//
// Exact chain (digits_by_chain). Every x of the sequence is a multiple of
// 2^-63 (the first has a 64-bit significand and at least that unit; each
// product only coarsens it), so the fraction is held exactly as a 63-bit
// integer F in units of 2^-63. The product 10F is exact in 128 bits; for a
// result in [2^j, 2^(j+1)) the extended format keeps a unit of 2^j, so the
// low j bits are rounded off, ties to even; below 1 nothing is lost.
//
// Shortcut (digits_by_product). Unrolling the chain, with e_i the rounding
// error of step i (|e_i| <= 2^-61, half a unit of a result below 10):
//   x * 10^17 = D + x_18 / 10 - sum(e_i * 10^(17-i)),
// where D is the 18-digit integer of the chain's digits and x_18 in [0, 10).
// The error sum is below 0.005, so when the fraction of the exact product
// x * 10^17 lies within [2^-7, 1 - 2^-7], D is its integer part. The exact
// product is one 64 x 64-bit multiplication; the chain runs only for the
// rest (about 1.6% of inputs).

// Splits x in [1, 10) into its 64-bit significand m and exponent 0..3.
void split_extended(long double x, uint64_t* m, int* exp2) {
#if defined(__x86_64__) || defined(__i386__)
    // The x87 format: significand in bytes 0-7, biased exponent in 8-9.
    unsigned char raw[10];
#ifdef QEL_FREESTANDING
    qeljson__memcpy_fallback(raw, &x, sizeof raw);
#else
    std::memcpy(raw, &x, sizeof raw);
#endif
    uint64_t v; // bytes 0-7, little-endian like the machine
    qeljson__memcpy(&v, raw, sizeof v);
    *m = v;
    *exp2 = ((raw[8] | (raw[9] << 8)) & 0x7FFF) - 16383;
#else
    const int e = x >= 8.0L ? 3 : x >= 4.0L ? 2 : x >= 2.0L ? 1 : 0;
    static constexpr long double kScale[4] = {0x1p63L, 0x1p62L, 0x1p61L, 0x1p60L};
    // x * 2^(63 - e) is an integer in [2^63, 2^64); take 2^63 off (exactly)
    // so the conversion stays within the signed range.
    const long double low = x * kScale[e] - 0x1p63L;
    *m = static_cast<uint64_t>(static_cast<int64_t>(low)) | kSignBit;
    *exp2 = e;
#endif
}

uint64_t digits_by_chain(uint64_t m, int exp2) {
    constexpr uint64_t kFracMask = (uint64_t{1} << 63) - 1;
    uint64_t n = m >> (63 - exp2);
    uint64_t f = (m << exp2) & kFracMask;
    for (int i = 1; i < 18; ++i) {
        const u128 t = static_cast<u128>(f) * 10u;
        const uint64_t hi = static_cast<uint64_t>(t >> 64);
        const uint64_t lo = static_cast<uint64_t>(t);
        // The product is below 5 * 2^64, so hi is 0 to 4 and the bits to round
        // off are j = bit length of hi: 0 1 2 2 3, one nibble each.
        const unsigned j = static_cast<unsigned>((0x32210u >> (hi * 4)) & 15);
        const uint64_t unit = uint64_t{1} << j;
        // Ties to even by a bias: half - 1, plus one when the kept part is odd,
        // carries into the kept part exactly when rounding up is due.
        const uint64_t bias = ((unit >> 1) + ((lo >> j) & 1) - 1) & (unit - 1);
        const uint64_t sum = lo + bias;
        const uint64_t lo_new = sum & ~(unit - 1);
        const uint64_t hi_new = hi + static_cast<uint64_t>(sum < lo);
        uint64_t d = (hi_new << 1) | (lo_new >> 63);
        if (d > 9) d = 9;
        f = lo_new & kFracMask;
        n = n * 10 + d;
    }
    return n;
}

struct DigitPairs {
    char c[200];
};

constexpr DigitPairs make_pairs() {
    DigitPairs t{};
    for (int i = 0; i < 100; ++i) {
        t.c[2 * i] = static_cast<char>('0' + i / 10);
        t.c[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}

constexpr DigitPairs kPairs = make_pairs();

// The ndigits decimal digits of v (ndigits of them exactly, 1 to 17), from the right.
inline void digit_chars(uint64_t v, int32_t ndigits, char* out) {
    int32_t i = ndigits;
    if (v >= 100000000u) { // the low eight in 32-bit arithmetic
        uint32_t low = static_cast<uint32_t>(v % 100000000u);
        v /= 100000000u;
        for (int k = 0; k < 4; ++k) {
            const uint32_t two = low % 100;
            low /= 100;
            i -= 2;
            out[i] = kPairs.c[2 * two];
            out[i + 1] = kPairs.c[2 * two + 1];
        }
    }
    uint32_t rest = static_cast<uint32_t>(v); // below 10^9 now
    while (i >= 2) {
        const uint32_t two = rest % 100;
        rest /= 100;
        i -= 2;
        out[i] = kPairs.c[2 * two];
        out[i + 1] = kPairs.c[2 * two + 1];
    }
    if (i == 1) out[0] = static_cast<char>('0' + rest);
}

bool digits_by_product(uint64_t m, int exp2, uint64_t* digits18) {
    const u128 p = static_cast<u128>(m) * 100000000000000000ull; // x * 10^17 * 2^s
    const int s = 63 - exp2;
    const uint64_t unit = uint64_t{1} << s;
    const uint64_t frac = static_cast<uint64_t>(p) & (unit - 1);
    const uint64_t margin = unit >> 7;
    if (frac < margin || frac > unit - margin) return false;
    *digits18 = static_cast<uint64_t>(p >> s);
    return true;
}

// Brings x into [1, 10) by the fixed sequence of rounded multiplications and
// counts the decimal exponent (out of line: see NOINLINE).
NOINLINE long double normalise(long double x, int32_t* exp10) {
    int32_t e = 0;
    while (x >= qeljson__e16) {
        x = x * qeljson__c16;
        e += 16;
    }
    while (x >= 10.0L) {
        x = x * qeljson__c1;
        e += 1;
    }
    while (x < 1.0L) {
        x = x * 10.0L;
        e -= 1;
    }
    *exp10 = e;
    return x;
}

// The 18 digits of the chain as one integer, in [10^17, 10^18): the digits are
// kept as a number from here on and become characters once, for the text.
uint64_t generate_digits(long double x) {
    uint64_t m;
    int exp2;
    split_extended(x, &m, &exp2);
    uint64_t n;
    if (digits_by_product(m, exp2, &n)) return n;
    return digits_by_chain(m, exp2);
}

// What qeljson__parse_f64_c yields for the text that
// qeljson__format_decimal_digits lays out from a digit prefix whose integer
// value is prefix, with ndigits digits and first-digit exponent s: the digits
// (zero-padded when the layout is a plain integer) times 10^dec_exp. The
// sign is left out: the conversion negates before its one rounding, and
// rounding to nearest is symmetric.
inline bool read_back_magnitude(uint64_t prefix, int32_t ndigits, int32_t s, uint64_t* out_bits) {
    static constexpr uint64_t kPow10[16] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull};
    const int32_t dec_exp = s - ndigits + 1;
    uint64_t sig = prefix;
    int32_t exp10 = dec_exp;
    if (s >= -4 && s <= 15 && dec_exp >= 0) {
        sig *= kPow10[dec_exp]; // a plain integer text, below 10^16
        exp10 = 0;
    }
    if (exp10 > 309) return false;
    // Below 10^17, so the signed conversion is exact.
    long double v = static_cast<long double>(static_cast<int64_t>(sig));
    if (exp10 != 0) v = v * qeljson__pow10_lookup(exp10); // |exp10| <= 340
    // An infinite result needs no test of its own: it never equals the
    // finite value being written, which also stops the shortening.
    *out_bits = bits_of(static_cast<double>(v));
    return true;
}

// What qeljson__format_decimal_digits writes for the ndigits digits of v, with the
// digits written in place: where a point follows the first digits, they are written
// one place to the right and those before the point moved back over it.
char* lay_out(char* out, uint64_t v, int32_t ndigits, int32_t dec_exp, bool negative) {
    const int32_t s = dec_exp + ndigits - 1;
    if (negative) *out++ = '-';
    if (s < -4 || s > 15) {
        digit_chars(v, ndigits, out + 1);
        out[0] = out[1];
        if (ndigits == 1) return qeljson__write_exp(out + 1, s);
        out[1] = '.';
        return qeljson__write_exp(out + ndigits + 1, s);
    }
    if (dec_exp >= 0) {
        digit_chars(v, ndigits, out);
        out += ndigits;
        for (int32_t i = 0; i < dec_exp; ++i)
            *out++ = '0';
        return out;
    }
    const int32_t int_digits = dec_exp + ndigits;
    if (int_digits > 0) {
        digit_chars(v, ndigits, out + 1);
        for (int32_t i = 0; i < int_digits; ++i)
            out[i] = out[i + 1];
        out[int_digits] = '.';
        return out + ndigits + 1;
    }
    *out++ = '0';
    *out++ = '.';
    for (int32_t i = 0; i < -int_digits; ++i)
        *out++ = '0';
    digit_chars(v, ndigits, out);
    return out + ndigits;
}

} // namespace

int32_t qeljson__same_f64(double a, double b) {
    return bits_of(a) == bits_of(b) ? 1 : 0;
}

int32_t qeljson__is_nan_bits(uint64_t bits) {
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
                   (bits & 0x000FFFFFFFFFFFFFull) != 0
               ? 1
               : 0;
}

char* qeljson__write_exp(char* p, int32_t exp10) {
    *p++ = 'e';
    uint32_t mag = static_cast<uint32_t>(exp10);
    if (exp10 < 0) {
        *p++ = '-';
        mag = 0u - mag;
    }
    char tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag != 0);
    while (n > 0)
        *p++ = tmp[--n];
    return p;
}

char* qeljson__format_decimal_digits(char* out, const char* digits, int32_t ndigits,
                                     int32_t dec_exp, int32_t negative) {
    const int32_t s = dec_exp + ndigits - 1;
    if (negative) *out++ = '-';
    if (s < -4 || s > 15) {
        *out++ = digits[0];
        if (ndigits > 1) {
            *out++ = '.';
            out = copy_run(out, digits + 1, ndigits - 1);
        }
        return qeljson__write_exp(out, s);
    }
    if (dec_exp >= 0) {
        out = copy_run(out, digits, ndigits);
        for (int32_t i = 0; i < dec_exp; ++i)
            *out++ = '0';
        return out;
    }
    if (dec_exp + ndigits > 0) {
        const int32_t int_digits = dec_exp + ndigits;
        out = copy_run(out, digits, int_digits);
        *out++ = '.';
        return copy_run(out, digits + int_digits, ndigits - int_digits);
    }
    *out++ = '0';
    *out++ = '.';
    for (int32_t i = 0; i < -(dec_exp + ndigits); ++i)
        *out++ = '0';
    return copy_run(out, digits, ndigits);
}

char* qeljson__dtoa_c(double value, char* buf) {
    const uint64_t bits = bits_of(value);
    if (qeljson__is_nan_bits(bits)) return put(buf, "nan");
    if ((bits & ~kSignBit) == 0x7FF0000000000000ull)
        return put(buf, (bits & kSignBit) ? "-inf" : "inf");
    if ((bits & ~kSignBit) == 0) return put(buf, "0");
    if (bits == 0x3FF0000000000000ull) return put(buf, "1");
    if (bits == 0xBFF0000000000000ull) return put(buf, "-1");
    const bool negative = (bits & kSignBit) != 0;
    const uint64_t mag_bits = bits & ~kSignBit;

    int32_t e = 0;
    const long double x = normalise(static_cast<long double>(negative ? -value : value), &e);

    const uint64_t digits18 = generate_digits(x);
    uint64_t value17 = digits18 / 10;
    // Half up on the single guard digit: one more in the 17-digit integer is the
    // carry leftwards; through seventeen nines it gives 1 followed by 16 zeros,
    // one place higher.
    if (digits18 % 10 >= 5) {
        ++value17;
        if (value17 == 100000000000000000ull) {
            value17 = 10000000000000000ull;
            e += 1;
        }
    }
    int32_t n = 17;
    while (n > 1 && value17 % 10 == 0) {
        value17 /= 10;
        --n;
    }

    // Shorten by truncation while the shorter text still reads back.
    int32_t best = n;
    uint64_t best_value = value17;
    uint64_t cand = value17;
    for (int32_t k = n - 1; k >= 1; --k) {
        cand /= 10;
        uint64_t rb;
        if (!read_back_magnitude(cand, k, e, &rb) || rb != mag_bits) break;
        best = k;
        best_value = cand;
    }
    return lay_out(buf, best_value, best, e - best + 1, negative);
}

size_t qeljson__utoa(uint64_t value, char* buf) {
    char tmp[20];
    size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    buf[n] = '\0';
    return n;
}

size_t qeljson__itoa(int64_t value, char* buf) {
    if (value >= 0) return qeljson__utoa(static_cast<uint64_t>(value), buf);
    buf[0] = '-';
    // The magnitude as unsigned, so that the most negative value is safe.
    return 1 + qeljson__utoa(0u - static_cast<uint64_t>(value), buf + 1);
}
