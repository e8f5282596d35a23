// platform.cpp: the only place where the library core touches the platform: heap, memory
// and string primitives, floating-point bit tests and bounded formatting, in their hosted
// and freestanding forms.
#include "qel_internal.h"

#ifndef QEL_FREESTANDING
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

// ---- heap -------------------------------------------------------------------------------

void* qel__heap_alloc(size_t size) {
#ifdef QEL_FREESTANDING
    return qel_user_malloc(size);
#else
    return std::malloc(size);
#endif
}

void* qel__heap_realloc(void* ptr, size_t size) {
#ifdef QEL_FREESTANDING
    return qel_user_realloc(ptr, size);
#else
    return std::realloc(ptr, size);
#endif
}

void qel__heap_free(void* ptr) {
    if (!ptr) return;
#ifdef QEL_FREESTANDING
    qel_user_free(ptr);
#else
    std::free(ptr);
#endif
}

// ---- memory and strings -----------------------------------------------------------------
// A size of 0 returns before touching the platform routine: callers legitimately pass null
// pointers with empty ranges, which the C routines do not allow.

void* qel__memset(void* dst, int value, size_t size) {
    if (size == 0) return dst;
#ifdef QEL_FREESTANDING
    // The build flags (-fno-builtin, -fno-tree-loop-distribute-patterns) keep the compiler
    // from turning this loop back into a call of memset; the nm test checks it.
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t v = static_cast<uint8_t>(value);
    for (size_t i = 0; i < size; ++i)
        d[i] = v;
    return dst;
#else
    return std::memset(dst, value, size);
#endif
}

int qel__memcmp(const void* a, const void* b, size_t size) {
    if (size == 0) return 0;
#ifdef QEL_FREESTANDING
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
#else
    return std::memcmp(a, b, size);
#endif
}

size_t qel__strlen(const char* s) {
#ifdef QEL_FREESTANDING
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
#else
    return std::strlen(s);
#endif
}

const void* qel__memchr(const void* s, int c, size_t size) {
    if (size == 0) return nullptr;
#ifdef QEL_FREESTANDING
    const uint8_t* p = static_cast<const uint8_t*>(s);
    const uint8_t v = static_cast<uint8_t>(c);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] == v) return p + i;
    }
    return nullptr;
#else
    return std::memchr(s, c, size);
#endif
}

// ---- floating point on the bits ---------------------------------------------------------

namespace {
uint64_t bits_of(double v) {
    uint64_t u;
    qel__memcpy(&u, &v, sizeof u);
    return u;
}
} // namespace

int qel__isfinite(double v) {
    return ((bits_of(v) >> 52) & 0x7FFu) != 0x7FFu ? 1 : 0;
}

double qel__fabs(double v) {
    uint64_t u = bits_of(v) & ~(static_cast<uint64_t>(1) << 63);
    double r;
    qel__memcpy(&r, &u, sizeof r);
    return r;
}

// ---- bounded formatting -----------------------------------------------------------------

int qel__vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
#ifdef QEL_FREESTANDING
    // No formatter without a C library: the template is the message.
    (void)ap;
    if (size == 0 || !buf) return 0;
    size_t n = 0;
    if (fmt) {
        while (n + 1 < size && fmt[n] != '\0') {
            buf[n] = fmt[n];
            ++n;
        }
    }
    buf[n] = '\0';
    return static_cast<int>(n);
#else
    return std::vsnprintf(buf, size, fmt, ap);
#endif
}
