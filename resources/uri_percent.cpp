// uri_percent.cpp: percent-decoding of URIs (RFC 3986) and the one way a relative URI
// becomes a file path: decoded (when the caller asks for it), screened, then joined to the
// base directory, in a fixed area of 4096 bytes.
#include "qel_resources.h"

namespace {

int32_t hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decoded length of uri, or -1 for a malformed escape or an encoded NUL.
int64_t decoded_length(const char* uri, uint32_t len) {
    int64_t n = 0;
    for (uint32_t i = 0; i < len; ++n) {
        if (uri[i] != '%') {
            ++i;
            continue;
        }
        if (len - i < 3) return -1;
        const int32_t hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return -1;
        i += 3;
    }
    return n;
}

} // namespace

qel__path_status qel__uri_path(char* path, uint32_t* path_len, const char* base, uint32_t base_len,
                               const char* uri, uint32_t uri_len,
                               const qel_uri_callbacks* callbacks) {
    *path_len = 0;
    if (!base) base_len = 0;
    const char* rel = uri;
    uint32_t rel_len = uri_len;
    char decoded[qel__kPathArea];
    if (callbacks && callbacks->decode) {
        uint32_t n = 0;
        if (!callbacks->decode(decoded, qel__kPathArea, &n, uri, uri_len, callbacks->user_data))
            return n >= qel__kPathArea ? QEL__PATH_TOO_LONG : QEL__PATH_UNDECODABLE;
        if (n >= qel__kPathArea) return QEL__PATH_TOO_LONG; // a callback that overstates
        rel = decoded;
        rel_len = n;
    }
    // Screening looks at what the file system will see: an encoded "%2e%2e/" is a "../".
    if (!qel__uri_is_safe(rel, rel_len)) return QEL__PATH_UNSAFE;
    // A non-empty base directory and the URI may take 4094 bytes together (room for a
    // separator and the NUL), whether or not the base already ends in a separator.
    if (base_len == 0 ? rel_len >= qel__kPathArea
                      : (rel_len > qel__kPathArea - 2 || base_len > qel__kPathArea - 2 - rel_len))
        return QEL__PATH_TOO_LONG;
    uint32_t n = 0;
    if (base_len != 0) {
        qel__memcpy(path, base, base_len);
        n = base_len;
        const char last = base[base_len - 1];
        if (last != '/' && last != '\\') path[n++] = '/';
    }
    qel__memcpy(path + n, rel, rel_len);
    n += rel_len;
    path[n] = '\0';
    *path_len = n;
    return QEL__PATH_OK;
}

extern "C" {

QEL_API int32_t qel_uri_percent_decode(char* out, uint32_t out_cap, uint32_t* out_len,
                                       const char* uri, uint32_t uri_len, void* user_data) {
    (void)user_data;
    if (out_len) *out_len = 0;
    if (!uri && uri_len != 0) return 0;
    const int64_t n = decoded_length(uri, uri_len);
    if (n < 0) return 0;
    if (static_cast<uint64_t>(n) + 1 > out_cap || !out) {
        if (out_len) *out_len = static_cast<uint32_t>(n);
        return 0;
    }
    uint32_t w = 0;
    for (uint32_t i = 0; i < uri_len; ++w) {
        if (uri[i] == '%') {
            out[w] = static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 3;
        } else {
            out[w] = uri[i++];
        }
    }
    out[w] = '\0';
    if (out_len) *out_len = w;
    return 1;
}

QEL_API qel_error_code qel_uri_to_path(char* out, uint32_t out_cap, uint32_t* out_len,
                                       const char* base_dir, uint32_t base_dir_len, const char* uri,
                                       uint32_t uri_len, const qel_uri_callbacks* uri_callbacks) {
    if (out_len) *out_len = 0;
    if (!out || !out_len) return QEL_ERR_INVALID_VALUE;
    char path[qel__kPathArea];
    uint32_t n = 0;
    switch (qel__uri_path(path, &n, base_dir, base_dir_len, uri, uri_len, uri_callbacks)) {
    case QEL__PATH_OK:
        break;
    case QEL__PATH_TOO_LONG:
        return QEL_ERR_FILE_READ;
    default:
        return QEL_ERR_INVALID_VALUE;
    }
    if (n >= out_cap) return QEL_ERR_FILE_READ;
    qel__memcpy(out, path, n + 1);
    *out_len = n;
    return QEL_OK;
}

} // extern "C"
