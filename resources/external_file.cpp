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

namespace {

// The name a file is read through: the decoded, joined path, or with the default
// callbacks its resolved form (which must lie inside the base directory).
struct ReadPath {
    char joined[qel__kPathArea];
    char resolved[qel__kPathArea];
    const char* read; // what read_file receives
    uint32_t read_len;
};

// Everything before the read: callbacks present, the URI decoded, screened and joined, the
// default callbacks kept inside the base directory, the size limits checked from the
// announced size. 0 when the file must not be read (after recording why, except for a
// structure-only parse, which reads no file).
int32_t prepare_read(qel__parse_ctx* ctx, const char* uri, uint32_t uri_len, ReadPath* rp) {
    const qel_fs_callbacks& fs = ctx->opts.fs;
    // A structure-only parse reads no file, so it needs no callback to read with.
    if (!fs.read_file && !ctx->opts.structure_only) {
        qel__ctx_error(ctx, QEL_ERR_FS_NOT_AVAILABLE, "No filesystem callbacks available", nullptr);
        return 0;
    }
    char* path = rp->joined;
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
    rp->read = path;
    rp->read_len = path_len;
#ifdef VELMOR3_ENABLE_FS
    // The lexical screening above cannot see symlinks. With the default callbacks the
    // file is read through its resolved name, and only when that lies inside the resolved
    // base directory; caller-supplied callbacks decide for themselves.
    if (fs.read_file == qel__fs_read_file && !ctx->opts.follow_symlinks) {
        uint32_t resolved_len = 0;
        const qel__fs_inside where = qel__fs_resolve_inside(
            rp->resolved, qel__kPathArea, &resolved_len, path, ctx->base_dir, ctx->base_dir_len);
        if (where == QEL__FS_OUTSIDE) {
            qel__ctx_errorf(ctx, QEL_ERR_FILE_READ, nullptr,
                            "External file %s resolves outside the base directory", path);
            return 0;
        }
        if (where == QEL__FS_UNRESOLVED) return read_failed(ctx, path);
        rp->read = rp->resolved;
        rp->read_len = resolved_len;
    }
#endif
    // The limits are checked from the size before a byte is read: a document naming a
    // huge file must not make the callback read it all into memory first.
    if (fs.get_file_size) {
        uint64_t announced = 0;
        if (!fs.get_file_size(&announced, rp->read, rp->read_len, fs.user_data))
            return read_failed(ctx, path);
        if (!within_limits(ctx, path, announced)) return 0;
    }
    return 1;
}

// The read through the callback: 1 with its bytes, 0 after recording why.
int32_t read_through_callback(qel__parse_ctx* ctx, const ReadPath& rp, uint8_t** out_data,
                              uint64_t* out_size) {
    const qel_fs_callbacks& fs = ctx->opts.fs;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    const int32_t ok = fs.read_file(&data, &size, rp.read, rp.read_len, fs.user_data);
    if (!ok || (!data && size != 0)) {
        // A callback that claims success with bytes it does not hand over is
        // treated as a failed read rather than dereferenced.
        return read_failed(ctx, rp.joined);
    }
    // The file may have grown since its size was asked for.
    if (!within_size_limit(ctx, rp.joined, size)) {
        if (fs.free_file) fs.free_file(data, size, fs.user_data);
        return 0;
    }
    *out_data = data;
    *out_size = size;
    return 1;
}

#ifdef VELMOR3_ENABLE_FS
// Between the default reader and the caller's placement: the size limit on the size
// actually found, as read_through_callback checks it after the read.
struct Placement {
    qel__parse_ctx* ctx;
    const char* name;
    qel__external_place_fn place;
    void* ud;
};

uint8_t* place_within_limit(uint64_t size, void* ud) {
    Placement* p = static_cast<Placement*>(ud);
    if (!within_size_limit(p->ctx, p->name, size)) return nullptr;
    return p->place(size, p->ud);
}
#endif

} // namespace

int32_t qel__load_external_file(qel__parse_ctx* ctx, uint8_t** out_data, uint64_t* out_size,
                                const char* uri, uint32_t uri_len) {
    *out_data = nullptr;
    *out_size = 0;
    ReadPath rp;
    if (!prepare_read(ctx, uri, uri_len, &rp)) return 0;
    return read_through_callback(ctx, rp, out_data, out_size);
}

int32_t qel__load_external_file_into(qel__parse_ctx* ctx, const char* uri, uint32_t uri_len,
                                     qel__external_place_fn place, void* place_ud,
                                     uint8_t** out_data, uint64_t* out_size) {
    *out_data = nullptr;
    *out_size = 0;
    ReadPath rp;
    if (!prepare_read(ctx, uri, uri_len, &rp)) return 0;
    const qel_fs_callbacks& fs = ctx->opts.fs;
#ifdef VELMOR3_ENABLE_FS
    // The default reader fills the final block itself: no heap copy of the file.
    if (fs.read_file == qel__fs_read_file) {
        Placement p{ctx, rp.joined, place, place_ud};
        const int32_t r =
            qel__fs_read_file_into(rp.read, &place_within_limit, &p, out_data, out_size);
        if (r == 0) return read_failed(ctx, rp.joined);
        return r > 0 ? 1 : 0;
    }
#endif
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!read_through_callback(ctx, rp, &data, &size)) return 0;
    uint8_t* home = place(size, place_ud);
    if (home) {
        qel__memcpy(home, data, static_cast<size_t>(size));
        *out_data = home;
        *out_size = size;
    }
    // The caller's bytes are never kept: the placed copy is what the model holds.
    if (fs.free_file) fs.free_file(data, size, fs.user_data);
    return home ? 1 : 0;
}
