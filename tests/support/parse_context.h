// The parse-context fixture of the reader and writer tests: JSON literals parsed into
// trees, a parse context over a real arena and error stack, the entries it recorded in one
// comparable form, and a writer's output as compact text. Header-only; the suites that use
// it see the library's private headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "qel.h"
#include "qel_internal.h"
#include "qel_mapping.h"
#include "qeljson.h"
#include "qeljson_lib.h"

namespace qel_test {

// One recorded (or expected) error entry; a missing path reads "(null)".
struct Entry {
    qel_error_code code;
    std::string message;
    std::string path;
    bool operator==(const Entry& o) const {
        return code == o.code && message == o.message && path == o.path;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << static_cast<int>(e.code) << ", \"" << e.message << "\", \"" << e.path
              << "\"}";
}

struct ContextOptions {
    const qel_memory_config* memory = nullptr; // the arena's configuration (null: defaults)
    uint64_t max_single_alloc = 0; // without `memory`: an arena cap (small: every request fails)
    bool with_stack = true;        // false: the context records into no stack
    int32_t skip_extras_values = 0;
    int32_t store_original_json = 0;
    int32_t parse_float32 = 0; // also rounds the literals' reals to binary32
    // The literals' trees in the form the library's parse reads (the pooled reader's: equal
    // scalar members share records, arrays of numbers are packed); true: the public
    // reader's trees, with their objects copied to the pooled members' layout (which the
    // readers need) and nothing else changed.
    bool heap_trees = false;
    void (*tweak)(qel_parse_options*) = nullptr; // any other option, set last
};

inline ContextOptions with_memory(const qel_memory_config* memory) {
    ContextOptions o;
    o.memory = memory;
    return o;
}

// Owns the parsed literals, an arena, an error stack and the context over them.
class ParseContext {
  public:
    explicit ParseContext(const ContextOptions& opt = ContextOptions()) : opt_(opt) {
        qel_error_stack_init(&errors_);
        qel__zero(&ctx_);
        qel_parse_options_init(&ctx_.opts);
        if (opt.memory) {
            ctx_.opts.memory = *opt.memory;
        } else {
            ctx_.opts.memory.max_single_alloc = opt.max_single_alloc;
        }
        ctx_.opts.skip_extras_values = opt.skip_extras_values;
        ctx_.opts.store_original_json = opt.store_original_json;
        ctx_.opts.parse_float32 = opt.parse_float32;
        if (opt.tweak) opt.tweak(&ctx_.opts);
        arena_ = qel__arena_create(&ctx_.opts.memory);
        ctx_.arena = arena_;
        ctx_.errors = opt.with_stack ? &errors_ : nullptr;
    }
    // The same with one document: `json` parsed as root().
    explicit ParseContext(const std::string& json, const ContextOptions& opt = ContextOptions())
        : ParseContext(opt) {
        root_ = Json(json);
    }
    ~ParseContext() {
        for (qeljson_value& v : trees_)
            qeljson_value_free(&v);
        for (qeljson__pool& p : pools_)
            qeljson__pool_release(&p);
        qel_error_stack_free(&errors_);
        qel__arena_destroy(arena_);
    }
    ParseContext(const ParseContext&) = delete;
    ParseContext& operator=(const ParseContext&) = delete;

    // Parses `text` (depth 512); the tree lives as long as the context. Null, and ok()
    // false, when the literal is not JSON.
    const qeljson_value* Json(const std::string& text) {
        qeljson_parse_options jo;
        std::memset(&jo, 0, sizeof jo);
        jo.depth_limit = 512;
        jo.parse_float32 = opt_.parse_float32;
        qeljson_value v;
        if (!opt_.heap_trees) {
            pools_.emplace_back();
            qeljson__pool_init(&pools_.back());
            if (!qeljson__parse_n_pooled(text.data(), text.size(), &jo, &pools_.back(), &v,
                                         nullptr)) {
                bad_literal_ = true;
                return nullptr;
            }
            pooled_.push_back(v);
            return &pooled_.back();
        }
        if (!qeljson_parse_n_opts(text.data(), text.size(), &jo, &v, nullptr)) {
            bad_literal_ = true;
            return nullptr;
        }
        trees_.push_back(v);
        pooled_.push_back(pooled_objects(trees_.back()));
        return &pooled_.back();
    }

