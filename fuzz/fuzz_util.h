// Shared pieces of the fuzz harnesses: option bits taken from the end of the
// input, and an in-memory file system that serves a few fixed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qel.h"

namespace fuzz {

// Takes up to n bytes from the end of the input (shrinking it) as option bits.
inline uint64_t take_bits(const uint8_t*& data, size_t& size, size_t n) {
    uint64_t bits = 0;
    for (size_t i = 0; i < n && size > 0; ++i) {
        bits = (bits << 8) | data[size - 1];
        --size;
    }
    return bits;
}

// Files the documents may name: a 64-byte buffer, an empty file and a 3-byte
// file; everything else is missing.
struct memory_fs {
    uint8_t bin64[64];
    uint8_t bin3[3];
    int reads = 0;
    int frees = 0;
};

inline int32_t fs_read(uint8_t** out_data, uint64_t* out_size, const char* path, uint32_t path_len,
                       void* user_data) {
    memory_fs* fs = static_cast<memory_fs*>(user_data);
    *out_data = nullptr;
    *out_size = 0;
    // Joined paths fit the library's 4096-byte path area and arrive zero-terminated.
    if (path_len > 4095 || path[path_len] != '\0') std::abort();
    // Only the final component matters: the base directory is whatever the harness gave.
    const char* name = path;
    for (uint32_t i = 0; i < path_len; ++i)
        if (path[i] == '/') name = path + i + 1;
    size_t len = static_cast<size_t>(path + path_len - name);
    auto is = [&](const char* s) {
        return std::strlen(s) == len && std::memcmp(s, name, len) == 0;
    };
    // Only successful reads are handed back through free_file, so only they count.
    if (is("a.bin")) {
        ++fs->reads;
        *out_data = fs->bin64;
        *out_size = sizeof fs->bin64;
        return 1;
    }
    if (is("three.bin")) {
        ++fs->reads;
        *out_data = fs->bin3;
        *out_size = sizeof fs->bin3;
        return 1;
    }
    if (is("empty.bin")) {
        ++fs->reads;
        *out_data = fs->bin3; // a valid pointer with size 0
        return 1;
    }
    return 0;
}

inline void fs_free(uint8_t*, uint64_t, void* user_data) {
    ++static_cast<memory_fs*>(user_data)->frees;
}

inline void install(qel_parse_options* opts, memory_fs* fs) {
    for (size_t i = 0; i < sizeof fs->bin64; ++i)
        fs->bin64[i] = static_cast<uint8_t>(i * 7);
    fs->bin3[0] = 1, fs->bin3[1] = 2, fs->bin3[2] = 3;
    opts->fs.read_file = fs_read;
    opts->fs.free_file = fs_free;
    opts->fs.user_data = fs;
}

// Parse options from option bits: which flags are set, and a small budget now and then
// so that the refusal paths run too.
inline void apply_bits(qel_parse_options* opts, uint64_t bits) {
    opts->validate_indices = (bits & 1) ? 0 : 1;
    opts->borrow_input_buffers = (bits >> 1) & 1;
    opts->store_original_json = (bits >> 2) & 1;
    opts->skip_extras_values = (bits >> 3) & 1;
    opts->parse_float32 = (bits >> 4) & 1;
    opts->images_as_is = (bits >> 5) & 1;
    if ((bits >> 6) & 1) opts->max_external_file_size = 16;
    if ((bits >> 7) & 1) opts->memory.memory_budget = 262144 + ((bits >> 8) & 0xFFFF) * 64;
}

} // namespace fuzz
