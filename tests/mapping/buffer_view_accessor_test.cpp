// Buffer views and accessors (with sparse parts): reading with its failure cases, and
// byte-exact writing with and without serialize_defaults.
#include <string>
#include <vector>

#include "field_test_util.h"

using fieldtest::str_of;
using fieldtest::take_text;
using qel_test::ContextOptions;
using qel_test::Entry;
using qel_test::ParseContext;

namespace {

// Paths expected in the recorded entries. Both readers are handed the root of a small test
// document, yet the entries are expected under these element names rather than under a place in a
// larger file.
const char* const kBv = "/bufferView";
const char* const kAcc = "/accessor";

// Builds the entry expected for an absent required member. Entries are compared whole, so the
// wording and quotes must match the reader's message to the letter.
Entry missing(const char* key, const char* path) {
    return {QEL_ERR_JSON_MISSING_FIELD, std::string("Missing required field '") + key + "'", path};
}

// Writes a view and returns its text, with wd passed on as the serialize_defaults switch. A
// refused write gives "(failed)", which is not JSON, so a comparison with expected text fails
// visibly and out is not read.
std::string write_bv(const qel_buffer_view& bv, int32_t wd) {
    qeljson_value out;
    if (!qel__serialize_buffer_view(&bv, wd, &out)) return "(failed)";
    return take_text(&out);
}

std::string write_acc(const qel_accessor& acc, int32_t wd) {
    qeljson_value out;
    if (!qel__serialize_accessor(&acc, wd, &out)) return "(failed)";
    return take_text(&out);
}

// ---- buffer views
// ----------------------------------------------------------------------------------

TEST(BufferViewReading, StrideRule) {
    // Pins the accepted strides: 0, or 4 to 252 with both ends included. A value outside that
    // range is the one view failure here that makes the reader return 0; other bad fields are
    // reported and reading goes on.
    struct Row {
        const char* stride;
        int32_t want_ret;
        // For a refused stride this is 0, not the number from the JSON.
        uint32_t want_stride;
        const char* message; // null: no entry
    };
    // The rows sit on both sides of each bound: 4 and 252 pass, 3 and 253 fail. "4.0" passes
    // because its value is whole. Negative strides must appear in the message with their sign, not
    // as a wrapped unsigned number.
    const std::vector<Row> rows = {
        {"0", 1, 0, nullptr},
        {"4", 1, 4, nullptr},
        {"6", 1, 6, nullptr}, // need not be a multiple of 4
        {"252", 1, 252, nullptr},
        {"4.0", 1, 4, nullptr},
        {"3", 0, 0, "byteStride 3 must be 0 or in [4, 252]"},
        {"253", 0, 0, "byteStride 253 must be 0 or in [4, 252]"},
        {"-4", 0, 0, "byteStride -4 must be 0 or in [4, 252]"},
        {"-1", 0, 0, "byteStride -1 must be 0 or in [4, 252]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stride);
        // The stride is spliced in as raw text, so the parser sees "4.0" and "4" as different
        // spellings. A target and an extension are present so that the checks below can tell
        // whether reading went on past the stride.
        ParseContext d(std::string(R"({"buffer":0,"byteLength":8,"byteStride":)") + r.stride +
                       R"(,"target":34962,"extensions":{"X":{}}})");
        ASSERT_TRUE(d.ok());
        // Left uninitialised on purpose of the checks below: the reader has to set the fields
        // itself, even when it returns 0.
        qel_buffer_view bv;
        EXPECT_EQ(qel__parse_buffer_view(d.ctx(), d.root(), &bv), r.want_ret);
        EXPECT_EQ(bv.byte_stride, r.want_stride);
        // These hold in the refused rows too, because buffer and byteLength are read before the
        // stride is judged.
        EXPECT_EQ(bv.buffer, 0);
        EXPECT_EQ(bv.byte_length, 8u);
        if (r.message) {
            EXPECT_EQ(d.entries(), (std::vector<Entry>{{QEL_ERR_INVALID_VALUE, r.message, kBv}}));
            // The reader stops at the refused stride: target and extensions stay unread.
            EXPECT_EQ(bv.target, 0);
            EXPECT_EQ(bv.ext.extensions_count, 0u);
            // The entry carries QEL_ERR_INVALID_VALUE, but the context sums up its errors as
            // QEL_ERR_JSON_PARSE.
            EXPECT_EQ(qel__ctx_result(d.ctx()), QEL_ERR_JSON_PARSE);
            // A refused view can still be written: the stride and target are 0 and so left out,
            // which leaves the two required members.
            EXPECT_EQ(write_bv(bv, 0), R"({"buffer":0,"byteLength":8})");
        } else {
            EXPECT_TRUE(d.entries().empty());
            EXPECT_EQ(bv.target, 34962);
            EXPECT_EQ(bv.ext.extensions_count, 1u);
        }
    }
}

// Bad or missing fields other than an out-of-range stride do not stop the reader. It records one
// entry for each, puts the default in the field and still returns 1.
TEST(BufferViewReading, FieldFailures) {
    struct Row {
        const char* json;
        std::vector<Entry> want;
    };
    // Entries come in the reader's order, not the JSON's: in the second row name stands fourth but
    // is reported first, and byteOffset comes before byteLength. The empty object shows that
    // absent optional members are not reported.
    const std::vector<Row> rows = {
        {R"({})", {missing("buffer", kBv), missing("byteLength", kBv)}},
        {R"({"buffer":"0","byteLength":-1,"byteOffset":1.5,"name":3,"target":true})",
         {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'name' must be a string", kBv},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'buffer' must be a number", kBv},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'byteOffset' must be a finite uint64-valued number",
           kBv},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'byteLength' must be a finite uint64-valued number",
           kBv},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'target' must be a number", kBv}}},
        // A stride refused by the int32 reader counts as 0 and passes the stride rule.
        {R"({"byteStride":4.5})",
         {missing("buffer", kBv),
          missing("byteLength", kBv),
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'byteStride' must be a finite int32-valued number",
           kBv}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        ParseContext d(r.json);
        qel_buffer_view bv;
        EXPECT_EQ(qel__parse_buffer_view(d.ctx(), d.root(), &bv), 1);
        // The default is -1 because 0 is a valid buffer index.
        EXPECT_EQ(bv.buffer, -1);
        EXPECT_EQ(bv.byte_offset, 0u);
        EXPECT_EQ(bv.byte_length, 0u);
        EXPECT_EQ(bv.byte_stride, 0u);
        EXPECT_EQ(bv.name.data, nullptr);
        EXPECT_EQ(d.entries(), r.want);
        // The context's own counter must agree with the recorded entries, five in the second row.
        EXPECT_EQ(d.ctx()->error_count, r.want.size());
    }
}

TEST(BufferViewWriting, MemberOrderAndOmission) {
    // The members are given in a different order from the expected output, so the order checked
    // below can only come from the writer.
    ParseContext d(R"({"name":"v","byteStride":12,"target":34963,"byteOffset":4,"byteLength":96,
              "buffer":1,"extras":{"k":1}})");
    qel_buffer_view bv;
    ASSERT_EQ(qel__parse_buffer_view(d.ctx(), d.root(), &bv), 1);
    EXPECT_EQ(write_bv(bv, 0),
              R"({"name":"v","buffer":1,"byteLength":96,"byteOffset":4,"byteStride":12,)"
              R"("target":34963,"extras":{"k":1}})");

    ParseContext e(R"({"byteLength":0})"); // buffer missing: written back as -1
    // The same bv is reused. Name, stride, target and extras from the first read must all be
    // reset, or they would show up in the text below.
    ASSERT_EQ(qel__parse_buffer_view(e.ctx(), e.root(), &bv), 1);
    EXPECT_EQ(e.entries(), (std::vector<Entry>{missing("buffer", kBv)}));
    // byteLength is required and is written even when 0, while byteOffset at 0 is dropped.
    EXPECT_EQ(write_bv(bv, 0), R"({"buffer":-1,"byteLength":0})");
    // Under serialize_defaults byteOffset and target appear; a zero stride never does.
    EXPECT_EQ(write_bv(bv, 1), R"({"buffer":-1,"byteLength":0,"byteOffset":0,"target":0})");
    bv.draco_decoded = 1; // not written
    EXPECT_EQ(write_bv(bv, 0), R"({"buffer":-1,"byteLength":0})");
}

// ---- accessors
// ----------------------------------------------------------------------------------------

TEST(AccessorReading, DefaultsAndFailures) {
    // An accessor whose type or component type could not be read holds -1 in that field.
    struct Row {
        const char* json;
        int32_t want_type;
        int32_t want_component;
        std::vector<Entry> want;
    };
    // Type names are case sensitive: "vec3" gives -1 without an entry, whereas a missing or
    // non-string type gives -1 with one. The last row shows that component type 5127 is kept as
    // given and that a bufferView of -1 is no error.
    const std::vector<Row> rows = {
        {R"({"componentType":5126,"count":3,"type":"VEC3"})", QEL_TYPE_VEC3, 5126, {}},
        {R"({"componentType":5126,"count":3})", -1, 5126, {missing("type", kAcc)}},
        {R"({"componentType":5126,"count":3,"type":"vec3"})", -1, 5126, {}},
        {R"({"componentType":5126,"count":3,"type":3})",
         -1,
         5126,
         {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'type' must be a string", kAcc}}},
        {R"({"type":"SCALAR"})",
         QEL_TYPE_SCALAR,
         -1,
         {missing("componentType", kAcc), missing("count", kAcc)}},
        {R"({"componentType":5127,"count":1,"type":"MAT4","normalized":1,"bufferView":-1,
             "min":{}})",
         QEL_TYPE_MAT4,
         5127,
         {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'normalized' must be a boolean", kAcc},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'min' must be an array", kAcc}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.json);
        ParseContext d(r.json);
        qel_accessor acc;
        EXPECT_EQ(qel__parse_accessor(d.ctx(), d.root(), &acc), 1);
        EXPECT_EQ(acc.type, r.want_type);
        EXPECT_EQ(acc.component_type, r.want_component);
        // Holds both when bufferView is absent and when the JSON gives -1, so the two cases look
        // the same afterwards.
        EXPECT_EQ(acc.buffer_view, -1);
        EXPECT_EQ(acc.normalized, 0);
        EXPECT_EQ(acc.sparse.is_sparse, 0);
        // The sparse views are set to -1 even when there is no sparse member, so a zeroed struct
        // is not the same as a default one.
        EXPECT_EQ(acc.sparse.indices.buffer_view, -1);
        EXPECT_EQ(acc.sparse.values.buffer_view, -1);
        EXPECT_EQ(acc.min_values, nullptr);
        EXPECT_EQ(d.entries(), r.want);
    }
}

// The reader does not match the array lengths to the type: a SCALAR keeps two minimums and three
// maximums. The non-number "x" keeps its place as 0.0 and adds no entry, so later elements do not
// shift.
TEST(AccessorReading, MinMaxAsGiven) {
    ParseContext d(
        R"({"componentType":5126,"count":1,"type":"SCALAR","min":[1,"x"],"max":[2,3,4]})");
    qel_accessor acc;
    qel__parse_accessor(d.ctx(), d.root(), &acc);
    ASSERT_EQ(acc.min_values_count, 2u);
    EXPECT_EQ(acc.min_values[0], 1.0);
    EXPECT_EQ(acc.min_values[1], 0.0);
    ASSERT_EQ(acc.max_values_count, 3u);
    EXPECT_EQ(acc.max_values[2], 4.0);
    EXPECT_TRUE(d.entries().empty());

    ContextOptions o;
    // With parse_float32 each number is rounded to the nearest float and widened back, so 0.1
    // becomes 0.10000000149011612.
    o.parse_float32 = 1;
    ParseContext f(R"({"componentType":5126,"count":1,"type":"SCALAR","min":[0.1],"max":[0.1]})",
                   o);
    qel__parse_accessor(f.ctx(), f.root(), &acc);
    ASSERT_EQ(acc.min_values_count, 1u);
    ASSERT_EQ(acc.max_values_count, 1u);
    EXPECT_EQ(acc.min_values[0], 0.10000000149011612);
    EXPECT_EQ(acc.max_values[0], 0.10000000149011612);
}

// Runs each sparse text through the sparse reader alone and then through the whole accessor
// reader, which must agree on is_sparse and on the entries.
TEST(AccessorReading, Sparse) {
    struct Row {
        const char* sparse;
        int32_t want_ret;
        int32_t is_sparse;
        int32_t count;
        // The defaults differ by field: the views fall back to -1, but the sparse component type
        // falls back to 0, unlike the accessor's own -1.
        int32_t idx_view, idx_type, val_view;
        uint64_t idx_off, val_off;
        std::vector<Entry> want;
    };
    // A sparse member that is not an object counts as absent, with no entry. An empty object does
    // count as sparse and lacks its count. Indices or values that are absent or not objects are
    // skipped silently, but empty objects there report their missing members.
    const std::vector<Row> rows = {
        {"5", 0, 0, 0, -1, 0, -1, 0, 0, {}},
        {"{}", 1, 1, 0, -1, 0, -1, 0, 0, {missing("count", "/sparse")}},
        {R"({"count":2,"values":{"bufferView":4}})", 1, 1, 2, -1, 0, 4, 0, 0, {}},
        {R"({"count":2,"indices":[1],"values":"x"})", 1, 1, 2, -1, 0, -1, 0, 0, {}},
        {R"({"count":2,"indices":{},"values":{}})",
         1,
         1,
         2,
         -1,
         0,
         -1,
         0,
         0,
         {missing("bufferView", "/sparse/indices"), missing("componentType", "/sparse/indices"),
          missing("bufferView", "/sparse/values")}},
        {R"({"count":3,"indices":{"bufferView":1,"componentType":5123,"byteOffset":8},
             "values":{"bufferView":2,"byteOffset":16}})",
         1,
         1,
         3,
         1,
         5123,
         2,
         8,
         16,
         {}},
        {R"({"count":1.5,"indices":{"bufferView":1,"componentType":5123,"byteOffset":-8},
             "values":{"bufferView":2,"byteOffset":"16"}})",
         1,
         1,
         0,
         1,
         5123,
         2,
         0,
         0,
         {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'count' must be a finite int32-valued number",
           "/sparse"},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'byteOffset' must be a finite uint64-valued number",
           "/sparse/indices"},
          {QEL_ERR_JSON_TYPE_MISMATCH, "Field 'byteOffset' must be a number", "/sparse/values"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sparse);
        // The sparse reader takes the accessor object and finds the "sparse" member itself, so the
        // text is wrapped in a full accessor.
        ParseContext d(std::string(R"({"componentType":5126,"count":4,"type":"SCALAR","sparse":)") +
                       r.sparse + "}");
        ASSERT_TRUE(d.ok());
        qel_accessor_sparse s;
        EXPECT_EQ(qel__parse_accessor_sparse(d.ctx(), d.root(), &s), r.want_ret);
        EXPECT_EQ(s.is_sparse, r.is_sparse);
        EXPECT_EQ(s.count, r.count);
        EXPECT_EQ(s.indices.buffer_view, r.idx_view);
        EXPECT_EQ(s.indices.component_type, r.idx_type);
        // An offset of -8 is a number outside the uint64 range and "16" is not a number at all;
        // the messages differ, but both leave the offset 0.
        EXPECT_EQ(s.indices.byte_offset, r.idx_off);
        EXPECT_EQ(s.values.buffer_view, r.val_view);
        EXPECT_EQ(s.values.byte_offset, r.val_off);
        EXPECT_EQ(d.entries(), r.want);
        // The accessor reader embeds the same result and always succeeds.
        ParseContext e(std::string(R"({"componentType":5126,"count":4,"type":"SCALAR","sparse":)") +
                       r.sparse + "}");
        // Read through a fresh context, so the entries of the first read are not counted again.
        qel_accessor acc;
        EXPECT_EQ(qel__parse_accessor(e.ctx(), e.root(), &acc), 1);
        EXPECT_EQ(acc.sparse.is_sparse, r.is_sparse);
        EXPECT_EQ(e.entries(), r.want);
    }
}

