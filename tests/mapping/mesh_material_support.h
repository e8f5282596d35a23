// Small drivers for the mesh, material, texture, sampler and image reader/writer tests,
// on top of the shared parse-context fixture (tests/support/parse_context.h): read one
// element from a JSON literal through a real parse context, write one record back to
// compact JSON text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "parse_context.h"

namespace mmtest {

// Stores a kind code outside the enumeration (the writers must refuse it) without
// converting an out-of-range integer to the enum type in this code.
inline void set_kind_code(qel_value* v, int code) {
    static_assert(sizeof(v->type) == sizeof(int), "enum stored as int");
    std::memcpy(&v->type, &code, sizeof code);
}

} // namespace mmtest