    // Every literal parsed and the arena created.
    bool ok() const { return !bad_literal_ && arena_ != nullptr; }
    const qeljson_value* root() const { return root_; }
    qel__parse_ctx* ctx() { return &ctx_; }
    const qel_error_stack& stack() const { return errors_; }

    // The recorded entries in order; each must be an ERROR without a byte offset.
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

    // The recorded entries equal `expected`, in order, and the context counted as many.
    ::testing::AssertionResult EntriesAre(const std::vector<Entry>& expected) const {
        const std::vector<Entry> got = entries();
        if (got == expected && ctx_.error_count == expected.size())
            return ::testing::AssertionSuccess();
        auto show = [](const std::vector<Entry>& v) {
            std::string s;
            for (const Entry& e : v) {
                s += "\n  [" + std::to_string(static_cast<int>(e.code)) + "] \"" + e.message +
                     "\" at \"" + e.path + "\"";
            }
            return s.empty() ? std::string("\n  (none)") : s;
        };
        return ::testing::AssertionFailure()
               << "entries recorded:" << show(got) << "\nexpected:" << show(expected)
               << "\ncounted " << ctx_.error_count;
    }

  private:
    // v with every object's members in the pooled layout (qeljson__pooled_member, each
    // key's length in front of a copy of it); strings and scalars as they are.
    qeljson_value pooled_objects(const qeljson_value& v) {
        qeljson_value out = v;
        if (v.type == QELJSON_ARRAY && v.u.array.count != 0) {
            blocks_.emplace_back(v.u.array.count * sizeof(qeljson_value));
            qeljson_value* items = reinterpret_cast<qeljson_value*>(blocks_.back().data());
            for (size_t i = 0; i < v.u.array.count; ++i)
                items[i] = pooled_objects(v.u.array.items[i]);
            out.u.array.items = items;
        } else if (v.type == QELJSON_OBJECT && v.u.object.count != 0) {
            const size_t n = v.u.object.count;
            blocks_.emplace_back(n * (sizeof(qeljson__pooled_member) + sizeof(qeljson_value)));
            char* block = blocks_.back().data();
            auto* members = reinterpret_cast<qeljson__pooled_member*>(block);
            auto* records = reinterpret_cast<qeljson_value*>(block + n * sizeof(*members));
            for (size_t i = 0; i < n; ++i) {
                const qeljson_object_entry& e = v.u.object.items[i];
                members[i].key = nullptr;
                if (e.key) {
                    blocks_.emplace_back(sizeof(size_t) + e.key_len + 1);
                    char* key = blocks_.back().data();
                    std::memcpy(key, &e.key_len, sizeof(size_t));
                    std::memcpy(key + sizeof(size_t), e.key, e.key_len + 1);
                    members[i].key = key + sizeof(size_t);
                }
                records[i] = pooled_objects(*e.value);
                members[i].value = &records[i];
            }
            out.u.object.items = reinterpret_cast<qeljson_object_entry*>(members);
        }
        return out;
    }

    ContextOptions opt_;
    qel_arena* arena_ = nullptr;
    qel_error_stack errors_;
    qel__parse_ctx ctx_;
    std::deque<qeljson_value> trees_;  // push_back keeps earlier roots in place
    std::deque<qeljson_value> pooled_; // roots of pooled trees, in pools_
    std::deque<qeljson__pool> pools_;
    std::deque<std::vector<char>> blocks_; // the copies of pooled_objects
    const qeljson_value* root_ = nullptr;
    bool bad_literal_ = false;
};

inline std::string str_of(qel_str s) {
    return s.data ? std::string(s.data, s.len) : std::string();
}

// Compact text of the tree `write(&out)` builds, or `failed` when it returns 0 (its output
// must then be the null value). The writer receives garbage, to prove it initialises its
// output; the tree is released.
template <typename Fn> std::string written(Fn&& write, const char* failed = "<fail>") {
    qeljson_value out;
    std::memset(&out, 0xA5, sizeof out);
    if (!write(&out)) {
        if (out.type != QELJSON_NULL) return "<fail: output not released>";
        return failed;
    }
    size_t len = 0;
    char* text = qeljson_stringify(&out, &len);
    qeljson_value_free(&out);
    if (text == nullptr) return "<stringify failed>";
    std::string s(text, len);
    std::free(text);
    return s;
}

} // namespace qel_test
