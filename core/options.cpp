// options.cpp: option defaults, their translation into JSON reader limits, and the default
// file-system callbacks of the hosted build.
#include "qel_internal.h"

#ifdef VELMOR3_ENABLE_FS
#include <cstdio>
#endif

namespace {

constexpr uint64_t kDefaultBudget = 1073741824;
constexpr uint32_t kDefaultBlockSize = 262144;
constexpr size_t kJsonDepthLimit = 512;
constexpr size_t kJsonMaxString = 67108864;

size_t clamp_to_size(uint64_t v) {
    const size_t max = static_cast<size_t>(-1);
    return v > static_cast<uint64_t>(max) ? max : static_cast<size_t>(v);
}

} // namespace

extern "C" {

void qel_parse_options_init(qel_parse_options* options) {
    if (!options) return;
    qel__zero(options);
    options->required_sections = 1;
    options->strictness = QEL_PERMISSIVE;
    options->memory.memory_budget = kDefaultBudget;
    options->memory.arena_block_size = kDefaultBlockSize;
    options->validate_indices = 1;
}

void qel_write_options_init(qel_write_options* options) {
    if (!options) return;
    qel__zero(options);
    options->pretty_print = 1;
    options->memory.memory_budget = kDefaultBudget;
    options->memory.arena_block_size = kDefaultBlockSize;
}

} // extern "C"

void qel__json_parse_options_from_qel(const qel_parse_options* options,
                                      qeljson_parse_options* json_options) {
    if (!json_options) return;
    qel__zero(json_options);
    json_options->depth_limit = kJsonDepthLimit;
    json_options->max_string_length = kJsonMaxString;
    if (options) {
        json_options->memory_budget = clamp_to_size(options->memory.memory_budget);
        json_options->max_single_alloc = clamp_to_size(options->memory.max_single_alloc);
        json_options->parse_float32 = options->parse_float32;
    }
}

#ifdef VELMOR3_ENABLE_FS

int32_t qel__fs_read_file(uint8_t** out_data, uint64_t* out_size, const char* path,
                          uint32_t path_len, void* ud) {
    (void)path_len;
    (void)ud;
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size || !path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    int32_t ok = 0;
    uint8_t* data = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        const size_t n = static_cast<size_t>(size);
        // Read one byte before asking the heap for the reported size: a directory opens
        // and reports a size near LONG_MAX but yields no bytes, and such a request would
        // abort under some allocators instead of failing.
        uint8_t first = 0;
        const bool readable = n == 0 || std::fread(&first, 1, 1, f) == 1;
        // An empty file is a valid, empty result; a 1-byte block keeps "success" non-null
        // without asking the heap for 0 bytes (whose result is implementation-defined).
        if (readable) data = static_cast<uint8_t*>(qel__heap_alloc(n == 0 ? 1 : n));
        if (data) {
            if (n == 0 || std::fread(data + 1, 1, n - 1, f) == n - 1) {
                if (n != 0) data[0] = first;
                *out_data = data;
                *out_size = static_cast<uint64_t>(n);
                ok = 1;
            } else {
                qel__heap_free(data); // fewer bytes than the size said
            }
        }
    }
    std::fclose(f);
    return ok;
}

void qel__fs_free_file(uint8_t* data, uint64_t size, void* ud) {
    (void)size;
    (void)ud;
    qel__heap_free(data);
}

int32_t qel__fs_file_exists(const char* path, uint32_t path_len, void* ud) {
    (void)path_len;
    (void)ud;
    if (!path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fclose(f);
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

void qel__set_default_fs(qel_fs_callbacks* fs) {
    if (!fs) return;
    if (!fs->read_file) fs->read_file = qel__fs_read_file;
    if (!fs->free_file) fs->free_file = qel__fs_free_file;
    if (!fs->file_exists) fs->file_exists = qel__fs_file_exists;
    if (!fs->write_file) fs->write_file = qel__fs_write_file;
}

#endif // VELMOR3_ENABLE_FS
