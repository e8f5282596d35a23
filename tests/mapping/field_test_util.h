// Drivers for the field-rule, buffer-view and accessor tests: the shared parse-context
// fixture (tests/support/parse_context.h) and compact text of a written JSON value.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "parse_context.h"

namespace fieldtest {

using qel_test::str_of;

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
