// Helpers shared by the JSON module's tests (hosted and freestanding runs).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qeljson.h"
#include "qeljson_internal.h"

#ifdef QEL_FREESTANDING
#include "test_heap.h"
#endif

// The same test sources run against both libraries; the freestanding run's
// suites carry a prefix so that every ctest name stays unique.
#ifdef QEL_FREESTANDING
#define JSON_SUITE(name) Freestanding##name
#else
#define JSON_SUITE(name) name
#endif

// Releases text returned by the stringify functions, with the heap of the
// configuration under test.
inline void free_text(char* text) {
#ifdef QEL_FREESTANDING
    qel_user_free(text);
#else
    std::free(text);
#endif
}

inline uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double from_bits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A parsed tree that releases itself.
struct Parsed {
    qeljson_value value;
    int32_t ok = 0;
    const char* err = nullptr;
    std::string text;

    Parsed(const std::string& json, const qeljson_parse_options* opts = nullptr) : text(json) {
        ok = qeljson_parse_n_opts(text.data(), text.size(), opts, &value, &err);
    }
    ~Parsed() { qeljson_value_free(&value); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    long offset() const { return err ? static_cast<long>(err - text.data()) : -1; }
};

inline std::string stringify(const qeljson_value* v, int32_t indent = -1) {
    size_t len = 0;
    char* t = indent < 0 ? qeljson_stringify(v, &len) : qeljson_stringify_pretty(v, indent, &len);
    if (!t) return "(null)";
    std::string s(t, len);
    free_text(t);
    return s;
}

inline std::string dtoa(double v) {
    char buf[32];
    char* end = qeljson__dtoa_c(v, buf);
    return std::string(buf, static_cast<size_t>(end - buf));
}