// Turning the error stack off may drop the entries but not the error count, the context result or
// the values read.
TEST(AccessorReading, SameResultWithoutErrorStack) {
    const char* json = R"({"type":"VEC9","count":-1,"sparse":{"indices":{}}})";
    ParseContext with(json);
    ContextOptions o;
    o.with_stack = false;
    ParseContext without(json, o);
    qel_accessor a, b;
    qel__parse_accessor(with.ctx(), with.root(), &a);
    qel__parse_accessor(without.ctx(), without.root(), &b);
    // The five are the missing componentType, the count of -1, the sparse count, and the
    // bufferView and componentType of the indices. The unknown type "VEC9" adds none.
    EXPECT_EQ(with.entries().size(), 5u);
    EXPECT_EQ(with.ctx()->error_count, 5u);
    EXPECT_EQ(without.ctx()->error_count, 5u);
    EXPECT_EQ(qel__ctx_result(with.ctx()), QEL_ERR_JSON_PARSE);
    EXPECT_EQ(qel__ctx_result(without.ctx()), QEL_ERR_JSON_PARSE);
    // Comparing the written text compares the fields the writer puts out, without listing them
    // here.
    EXPECT_EQ(write_acc(a, 0), write_acc(b, 0));
}

TEST(AccessorWriting, MemberOrderAndOmission) {
    ParseContext d(
        R"({"extras":1,"sparse":{"values":{"bufferView":3},"indices":{"componentType":5125,
              "bufferView":2},"count":1,"extensions":{"S":true}},"bufferView":0,"max":[1.5],
              "min":[-1],"normalized":true,"type":"VEC2","count":7,"componentType":5121,
              "byteOffset":2,"name":"acc"})");
    qel_accessor acc;
    ASSERT_EQ(qel__parse_accessor(d.ctx(), d.root(), &acc), 1);
    EXPECT_TRUE(d.entries().empty());
    EXPECT_EQ(str_of(acc.name), "acc");
    EXPECT_EQ(write_acc(acc, 0),
              R"({"name":"acc","byteOffset":2,"componentType":5121,"count":7,"type":"VEC2",)"
              R"("normalized":true,"min":[-1],"max":[1.5],"bufferView":0,)"
              R"("sparse":{"count":1,"indices":{"bufferView":2,"componentType":5125},)"
              R"("values":{"bufferView":3},"extensions":{"S":true}},"extras":1})");
    // With defaults on, only the two sparse byteOffset members are added, since the accessor's own
    // optional members already hold values that are written.
    EXPECT_EQ(write_acc(acc, 1),
              R"({"name":"acc","byteOffset":2,"componentType":5121,"count":7,"type":"VEC2",)"
              R"("normalized":true,"min":[-1],"max":[1.5],"bufferView":0,)"
              R"("sparse":{"count":1,"indices":{"bufferView":2,"componentType":5125,)"
              R"("byteOffset":0},"values":{"bufferView":3,"byteOffset":0},)"
              R"("extensions":{"S":true}},"extras":1})");

    // The reader's missing-member values are written as they are; an unknown type code
    // gives an empty type name; a negative buffer view is left out.
    qel_accessor blank;
    ParseContext e("{}");
    qel__parse_accessor(e.ctx(), e.root(), &blank);
    EXPECT_EQ(write_acc(blank, 0), R"({"componentType":-1,"count":0,"type":""})");
    // Even with defaults on, an absent buffer view and an absent sparse part have no written form.
    EXPECT_EQ(write_acc(blank, 1),
              R"({"byteOffset":0,"componentType":-1,"count":0,"type":"","normalized":false})");
    // Type code 0 has no name either, so it is written just like the reader's -1.
    blank.type = 0;
    EXPECT_EQ(write_acc(blank, 0), R"({"componentType":-1,"count":0,"type":""})");

    // A sparse part read without indices or values is written with both, at defaults.
    ParseContext s(R"({"sparse":{"count":2}})");
    qel_accessor sp;
    qel__parse_accessor(s.ctx(), s.root(), &sp);
    // The accessor's own negative bufferView is left out, but inside sparse the -1 is written out.
    EXPECT_EQ(write_acc(sp, 0),
              R"({"componentType":-1,"count":0,"type":"","sparse":{"count":2,)"
              R"("indices":{"bufferView":-1,"componentType":0},"values":{"bufferView":-1}}})");
}

