// Shared helpers of the resources tests: an arena and a parse context that
// clean up after themselves, a JSON literal parser, a fake file system that
// counts its calls, and readers of the recorded entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qel_resources.h"
#include "qeljson_lib.h"

class ArenaHolder {
  public:
    explicit ArenaHolder(const qel_memory_config* cfg = nullptr) : arena_(qel__arena_create(cfg)) {}
    ~ArenaHolder() { qel__arena_destroy(arena_); }
    ArenaHolder(const ArenaHolder&) = delete;
    ArenaHolder& operator=(const ArenaHolder&) = delete;
    qel_arena* get() const { return arena_; }

  private:
    qel_arena* arena_;
};

// A JSON value parsed from a literal in the form the library reads (the pooled reader's
// tree), released at the end of the scope.
class Json {
  public:
    explicit Json(const std::string& text) {
        std::memset(&v_, 0, sizeof v_);
        qeljson__pool_init(&pool_);
        ok_ = qeljson__parse_n_pooled(text.data(), text.size(), nullptr, &pool_, &v_, nullptr) != 0;
    }
    ~Json() { qeljson__pool_release(&pool_); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    bool ok() const { return ok_; }
    const qeljson_value* get() const { return &v_; }

  private:
    qeljson__pool pool_;
    qeljson_value v_;
    bool ok_ = false;
};

// Files served from memory, with every call counted. The read callback hands
// out a malloc'ed copy so that the free callback can check it gets it back.
struct FakeFs {
    std::map<std::string, std::string> files;
    int reads = 0;
    int frees = 0;
    std::vector<std::string> paths_read;
    std::vector<uint32_t> path_lens;
    bool fail_reads = false;
    bool lie_null_data = false; // claims success with no data and a non-zero size

    static int32_t read_fn(uint8_t** out_data, uint64_t* out_size, const char* path,
                           uint32_t path_len, void* ud) {
        FakeFs* self = static_cast<FakeFs*>(ud);
        ++self->reads;
        self->paths_read.emplace_back(path);
        self->path_lens.push_back(path_len);
        *out_data = nullptr;
        *out_size = 0;
        if (self->lie_null_data) {
            *out_size = 10;
            return 1;
        }
        auto it = self->files.find(std::string(path, path_len));
        if (self->fail_reads || it == self->files.end()) return 0;
        uint8_t* block = static_cast<uint8_t*>(std::malloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *out_data = block;
        *out_size = it->second.size();
        return 1;
    }
    static void free_fn(uint8_t* data, uint64_t, void* ud) {
        ++static_cast<FakeFs*>(ud)->frees;
        std::free(data);
    }
    void install(qel_fs_callbacks* fs) {
        fs->read_file = &read_fn;
        fs->free_file = &free_fn;
        fs->user_data = this;
    }
};

// A parse context over its own arena and error stack, as the entry points
// build it.
class CtxHolder {
  public:
    explicit CtxHolder(const qel_parse_options* opts = nullptr, bool with_stack = true) {
        std::memset(&ctx_, 0, sizeof ctx_);
        qel_error_stack_init(&errors_);
        if (opts) {
            ctx_.opts = *opts;
        } else {
            qel_parse_options_init(&ctx_.opts);
        }
        arena_ = qel__arena_create(&ctx_.opts.memory);
        ctx_.arena = arena_;
        ctx_.errors = with_stack ? &errors_ : nullptr;
    }
    ~CtxHolder() {
        qel_error_stack_free(&errors_);
        qel__arena_destroy(arena_);
    }
    CtxHolder(const CtxHolder&) = delete;
    CtxHolder& operator=(const CtxHolder&) = delete;

    qel__parse_ctx* ctx() { return &ctx_; }
    const qel_error_stack& errors() const { return errors_; }
    uint32_t count() const { return errors_.count; }
    const qel_error_entry& entry(uint32_t i) const { return errors_.entries[i]; }
    std::string message(uint32_t i) const { return errors_.entries[i].message; }
    std::string path(uint32_t i) const {
        return errors_.entries[i].json_path ? errors_.entries[i].json_path : "<null>";
    }
    void set_base_dir(const std::string& dir) {
        base_ = dir;
        ctx_.base_dir = base_.data();
        ctx_.base_dir_len = static_cast<uint32_t>(base_.size());
    }

  private:
    qel__parse_ctx ctx_;
    qel_error_stack errors_;
    qel_arena* arena_;
    std::string base_;
};

// Formatted messages are their templates, verbatim, in the freestanding
// build; the same tests run against both builds.
inline std::string expected_text(const char* formatted, const char* tmpl) {
#ifdef QEL_FREESTANDING
    (void)formatted;
    return tmpl;
#else
    (void)tmpl;
    return formatted;
#endif
}

inline std::string span_string(const qel_span_u8& s) {
    return s.data ? std::string(reinterpret_cast<const char*>(s.data), s.count) : std::string();
}
