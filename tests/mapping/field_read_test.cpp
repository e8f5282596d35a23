// Field readers: number acceptance, scalar and array readers with their messages, codes
// and paths, generic values, extras/extensions capture, refused memory, overflow tests.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "field_test_util.h"

using fieldtest::str_of;
using qel_test::ContextOptions;
using qel_test::Entry;
using qel_test::ParseContext;

namespace {

// The readers put this path into their entries as given. Neither the key nor an element index is
// appended, so even a message about element 1 of an array carries plain "/node".
const char* const kPath = "/node";

// ---- scalar readers ---------------------------------------------------------------------------

enum Kind { kString, kInt, kUint64, kDouble, kBool };

// One call of one scalar reader. The destination is compared on failure as well as on success, so
// every row also fixes whether the reader touched it.
struct ScalarRow {
    const char* name;
    const char* json; // the object handed to the reader; the key is always "k"
    Kind kind;
    // Matters only when the key is absent: nonzero makes absence an error. A value of the wrong
    // kind is refused either way, as in the row "int string", which has 0 here.
    int32_t required;
    // 1 also stands for an optional key that was absent, so the return value alone does not tell a
    // caller that something was read.
    int32_t want_ret;
    const char* want_value; // rendering of the destination after the call
    // Compared in full and in order, so a successful row with an empty list also proves that
    // nothing was recorded.
    std::vector<Entry> want_entries;
};

// Destinations start at a sentinel so that "unchanged" is visible.
std::string run_scalar(ParseContext& d, const ScalarRow& r, int32_t* ret) {
    qel__parse_ctx* c = d.ctx();
    const qeljson_value* o = d.root();
    char buf[64];
    switch (r.kind) {
    case kString: {
        qel_str s;
        // The sentinel is a literal of exactly 8 characters, so the terminator check below also
        // holds when the reader leaves the destination alone.
        s.data = "sentinel";
        s.len = 8;
        *ret = qel__parse_string(c, o, "k", &s, r.required, kPath);
        // An absent optional string clears the destination to null data. This must return before
        // the terminator check, which would read through the null pointer.
        if (!s.data) return "(null)";
        // Arena copies are NUL-terminated.
        EXPECT_EQ(s.data[s.len], '\0');
        // The quotes keep a given but empty string, shown as '', apart from the cleared "(null)".
        return "'" + str_of(s) + "'";
    }
    case kInt: {
        int32_t v = 77;
        *ret = qel__parse_int(c, o, "k", &v, r.required, kPath);
        return std::to_string(v);
    }
    case kUint64: {
        uint64_t v = 77;
        *ret = qel__parse_uint64(c, o, "k", &v, r.required, kPath);
        return std::to_string(v);
    }
    case kDouble: {
        double v = 77.0;
        *ret = qel__parse_double(c, o, "k", &v, r.required, kPath);
        // Seventeen significant digits tell any two binary64 values apart, so rounding shows:
        // 1e300 prints as 1.0000000000000001e+300. The sentinel 77.0 still prints as plain "77",
        // like the integer ones.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
    case kBool: {
        // Flags are stored in an int32_t. 77 is neither 0 nor 1, so an untouched destination
        // cannot pass for a flag that was read.
        int32_t v = 77;
        *ret = qel__parse_bool(c, o, "k", &v, r.required, kPath);
        return std::to_string(v);
    }
    }
    // Reached only by a kind without a case above. No row expects "?", so such a row fails instead
    // of passing unnoticed.
    return "?";
}

// Fits only readers called with key "k" and kPath. Tests that use another key or path spell out
// their entry themselves.
Entry missing_k() {
    return {QEL_ERR_JSON_MISSING_FIELD, "Missing required field 'k'", kPath};
}
// Every refusal of a present value shares this code, whether the kind or the range was wrong, so
// only the message tells the two apart.
Entry mismatch(const char* msg) {
    return {QEL_ERR_JSON_TYPE_MISMATCH, msg, kPath};
}

// Number readers check in two steps. A value that is no number at all, such as "3", null or true,
// gets this message; a number that does not fit the destination gets one of the two below.
const char* const kNum = "Field 'k' must be a number";
// Given for a fraction such as 3.5 and for a whole number out of range such as 2147483648. How the
// number is spelled does not matter: 3.0 and 2.5e1 are accepted as 3 and 25.
const char* const kI32 = "Field 'k' must be a finite int32-valued number";
// Given for -1, for 1.5 and for 18446744073709551615, which becomes 2^64 as a binary64 and so lies
// just past the range.
const char* const kU64 = "Field 'k' must be a finite uint64-valued number";

// Each row runs alone against the reader for its kind; the boundary rows sit in pairs on both
// sides of a limit. For example 2147483647.0 is stored and 2147483648.0 leaves 77 behind.
TEST(FieldReaders, ScalarTable) {
    // Large values show which path a number takes. 9223372036854775807 must be read as an integer,
    // since a detour through double would give 9223372036854775808. The latter no longer fits a
    // signed 64-bit integer, yet is exactly 2^63 as a double and so is accepted. For doubles,
    // 9007199254740993 is 2^53 + 1 and rounds to the even neighbour 9007199254740992.
    const std::vector<ScalarRow> rows = {
        // int32 acceptance
        {"int 3.0 accepted", R"({"k":3.0})", kInt, 1, 1, "3", {}},
        {"int 1e0", R"({"k":1e0})", kInt, 1, 1, "1", {}},
        {"int 2.5e1", R"({"k":2.5e1})", kInt, 0, 1, "25", {}},
        {"int -0.0", R"({"k":-0.0})", kInt, 0, 1, "0", {}},
        {"int max real", R"({"k":2147483647.0})", kInt, 0, 1, "2147483647", {}},
        {"int min real", R"({"k":-2147483648.0})", kInt, 0, 1, "-2147483648", {}},
        {"int min integer", R"({"k":-2147483648})", kInt, 0, 1, "-2147483648", {}},
        {"int 3.5 refused", R"({"k":3.5})", kInt, 1, 0, "77", {mismatch(kI32)}},
        {"int 2^31 integer", R"({"k":2147483648})", kInt, 0, 0, "77", {mismatch(kI32)}},
        {"int 2^31 real", R"({"k":2147483648.0})", kInt, 0, 0, "77", {mismatch(kI32)}},
        {"int 1e300", R"({"k":1e300})", kInt, 0, 0, "77", {mismatch(kI32)}},
        {"int 6.66667e+70", R"({"k":6.66667e+70})", kInt, 0, 0, "77", {mismatch(kI32)}},
        {"int string", R"({"k":"3"})", kInt, 0, 0, "77", {mismatch(kNum)}},
        {"int null", R"({"k":null})", kInt, 0, 0, "77", {mismatch(kNum)}},
        {"int absent optional", R"({})", kInt, 0, 1, "77", {}},
        {"int absent required", R"({})", kInt, 1, 0, "77", {missing_k()}},
        // uint64 acceptance
        {"u64 -0.0", R"({"k":-0.0})", kUint64, 0, 1, "0", {}},
        {"u64 int max", R"({"k":9223372036854775807})", kUint64, 0, 1, "9223372036854775807", {}},
        {"u64 2^63 literal",
         R"({"k":9223372036854775808})",
         kUint64,
         0,
         1,
         "9223372036854775808",
         {}},
        {"u64 largest below 2^64",
         R"({"k":18446744073709549568.0})",
         kUint64,
         0,
         1,
         "18446744073709549568",
         {}},
        {"u64 2^64-1 rounds to 2^64",
         R"({"k":18446744073709551615})",
         kUint64,
         0,
         0,
         "77",
         {mismatch(kU64)}},
        {"u64 negative", R"({"k":-1})", kUint64, 0, 0, "77", {mismatch(kU64)}},
        {"u64 fraction", R"({"k":1.5})", kUint64, 1, 0, "77", {mismatch(kU64)}},
        {"u64 bool", R"({"k":true})", kUint64, 0, 0, "77", {mismatch(kNum)}},
        {"u64 absent required", R"({})", kUint64, 1, 0, "77", {missing_k()}},
        // double
        {"double int rounds", R"({"k":9007199254740993})", kDouble, 0, 1, "9007199254740992", {}},
        {"double real", R"({"k":-2.5e3})", kDouble, 0, 1, "-2500", {}},
        {"double huge", R"({"k":1e300})", kDouble, 0, 1, "1.0000000000000001e+300", {}},
        {"double string", R"({"k":"1"})", kDouble, 0, 0, "77", {mismatch(kNum)}},
        {"double absent required", R"({})", kDouble, 1, 0, "77", {missing_k()}},
        // flags
        {"bool false", R"({"k":false})", kBool, 0, 1, "0", {}},
        {"bool true", R"({"k":true})", kBool, 1, 1, "1", {}},
        {"bool number", R"({"k":1})", kBool, 0, 0, "77", {mismatch("Field 'k' must be a boolean")}},
        {"bool string",
         R"({"k":"true"})",
         kBool,
         0,
         0,
         "77",
         {mismatch("Field 'k' must be a boolean")}},
        {"bool absent optional", R"({})", kBool, 0, 1, "77", {}},
        // strings
        {"string copied", R"({"k":"ab"})", kString, 1, 1, "'ab'", {}},
        {"string empty given", R"({"k":""})", kString, 0, 1, "''", {}},
        {"string absent optional clears", R"({})", kString, 0, 1, "(null)", {}},
        {"string absent required", R"({})", kString, 1, 0, "'sentinel'", {missing_k()}},
        {"string number",
         R"({"k":5})",
         kString,
         0,
         0,
         "'sentinel'",
         {mismatch("Field 'k' must be a string")}},
        // the first of two same-named members is the one read
        {"duplicate key first wins", R"({"k":1,"k":2})", kInt, 0, 1, "1", {}},
        // a non-object behaves as an object without the key
        {"array as object", R"([1,2])", kInt, 1, 0, "77", {missing_k()}},
    };
    // Each row gets a new context because entries and the error count add up within one.
    for (const ScalarRow& r : rows) {
        SCOPED_TRACE(r.name);
        ParseContext d(r.json);
        // The readers are handed the root next, so a text that did not parse ends the test here.
        ASSERT_TRUE(d.ok());
        // Neither 0 nor 1, so a path that never stores a result cannot match an expected return.
        int32_t ret = -1;
        // This call also fills ret, so it has to come before the check of ret.
        EXPECT_EQ(run_scalar(d, r, &ret), r.want_value);
        EXPECT_EQ(ret, r.want_ret);
        EXPECT_EQ(d.entries(), r.want_entries);
        // The count is kept in the context apart from the recorded entries, so both are checked to
        // agree.
        EXPECT_EQ(d.ctx()->error_count, r.want_entries.size());
    }
}

// The conversion has no way to report a failure: a string, null or a missing node gives 0.0, just
// as a real zero would. A caller that must tell them apart asks qel__json_is_number first.
TEST(FieldReaders, NumberConversionToDouble) {
    ParseContext d(R"([5, 2.5, "x", null])");
    ASSERT_TRUE(d.ok());
    const qeljson_value* a = d.root();
    EXPECT_EQ(qel__json_number_to_double(qeljson_array_get(a, 0)), 5.0);
    EXPECT_EQ(qel__json_number_to_double(qeljson_array_get(a, 1)), 2.5);
    EXPECT_EQ(qel__json_number_to_double(qeljson_array_get(a, 2)), 0.0);
    EXPECT_EQ(qel__json_number_to_double(qeljson_array_get(a, 3)), 0.0);
    // Null is accepted here and by the kind tests, so the result of a failed lookup can be passed
    // on without a check of its own.
    EXPECT_EQ(qel__json_number_to_double(nullptr), 0.0);
    EXPECT_TRUE(qel__json_is_number(qeljson_array_get(a, 1)));
    EXPECT_FALSE(qel__json_is_number(qeljson_array_get(a, 2)));
    EXPECT_FALSE(qel__json_is_object(nullptr));
    EXPECT_TRUE(qel__json_is_array(a));
    // Looking up a key in an array gives null rather than an error, which is why a non-object
    // behaves like an object without the key in the scalar table.
    EXPECT_EQ(qel__json_get(a, "k"), nullptr);
}

// ---- array readers ------------------------------------------------------------------------------

TEST(FieldReaders, NumberArray) {
    {
        // The number array reader is lenient about elements: the string at index 1 becomes 0.0 in
        // its own place, the call succeeds and no entry is recorded. The int array reader refuses
        // such an array.
        ParseContext d(R"({"k":[1,"x",3]})");
        const double* arr = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(qel__parse_number_array(d.ctx(), d.root(), "k", &arr, &n, 1, kPath), 1);
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(arr[0], 1.0);
        EXPECT_EQ(arr[1], 0.0);
        EXPECT_EQ(arr[2], 3.0);
        EXPECT_TRUE(d.entries().empty());
    }
    // The destination points here before the call, so an unchanged pointer can be told from both
    // null and a new array.
    const double sentinel[1] = {9.0};
    struct Row {
        const char* json;
        int32_t required;
        int32_t want_ret;
        bool want_cleared; // null and 0 afterwards; otherwise unchanged
        std::vector<Entry> want;
    };
    // Only the rules for the member as a whole are tabled here. An empty array satisfies a
    // required key, since the key is present, but ends like an absent optional one: null pointer,
    // count 0, return 1.
    const std::vector<Row> rows = {
        {R"({"k":5})", 0, 0, false, {mismatch("Field 'k' must be an array")}},
        {R"({"k":{}})", 1, 0, false, {mismatch("Field 'k' must be an array")}},
        {R"({})", 1, 0, false, {missing_k()}},
        {R"({})", 0, 1, true, {}},
        {R"({"k":[]})", 1, 1, true, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        // Pass 0 uses the number reader and pass 1 the int reader. The rows hold for both because
        // the readers differ only in how they treat elements.
        for (int ints = 0; ints < 2; ++ints) {
            ParseContext d(r.json);
            // Starts at 1 to match the one-element sentinels, so a count changed without its
            // pointer shows up.
            uint32_t n = 1;
            int32_t ret;
            bool cleared;
            if (ints) {
                const int32_t s[1] = {9};
                const int32_t* arr = s;
                ret = qel__parse_int_array(d.ctx(), d.root(), "k", &arr, &n, r.required, kPath);
                // Both halves have to be reset. If only one was, cleared is false and the check
                // below fails, so a half-written result cannot pass as either outcome.
                cleared = arr == nullptr && n == 0;
                if (!cleared) {
                    // The comparison has to happen inside this branch, because s goes out of scope
                    // at its end.
                    EXPECT_TRUE(arr == s && n == 1);
                }
            } else {
                const double* arr = sentinel;
                ret = qel__parse_number_array(d.ctx(), d.root(), "k", &arr, &n, r.required, kPath);
                cleared = arr == nullptr && n == 0;
                if (!cleared) {
                    EXPECT_TRUE(arr == sentinel && n == 1);
                }
            }
            EXPECT_EQ(ret, r.want_ret);
            EXPECT_EQ(cleared, r.want_cleared);
            EXPECT_EQ(d.entries(), r.want);
        }
    }
}

// An int array is taken whole or not at all, and the first element that does not fit decides the
// outcome.
TEST(FieldReaders, IntArrayStopsAtFirstBadElement) {
    ParseContext d(R"({"k":[1,2.5,"x"], "j":[4,-5,6.0]})");
    const int32_t s[1] = {9};
    const int32_t* arr = s;
    uint32_t n = 1;
    // Element 0 is a good integer, yet neither pointer nor count moves: the destination changes
    // only once every element has passed.
    EXPECT_EQ(qel__parse_int_array(d.ctx(), d.root(), "k", &arr, &n, 0, kPath), 0);
    EXPECT_EQ(arr, s);
    EXPECT_EQ(n, 1u);
    // The same context is used again to show that an earlier refusal does not block later reads.
    // Element 2 is written 6.0 and is accepted as 6, by the same rule as a scalar int.
    EXPECT_EQ(qel__parse_int_array(d.ctx(), d.root(), "j", &arr, &n, 0, kPath), 1);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(arr[0], 4);
    EXPECT_EQ(arr[1], -5);
    EXPECT_EQ(arr[2], 6);
    // Only position 1 is named: elements after the first bad one are not examined.
    EXPECT_EQ(
        d.entries(),
        (std::vector<Entry>{mismatch("Field 'k' element 1 must be a finite int32-valued number")}));
}

// A string array keeps one slot per JSON element, so an index into the result is also an index
// into the document. An element that is not a string becomes a slot with null data instead of
// being dropped.
TEST(FieldReaders, StringArrayKeepsPositions) {
    ParseContext d(R"({"k":["a",1,"",null,"b"], "n":7})");
    const qel_str* arr = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(qel__parse_string_array(d.ctx(), d.root(), "k", &arr, &n, 0, "/"), 1);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(str_of(arr[0]), "a");
    // The number 1 and the null at index 3 end up alike. A consumer tests data, not len, to tell
    // them from the empty string at index 2, whose length is also 0.
    EXPECT_EQ(arr[1].data, nullptr);
    EXPECT_NE(arr[2].data, nullptr); // given but empty
    EXPECT_EQ(arr[2].len, 0u);
    EXPECT_EQ(arr[3].data, nullptr);
    EXPECT_EQ(str_of(arr[4]), "b");
    // Not an array: refused without a message, destination unchanged.
    EXPECT_EQ(qel__parse_string_array(d.ctx(), d.root(), "n", &arr, &n, 1, "/"), 0);
    // Still the count of the first call, because a refused read does not reset the destination.
    EXPECT_EQ(n, 5u);
    EXPECT_TRUE(d.entries().empty());
    // Absence is reported while a wrong kind is not, so a return of 0 from this reader does not
    // imply that an entry exists.
    EXPECT_EQ(qel__parse_string_array(d.ctx(), d.root(), "absent", &arr, &n, 1, "/"), 0);
    EXPECT_EQ(d.entries(), (std::vector<Entry>{{QEL_ERR_JSON_MISSING_FIELD,
                                                "Missing required field 'absent'", "/"}}));
}

// This reader takes no context and therefore cannot report anything. It fills at most the given
// number of slots from the front and leaves the rest as the caller set them, so defaults belong in
// the array before the call.
TEST(FieldReaders, NumberToFixed) {
    ParseContext d(R"({"short":[5], "long":[1,2,3,4], "mixed":["x",true], "str":"1"})");
    double v[3] = {0, 0, 0};
    qel__parse_number_to_fixed(d.root(), "short", v, 3);
    // Only slot 0 is written; the two zeros are the caller's own initial values.
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{5, 0, 0}));
    // The fourth element is dropped without complaint, as the limit of 3 bounds what is written.
    qel__parse_number_to_fixed(d.root(), "long", v, 3);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 3}));
    // Ones instead of zeros, because an element that is not a number is written as 0 and would
    // otherwise look untouched. "mixed" has two such elements, so slots 0 and 1 become 0 and slot
    // 2 stays 1.
    double c[3] = {1, 1, 1};
    qel__parse_number_to_fixed(d.root(), "mixed", c, 3);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{0, 0, 1}));
    // A member that is no array and a member that is absent both leave every slot alone, so the
    // result of "mixed" must survive both calls.
    qel__parse_number_to_fixed(d.root(), "str", c, 3);
    qel__parse_number_to_fixed(d.root(), "absent", c, 3);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{0, 0, 1}));
    EXPECT_TRUE(d.entries().empty());
}

