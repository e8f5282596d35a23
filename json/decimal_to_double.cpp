// Decimal-to-double conversion of one JSON number text: at most 83
// significant digits take part, gathered in a 64-bit integer and an extended
// accumulator, scaled by a power of ten and rounded once to binary64. Every
// step is rounded in the 80-bit extended format, so the result is fixed bit
// for bit (the formatter relies on that for its read-backs).
#include "qeljson_internal.h"

#ifndef QEL_FREESTANDING
#include <cstring>
#endif

// The digit runs are scanned on the reader's hottest path; a call per run
// costs as much as the run itself.
#if defined(__GNUC__) || defined(__clang__)
#define ALWAYS_INLINE __attribute__((always_inline))
#else
#define ALWAYS_INLINE
#endif

namespace {

constexpr int32_t kSigMax = 19;   // digits held exactly in the 64-bit integer
constexpr int32_t kExtraMax = 64; // further digits accumulated with rounding
// The scale saturates here instead of overflowing on absurdly long digit
// runs; both bounds lie far beyond the overflow (309) and zero (-4000) tests.
constexpr int64_t kExpClamp = int64_t{1} << 30;

using uchar = unsigned char;

inline bool is_digit(uchar c) {
    return static_cast<uchar>(c - '0') < 10;
}

inline int32_t clamp_exp(int64_t v) {
    if (v > kExpClamp) return static_cast<int32_t>(kExpClamp);
    if (v < -kExpClamp) return static_cast<int32_t>(-kExpClamp);
    return static_cast<int32_t>(v);
}

inline const uchar* skip_digits(const uchar* p, const uchar* e) {
    while (p < e && is_digit(*p))
        ++p;
    return p;
}

inline double signed_zero(bool negative) {
    return negative ? qeljson__double_from_bits(0x8000000000000000ull) : 0.0;
}

// Where the parts of a well-formed number lie, and, while at most 19
// significant digits follow the leading zeros, their value: then every digit
// goes into sig and each fraction digit scales by one place, which is what
// the digit-by-digit rules give for such numbers.
struct Form {
    bool negative = false;
    const uchar* int_begin = nullptr; // integer digits (a lone 0 included)
    const uchar* int_end = nullptr;
    const uchar* frac_begin = nullptr; // fraction digits, empty when absent
    const uchar* frac_end = nullptr;
    bool has_exp = false;
    int32_t exp_value = 0; // signed, magnitude accumulated only below 10000
    uint64_t sig = 0;      // the significant digits, while short
    int32_t sig_digits = 0;
    bool long_digits = false; // more than 19: gather them one by one
};

// Eight bytes, little-endian, assembled so the compiler can use one load.
inline uint64_t load8(const uchar* p) {
    return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
           static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24 |
           static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
           static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

// The value of eight digit bytes, first byte most significant.
inline uint64_t eight_digit_value(uint64_t v) {
    v -= 0x3030303030303030ull;
    v = (v * 10) + (v >> 8); // pairs
    const uint64_t lo = (v & 0x000000FF000000FFull) * (100 + (1000000ull << 32));
    const uint64_t hi = ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32));
    return (lo + hi) >> 32;
}

// Flags the bytes of v that are not '0' to '9' (as load8 assembles them). A
// flag above the lowest one may be spurious (a byte from 0xFA up carries into
// the next), but the lowest marks exactly the first byte that is no digit.
inline uint64_t non_digits(uint64_t v) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kThrees = 0x3030303030303030ull;
    return ((v & kHigh) ^ kThrees) | (((v + 0x0606060606060606ull) & kHigh) ^ kThrees);
}

constexpr uint64_t kPow10Small[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Adds the digit run [p, e) to the short accumulator; returns the run's end.
// The result is that of taking the digits one by one: each while fewer than
// 19 are held, and the first one beyond sets long_digits.
ALWAYS_INLINE inline const uchar* accumulate(const uchar* p, const uchar* e, Form* f) {
    uint64_t sig = f->sig;
    int32_t n = f->sig_digits;
    // A word at a time while the digits fit among the 19: eight digits go on;
    // fewer end the run, and are shifted to the top of the word behind
    // leading '0' bytes, which gives their value as eight digits.
    while (e - p >= 8) {
        const uint64_t v = load8(p);
        const uint64_t bad = non_digits(v);
        const int32_t k = bad != 0 ? static_cast<int32_t>(__builtin_ctzll(bad) >> 3) : 8;
        if (n + k > kSigMax) break;
        if (k == 8) {
            sig = sig * 100000000ull + eight_digit_value(v);
            n += 8;
            p += 8;
            continue;
        }
        if (k > 0) {
            const uint64_t w = (v << (8 * (8 - k))) | (0x3030303030303030ull >> (8 * k));
            sig = sig * kPow10Small[k] + eight_digit_value(w);
            n += k;
            p += k;
        }
        f->sig = sig;
        f->sig_digits = n;
        return p;
    }
    for (; p < e && is_digit(*p); ++p) {
        if (n == kSigMax) {
            f->long_digits = true;
            p = skip_digits(p, e);
            break;
        }
        sig = sig * 10 + static_cast<uint64_t>(*p - '0');
        ++n;
    }
    f->sig = sig;
    f->sig_digits = n;
    return p;
}

// Scans the grammar; returns the byte after the number, or null when the
// text is not a number.
const uchar* scan_form(const uchar* p, const uchar* e, Form* f) {
    if (p < e && *p == '-') {
        f->negative = true;
        ++p;
    }
    if (p >= e || !is_digit(*p)) return nullptr;
    f->int_begin = p;
    p = *p == '0' ? p + 1 : accumulate(p, e, f);
    f->int_end = p;
    f->frac_begin = f->frac_end = p;
    if (p < e && *p == '.') {
        ++p;
        if (p >= e || !is_digit(*p)) return nullptr;
        f->frac_begin = p;
        if (f->sig_digits == 0) {
            while (p < e && *p == '0')
                ++p; // leading zeros only scale
        }
        p = accumulate(p, e, f);
        f->frac_end = p;
    }
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < e && (*p == '+' || *p == '-')) {
            exp_negative = *p == '-';
            ++p;
        }
        if (p >= e || !is_digit(*p)) return nullptr;
        int32_t value = 0;
        for (; p < e && is_digit(*p); ++p) {
            if (value < 10000) value = value * 10 + (*p - '0');
        }
        f->has_exp = true;
        f->exp_value = exp_negative ? -value : value;
    }
    return p;
}

