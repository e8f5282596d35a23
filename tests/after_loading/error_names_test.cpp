// Result code names: every code of qel.h has its own spelling, unknown values one fallback.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "after_loading_support.h"

namespace {

TEST(ErrorCodeNames, EveryCodeHasItsOwnName) {
    EXPECT_STREQ("QEL_OK", qel_error_code_name(QEL_OK));
    EXPECT_STREQ("QEL_ERR_FILE_READ", qel_error_code_name(QEL_ERR_FILE_READ));
    EXPECT_STREQ("QEL_ERR_INVALID_INDEX", qel_error_code_name(QEL_ERR_INVALID_INDEX));
    EXPECT_STREQ("QEL_ERR_SERIALIZE_FAILED", qel_error_code_name(QEL_ERR_SERIALIZE_FAILED));
    // Every value from 0 to 100 is either one of the codes, with a distinct name, or unknown.
    std::set<std::string> names;
    int known = 0;
    for (int v = 0; v <= 100; ++v) {
        const char* name = qel_error_code_name(static_cast<qel_error_code>(v));
        ASSERT_NE(nullptr, name);
        if (std::string(name) == "QEL_ERR_UNKNOWN") continue;
        ++known;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(40, known); // the codes declared in qel.h
    EXPECT_STREQ("QEL_ERR_UNKNOWN", qel_error_code_name(static_cast<qel_error_code>(-1)));
    EXPECT_STREQ("QEL_ERR_UNKNOWN", qel_error_code_name(static_cast<qel_error_code>(9)));
}

} // namespace