// ---- generic values, extras and extensions
// ---------------------------------------------------------

TEST(FieldReaders, JsonToValueKinds) {
    // The members appear in the result in document order, which is what the indexes 0 to 7 below
    // rely on.
    ParseContext d(R"({"b":true,"i":-5,"r":1.5,"s":"x","a":[1,[2]],"o":{},"e":[],"n":null})");
    qel_value v = qel__json_to_value(d.ctx(), d.root());
    ASSERT_EQ(v.type, QEL_VALUE_OBJECT);
    // Asserted before the members are indexed, since a shorter list would make the checks below
    // read past its end.
    ASSERT_EQ(v.object_count, 8u);
    const qel_kv_pair* m = v.object_data;
    EXPECT_EQ(str_of(m[0].key), "b");
    EXPECT_EQ(m[0].value.type, QEL_VALUE_BOOL);
    EXPECT_EQ(m[0].value.bool_val, 1);
    EXPECT_EQ(m[1].value.type, QEL_VALUE_INT);
    EXPECT_EQ(m[1].value.int_val, -5);
    EXPECT_EQ(m[2].value.type, QEL_VALUE_REAL);
    EXPECT_EQ(m[2].value.real_val, 1.5);
    EXPECT_EQ(m[3].value.type, QEL_VALUE_STRING);
    EXPECT_EQ(str_of(m[3].value.string_val), "x");
    ASSERT_EQ(m[4].value.type, QEL_VALUE_ARRAY);
    ASSERT_EQ(m[4].value.array_count, 2u);
    EXPECT_EQ(m[4].value.array_data[1].type, QEL_VALUE_ARRAY);
    // The inner [2] is reached through two levels of array_data, which shows that nested values
    // are converted too.
    EXPECT_EQ(m[4].value.array_data[1].array_data[0].int_val, 2);
    EXPECT_EQ(m[5].value.type, QEL_VALUE_OBJECT);
    EXPECT_EQ(m[5].value.object_count, 0u);
    // Empty objects and arrays carry no storage at all, so code that walks a value must go by the
    // count and not expect a pointer.
    EXPECT_EQ(m[5].value.object_data, nullptr);
    EXPECT_EQ(m[6].value.type, QEL_VALUE_ARRAY);
    EXPECT_EQ(m[6].value.array_data, nullptr);
    EXPECT_EQ(m[7].value.type, QEL_VALUE_NULL);
    // A missing node and a JSON null give the same kind, so a caller that cares about presence has
    // to test the node itself.
    EXPECT_EQ(qel__json_to_value(d.ctx(), nullptr).type, QEL_VALUE_NULL);
}