// The digit string: sig (first 19 significant digits), extra (next 64,
// accumulated with rounding) and the power of ten that scales them.
struct Digits {
    uint64_t sig = 0;
    int32_t sig_digits = 0;
    long double extra = 0.0L;
    int32_t extra_digits = 0;
    int64_t exp10 = 0;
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

// Gathers the digits digit by digit: integer digits past the kept ones still
// carry their place value; fraction zeros before the first significant
// digit only scale; fraction digits past the kept ones vanish.
void gather_digits(const Form& f, Digits* dg) {
    if (*f.int_begin != '0') {
        dg->nonzero = true;
        for (const uchar* p = f.int_begin; p < f.int_end; ++p) {
            if (!dg->place(static_cast<uint32_t>(*p - '0'))) ++dg->exp10;
        }
    }
    for (const uchar* p = f.frac_begin; p < f.frac_end; ++p) {
        const uint32_t d = static_cast<uint32_t>(*p - '0');
        if (!dg->nonzero && d == 0) {
            --dg->exp10;
        } else {
            dg->nonzero = true;
            if (dg->place(d)) --dg->exp10;
        }
    }
}

// Integral text of at most 19 digits that fits: the reader's integer.
bool as_integer(const Form& f, int64_t* out) {
    if (f.long_digits) return false;
    // At most 19 digits, so no wrap (10^19 < 2^64); compare with the range.
    const uint64_t mag = f.sig;
    const uint64_t limit = f.negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (mag > limit) return false;
    *out = f.negative ? static_cast<int64_t>(0u - mag) : static_cast<int64_t>(mag);
    return true;
}

qeljson__number_status convert(const Form& f, double* out) {
    Digits dg;
    if (f.long_digits) {
        gather_digits(f, &dg);
    } else {
        dg.sig = f.sig;
        dg.sig_digits = f.sig_digits;
        dg.nonzero = f.sig != 0;
        dg.exp10 = -static_cast<int64_t>(f.frac_end - f.frac_begin);
    }
    if (!dg.nonzero) {
        *out = signed_zero(f.negative);
        return QELJSON__NUMBER_REAL;
    }
    const int32_t exp10 = clamp_exp(clamp_exp(dg.exp10) + static_cast<int64_t>(f.exp_value));
    if (exp10 > 309) return QELJSON__NUMBER_OVERFLOW;
    if (exp10 < -4000) {
        *out = signed_zero(f.negative);
        return QELJSON__NUMBER_REAL;
    }
    // Below 2^63 the signed conversion is exact and needs no fix-up step.
    long double v = dg.sig < (uint64_t{1} << 63)
                        ? static_cast<long double>(static_cast<int64_t>(dg.sig))
                        : static_cast<long double>(dg.sig);
    if (dg.extra_digits > 0) {
        v = v * qeljson__pow10_lookup(dg.extra_digits);
        v = v + dg.extra;
    }
    if (exp10 != 0) v = v * qeljson__pow10_lookup(exp10);
    if (f.negative) v = -v;
    const double result = static_cast<double>(v);
    if (qeljson__is_inf_bits(qeljson__double_bits(result))) return QELJSON__NUMBER_OVERFLOW;
    *out = result;
    return QELJSON__NUMBER_REAL;
}

} // namespace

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

qeljson__number_status qeljson__scan_number(const char* start, const char* end,
                                            int32_t want_integer, const char** stop,
                                            double* out_real, int64_t* out_int) {
    const uchar* e = reinterpret_cast<const uchar*>(end);
    Form f;
    const uchar* after = scan_form(reinterpret_cast<const uchar*>(start), e, &f);
    if (!after) return QELJSON__NUMBER_MALFORMED;
    *stop = reinterpret_cast<const char*>(after);
    if (want_integer && f.frac_begin == f.frac_end && !f.has_exp && as_integer(f, out_int)) {
        return QELJSON__NUMBER_INTEGER;
    }
    return convert(f, out_real);
}

int32_t qeljson__parse_f64_c(const char* start, const char* end, double* out) {
    if (!start || !end || !out || end < start) return 0;
    const char* stop = nullptr;
    double v = 0.0;
    int64_t unused = 0;
    if (qeljson__scan_number(start, end, 0, &stop, &v, &unused) != QELJSON__NUMBER_REAL) return 0;
    if (stop != end) return 0; // the span must hold the number and nothing else
    *out = v;
    return 1;
}
