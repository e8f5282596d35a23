// Powers of ten in extended precision for the decimal conversion, as a table
// built at compile time by exactly the sequence of rounded multiplications
// that defines them (see qeljson__pow10_ld_loop), so a lookup replaces up to
// 264 multiplications with a bit-identical result. The compiler evaluates
// long double arithmetic in the target's 80-bit format with round-to-nearest
// ties-to-even, the same as the hardware at run time; the tests compare every
// entry with the run-time loop.
#include "qeljson_internal.h"

namespace {

// For n = 16q + r the loop multiplies q times by the 16-step constant and then
// r times by the 1-step constant, so every entry with the same q continues
// the chain of the previous one: one multiplication per entry.
constexpr void fill_chain(qeljson__pow10_table_t& t, int32_t sign, int32_t limit,
                          long double step16, long double step1) {
    long double block = 1.0L;
    for (int32_t q = 0; 16 * q <= limit; ++q) {
        long double x = block;
        for (int32_t r = 0; r < 16 && 16 * q + r <= limit; ++r) {
            t.v[sign * (16 * q + r) - qeljson__pow10_min] = x;
            x = x * step1;
        }
        block = block * step16;
    }
}

constexpr qeljson__pow10_table_t make_table() {
    qeljson__pow10_table_t t{};
    fill_chain(t, 1, qeljson__pow10_max, qeljson__e16, 10.0L);
    fill_chain(t, -1, -qeljson__pow10_min, qeljson__c16, qeljson__c1);
    return t;
}

} // namespace

// Constant-initialised: no code runs to build it.
constexpr qeljson__pow10_table_t qeljson__pow10_table = make_table();

long double qeljson__pow10_ld_loop(int32_t exp10) {
    long double r = 1.0L;
    if (exp10 < 0) {
        // The magnitude as unsigned, so that the most negative value is safe.
        uint32_t n = 0u - static_cast<uint32_t>(exp10);
        while (n >= 16) {
            r = r * qeljson__c16;
            n -= 16;
        }
        while (n > 0) {
            r = r * qeljson__c1;
            --n;
        }
    } else {
        uint32_t n = static_cast<uint32_t>(exp10);
        while (n >= 16) {
            r = r * qeljson__e16;
            n -= 16;
        }
        while (n > 0) {
            r = r * 10.0L;
            --n;
        }
    }
    return r;
}

long double qeljson__pow10_ld(int32_t exp10) {
    if (exp10 >= qeljson__pow10_min && exp10 <= qeljson__pow10_max) {
        return qeljson__pow10_lookup(exp10);
    }
    return qeljson__pow10_ld_loop(exp10);
}