// The extras value is held through a pointer, which keeps presence apart from kind: the row with
// null yields a non-null pointer to a value of kind null, while absent extras would leave the
// pointer null.
TEST(FieldReaders, ExtrasOfAnyKind) {
    struct Row {
        const char* json;
        qel_value_type want;
    };
    const std::vector<Row> rows = {
        {R"({"extras":5})", QEL_VALUE_INT},
        {R"({"extras":"s"})", QEL_VALUE_STRING},
        {R"({"extras":null})", QEL_VALUE_NULL},
        {R"({"extras":{"a":[1,2,3]}})", QEL_VALUE_OBJECT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        ParseContext d(r.json);
        qel_extras_ext ee;
        // The fill has to be nonzero: on cleared memory the checks for null and 0 below would hold
        // even if the reader skipped those fields.
        std::memset(&ee, 0xAB, sizeof ee); // every field is overwritten
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        ASSERT_NE(ee.extras, nullptr);
        EXPECT_EQ(ee.extras->type, r.want);
        EXPECT_EQ(ee.extensions, nullptr);
        EXPECT_EQ(ee.extensions_count, 0u);
        // The two texts are filled only when the context asks for the original JSON, which these
        // contexts do not.
        EXPECT_EQ(ee.extras_json.data, nullptr);
        EXPECT_EQ(ee.extensions_json.data, nullptr);
        EXPECT_TRUE(d.entries().empty());
    }
}

// Each block parses with its own options, because they belong to the context and steer the same
// reader call.
TEST(FieldReaders, ExtensionsCaptureAndOptions) {
    const char* json =
        R"({"extras":{"answer":42},"extensions":{"VENDOR_x":{"enabled":true},"VENDOR_x":[1]}})";
    {
        ParseContext d(json);
        // Left uninitialised on purpose of the contract: the reader sets every field, so callers
        // need not clear the struct.
        qel_extras_ext ee;
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        ASSERT_EQ(ee.extensions_count, 2u); // same-named members each get an entry
        EXPECT_EQ(str_of(ee.extensions[0].name), "VENDOR_x");
        EXPECT_EQ(ee.extensions[0].value.type, QEL_VALUE_OBJECT);
        EXPECT_EQ(str_of(ee.extensions[1].name), "VENDOR_x");
        EXPECT_EQ(ee.extensions[1].value.type, QEL_VALUE_ARRAY);
        EXPECT_EQ(ee.extras_json.data, nullptr);
    }
    {
        ContextOptions o;
        // With this option the extras are dropped entirely, but extension names are still listed,
        // each with a value of kind null. Which extensions a document uses therefore stays visible
        // although their contents are not kept.
        o.skip_extras_values = 1;
        ParseContext d(json, o);
        qel_extras_ext ee;
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        EXPECT_EQ(ee.extras, nullptr);
        ASSERT_EQ(ee.extensions_count, 2u);
        EXPECT_EQ(str_of(ee.extensions[0].name), "VENDOR_x");
        EXPECT_EQ(ee.extensions[0].value.type, QEL_VALUE_NULL);
    }
    {
        ContextOptions o;
        // The stored text is written anew from the parsed tree and is not a slice of the input:
        // the blanks around 42 and inside [ 1 , 2 ] are gone from the expected texts.
        o.store_original_json = 1;
        ParseContext d(R"({"extras" : { "answer" : 42 }, "extensions": {"A": {"b": [ 1 , 2 ]}}})",
                       o);
        qel_extras_ext ee;
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        // Keeping the text does not replace the converted value; both are filled.
        ASSERT_NE(ee.extras, nullptr);
        EXPECT_EQ(ee.extras->type, QEL_VALUE_OBJECT);
        EXPECT_EQ(str_of(ee.extras_json), R"({"answer":42})");
        EXPECT_EQ(ee.extras_json.len, 13u);
        EXPECT_EQ(str_of(ee.extensions_json), R"({"A":{"b":[1,2]}})");
        EXPECT_EQ(ee.extensions_count, 1u);
    }
    {
        ContextOptions o;
        o.store_original_json = 1;
        // No entries exist here, so only the text "{}" tells an empty extensions object from an
        // absent one.
        ParseContext d(R"({"extensions":{}})", o);
        qel_extras_ext ee;
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        EXPECT_EQ(ee.extensions_count, 0u);
        EXPECT_EQ(ee.extensions, nullptr);
        EXPECT_EQ(str_of(ee.extensions_json), "{}");
    }
    {
        ContextOptions o;
        o.store_original_json = 1;
        ParseContext d(R"({"extensions":["A"]})",
                       o); // a non-object is ignored: no entries, no text
        qel_extras_ext ee;
        qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
        // The wrong kind is not reported as an error either, unlike a scalar of the wrong kind.
        EXPECT_EQ(ee.extensions_count, 0u);
        EXPECT_EQ(ee.extensions_json.data, nullptr);
        EXPECT_TRUE(d.entries().empty());
    }
}

// ---- the library's tree form -----------------------------------------------------------------

// Text of a generic value, reals with every bit (kinds, order and payloads all show).
std::string render(const qel_value& v) {
    // The longest "%a" text of a finite double, such as -0x1.fffffffffffffp-1022, has 24
    // characters and fits easily.
    char buf[40];
    switch (v.type) {
    case QEL_VALUE_INT:
        // Integers print in decimal and reals in hexadecimal form, so 2 and 2.0 differ in the
        // text: "2" against "0x1p+1".
        return std::to_string(v.int_val);
    case QEL_VALUE_REAL:
        std::snprintf(buf, sizeof buf, "%a", v.real_val);
        return buf;
    case QEL_VALUE_ARRAY: {
        std::string s = "[";
        for (uint32_t i = 0; i < v.array_count; ++i)
            s += (i ? "," : "") + render(v.array_data[i]);
        return s + "]";
    }
    case QEL_VALUE_OBJECT: {
        std::string s = "{";
        for (uint32_t i = 0; i < v.object_count; ++i)
            s += (i ? "," : "") + str_of(v.object_data[i].key) + ":" +
                 render(v.object_data[i].value);
        return s + "}";
    }
    default:
        // Kinds without a case above show by their code alone.
        return "kind " + std::to_string(static_cast<int>(v.type));
    }
}

// Everything the field readers make of member "k" (and of the whole object as extras),
// with the entries they record, as one text.
std::string read_all(bool heap_trees, const char* json) {
    ContextOptions o;
    // Chooses which reader builds the tree: true gives the public reader's tree, false the pooled
    // one, where arrays may be packed. Everything after this line is the same for both, so any
    // difference in the text comes from the tree.
    o.heap_trees = heap_trees;
    // Needed for the "text" part below, which would otherwise have nothing to show.
    o.store_original_json = 1;
    ParseContext d(json, o);
    EXPECT_TRUE(d.ok());
    std::string out;
    char buf[40];
    const double* reals = nullptr;
    uint32_t n = 0;
    out += "number " +
           std::to_string(qel__parse_number_array(d.ctx(), d.root(), "k", &reals, &n, 1, kPath));
    // After a refusal n is still 0, so the loop never touches the null pointer.
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %a", reals[i]);
        out += buf;
    }
    const int32_t* ints = nullptr;
    // Set back before each reader because a refused one leaves the count alone. For [2.0,-0.5] the
    // number reader leaves 2; if the int reader then refuses the array, the loop would index a
    // null pointer twice.
    n = 0;
    out += "; int " +
           std::to_string(qel__parse_int_array(d.ctx(), d.root(), "k", &ints, &n, 1, kPath));
    for (uint32_t i = 0; i < n; ++i)
        out += " " + std::to_string(ints[i]);
    const qel_str* strs = nullptr;
    n = 0;
    out += "; strings " +
           std::to_string(qel__parse_string_array(d.ctx(), d.root(), "k", &strs, &n, 1, kPath));
    // A dash marks a slot without data, so it cannot be confused with an empty string, which
    // prints as ''.
    for (uint32_t i = 0; i < n; ++i)
        out += strs[i].data ? " '" + str_of(strs[i]) + "'" : " -";
    // Sevens show which slots were never written: a two-element array leaves the last one as
    // 0x1.cp+2.
    double fixed[3] = {7, 7, 7};
    qel__parse_number_to_fixed(d.root(), "k", fixed, 3);
    std::snprintf(buf, sizeof buf, "; fixed %a %a %a", fixed[0], fixed[1], fixed[2]);
    out += buf;
    out += "; value " + render(qel__json_to_value(d.ctx(), d.root()));
    qel_extras_ext ee;
    // This variant takes the extras and extensions nodes directly. Passing the root as extras
    // sends the whole tree, with "k" inside it, through the text writer, and null stands for
    // absent extensions.
    qel__read_extras_and_extensions_at(d.ctx(), d.root(), nullptr, &ee);
    out += "; text " + str_of(ee.extras_json);
    // Errors of all the calls above gather in one context and come out in call order, by message
    // only.
    for (const Entry& e : d.entries())
        out += "; entry " + e.message;
    return out;
}

