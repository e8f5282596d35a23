// The JSON module's heap and byte routines for the two build configurations:
// the platform's when hosted, and in the freestanding build the embedding
// program's three heap functions plus byte loops of our own.
#include "qeljson_internal.h"

#ifndef QEL_FREESTANDING
#include <cstdlib>
#endif

void* qeljson__malloc(size_t size) {
#ifdef QEL_FREESTANDING
    return qel_user_malloc(size);
#else
    return std::malloc(size);
#endif
}

void* qeljson__realloc(void* ptr, size_t size) {
#ifdef QEL_FREESTANDING
    return qel_user_realloc(ptr, size);
#else
    return std::realloc(ptr, size);
#endif
}

void qeljson__free(void* ptr) {
    if (!ptr) return;
#ifdef QEL_FREESTANDING
    qel_user_free(ptr);
#else
    std::free(ptr);
#endif
}

void* qeljson__memcpy_fallback(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i];
    return dst;
}

void* qeljson__memset_fallback(void* dst, int c, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<unsigned char>(c);
    return dst;
}

int qeljson__memcmp_fallback(const void* a, const void* b, size_t n) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    }
    return 0;
}

size_t qeljson__strlen_fallback(const char* s) {
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}
