// platform.cpp: the only place where the library core touches the platform: memory and
// string primitives, floating-point bit tests and bounded formatting, in their hosted and
// freestanding forms, and the default file-system callbacks of the hosted build. The heap
// is the JSON module's (json/heap.cpp), shared by the whole library.
#include "qel_internal.h"

#ifndef QEL_FREESTANDING
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#ifdef VELMOR3_ENABLE_FS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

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

// ---- processor features -----------------------------------------------------------------

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QEL_FREESTANDING)
#include <cpuid.h>

int32_t qel__cpu_has_avx2() {
    // AVX2 needs the processor's bit and the system saving the 256-bit registers
    // (OSXSAVE, then XCR0 bits 1 and 2). Asked on every call: nothing is remembered.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    if (!(c & (1u << 27)) || !(c & (1u << 28))) return 0;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u) return 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
    return (b & (1u << 5)) ? 1 : 0;
}
#else
int32_t qel__cpu_has_avx2() {
    return 0;
}
#endif

// ---- floating point on the bits ---------------------------------------------------------

int qel__isfinite(double v) {
    return ((qel__bits_of_f64(v) >> 52) & 0x7FFu) != 0x7FFu ? 1 : 0;
}

double qel__fabs(double v) {
    return qel__f64_from_bits(qel__bits_of_f64(v) & ~(static_cast<uint64_t>(1) << 63));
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

// ---- default file-system callbacks (hosted build) --------------------------------------
//
// A document names its resources, so everything here treats the path as hostile: files are
// opened without blocking (a FIFO would otherwise stall open() until a writer appears), the
// type and size come from the open descriptor (no window between check and use), and only
// regular files are read: devices, FIFOs, sockets and directories fail like a missing file.

#ifdef VELMOR3_ENABLE_FS

namespace {

// Opens path for reading without blocking and fills st from the descriptor. Returns the
// descriptor of a regular file, or -1 (anything else is closed again).
int open_regular(const char* path, struct stat* st) {
    if (!path) return -1;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes; false on an error or when the file ends early.
bool read_all(int fd, uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const size_t want = n - done > SSIZE_MAX ? SSIZE_MAX : n - done;
        const ssize_t got = ::read(fd, data + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Canonical absolute form of path (symlinks, "." and ".." resolved) in a heap block that
// the caller releases with free(); null when the path does not resolve.
char* resolve(const char* path) {
    return ::realpath(path, nullptr);
}

} // namespace

int32_t qel__fs_read_file(uint8_t** out_data, uint64_t* out_size, const char* path,
                          uint32_t path_len, void* ud) {
    (void)path_len;
    (void)ud;
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size) return 0;
    struct stat st;
    const int fd = open_regular(path, &st);
    if (fd < 0) return 0;
    int32_t ok = 0;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size <= static_cast<uint64_t>(SIZE_MAX) - 1) {
        const size_t n = static_cast<size_t>(size);
        // An empty file is a valid, empty result; a 1-byte block keeps "success" non-null
        // without asking the heap for 0 bytes (whose result is implementation-defined).
        uint8_t* data = static_cast<uint8_t*>(qel__heap_alloc(n == 0 ? 1 : n));
        if (data && read_all(fd, data, n)) {
            *out_data = data;
            *out_size = size;
            ok = 1;
        } else {
            qel__heap_free(data); // the file shrank under us, or the read failed
        }
    }
    ::close(fd);
    return ok;
}

int32_t qel__fs_read_file_into(const char* path, qel__fs_place_fn place, void* place_ud,
                               uint8_t** out_data, uint64_t* out_size) {
    *out_data = nullptr;
    *out_size = 0;
    struct stat st;
    const int fd = open_regular(path, &st);
    if (fd < 0) return 0;
    int32_t result = 0;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t* data = place(size, place_ud);
    if (!data) {
        result = -1;
    } else if (size <= static_cast<uint64_t>(SIZE_MAX) &&
               read_all(fd, data, static_cast<size_t>(size))) {
        *out_data = data;
        *out_size = size;
        result = 1;
    }
    ::close(fd);
    return result;
}

void qel__fs_free_file(uint8_t* data, uint64_t size, void* ud) {
    (void)size;
    (void)ud;
    qel__heap_free(data);
}

int32_t qel__fs_get_file_size(uint64_t* out_size, const char* path, uint32_t path_len, void* ud) {
    (void)path_len;
    (void)ud;
    if (out_size) *out_size = 0;
    if (!out_size) return 0;
    struct stat st;
    const int fd = open_regular(path, &st);
    if (fd < 0) return 0;
    ::close(fd);
    *out_size = static_cast<uint64_t>(st.st_size);
    return 1;
}

int32_t qel__fs_file_exists(const char* path, uint32_t path_len, void* ud) {
    (void)path_len;
    (void)ud;
    struct stat st;
    const int fd = open_regular(path, &st);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

int32_t qel__fs_write_file(const char* path, uint32_t path_len, const uint8_t* data, uint64_t size,
                           void* ud) {
    (void)path_len;
    (void)ud;
    if (!path || (!data && size != 0)) return 0;
    if (size > static_cast<uint64_t>(static_cast<size_t>(-1))) return 0;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const size_t n = static_cast<size_t>(size);
    const size_t written = n == 0 ? 0 : std::fwrite(data, 1, n, f);
    std::fclose(f);
    return written == n ? 1 : 0;
}

qel__fs_inside qel__fs_resolve_inside(char* out, uint32_t out_cap, uint32_t* out_len,
                                      const char* path, const char* base, uint32_t base_len) {
    if (out_len) *out_len = 0;
    if (!out || out_cap == 0 || !out_len || !path) return QEL__FS_UNRESOLVED;
    // The base directory arrives as a counted text; an empty one is the working directory.
    char base_z[4096];
    if (base_len >= sizeof base_z) return QEL__FS_UNRESOLVED;
    if (base_len == 0 || !base) {
        base_z[0] = '.';
        base_z[1] = '\0';
    } else {
        qel__memcpy(base_z, base, base_len);
        base_z[base_len] = '\0';
    }
    char* root = resolve(base_z);
    char* file = resolve(path);
    qel__fs_inside result = QEL__FS_UNRESOLVED;
    if (root && file) {
        const size_t root_len = std::strlen(root);
        const size_t file_len = std::strlen(file);
        // Inside means below the root: the root itself followed by a separator (the root
        // "/" already ends in one).
        const bool root_is_slash = root_len == 1 && root[0] == '/';
        const bool below = file_len > root_len && std::memcmp(file, root, root_len) == 0 &&
                           (root_is_slash || file[root_len] == '/');
        if (!below) {
            result = QEL__FS_OUTSIDE;
        } else if (file_len < out_cap) {
            qel__memcpy(out, file, file_len + 1);
            *out_len = static_cast<uint32_t>(file_len);
            result = QEL__FS_INSIDE;
        }
    }
    std::free(root);
    std::free(file);
    return result;
}

void qel__set_default_fs(qel_fs_callbacks* fs) {
    if (!fs) return;
    // The size query must describe the files read_file reads: it is supplied only with the
    // default reader, never beside a caller's own (which may serve paths from elsewhere).
    if (!fs->read_file && !fs->get_file_size) fs->get_file_size = qel__fs_get_file_size;
    if (!fs->read_file) fs->read_file = qel__fs_read_file;
    if (!fs->free_file) fs->free_file = qel__fs_free_file;
    if (!fs->file_exists) fs->file_exists = qel__fs_file_exists;
    if (!fs->write_file) fs->write_file = qel__fs_write_file;
}

#endif // VELMOR3_ENABLE_FS
