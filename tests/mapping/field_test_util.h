// Drivers for the field-rule, buffer-view and accessor tests: a JSON literal parsed into a
// tree, a parse context over a real arena and error stack, and compact text of a written
// JSON value.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qel.h"
#include "qel_internal.h"
#include "qel_mapping.h"
#include "qeljson.h"

namespace fieldtest {

struct Entry {
    qel_error_code code;
    std::string message;
    std::string path; // "(null)" for an entry without a path
    bool operator==(const Entry& o) const {
        return code == o.code && message == o.message && path == o.path;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << static_cast<int>(e.code) << ", \"" << e.message << "\", \"" << e.path
              << "\"}";
}

inline std::string str_of(qel_str s) {
    return s.data ? std::string(s.data, s.len) : std::string();
}

struct Options {
    int32_t skip_extras_values = 0;
    int32_t store_original_json = 0;
    int32_t parse_float32 = 0;
    uint64_t max_single_alloc = 0;             // arena cap; small values make every allocation fail
    const qel_memory_config* memory = nullptr; // replaces the arena configuration
    bool with_stack = true;
};

// Owns a parsed literal, an arena, an error stack and the context over them.
class Doc {
  public:
    explicit Doc(const std::string& json, const Options& opt = Options()) {
        qel_error_stack_init(&errors_);
        qeljson_value_init_null(&root_);
        qeljson_parse_options jo;
        jo.depth_limit = 512;
        jo.memory_budget = 0;
        jo.max_single_alloc = 0;
        jo.max_string_length = 0;
        jo.parse_float32 = opt.parse_float32;
        parsed_ = qeljson_parse_n_opts(json.data(), json.size(), &jo, &root_, nullptr) == 1;
        qel_memory_config mem;
        qel__zero(&mem);
        mem.max_single_alloc = opt.max_single_alloc;
        arena_ = qel__arena_create(opt.memory ? opt.memory : &mem);
        qel__zero(&ctx_);
        ctx_.arena = arena_;
        ctx_.errors = opt.with_stack ? &errors_ : nullptr;
        qel_parse_options_init(&ctx_.opts);
        ctx_.opts.skip_extras_values = opt.skip_extras_values;
        ctx_.opts.store_original_json = opt.store_original_json;
        ctx_.opts.parse_float32 = opt.parse_float32;
    }
    ~Doc() {
        qeljson_value_free(&root_);
        qel_error_stack_free(&errors_);
        qel__arena_destroy(arena_);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    bool ok() const { return parsed_ && arena_ != nullptr; }
    const qeljson_value* root() const { return &root_; }
    qel__parse_ctx* ctx() { return &ctx_; }

    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        for (uint32_t i = 0; i < qel_errors_count(&errors_); ++i) {
            const qel_error_entry* e = qel_errors_get(&errors_, i);
            EXPECT_EQ(e->severity, QEL_SEVERITY_ERROR);
            EXPECT_EQ(e->byte_offset, -1);
            out.push_back(
                {e->code, e->message ? e->message : "", e->json_path ? e->json_path : "(null)"});
        }
        return out;
    }

  private:
    qeljson_value root_;
    qel_arena* arena_ = nullptr;
    qel_error_stack errors_;
    qel__parse_ctx ctx_;
    bool parsed_ = false;
};

// Compact text of a value, or "(failed)"; the value is released.
inline std::string take_text(qeljson_value* v) {
    size_t len = 0;
    char* t = qeljson_stringify(v, &len);
    std::string s = t ? std::string(t, len) : std::string("(failed)");
    std::free(t);
    qeljson_value_free(v);
    return s;
}

} // namespace fieldtest