TEST(AccessorWriting, LargeCountsRoundTrip) {
    qel_accessor acc;
    ParseContext e("{}");
    qel__parse_accessor(e.ctx(), e.root(), &acc);
    // This is 2^63, one more than a signed 64-bit integer can hold, so a writer going through
    // int64 would print a minus sign.
    acc.count = UINT64_C(9223372036854775808);
    // This is 2^64 - 2048, the largest double below 2^64, so it survives being held as a double,
    // whereas 2^64 - 1 would round up out of range.
    acc.byte_offset = UINT64_C(18446744073709549568);
    const std::string text = write_acc(acc, 0);
    // The search starts at "count" because componentType is written before it as -1 and would
    // match. The offset stands earlier still and is covered by the read back below.
    EXPECT_EQ(text.find('-', text.find("\"count\"")), std::string::npos) << text;
    ParseContext back(text);
    ASSERT_TRUE(back.ok()) << text;
    qel_accessor acc2;
    qel__parse_accessor(back.ctx(), back.root(), &acc2);
    EXPECT_EQ(acc2.count, acc.count);
    EXPECT_EQ(acc2.byte_offset, acc.byte_offset);
}

// Puts a value the writer refuses at three places in turn. Each time the write must return 0 and
// leave out as JSON null, not as a half-built object.
TEST(AccessorWriting, MalformedExtrasFailsCleanly) {
    qel_accessor acc;
    ParseContext e("{}");
    qel__parse_accessor(e.ctx(), e.root(), &acc);
    qel_value bad;
    qel__zero(&bad);
    bad.type = static_cast<qel_value_type>(8);
    // Needed for the writer to go into the sparse part at all; otherwise the bad extras below it
    // would never be met.
    acc.sparse.is_sparse = 1;
    acc.sparse.values.ext.extras = &bad;
    qeljson_value out;
    EXPECT_EQ(qel__serialize_accessor(&acc, 0, &out), 0);
    EXPECT_EQ(out.type, QELJSON_NULL);
    // Cleared so that the next failure can come only from the accessor's own extras.
    acc.sparse.values.ext.extras = nullptr;
    acc.ext.extras = &bad;
    EXPECT_EQ(qel__serialize_accessor(&acc, 0, &out), 0);
    EXPECT_EQ(out.type, QELJSON_NULL);
    qel_buffer_view bv;
    ParseContext b(R"({"buffer":0,"byteLength":1})");
    qel__parse_buffer_view(b.ctx(), b.root(), &bv);
    bv.ext.extras = &bad;
    EXPECT_EQ(qel__serialize_buffer_view(&bv, 0, &out), 0);
    EXPECT_EQ(out.type, QELJSON_NULL);
}

} // namespace
