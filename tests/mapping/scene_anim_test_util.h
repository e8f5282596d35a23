// Helpers for the element reader and writer tests of nodes, scenes, skins, animations,
// cameras, lights and audio, on top of the shared parse-context fixture
// (tests/support/parse_context.h): failure tables and a writer's output as compact text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_context.h"

using qel_test::Entry;
using qel_test::ParseContext;
using qel_test::str_of;

// Runs a writer and returns its output as compact JSON text, or "<failed>".
template <typename Record>
std::string WriteCompact(int32_t (*writer)(const Record*, int32_t, qeljson_value*),
                         const Record& rec, int32_t wd) {
    return qel_test::written([&](qeljson_value* out) { return writer(&rec, wd, out); }, "<failed>");
}

// One row of a reader failure table: a JSON literal and the entries it must record.
struct FailureCase {
    const char* name;
    const char* json;
    std::vector<Entry> entries;
};

inline std::string CaseName(const ::testing::TestParamInfo<FailureCase>& i) {
    return i.param.name;
}

constexpr qel_error_code kType = QEL_ERR_JSON_TYPE_MISMATCH;
constexpr qel_error_code kMissing = QEL_ERR_JSON_MISSING_FIELD;
