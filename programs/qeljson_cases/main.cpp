// qeljson_cases: 25 checks of the JSON module's number conversion, number
// formatting and rejection of malformed text. Every check runs; the exit
// status is 0 when all pass. Diagnostics go to standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qeljson.h"

namespace {

// Each check feeds literal text or a constructed double to the JSON module and compares the
// result, either as text or as the 64 bits of a double. A check returns 1 or 0 and prints a
// diagnostic for a mismatch. Parsed values belong to the check that parsed them and are released
// before it returns; when a parse fails there is no value to release. main joins the results with
// &=, so a failure does not stop the later checks.
constexpr size_t kDepth = 128;

// Comparing bit patterns is stricter than ==, which treats 0.0 and -0.0 as equal and a NaN as
// different from itself. memcpy is the defined way to get at the bits.
uint64_t dbl_bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double dbl_from_bits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Parses the whole zero-terminated text with the fixed depth limit.
int parse_text(const char* json, qeljson_value* out, const char** err) {
    return qeljson_parse(json, json + std::strlen(json), kDepth, out, err);
}

long error_offset(const char* json, const char* err) {
    // Gives -1 when the parser reported no position, so the diagnostic still has a number to
    // print.
    return err ? static_cast<long>(err - json) : -1;
}

int check_stringify(const char* json, const char* expected) {
    qeljson_value v;
    const char* err = nullptr;
    if (!parse_text(json, &v, &err)) {
        std::fprintf(stderr, "parse failed for %s at %td\n", json,
                     static_cast<std::ptrdiff_t>(error_offset(json, err)));
        return 0;
    }
    size_t len = 0;
    char* text = qeljson_stringify(&v, &len);
    // A null text counts as a failure. The text is a heap block owned by this function; free
    // accepts null, so both outcomes share the release below.
    const int ok = text && std::strcmp(text, expected) == 0;
    if (!ok) {
        std::fprintf(stderr, "stringify(%s) = %s, expected %s\n", json, text ? text : "(null)",
                     expected);
    }
    std::free(text);
    qeljson_value_free(&v);
    return ok;
}

// Parses, formats and parses again, and demands the same 64 bits. The first parse must give a
// real, or the check fails.
int check_roundtrip(const char* json) {
    qeljson_value first;
    if (!parse_text(json, &first, nullptr)) return 0;
    int ok = 0;
    char* text = qeljson_stringify(&first, nullptr);
    if (text && first.type == QELJSON_REAL) {
        qeljson_value second;
        if (parse_text(text, &second, nullptr)) {
            const uint64_t want = dbl_bits(first.u.real);
            if (second.type == QELJSON_REAL) {
                ok = dbl_bits(second.u.real) == want;
            } else if (second.type == QELJSON_INT) {
                // A whole real may be written without a fraction and so come back as an integer.
                // 9007199254740993.0 is 2^53 + 1, which a double cannot hold; it rounds to
                // 9007199254740992, and that converts back from an integer without loss.
                ok = dbl_bits(static_cast<double>(second.u.integer)) == want;
            }
            if (!ok) std::fprintf(stderr, "roundtrip changed bits: %s -> %s\n", json, text);
            qeljson_value_free(&second);
        }
    }
    std::free(text);
    qeljson_value_free(&first);
    return ok;
}

int check_parse_bits(const char* json, uint64_t expected_bits) {
    qeljson_value v;
    const char* err = nullptr;
    if (!parse_text(json, &v, &err)) {
        std::fprintf(stderr, "parse failed for %s at %td\n", json,
                     static_cast<std::ptrdiff_t>(error_offset(json, err)));
        return 0;
    }
    // For a value that is not a real the bits are shown as 0. As 0 is also the pattern of 0.0, the
    // type is tested separately below.
    const uint64_t actual = v.type == QELJSON_REAL ? dbl_bits(v.u.real) : 0;
    const int ok = v.type == QELJSON_REAL && actual == expected_bits;
    if (!ok) {
        std::fprintf(stderr, "parse bits mismatch: %s -> 0x%llx, expected 0x%llx\n", json,
                     static_cast<unsigned long long>(actual),
                     static_cast<unsigned long long>(expected_bits));
    }
    qeljson_value_free(&v);
    return ok;
}

int check_parse_float32() {
    static const char kText[] = "0.10000000149011612";
    qeljson_parse_options opts;
    std::memset(&opts, 0, sizeof opts);
    opts.parse_float32 = 1;
    qeljson_value v;
    // 19 is the length of the text without its terminator. The options were zeroed before the one
    // flag was set, so no field is left undefined.
    if (!qeljson_parse_n_opts(kText, 19, &opts, &v, nullptr)) {
        std::fprintf(stderr, "parse_float32 parse failed\n");
        return 0;
    }
    const double want = static_cast<double>(0.1f);
    const int ok = v.type == QELJSON_REAL && dbl_bits(v.u.real) == dbl_bits(want);
    if (!ok) std::fprintf(stderr, "parse_float32 did not round through float\n");
    qeljson_value_free(&v);
    return ok;
}

// Stringifies one real and compares with "null"; prints with the given
// diagnostic format on mismatch.
int stringify_real_is_null(double real, const char* diagnostic) {
    qeljson_value v;
    qeljson_value_init_real(&v, real);
    char* text = qeljson_stringify(&v, nullptr);
    const int ok = text && std::strcmp(text, "null") == 0;
    // The diagnostic is itself the format string, so it must contain exactly one %s.
    if (!ok) std::fprintf(stderr, diagnostic, text ? text : "(null)");
    std::free(text);
    return ok;
}

int check_nonfinite_stringifies_to_null() {
    if (!stringify_real_is_null(std::numeric_limits<double>::infinity(), "inf stringify = %s\n")) {
        return 0;
    }
    // All exponent bits set with a nonzero fraction make a NaN. JSON has no notation for infinity
    // or NaN, hence the expected null.
    return stringify_real_is_null(dbl_from_bits(0x7ff8000000000001ull), "nan stringify = %s\n");
}

int check_parse_rejects(const char* json) {
    qeljson_value v;
    if (parse_text(json, &v, nullptr)) {
        std::fprintf(stderr, "parse unexpectedly accepted %s\n", json);
        // The parser has handed over a value here, so it must be freed even though the check
        // failed.
        qeljson_value_free(&v);
        return 0;
    }
    return 1;
}

} // namespace

