// External buffer files: the decoded and screened path (uri_percent.cpp), keeping the
// default callbacks inside the base directory, and reading through the file-system
// callbacks within the size limit and the arena's budget.
#include "qel_resources.h"

namespace {

typedef unsigned long long ull;

int32_t read_failed(qel__parse_ctx* ctx, const char* path) {
    qel__ctx_errorf(ctx, QEL_ERR_FILE_READ, nullptr, "Failed to read file: %s", path);
    return 0;
}

// The size limit of the options. Records the problem and returns 0 when the file is refused.
int32_t within_size_limit(qel__parse_ctx* ctx, const char* path, uint64_t size) {
    const uint64_t limit = ctx->opts.max_external_file_size;
    if (limit != 0 && size > limit) {
        qel__ctx_errorf(ctx, QEL_ERR_FILE_TOO_LARGE, nullptr,
                        "External file %s exceeds max_external_file_size (%llu > %llu)", path,
                        static_cast<ull>(size), static_cast<ull>(limit));
        return 0;
    }
    return 1;
}

// The size limit, then the room left in the arena for the copy the buffer reader makes.
int32_t within_limits(qel__parse_ctx* ctx, const char* path, uint64_t size) {
    if (!within_size_limit(ctx, path, size)) return 0;
    if (!qel__arena_can_alloc(ctx->arena, size)) {
        qel__ctx_error(ctx, QEL_ERR_OUT_OF_MEMORY, "OOM for external buffer data", nullptr);
        return 0;
    }
    return 1;
}

} // namespace

int32_t qel__load_external_file(qel__parse_ctx* ctx, uint8_t** out_data, uint64_t* out_size,
                                const char* uri, uint32_t uri_len) {
    *out_data = nullptr;
    *out_size = 0;
    const qel_fs_callbacks& fs = ctx->opts.fs;
    // A structure-only parse reads no file, so it needs no callback to read with.
    if (!fs.read_file && !ctx->opts.structure_only) {
        qel__ctx_error(ctx, QEL_ERR_FS_NOT_AVAILABLE, "No filesystem callbacks available", nullptr);
        return 0;
    }
    char path[qel__kPathArea];
    uint32_t path_len = 0;
    switch (qel__uri_path(path, &path_len, ctx->base_dir, ctx->base_dir_len, uri, uri_len,
                          &ctx->opts.uri)) {
    case QEL__PATH_OK:
        break;
    case QEL__PATH_UNDECODABLE:
        qel__ctx_error(ctx, QEL_ERR_INVALID_VALUE, "External URI could not be decoded", nullptr);
        return 0;
    case QEL__PATH_UNSAFE:
        qel__ctx_error(ctx, QEL_ERR_INVALID_VALUE,
                       "External URI rejected (absolute path, '..' segment, or NUL byte)", nullptr);
        return 0;
    case QEL__PATH_TOO_LONG:
        // Skipping such a URI silently would hand back a model whose buffer
        // lacks its bytes with no trace of why; report it so the parse fails.
        qel__ctx_error(ctx, QEL_ERR_FILE_READ,
                       "External file path too long (base directory and URI exceed 4095 bytes)",
                       nullptr);
        return 0;
    }
    if (ctx->opts.structure_only) return 0;
    const char* read_path = path;
    uint32_t read_len = path_len;
#ifdef VELMOR3_ENABLE_FS
    // The lexical screening above cannot see symlinks. With the default callbacks the
    // file is read through its resolved name, and only when that lies inside the resolved
    // base directory; caller-supplied callbacks decide for themselves.
    char resolved[qel__kPathArea];
    if (fs.read_file == qel__fs_read_file && !ctx->opts.follow_symlinks) {
        uint32_t resolved_len = 0;
        const qel__fs_inside where = qel__fs_resolve_inside(resolved, qel__kPathArea, &resolved_len,
                                                            path, ctx->base_dir, ctx->base_dir_len);
        if (where == QEL__FS_OUTSIDE) {
            qel__ctx_errorf(ctx, QEL_ERR_FILE_READ, nullptr,
                            "External file %s resolves outside the base directory", path);
            return 0;
        }
        if (where == QEL__FS_UNRESOLVED) return read_failed(ctx, path);
        read_path = resolved;
        read_len = resolved_len;
    }
#endif
    // The limits are checked from the size before a byte is read: a document naming a
    // huge file must not make the callback read it all into memory first.
    if (fs.get_file_size) {
        uint64_t announced = 0;
        if (!fs.get_file_size(&announced, read_path, read_len, fs.user_data))
            return read_failed(ctx, path);
        if (!within_limits(ctx, path, announced)) return 0;
    }
    uint8_t* data = nullptr;
    uint64_t size = 0;
    const int32_t ok = fs.read_file(&data, &size, read_path, read_len, fs.user_data);
    if (!ok || (!data && size != 0)) {
        // A callback that claims success with bytes it does not hand over is
        // treated as a failed read rather than dereferenced.
        return read_failed(ctx, path);
    }
    // The file may have grown since its size was asked for.
    if (!within_size_limit(ctx, path, size)) {
        if (fs.free_file) fs.free_file(data, size, fs.user_data);
        return 0;
    }
    *out_data = data;
    *out_size = size;
    return 1;
}
