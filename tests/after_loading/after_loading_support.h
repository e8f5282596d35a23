// Shared helpers of the after-loading tests: a parsed model that frees itself, a file
// system served from memory that records the paths it is asked for, and file reading.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qel.h"

// Holds one parse result, and the functions below fill it: parse_json and parse_path leave the
// code in rc as well as returning it. The constructor sets up model and errors before any parse,
// so the destructor has something defined to release when a test stops early. A test that must
// control file access calls MemoryFs::install on its parse options first; the callbacks get the
// object back through user_data, so it has to stay at its address until the parse is over.
struct Parsed {
    qel_model model;
    qel_error_stack errors;
    qel_error_code rc = QEL_OK;
    Parsed() {
        std::memset(&model, 0, sizeof model);
        // Zero would be a usable scene index, so the zeroed model needs -1 here.
        model.default_scene = -1;
        qel_error_stack_init(&errors);
    }
    ~Parsed() {
        qel_model_free(&model);
        qel_error_stack_free(&errors);
    }
    // A copy would make two destructors free the same model and error stack.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    // Messages of every entry, joined by " | " (for failure output).
    std::string messages() const {
        std::string s;
        for (uint32_t i = 0; i < errors.count; ++i)
            s += std::string(i ? " | " : "") + errors.entries[i].message;
        return s;
    }
};

inline qel_error_code parse_json(Parsed& p, const std::string& json,
                                 const qel_parse_options* opts = nullptr,
                                 const std::string& base = "") {
    p.rc = qel_parse(&p.model, &p.errors, reinterpret_cast<const uint8_t*>(json.data()),
                     json.size(), base.data(), static_cast<uint32_t>(base.size()), opts);
    return p.rc;
}

inline qel_error_code parse_path(Parsed& p, const std::string& path,
                                 const qel_parse_options* opts = nullptr) {
    p.rc =
        qel_parse_file(&p.model, &p.errors, path.c_str(), static_cast<uint32_t>(path.size()), opts);
    return p.rc;
}

// Files served from memory; every requested path is recorded.
struct MemoryFs {
    std::map<std::string, std::string> files;
    std::vector<std::string> paths;

    static int32_t read(uint8_t** out, uint64_t* size, const char* path, uint32_t len, void* ud) {
        MemoryFs* self = static_cast<MemoryFs*>(ud);
        // Recorded before the lookup, so requests for absent files are seen too.
        self->paths.emplace_back(path, len);
        *out = nullptr;
        *size = 0;
        auto it = self->files.find(std::string(path, len));
        if (it == self->files.end()) return 0;
        // The extra byte keeps an empty file from asking malloc for 0 bytes, which may return
        // null; the reported size leaves it out.
        uint8_t* block = static_cast<uint8_t*>(std::malloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *out = block;
        *size = it->second.size();
        return 1;
    }
    static void release(uint8_t* data, uint64_t, void*) { std::free(data); }
    void install(qel_fs_callbacks* fs) {
        fs->read_file = &MemoryFs::read;
        fs->free_file = &MemoryFs::release;
        fs->user_data = this;
    }
};

inline std::string corpus_dir() {
    return QEL_CORPUS_DIR;
}
inline std::string source_dir() {
    return QEL_TEST_SOURCE_DIR;
}