int main() {
    int passed = 1;
    passed &= check_stringify("1.0", "1");
    passed &= check_stringify("-1.0", "-1");
    passed &= check_stringify("0.1", "0.1");
    // Small numbers change notation between this line and the next: 0.0001 stays in fixed form,
    // 0.00001 becomes 1e-5. Large ones change between 10^15, written out in full, and 10^16.
    passed &= check_stringify("0.0001", "0.0001");
    passed &= check_stringify("0.00001", "1e-5");
    passed &= check_stringify("1000000000000000.0", "1000000000000000");
    passed &= check_stringify("10000000000000000.0", "1e16");
    passed &= check_roundtrip("1.2345678901234567");
    // The smallest normal double, followed by the smallest subnormal with either sign, which has a
    // single fraction bit set.
    passed &= check_roundtrip("2.2250738585072014e-308");
    passed &= check_roundtrip("5e-324");
    passed &= check_roundtrip("-5e-324");
    passed &= check_roundtrip("9007199254740993.0");
    // This text and the next carry more digits than a double can hold, so the expected bits test
    // the rounding.
    passed &= check_parse_bits("1.23456789012345678901", 0x3ff3c0ca428c59fbull);
    passed &=
        check_parse_bits("1.234567890123456789012345678901234567890e-100", 0x2b31482fe620c5d2ull);
    // The largest finite double.
    passed &= check_parse_bits("1.7976931348623157e308", 0x7fefffffffffffffull);
    passed &= check_parse_float32();
    passed &= check_nonfinite_stringifies_to_null();
    passed &= check_parse_rejects("+1");
    passed &= check_parse_rejects("01");
    passed &= check_parse_rejects("1.");
    passed &= check_parse_rejects("1e");
    // Overflow must be an error rather than infinity. The last of these three differs from the
    // largest double in its final digit, yet lies past the halfway point to 2^1024 and so would
    // round to infinity.
    passed &= check_parse_rejects("1e400");
    passed &= check_parse_rejects("-1e400");
    passed &= check_parse_rejects("1.7976931348623159e308");
    passed &= check_parse_rejects("[1,]");
    return passed ? 0 : 1;
}
