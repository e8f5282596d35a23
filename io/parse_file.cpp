// parse_file.cpp: qel_parse_auto (GLB or JSON by the first four bytes) and qel_parse_file
// (bytes through the read callback, base directory from the file name).
#include "qel_io.h"

namespace {

// Room for the base directory and its terminator.
constexpr uint32_t base_dir_area = 4096;

// The file's bytes as read through the callbacks, handed back once: early, when the
// document's tree no longer needs them, or after the parse.
struct FileText {
    const qel_fs_callbacks* fs;
    uint8_t* data;
    uint64_t size;
    bool released;
};

void release_file_text(void* ud) {
    FileText* t = static_cast<FileText*>(ud);
    if (t->released) return;
    t->released = true;
    if (t->fs->free_file) t->fs->free_file(t->data, t->size, t->fs->user_data);
}

} // namespace

extern "C" QEL_API qel_error_code qel_parse_auto(qel_model* model, qel_error_stack* errors,
                                                 const uint8_t* data, uint64_t size,
                                                 const char* base_dir, uint32_t base_dir_len,
                                                 const qel_parse_options* options) {
    if (!model) return QEL_ERR_JSON_PARSE;
    if (!data && size != 0) {
        qel__model_init(model);
        return QEL_ERR_JSON_PARSE;
    }
    if (size >= 4 && qel__load_u32le(data) == qel__glb_magic)
        return qel_parse_glb(model, errors, data, size, base_dir, base_dir_len, options);
    return qel_parse(model, errors, data, size, base_dir, base_dir_len, options);
}

extern "C" QEL_API qel_error_code qel_parse_file(qel_model* model, qel_error_stack* errors,
                                                 const char* filename, uint32_t filename_len,
                                                 const qel_parse_options* options) {
    if (!model) return QEL_ERR_FILE_NOT_FOUND;
    qel__model_init(model);
    if (!filename) return QEL_ERR_FILE_NOT_FOUND;

    qel_parse_options opts;
    if (options) {
        opts = *options;
    } else {
        qel_parse_options_init(&opts);
    }
#ifdef VELMOR3_ENABLE_FS
    qel__set_default_fs(&opts.fs);
#endif
    if (!opts.fs.read_file) {
        qel__error_push(
            errors, QEL_SEVERITY_ERROR, QEL_ERR_FS_NOT_AVAILABLE,
            "No filesystem callbacks. Define VELMOR3_ENABLE_FS or provide fs callbacks.", nullptr,
            -1);
        return QEL_ERR_FS_NOT_AVAILABLE;
    }

    // The directory part: everything before the last '/' or '\'; none without a
    // separator or when the only separator is the first byte.
    uint32_t dir_len = 0;
    for (uint32_t i = filename_len; i > 0; --i) {
        char c = filename[i - 1];
        if (c == '/' || c == '\\') {
            dir_len = i - 1;
            break;
        }
    }
    // A directory that does not fit the area (with its terminator) cannot serve as base
    // directory; going on without one would resolve external files elsewhere, so the
    // name is refused before anything is read.
    if (dir_len >= base_dir_area) {
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_FILE_NOT_FOUND,
                        "Directory part of file name too long", nullptr, -1);
        return QEL_ERR_FILE_NOT_FOUND;
    }

    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!opts.fs.read_file(&data, &size, filename, filename_len, opts.fs.user_data) || !data) {
        qel__error_push(errors, QEL_SEVERITY_ERROR, QEL_ERR_FILE_NOT_FOUND, "Failed to read file",
                        nullptr, -1);
        return QEL_ERR_FILE_NOT_FOUND;
    }

    char base_dir[base_dir_area];
    qel__memset(base_dir, 0, sizeof base_dir);
    qel__memcpy(base_dir, filename, dir_len);

    // The file's bytes are released below, so the model must not borrow them.
    opts.borrow_input_buffers = 0;
    FileText text{&opts.fs, data, size, false};
    // A GLB's chunks are read after its JSON; a .gltf's text may go as soon as its tree
    // is built, before the records grow beside the tree.
    qel__owned_text owned{&release_file_text, &text, nullptr, 0, 0};
#ifdef VELMOR3_ENABLE_FS
    // Only the default reader's bytes are a heap block of this library's, which the model
    // may keep (a data URI or a BIN chunk then stays in it instead of being copied out).
    if (opts.fs.read_file == qel__fs_read_file && opts.fs.free_file == qel__fs_free_file &&
        qel__fits_size(size)) {
        owned.keepable = reinterpret_cast<char*>(data);
        owned.keepable_size = static_cast<size_t>(size);
    }
#endif
    const qel_error_code rc =
        size >= 4 && qel__load_u32le(data) == qel__glb_magic
            ? qel__parse_glb_image(model, errors, data, size, base_dir, dir_len, &opts, &owned)
            : qel__parse_text(model, errors, data, size, base_dir, dir_len, &opts, &owned);
    if (!owned.kept) release_file_text(&text);
    return rc;
}
