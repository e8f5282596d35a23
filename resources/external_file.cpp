// External buffer files: screening, joining to the base directory, reading
// through the caller's file-system callbacks and enforcing the size limit.
#include "qel_resources.h"

namespace {

// Joined paths live in a fixed area on the stack: at most 4095 bytes and a
// terminating zero.
constexpr uint32_t kPathArea = 4096;

typedef unsigned long long ull;

// Returns the joined length, or 0 when the path would not fit the area.
uint32_t join_path(char* path, const char* base, uint32_t base_len, const char* uri,
                   uint32_t uri_len) {
    uint32_t n = 0;
    if (base_len == 0 || !base) {
        if (uri_len >= kPathArea) return 0;
    } else {
        if (uri_len > kPathArea - 2 || base_len > kPathArea - 2 - uri_len) return 0;
        qel__memcpy(path, base, base_len);
        n = base_len;
        const char last = base[base_len - 1];
        if (last != '/' && last != '\\') path[n++] = '/';
    }
    qel__memcpy(path + n, uri, uri_len);
    n += uri_len;
    path[n] = '\0';
    return n;
}

} // namespace

int32_t qel__load_external_file(qel__parse_ctx* ctx, uint8_t** out_data, uint64_t* out_size,
                                const char* uri, uint32_t uri_len) {
    *out_data = nullptr;
    *out_size = 0;
    const qel_fs_callbacks& fs = ctx->opts.fs;
    if (!fs.read_file) {
        qel__ctx_error(ctx, QEL_ERR_FS_NOT_AVAILABLE, "No filesystem callbacks available", nullptr);
        return 0;
    }
    if (!qel__uri_is_safe(uri, uri_len)) {
        qel__ctx_error(ctx, QEL_ERR_INVALID_VALUE,
                       "External URI rejected (absolute path, '..' segment, or NUL byte)", nullptr);
        return 0;
    }
    char path[kPathArea];
    const uint32_t path_len = join_path(path, ctx->base_dir, ctx->base_dir_len, uri, uri_len);
    if (path_len == 0) {
        // Skipping such a URI silently would hand back a model whose buffer
        // lacks its bytes with no trace of why; report it so the parse fails.
        qel__ctx_error(ctx, QEL_ERR_FILE_READ,
                       "External file path too long (base directory and URI exceed 4095 bytes)",
                       nullptr);
        return 0;
    }
    uint8_t* data = nullptr;
    uint64_t size = 0;
    const int32_t ok = fs.read_file(&data, &size, path, path_len, fs.user_data);
    if (!ok || (!data && size != 0)) {
        // A callback that claims success with bytes it does not hand over is
        // treated as a failed read rather than dereferenced.
        qel__ctx_errorf(ctx, QEL_ERR_FILE_READ, nullptr, "Failed to read file: %s", path);
        return 0;
    }
    const uint64_t limit = ctx->opts.max_external_file_size;
    if (limit != 0 && size > limit) {
        if (fs.free_file) fs.free_file(data, size, fs.user_data);
        qel__ctx_errorf(ctx, QEL_ERR_FILE_TOO_LARGE, nullptr,
                        "External file %s exceeds max_external_file_size (%llu > %llu)", path,
                        static_cast<ull>(size), static_cast<ull>(limit));
        return 0;
    }
    *out_data = data;
    *out_size = size;
    return 1;
}
