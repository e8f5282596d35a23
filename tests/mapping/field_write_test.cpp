// Field writers: default omission, the double tolerance, strings and arrays, unsigned
// 64-bit values above 2^63 - 1, generic values and the extras/extensions block.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "field_test_util.h"

using fieldtest::take_text;
using qel_test::ParseContext;

namespace {

// Returned by value, so whoever receives the object owns its tree and has to release it once,
// through take_text or qeljson_value_free.
qeljson_value new_object() {
    qeljson_value o;
    qeljson_value_init_object(&o);
    return o;
}

// A member is written when wd is nonzero or the value differs from its default. Leaving it out
// counts as success.
TEST(FieldWriters, ScalarOmission) {
    struct Row {
        const char* name;
        int which; // 0 int, 1 bool, 2 uint64, 3 double
        // One double column serves all four writers, since the small integers here convert
        // exactly. NaN may appear only in rows of kind 3: casting it to an integer type is
        // undefined.
        double val;
        double def;
        int32_t wd;
        const char* want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The double rows enclose the tolerance: a distance of 1e-13 still counts as the default,
    // while 1e-11 is written out. NaN counts as different from any default, and as JSON has no NaN
    // it appears as null.
    const std::vector<Row> rows = {
        {"int default omitted", 0, 4, 4, 0, "{}"},
        {"int default with wd", 0, 4, 4, 1, R"({"k":4})"},
        {"int differs by one", 0, 5, 4, 0, R"({"k":5})"},
        {"bool default omitted", 1, 0, 0, 0, "{}"},
        {"bool default with wd", 1, 0, 0, 1, R"({"k":false})"},
        {"bool differs", 1, 1, 0, 0, R"({"k":true})"},
        {"uint64 default omitted", 2, 0, 0, 0, "{}"},
        {"uint64 with wd", 2, 0, 0, 1, R"({"k":0})"},
        {"uint64 differs", 2, 12, 0, 0, R"({"k":12})"},
        {"double 1e-13 away omitted", 3, 1.0 + 1e-13, 1.0, 0, "{}"},
        {"double exact omitted", 3, 0.5, 0.5, 0, "{}"},
        {"double 1e-11 away written", 3, 0.5 + 1e-11, 0.5, 0, R"({"k":0.50000000001})"},
        {"double default with wd", 3, 1.0, 1.0, 1, R"({"k":1})"},
        {"double NaN written as null", 3, nan, 1.0, 0, R"({"k":null})"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qeljson_value o = new_object();
        int32_t ret = 0;
        switch (r.which) {
        case 0:
            ret = qel__serialize_int(&o, "k", static_cast<int32_t>(r.val),
                                     static_cast<int32_t>(r.def), r.wd);
            break;
        case 1:
            ret = qel__serialize_bool(&o, "k", static_cast<int32_t>(r.val),
                                      static_cast<int32_t>(r.def), r.wd);
            break;
        case 2:
            ret = qel__serialize_uint64(&o, "k", static_cast<uint64_t>(r.val),
                                        static_cast<uint64_t>(r.def), r.wd);
            break;
        default:
            ret = qel__serialize_double(&o, "k", r.val, r.def, r.wd);
            break;
        }
        EXPECT_EQ(ret, 1);
        // This also releases the tree, so o must not be used again in this pass.
        EXPECT_EQ(take_text(&o), r.want);
    }
}

// These writers take neither a default nor a wd argument; whether there is content alone decides.
// Members "a", "b", "d0", "d1", "i0" and "s0" are therefore missing from the final text although
// every call returns 1.
TEST(FieldWriters, StringsAndArraysIgnoreWriteDefaults) {
    qeljson_value o = new_object();
    qel_str empty_null = {nullptr, 0};
    // As a member, an empty string is left out even when its data is given. Inside a string array
    // the same value is kept as "", as the last check shows.
    qel_str empty_given = {"", 0};
    // The length 3 counts n, the quote and 1; the backslash appears only in the written text,
    // where the quote is escaped.
    qel_str name = {"n\"1", 3};
    EXPECT_EQ(qel__serialize_str(&o, "a", empty_null), 1);
    EXPECT_EQ(qel__serialize_str(&o, "b", empty_given), 1);
    EXPECT_EQ(qel__serialize_str(&o, "c", name), 1);
    const double d[2] = {1.5, -2};
    const int32_t i[2] = {7, -1};
    EXPECT_EQ(qel__serialize_double_array(&o, "d0", d, 0), 1);
    // The null pointer comes with a count of 2, so the writer has to look at the pointer before it
    // trusts the count.
    EXPECT_EQ(qel__serialize_double_array(&o, "d1", nullptr, 2), 1);
    EXPECT_EQ(qel__serialize_double_array(&o, "d2", d, 2), 1);
    EXPECT_EQ(qel__serialize_int_array(&o, "i0", i, 0), 1);
    EXPECT_EQ(qel__serialize_int_array(&o, "i1", i, 2), 1);
    // A second entry without data is left out; data with length 0 is written as "".
    const qel_str s[3] = {{"x", 1}, {nullptr, 0}, {"", 0}};
    EXPECT_EQ(qel__serialize_string_array(&o, "s", s, 3), 1);
    EXPECT_EQ(qel__serialize_string_array(&o, "s0", s, 0), 1);
    EXPECT_EQ(take_text(&o), R"({"c":"n\"1","d2":[1.5,-2],"i1":[7,-1],"s":["x",""]})");
}

TEST(FieldWriters, SetTakeReplacesInPlaceAndNeverLeaks) {
    qeljson_value o = new_object();
    EXPECT_EQ(qel__json_set_int(&o, "a", 1), 1);
    EXPECT_EQ(qel__json_set_string(&o, "b", nullptr), 1);
    // Setting "a" again changes both kind and value but keeps its place, so it still comes before
    // "b" in the text.
    EXPECT_EQ(qel__json_set_real(&o, "a", 2.5), 1);
    // Only the first 2 of the 3 characters are taken, which gives "xy".
    EXPECT_EQ(qel__json_set_string_n(&o, "c", "xyz", 2), 1);
    qeljson_value* child = nullptr;
    // The child points into o, which stays its owner: it must not be freed separately.
    ASSERT_EQ(qel__json_ensure_array(&o, "arr", &child), 1);
    EXPECT_EQ(qel__json_array_append_int(child, 3), 1);
    qeljson_value* again = nullptr;
    ASSERT_EQ(qel__json_ensure_array(&o, "arr", &again), 1);
    // A second call finds the existing array instead of making a new one, so 3 and 0.25 end up
    // side by side.
    EXPECT_EQ(again, child);
    EXPECT_EQ(qel__json_array_append_real(again, 0.25), 1);
    qeljson_value* wrong = nullptr;
    // A member of another kind is refused and not replaced; the array written so far is still
    // intact in the final text.
    EXPECT_EQ(qel__json_ensure_object(&o, "arr", &wrong), 0);
    EXPECT_EQ(wrong, nullptr);
    // A failed take releases the value and leaves it null.
    qeljson_value s;
    ASSERT_EQ(qeljson_value_init_string(&s, "owned"), 1);
    qeljson_value not_obj;
    // An integer can hold neither members nor elements, so both takes below must fail.
    qeljson_value_init_int(&not_obj, 1);
    EXPECT_EQ(qel__json_set_take(&not_obj, "k", &s), 0);
    EXPECT_EQ(s.type, QELJSON_NULL);
    // The variable can be filled again without a leak because the failed take has already released
    // the first string. Callers need no cleanup of their own after either outcome.
    ASSERT_EQ(qeljson_value_init_string(&s, "owned"), 1);
    EXPECT_EQ(qel__json_push_take(&not_obj, &s), 0);
    EXPECT_EQ(s.type, QELJSON_NULL);
    EXPECT_EQ(take_text(&o), R"({"a":2.5,"b":"","c":"xy","arr":[3,0.25]})");
}

// The JSON integer kind is signed; counts and offsets above 2^63 - 1 are written as reals
// and read back by the uint64 rule.
TEST(FieldWriters, Uint64AboveInt64MaxIsNeverNegative) {
    struct Row {
        uint64_t value;
        uint64_t reads_back;
    };
    // From 2^63 up to 2^64 neighbouring doubles are 2048 apart. So 2^63 + 1 falls back to 2^63,
    // and UINT64_MAX, which would round up to 2^64, is held at 2^64 - 2048. Without that hold the
    // uint64 reader would refuse what the writer produced.
    const std::vector<Row> rows = {
        {UINT64_C(9223372036854775807), UINT64_C(9223372036854775807)},   // exact integer
        {UINT64_C(9223372036854775808), UINT64_C(9223372036854775808)},   // 2^63
        {UINT64_C(18446744073709549568), UINT64_C(18446744073709549568)}, // 2^64 - 2^11
        {UINT64_C(9223372036854777856), UINT64_C(9223372036854777856)},   // 2^63 + 2^11
        // Not representable: the nearest binary64, held below 2^64.
        {UINT64_C(9223372036854775809), UINT64_C(9223372036854775808)},
        {UINT64_MAX, UINT64_C(18446744073709549568)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        qeljson_value o = new_object();
        ASSERT_EQ(qel__serialize_uint64(&o, "byteLength", r.value, 0, 0), 1);
        const std::string text = take_text(&o);
        // A minus sign would mean that the value had been pushed through the signed integer kind
        // and wrapped.
        EXPECT_EQ(text.find('-'), std::string::npos) << text;
        ParseContext d(text);
        ASSERT_TRUE(d.ok()) << text;
        uint64_t back = 0;
        // Read as required, so a member that was left out fails here and does not pass as the
        // initial 0.
        EXPECT_EQ(qel__parse_uint64(d.ctx(), d.root(), "byteLength", &back, 1, "/bufferView"), 1)
            << text;
        EXPECT_EQ(back, r.reads_back) << text;
        EXPECT_TRUE(d.entries().empty());
    }
    qeljson_value o = new_object();
    // This setter has no default to compare with. A value that fits the signed kind stays an
    // integer and is written without a fraction.
    ASSERT_EQ(qel__json_set_uint64(&o, "k", 42), 1);
    EXPECT_EQ(take_text(&o), R"({"k":42})");
}

// ---- generic values
// ------------------------------------------------------------------------------

TEST(FieldWriters, ValueToJson) {
    // Zeroed before use, as the lines below set only the fields their kind needs and the others
    // must read as null or 0.
    qel_value items[3];
    for (qel_value& v : items)
        qel__zero(&v);
    items[0].type = QEL_VALUE_STRING; // absent data: the empty string
    items[1].type = QEL_VALUE_BINARY; // never written: null
    items[2].type = QEL_VALUE_REAL;
    items[2].real_val = 0.1;
    qel_kv_pair members[3];
    for (qel_kv_pair& m : members)
        qel__zero(&m);
    members[0].key = {"a", 1};
    members[0].value.type = QEL_VALUE_ARRAY;
    members[0].value.array_data = items;
    members[0].value.array_count = 3;
    members[1].key = {nullptr, 0}; // absent key: the empty key
    members[1].value.type = QEL_VALUE_BOOL;
    members[1].value.bool_val = 1;
    members[2].key = {"a", 1}; // a repeated key replaces the earlier value in place
    members[2].value.type = QEL_VALUE_INT;
    members[2].value.int_val = -3;
    qel_value root;
    qel__zero(&root);
    root.type = QEL_VALUE_OBJECT;
    root.object_data = members;
    root.object_count = 3;
    qeljson_value out;
    // The three members become two: "a" first receives the array, then the empty key follows, and
    // the second "a" puts -3 in the array's place.
    ASSERT_EQ(qel__value_to_json(&root, &out), 1);
    EXPECT_EQ(take_text(&out), R"({"a":-3,"":true})");
    // With its own key the third member no longer replaces anything, so the array becomes visible
    // together with what its items turn into.
    members[2].key = {"c", 1};
    ASSERT_EQ(qel__value_to_json(&root, &out), 1);
    EXPECT_EQ(take_text(&out), R"({"a":["",null,0.1],"":true,"c":-3})");

    // A null pointer is not a failure: it is written as JSON null, like a value of kind null.
    ASSERT_EQ(qel__value_to_json(nullptr, &out), 1);
    EXPECT_EQ(take_text(&out), "null");
    // A kind code outside 0..7 fails, also deep inside a tree, and leaves out null.
    items[1].type = static_cast<qel_value_type>(8);
    // The bad item sits inside the array under "a", so the failure has to travel up two levels to
    // be returned here.
    EXPECT_EQ(qel__value_to_json(&root, &out), 0);
    EXPECT_EQ(out.type, QELJSON_NULL);
}

// The array's only element is the array itself. A conversion that followed it without a bound
// would never return, so it has to give up and report failure.
TEST(FieldWriters, DeepOrCyclicValueIsRefused) {
    qel_value cyclic;
    qel__zero(&cyclic);
    cyclic.type = QEL_VALUE_ARRAY;
    cyclic.array_data = &cyclic;
    cyclic.array_count = 1;
    qeljson_value out;
    EXPECT_EQ(qel__value_to_json(&cyclic, &out), 0);
    // Nothing is left for the caller to release after the refusal.
    EXPECT_EQ(out.type, QELJSON_NULL);
}

TEST(FieldWriters, ExtrasAndExtensions) {
    qel_value extras;
    qel__zero(&extras); // a present value of kind null is written as null
    qel_extension ext[2];
    qel__zero(&ext[0]);
    qel__zero(&ext[1]);
    ext[0].name = {"KHR_x", 5};
    ext[0].value.type = QEL_VALUE_INT;
    ext[0].value.int_val = 9;
    // The value stays zeroed, so it is of kind null and the extension is written as "V_y":null. It
    // is not skipped.
    ext[1].name = {"V_y", 3};
    qel_extras_ext ee;
    qel__zero(&ee);
    ee.extras = &extras;
    ee.extensions = ext;
    ee.extensions_count = 2;
    ee.extras_json = {"{\"ignored\":1}", 13}; // raw texts are never used for writing

    // An element writer may have put a typed extension first: the generic entry of the
    // same name replaces it in place.
    qeljson_value o = new_object();
    qeljson_value* x = nullptr;
    ASSERT_EQ(qel__json_ensure_object(&o, "extensions", &x), 1);
    ASSERT_EQ(qel__json_set_int(x, "A", 1), 1);
    ASSERT_EQ(qel__json_set_int(x, "KHR_x", 1), 1);
    ASSERT_EQ(qel__serialize_extras_ext(&o, &ee), 1);
    // "A" is untouched, "KHR_x" keeps its second place with the new value 9, and "V_y" is
    // appended. "extensions" comes first because it existed before the call.
    EXPECT_EQ(take_text(&o), R"({"extensions":{"A":1,"KHR_x":9,"V_y":null},"extras":null})");

    // Overwriting o is fine only because take_text has already released the previous tree.
    o = new_object();
    ASSERT_EQ(qel__serialize_extras_ext(&o, nullptr), 1);
    ee.extras = nullptr;
    // The pointer still refers to ext, so the count alone says that there is nothing to write, and
    // no empty "extensions" object is created.
    ee.extensions_count = 0;
    ASSERT_EQ(qel__serialize_extras_ext(&o, &ee), 1);
    EXPECT_EQ(take_text(&o), "{}");

    // "extensions" of another kind cannot take the entries.
    o = new_object();
    ASSERT_EQ(qel__json_set_int(&o, "extensions", 3), 1);
    // Restored because the conflict arises only when there are entries to place. Extras are still
    // null here, so the refusal can come only from "extensions".
    ee.extensions_count = 2;
    EXPECT_EQ(qel__serialize_extras_ext(&o, &ee), 0);
    // A failed call leaves o with the caller, who has to release it, whatever was already written
    // into it.
    qeljson_value_free(&o);

    // A malformed extras kind fails.
    extras.type = static_cast<qel_value_type>(9);
    // The extensions are valid and the object is new, so the bad kind is the only reason left to
    // fail.
    ee.extras = &extras;
    o = new_object();
    EXPECT_EQ(qel__serialize_extras_ext(&o, &ee), 0);
    qeljson_value_free(&o);
}

TEST(FieldWriters, ArrayBuilders) {
    qeljson_value out;
    const int32_t i[3] = {1, -2, 2147483647};
    ASSERT_EQ(qel__json_from_int_array(i, 3, &out), 1);
    EXPECT_EQ(take_text(&out), "[1,-2,2147483647]");
    // The builder gives a real empty array for null data with count 0. Leaving out an empty member
    // is the rule of the serialize functions, not of this one.
    ASSERT_EQ(qel__json_from_double_array(nullptr, 0, &out), 1);
    EXPECT_EQ(take_text(&out), "[]");
    // The null pointer marks the entry as absent in spite of its length of 5, so it is skipped and
    // never read.
    const qel_str s[2] = {{nullptr, 5}, {"ab", 2}};
    ASSERT_EQ(qel__json_from_string_array(s, 2, &out), 1);
    EXPECT_EQ(take_text(&out), R"(["ab"])");
}

} // namespace