// The library reads the pooled reader's trees, where arrays of reals only or of
// integers only are packed:
// every field reader makes the same of them as of the public reader's tree, wherever
// such an array stands (where a number, a list of numbers, of strings or of anything
// is read), and so do the readers of arrays that are not packed beside them.
TEST(FieldReaders, PackedArraysReadAsTheirItems) {
    struct Row {
        const char* json;
        bool packed; // member "k" of the pooled tree is a packed array
    };
    // An array packs only if its numbers are all of one kind as written: 3.0 counts as real, so
    // [0.5,-1.25,3.0] packs, while [1.5,2] and [2,1.5] do not. One element is enough to pack. The
    // rows with nested arrays are false because "k" itself holds arrays or is an object.
    const std::vector<Row> rows = {
        {R"({"k":[0.5,-1.25,3.0]})", true},
        {R"({"k":[2.0,-3.0,1e300,-0.0]})", true},
        {R"({"k":[0.1]})", true},
        {R"({"k":[1.5,2]})", false},
        {R"({"k":[2,1.5]})", false},
        {R"({"k":[1,2,3]})", true},
        {R"({"k":[0,-7,2147483647,2147483648,-2147483649]})", true},
        {R"({"k":[9223372036854775807,-9223372036854775808,-0]})", true},
        {R"({"k":[1,null]})", false},
        {R"({"k":["x",1]})", false},
        {R"({"k":[[0.5,1.5],[2.5]],"o":{"p":[0.25]}})", false},
        {R"({"k":[1e-320,4.9e-324,1.7976931348623157e308,0.30000000000000004]})", true},
        {R"({"k":{"a":[0.5],"b":[[[0.75]]]},"e":[]})", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        {
            ParseContext d(r.json);
            const qeljson_value* k = qel__json_get(d.root(), "k");
            ASSERT_NE(k, nullptr);
            // Confirms first that the tree really has the form the row names. Otherwise the
            // comparison below could match two unpacked trees and prove nothing.
            EXPECT_EQ(qeljson__is_packed(k), r.packed);
        }
        // Each call parses the text again with its own context, so neither run sees the other's
        // entries or memory.
        EXPECT_EQ(read_all(false, r.json), read_all(true, r.json));
    }
    // What the readers make of a packed array, spelled out once.
    EXPECT_EQ(read_all(false, R"({"k":[2.0,-0.5]})"),
              "number 1 0x1p+1 -0x1p-1; int 0; strings 1 - -; fixed 0x1p+1 -0x1p-1 0x1.cp+2; "
              "value {k:[0x1p+1,-0x1p-1]}; text {\"k\":[2,-0.5]}; "
              "entry Field 'k' element 1 must be a finite int32-valued number");
}

// ---- refused memory is never silent ------------------------------------------------------------

TEST(FieldReaders, RefusedArenaIsReportedAsOutOfMemory) {
    struct Row {
        const char* name;
        const char* json;
        // Selects the call in the switch below. Both extras and extensions use 4 because a single
        // call reads the two.
        int which;
        const char* message;
        // The extras reader is given no path, so its entries have none and show as "(null)".
        const char* path;
    };
    // Every value here needs arena memory, even the one-element arrays, so each row reaches an
    // allocation that is refused.
    const std::vector<Row> rows = {
        {"number array", R"({"k":[1]})", 0, "OOM allocating number array", kPath},
        {"int array", R"({"k":[1]})", 1, "OOM allocating int array", kPath},
        {"string", R"({"k":"ab"})", 2, "OOM allocating string", kPath},
        {"string array", R"({"k":["a"]})", 3, "OOM allocating string array", kPath},
        {"extras", R"({"extras":{"a":1}})", 4, "OOM allocating extras", "(null)"},
        {"extensions", R"({"extensions":{"A":1}})", 4, "OOM allocating extension list", "(null)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Run without and with an error stack: the flag, the count and the result must be the same
        // in both, and only the list of entries depends on the stack.
        for (int with_stack = 0; with_stack < 2; ++with_stack) {
            ContextOptions o;
            o.max_single_alloc = 4; // below the block size: the arena refuses everything
            o.with_stack = with_stack != 0;
            ParseContext d(r.json, o);
            // Parsing is expected to succeed even under this limit, so the refusal is met by the
            // field reader and not before it.
            ASSERT_TRUE(d.ok());
            // Starts at 1 so that the expected 0 has to come from the reader.
            int32_t ret = 1;
            const double* da = nullptr;
            const int32_t* ia = nullptr;
            const qel_str* sa = nullptr;
            uint32_t n = 0;
            qel_str s;
            qel_extras_ext ee;
            // The fields are all optional here, yet the calls must still fail: required governs
            // absence only and never excuses refused memory.
            switch (r.which) {
            case 0:
                ret = qel__parse_number_array(d.ctx(), d.root(), "k", &da, &n, 0, kPath);
                break;
            case 1:
                ret = qel__parse_int_array(d.ctx(), d.root(), "k", &ia, &n, 0, kPath);
                break;
            case 2:
                ret = qel__parse_string(d.ctx(), d.root(), "k", &s, 0, kPath);
                break;
            case 3:
                ret = qel__parse_string_array(d.ctx(), d.root(), "k", &sa, &n, 0, kPath);
                break;
            default:
                qel__parse_extras_and_extensions(d.ctx(), d.root(), &ee);
                // This reader gives no result to its caller, so the value is set by hand to suit
                // the shared check. Its failure is visible only through the context.
                ret = 0;
                break;
            }
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(d.ctx()->out_of_memory, 1);
            // One refused allocation counts once, even where a reader is nested in another step.
            EXPECT_EQ(d.ctx()->error_count, 1u);
            // Refused memory decides the overall result, in contrast to ordinary field errors,
            // which give QEL_ERR_JSON_PARSE.
            EXPECT_EQ(qel__ctx_result(d.ctx()), QEL_ERR_OUT_OF_MEMORY);
            if (with_stack) {
                EXPECT_EQ(d.entries(),
                          (std::vector<Entry>{{QEL_ERR_OUT_OF_MEMORY, r.message, r.path}}));
            }
        }
    }
}

// A caller that supplies no error stack loses the details but still gets the same verdict, since
// the result comes from the context's own count and flag.
TEST(FieldReaders, ResultIndependentOfErrorStack) {
    for (int with_stack = 0; with_stack < 2; ++with_stack) {
        ContextOptions o;
        o.with_stack = with_stack != 0;
        ParseContext d(R"({"k":"x"})", o);
        int32_t v = 0;
        EXPECT_EQ(qel__ctx_result(d.ctx()), QEL_OK);
        // The two calls fail for different reasons: "k" has the wrong kind although it is
        // optional, and "m" is absent although required. Both are folded into the single result
        // code checked below.
        qel__parse_int(d.ctx(), d.root(), "k", &v, 0, kPath);
        qel__parse_int(d.ctx(), d.root(), "m", &v, 1, kPath);
        EXPECT_EQ(d.ctx()->error_count, 2u);
        EXPECT_EQ(d.ctx()->out_of_memory, 0);
        EXPECT_EQ(qel__ctx_result(d.ctx()), QEL_ERR_JSON_PARSE);
    }
}

// ---- type names ----------------------------------------------------------------------------

TEST(FieldReaders, AccessorTypeNames) {
    struct Row {
        const char* text;
        // -1 stands for a text that is not a known name.
        int32_t code;
    };
    // The match is exact in case and length. The near misses vary one place at a time: the first
    // letter in XCALAR, a middle one in VAC2, the last in SCALAr, the digit in VEC5, a missing
    // character in VEC and an extra one in VEC33 or after SCALAR.
    const std::vector<Row> rows = {{"SCALAR", 65}, {"VEC2", 2},   {"VEC3", 3},  {"VEC4", 4},
                                   {"MAT2", 34},   {"MAT3", 35},  {"MAT4", 36}, {"vec3", -1},
                                   {"VEC", -1},    {"VEC33", -1}, {"", -1},     {"SCALAR ", -1},
                                   {"VEC1", -1},   {"VEC5", -1},  {"MAT5", -1}, {"MAT1", -1},
                                   {"VAC2", -1},   {"MET3", -1},  {"MAX4", -1}, {"SCALAr", -1},
                                   {"XCALAR", -1}, {"4EC4", -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The length is passed without the terminator, so "VEC" arrives as 3 characters and
        // "VEC33" as 5.
        EXPECT_EQ(
            qel__accessor_type_from_string(r.text, static_cast<uint32_t>(std::strlen(r.text))),
            r.code);
        // Only known names survive the way back, because -1 maps to the empty string whatever the
        // rejected text was.
        if (r.code >= 0) {
            EXPECT_STREQ(qel__accessor_type_to_string(r.code), r.text);
        }
    }
    // A code without a name gives an empty string and not null, so the result can be used as text
    // at once.
    EXPECT_STREQ(qel__accessor_type_to_string(0), "");
    EXPECT_STREQ(qel__accessor_type_to_string(-1), "");
}

} // namespace
