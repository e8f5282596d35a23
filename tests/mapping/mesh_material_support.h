// Small drivers for the mesh, material, texture, sampler and image reader/writer tests:
// read one element from a JSON literal into a record through a real parse context, and
// write one record back to compact JSON text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qel.h"
#include "qel_internal.h"
#include "qel_mapping.h"
#include "qeljson.h"

namespace mmtest {

// One expected error entry.
struct Err {
    qel_error_code code;
    std::string message;
    std::string path;
};

inline std::string str_of(qel_str s) {
    return s.data != nullptr ? std::string(s.data, s.len) : std::string();
}

// Owns a parsed JSON literal, an arena, an error stack and a context over them.
class Reading {
  public:
    explicit Reading(const std::string& json, const qel_memory_config* mem = nullptr,
                     void (*tweak)(qel_parse_options*) = nullptr) {
        qel_error_stack_init(&errors_);
        qeljson_value_init_null(&root_);
        parsed_ = qeljson_parse_n(json.data(), json.size(), 512, &root_, nullptr) == 1;
        arena_ = qel__arena_create(mem);
        qel__zero(&ctx_);
        ctx_.arena = arena_;
        ctx_.errors = &errors_;
        qel_parse_options_init(&ctx_.opts);
        if (tweak != nullptr) tweak(&ctx_.opts);
    }
    ~Reading() {
        qeljson_value_free(&root_);
        qel_error_stack_free(&errors_);
        qel__arena_destroy(arena_);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    bool parsed() const { return parsed_ && arena_ != nullptr; }
    const qeljson_value* root() const { return &root_; }
    qel__parse_ctx* ctx() { return &ctx_; }

    std::vector<Err> errors() const {
        std::vector<Err> out;
        for (uint32_t i = 0; i < qel_errors_count(&errors_); ++i) {
            const qel_error_entry* e = qel_errors_get(&errors_, i);
            out.push_back({e->code, e->message != nullptr ? e->message : "",
                           e->json_path != nullptr ? e->json_path : "(null)"});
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

inline ::testing::AssertionResult errors_match(const std::vector<Err>& got,
                                               const std::vector<Err>& want) {
    auto show = [](const std::vector<Err>& v) {
        std::string s;
        for (const Err& e : v) {
            s += "\n  [" + std::to_string(static_cast<int>(e.code)) + "] \"" + e.message +
                 "\" at \"" + e.path + "\"";
        }
        return s.empty() ? std::string("\n  (none)") : s;
    };
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i) {
        same = got[i].code == want[i].code && got[i].message == want[i].message &&
               got[i].path == want[i].path;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "errors recorded:" << show(got) << "\nexpected:" << show(want);
}

// Stores a kind code outside the enumeration (the writers must refuse it) without
// converting an out-of-range integer to the enum type in this code.
inline void set_kind_code(qel_value* v, int code) {
    static_assert(sizeof(v->type) == sizeof(int), "enum stored as int");
    std::memcpy(&v->type, &code, sizeof code);
}

// Compact text of a tree built by a writer, or "<fail>" when the writer returned 0 (its
// output must then be the null value). The tree is released.
template <typename Fn> std::string written(Fn&& write) {
    qeljson_value out;
    // A writer receives an uninitialised value; fill it with garbage to prove it.
    std::memset(&out, 0xA5, sizeof out);
    if (!write(&out)) {
        if (out.type != QELJSON_NULL) return "<fail: output not released>";
        return "<fail>";
    }
    size_t len = 0;
    char* text = qeljson_stringify(&out, &len);
    qeljson_value_free(&out);
    if (text == nullptr) return "<stringify failed>";
    std::string s(text, len);
    std::free(text);
    return s;
}

} // namespace mmtest
