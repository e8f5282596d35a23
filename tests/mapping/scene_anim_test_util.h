// Helpers for the element reader and writer tests of nodes, scenes, skins, animations,
// cameras, lights and audio: parse small JSON literals into trees, run a reader against a
// fresh parse context, compare the recorded entries, and render a writer's output as
// compact text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "qel.h"
#include "qel_internal.h"
#include "qel_mapping.h"
#include "qeljson.h"

// One expected error entry: code, message and JSON path.
struct ExpectedEntry {
    qel_error_code code;
    std::string message;
    std::string path;
};

// A parse context over its own arena and error stack, plus the JSON trees it was fed.
class ReaderHarness {
  public:
    explicit ReaderHarness(const qel_memory_config* mem = nullptr, bool with_stack = true) {
        qel_error_stack_init(&errors_);
        std::memset(&ctx_, 0, sizeof(ctx_));
        qel_parse_options_init(&ctx_.opts);
        if (mem != nullptr) ctx_.opts.memory = *mem;
        arena_ = qel__arena_create(&ctx_.opts.memory);
        ctx_.arena = arena_;
        ctx_.errors = with_stack ? &errors_ : nullptr;
    }
    ~ReaderHarness() {
        for (qeljson_value& v : trees_)
            qeljson_value_free(&v);
        qel_error_stack_free(&errors_);
        qel__arena_destroy(arena_);
    }
    ReaderHarness(const ReaderHarness&) = delete;
    ReaderHarness& operator=(const ReaderHarness&) = delete;

    // Parses `text`; the tree lives as long as the harness. Null (and a test failure) when
    // the literal is not JSON.
    const qeljson_value* Json(const std::string& text) {
        qeljson_value v;
        std::memset(&v, 0, sizeof(v));
        const char* err = nullptr;
        if (!qeljson_parse_n(text.data(), text.size(), 512, &v, &err)) {
            ADD_FAILURE() << "bad JSON literal: " << text;
            return nullptr;
        }
        trees_.push_back(v);
        return &trees_.back();
    }

    qel__parse_ctx* ctx() { return &ctx_; }
    const qel_error_stack& errors() const { return errors_; }

    // The recorded entries equal `expected`, in order (severity ERROR, offset -1).
    ::testing::AssertionResult EntriesAre(const std::vector<ExpectedEntry>& expected) const {
        if (errors_.count != expected.size()) {
            return ::testing::AssertionFailure() << "expected " << expected.size()
                                                 << " entries, got " << errors_.count << Describe();
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            const qel_error_entry& e = errors_.entries[i];
            const std::string msg = e.message ? e.message : "<null>";
            const std::string path = e.json_path ? e.json_path : "<null>";
            if (e.code != expected[i].code || msg != expected[i].message ||
                path != expected[i].path || e.severity != QEL_SEVERITY_ERROR ||
                e.byte_offset != -1) {
                return ::testing::AssertionFailure()
                       << "entry " << i << " differs; expected code " << expected[i].code << " '"
                       << expected[i].message << "' at " << expected[i].path << Describe();
            }
        }
        if (ctx_.error_count != expected.size()) {
            return ::testing::AssertionFailure() << "context counted " << ctx_.error_count;
        }
        return ::testing::AssertionSuccess();
    }

  private:
    std::string Describe() const {
        std::string s = "; recorded:";
        for (uint32_t i = 0; i < errors_.count; ++i) {
            const qel_error_entry& e = errors_.entries[i];
            s += "\n  [" + std::to_string(e.code) + "] '" + (e.message ? e.message : "<null>") +
                 "' at " + (e.json_path ? e.json_path : "<null>");
        }
        return s;
    }

    qel_arena* arena_ = nullptr;
    qel_error_stack errors_;
    qel__parse_ctx ctx_;
    std::deque<qeljson_value> trees_; // push_back keeps earlier roots in place
};

// Runs a writer and returns its output as compact JSON text, or "<failed>".
template <typename Record>
std::string WriteCompact(int32_t (*writer)(const Record*, int32_t, qeljson_value*),
                         const Record& rec, int32_t wd) {
    qeljson_value out;
    std::memset(&out, 0xA5, sizeof(out)); // writers must initialise it themselves
    if (!writer(&rec, wd, &out)) {
        EXPECT_EQ(out.type, QELJSON_NULL) << "a failed writer leaves its output null";
        return "<failed>";
    }
    size_t len = 0;
    char* text = qeljson_stringify(&out, &len);
    std::string s = text ? std::string(text, len) : std::string("<stringify failed>");
    std::free(text);
    qeljson_value_free(&out);
    return s;
}

inline std::string Str(qel_str s) {
    return s.data ? std::string(s.data, s.len) : std::string();
}

// One row of a reader failure table: a JSON literal and the entries it must record.
struct FailureCase {
    const char* name;
    const char* json;
    std::vector<ExpectedEntry> entries;
};

inline std::string CaseName(const ::testing::TestParamInfo<FailureCase>& i) {
    return i.param.name;
}

constexpr qel_error_code kType = QEL_ERR_JSON_TYPE_MISMATCH;
constexpr qel_error_code kMissing = QEL_ERR_JSON_MISSING_FIELD;
