// Resource validation: buffers against their loaded bytes, buffer views
// against their buffers, accessors and sparse accessors against their views,
// at the exact boundaries and with sums and products near 2^64.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "validation_support.h"

namespace {

// Runs the resource validator over tables of small changes to a model that passes. For each case,
// run starts from a fresh valid model, applies the change, validates, and compares the return
// value, the entries in order and their JSON paths. A change must therefore cause exactly the
// entries it lists, which is why many cases also simplify the accessor or shorten a view. Messages
// contain the computed ranges, so they pin the arithmetic as well as the verdict. The last two
// tests call the range check and the component type predicates directly.
constexpr uint64_t kMax = UINT64_MAX;

// An empty entries list means the model must still pass after the change. Order is part of the
// expectation: an entry for a buffer comes before one for an accessor.
struct Case {
    const char* name;
    std::function<void(TestModel&)> change;
    // Expected entries, in order: code and message.
    std::vector<std::pair<qel_error_code, std::string>> entries;
};

// The ASSERT on the count leaves run at the first mismatch. That keeps the loop below from
// indexing past c.entries, but the remaining cases of the same table are then not run.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel t = TestModel::valid();
        c.change(t);
        // Taken after the change, so that edits which grow a vector, such as the extra view in the
        // sparse cases, are part of what gets validated.
        const qel_model m = t.model();
        CtxHolder h;
        EXPECT_EQ(qel__validate_resources(h.ctx(), &m), c.entries.empty() ? 1 : 0);
        ASSERT_EQ(h.count(), c.entries.size());
        for (uint32_t i = 0; i < h.count(); ++i) {
            EXPECT_EQ(h.entry(i).code, c.entries[i].first) << i;
            EXPECT_EQ(h.message(i), c.entries[i].second) << i;
            // The expected path follows from the code alone and names the whole array, not the
            // element; the index appears only in the message. A code other than the first two
            // falls through to /accessors, so a new kind of entry needs its own branch here.
            const char* want_path = c.entries[i].first == QEL_ERR_BUFFER_SIZE_MISMATCH ? "/buffers"
                                    : c.entries[i].first == QEL_ERR_INVALID_BUFFER_VIEW
                                        ? "/bufferViews"
                                        : "/accessors";
            EXPECT_EQ(want_path, h.path(i)) << i;
        }
        // The context keeps its own error counter beside the error stack, and the two must agree.
        EXPECT_EQ(h.ctx()->error_count, c.entries.size());
    }
}

// Turns the sparse part off so that only the main range can be reported. The view index and byte
// offset keep their values from the valid model; cases that need others set them after this call.
void plain_accessor(TestModel& t, int32_t component_type, int32_t type, uint64_t count) {
    qel_accessor& a = t.accessors[0];
    a.sparse.is_sparse = 0;
    a.component_type = component_type;
    a.type = type;
    a.count = count;
}

TEST(ResourceValidation, ValidModelPasses) {
    run({{"valid", [](TestModel&) {}, {}}});
}

// The declared byteLength bounds the views even when more bytes are loaded: declared 15 with 16
// loaded is no mismatch, but the 16-byte view no longer fits.
TEST(ResourceValidation, Buffers) {
    run({
        {"declared_above_loaded",
         [](TestModel& t) {
             t.buffers[0].byte_length = 17;
             // Four bytes fit whether 16 or 17 is taken as the buffer's size, so the mismatch
             // stays the only entry.
             t.views[0].byte_length = 4;
         },
         {{QEL_ERR_BUFFER_SIZE_MISMATCH, "buffers[0].byteLength 17 exceeds loaded data size 16"}}},
        {"declared_below_loaded",
         [](TestModel& t) { t.buffers[0].byte_length = 15; },
         {{QEL_ERR_INVALID_BUFFER_VIEW,
           "bufferViews[0] byte range exceeds buffers[0].byteLength"}}},
        {"nothing_loaded_is_exempt",
         [](TestModel& t) {
             // With no bytes loaded there is nothing to compare the declared length with, so no
             // mismatch is reported.
             t.buffers[0].data.data = nullptr;
             t.buffers[0].data.count = 0;
         },
         {}},
        // With byteLength 0 the loaded size is the buffer's size.
        {"size_from_loaded_bytes", [](TestModel& t) { t.buffers[0].byte_length = 0; }, {}},
        {"size_from_loaded_bytes_exceeded",
         [](TestModel& t) {
             t.buffers[0].byte_length = 0;
             // One byte more than the 16 loaded ones, which count as the buffer's size here.
             t.views[0].byte_length = 17;
         },
         {{QEL_ERR_INVALID_BUFFER_VIEW,
           "bufferViews[0] byte range exceeds buffers[0].byteLength"}}},
    });
}

TEST(ResourceValidation, BufferViewBoundaries) {
    run({
        {"ends_exactly_at_end",
         [](TestModel& t) {
             // 6 + 10 = 16, the last offset at which ten bytes still fit. The accessor is cut down
             // to a single one-byte element so that the shorter view cannot add an entry of its
             // own.
             t.views[0].byte_offset = 6;
             t.views[0].byte_length = 10;
             plain_accessor(t, 5121, QEL_TYPE_SCALAR, 1);
         },
         {}},
        {"one_byte_further",
         [](TestModel& t) {
             t.views[0].byte_offset = 7;
             t.views[0].byte_length = 10;
             plain_accessor(t, 5121, QEL_TYPE_SCALAR, 1);
         },
         {{QEL_ERR_INVALID_BUFFER_VIEW,
           "bufferViews[0] byte range exceeds buffers[0].byteLength"}}},
        {"sum_wraps_past_2_64",
         [](TestModel& t) {
             // A check that simply added offset and length would see 1 <= 16 and accept the view.
             // The expected entry holds the validator to a comparison that survives the wrap.
             t.views[0].byte_offset = kMax;
             t.views[0].byte_length = 2; // would wrap to 1
             plain_accessor(t, 5121, QEL_TYPE_SCALAR, 1);
         },
         {{QEL_ERR_INVALID_BUFFER_VIEW,
           "bufferViews[0] byte range exceeds buffers[0].byteLength"}}},
        {"huge_length_from_zero",
         [](TestModel& t) {
             // The mirror image of the case above: a small offset with a huge length. The accessor
             // needs no change, because a view this long gives it no reason to be reported.
             t.views[0].byte_offset = 1;
             t.views[0].byte_length = kMax; // would wrap to 0
         },
         {{QEL_ERR_INVALID_BUFFER_VIEW,
           "bufferViews[0] byte range exceeds buffers[0].byteLength"}}},
        {"buffer_index_out_of_range_skipped", [](TestModel& t) { t.views[0].buffer = 5; }, {}},
        {"negative_buffer_index_skipped", [](TestModel& t) { t.views[0].buffer = -1; }, {}},
    });
}

// Messages print the raw signed value, hence the -1 cases. Component code 5124 is a gap inside the
// accepted codes and 5130 lies past their end; the predicate test at the bottom walks that whole
// range.
TEST(ResourceValidation, AccessorTypes) {
    run({
        {"signed_int_refused",
         [](TestModel& t) { plain_accessor(t, 5124, QEL_TYPE_SCALAR, 1); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].componentType 5124 is invalid"}}},
        {"double_refused",
         [](TestModel& t) { plain_accessor(t, 5130, QEL_TYPE_SCALAR, 1); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].componentType 5130 is invalid"}}},
        {"absent_component_type",
         [](TestModel& t) { plain_accessor(t, -1, QEL_TYPE_SCALAR, 1); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].componentType -1 is invalid"}}},
        {"unknown_type",
         [](TestModel& t) { plain_accessor(t, 5126, -1, 1); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].type -1 is invalid"}}},
        {"type_code_one",
         [](TestModel& t) { plain_accessor(t, 5126, 1, 1); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].type 1 is invalid"}}},
        {"mat4_ubyte_fits",
         [](TestModel& t) {
             plain_accessor(t, 5121, QEL_TYPE_MAT4, 1); // 16 bytes in the 16-byte view
         },
         {}},
    });
}

// An accessor spans (count - 1) * stride + element size, with the element size as stride when the
// view sets none. Count 2^63 + 1 of floats gives 2^63 * 4, which would wrap to 0 and look like a
// 4-byte span. Count 2^62 gives 2^64 - 4, and only adding the last 4 bytes overflows. One-byte
// elements at count 2^64 - 1 span exactly 2^64 - 1, which is still representable and is reported
// as an ordinary range.
TEST(ResourceValidation, AccessorRanges) {
    run({
        {"scalar_float_count2_in_4_bytes",
         [](TestModel& t) {
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 2);
             t.views[0].byte_length = 4;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessor byte range [0,8) exceeds bufferView length 4"}}},
        {"ends_exactly_at_view_end",
         [](TestModel& t) {
             // Three floats take 12 bytes, and 4 + 12 = 16 fills the view exactly.
             plain_accessor(t, 5126, QEL_TYPE_VEC3, 1);
             t.accessors[0].byte_offset = 4;
         },
         {}},
        {"one_byte_further",
         [](TestModel& t) {
             plain_accessor(t, 5126, QEL_TYPE_VEC3, 1);
             // 5 + 12 = 17. The offset is not a multiple of the float size either, yet the range
             // is the only thing reported.
             t.accessors[0].byte_offset = 5;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessor byte range [5,17) exceeds bufferView length 16"}}},
        {"strided_last_element_counts_only_its_size",
         [](TestModel& t) {
             // Counting a full stride for the last element as well would give 24 bytes and refuse
             // a layout that fits.
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 2);
             t.views[0].byte_stride = 12; // 12 + 4 = 16 bytes
         },
         {}},
        {"stride_below_element",
         [](TestModel& t) {
             // A 12-byte element at stride 8 is refused even for count 1, where the stride adds
             // nothing to the span. It shares its message with the overflow cases.
             plain_accessor(t, 5126, QEL_TYPE_VEC3, 1);
             t.views[0].byte_stride = 8;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0] byte stride/count overflows"}}},
        {"count_times_stride_overflows",
         [](TestModel& t) { plain_accessor(t, 5126, QEL_TYPE_SCALAR, (1ull << 63) + 1); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0] byte stride/count overflows"}}},
        {"plus_element_overflows",
         [](TestModel& t) { plain_accessor(t, 5126, QEL_TYPE_SCALAR, 1ull << 62); },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0] byte stride/count overflows"}}},
        {"largest_span_without_overflow",
         [](TestModel& t) { plain_accessor(t, 5121, QEL_TYPE_SCALAR, kMax); },
         {{QEL_ERR_INVALID_ACCESSOR,
           "accessor byte range [0,18446744073709551615) exceeds bufferView length 16"}}},
        {"offset_plus_length_wraps",
         [](TestModel& t) {
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 1);
             // The offset is 2^64 - 3, so adding 4 would wrap to 1. The printed end is held at
             // 2^64 - 1 instead.
             t.accessors[0].byte_offset = kMax - 2;
         },
         {{QEL_ERR_INVALID_ACCESSOR,
           "accessor byte range [18446744073709551613,18446744073709551615) exceeds bufferView "
           "length 16"}}},
        {"count0_offset_at_end",
         [](TestModel& t) {
             // An empty accessor is still range checked: its range [16,16) may touch the end of
             // the view, while [17,17) in the next case may not.
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 0);
             t.accessors[0].byte_offset = 16;
         },
         {}},
        {"count0_offset_past_end",
         [](TestModel& t) {
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 0);
             t.accessors[0].byte_offset = 17;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessor byte range [17,17) exceeds bufferView length 16"}}},
        {"view_out_of_range_skipped",
         [](TestModel& t) {
             // A hundred floats need 400 bytes and would not fit the 16-byte view, so a clean pass
             // shows that the range check was skipped and the bad index not reported.
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 100);
             t.accessors[0].buffer_view = 1000000;
         },
         {}},
        {"no_view",
         [](TestModel& t) {
             plain_accessor(t, 5126, QEL_TYPE_SCALAR, 100);
             t.accessors[0].buffer_view = -1;
         },
         {}},
    });
}

// Indices span sparse.count times the index size, values span sparse.count times the accessor's
// element size, and each is measured against its own view. The sparse count must be neither
// negative nor above the accessor's count.
TEST(ResourceValidation, SparseAccessors) {
    run({
        // Count 2 without a view; u16 indices in a 2-byte view, float values in a 4-byte view.
        {"both_ranges_too_long",
         [](TestModel& t) {
             qel_accessor& a = t.accessors[0];
             // Without a main view the accessor's own range is not checked, which leaves just the
             // two sparse entries.
             a.buffer_view = -1;
             a.count = 2;
             a.sparse.count = 2;
             a.sparse.indices.buffer_view = 0;
             a.sparse.values.buffer_view = 1;
             // The views get different lengths, 2 and 4, so the messages show which one each range
             // was held against: 2 * 2 = 4 bytes of indices, 2 * 4 = 8 bytes of values.
             t.views[0].byte_length = 2;
             qel_buffer_view v = t.views[0];
             v.byte_length = 4;
             t.views.push_back(v);
         },
         {{QEL_ERR_INVALID_ACCESSOR, "sparse indices byte range [0,4) exceeds bufferView length 2"},
          {QEL_ERR_INVALID_ACCESSOR,
           "sparse values byte range [0,8) exceeds bufferView length 4"}}},
        {"ranges_end_exactly_at_view_end",
         [](TestModel& t) {
             qel_accessor& a = t.accessors[0];
             a.count = 2;
             a.buffer_view = -1;
             a.sparse.count = 2;
             a.sparse.indices.byte_offset = 12; // [12,16)
             a.sparse.values.byte_offset = 8;   // [8,16)
         },
         {}},
        {"indices_one_byte_further",
         [](TestModel& t) {
             qel_accessor& a = t.accessors[0];
             a.count = 2;
             a.buffer_view = -1;
             a.sparse.count = 2;
             // 13 + 2 * 2 = 17. The values are left alone and still fit, so a single entry is
             // expected.
             a.sparse.indices.byte_offset = 13;
         },
         {{QEL_ERR_INVALID_ACCESSOR,
           "sparse indices byte range [13,17) exceeds bufferView length 16"}}},
        {"negative_count",
         [](TestModel& t) { t.accessors[0].sparse.count = -1; },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].sparse.count -1 is invalid"}}},
        {"count_above_accessor_count",
         [](TestModel& t) { t.accessors[0].sparse.count = 2; },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].sparse.count 2 is invalid"}}},
        {"float_indices_reported_then_ranged",
         [](TestModel& t) {
             // Float is refused as an index type but has a known size of 4, so the range is still
             // worked out: 14 + 4 = 18.
             t.accessors[0].sparse.indices.component_type = 5126;
             t.accessors[0].sparse.indices.byte_offset = 14;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].sparse.indices.componentType 5126 is invalid"},
          {QEL_ERR_INVALID_ACCESSOR,
           "sparse indices byte range [14,18) exceeds bufferView length 16"}}},
        {"unsized_indices_skip_range",
         [](TestModel& t) {
             // Code 0 has no size, so no range can be formed. The huge offset would add a second
             // entry if the check ran anyway.
             t.accessors[0].sparse.indices.component_type = 0;
             t.accessors[0].sparse.indices.byte_offset = kMax;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessors[0].sparse.indices.componentType 0 is invalid"}}},
        {"checked_even_when_main_range_fails",
         [](TestModel& t) {
             // The main range [16,20) fails first; the sparse values are still checked, and 13 + 4
             // = 17 adds the second entry.
             t.accessors[0].byte_offset = 16;
             t.accessors[0].sparse.values.byte_offset = 13;
         },
         {{QEL_ERR_INVALID_ACCESSOR, "accessor byte range [16,20) exceeds bufferView length 16"},
          {QEL_ERR_INVALID_ACCESSOR,
           "sparse values byte range [13,17) exceeds bufferView length 16"}}},
        {"sparse_views_out_of_range_skipped",
         [](TestModel& t) {
             t.accessors[0].sparse.indices.buffer_view = 4;
             t.accessors[0].sparse.values.buffer_view = -1;
         },
         {}},
    });
}

// All three passes run and report; there is no cap.
TEST(ResourceValidation, EveryProblemReported) {
    TestModel t = TestModel::valid();
    // 20 declared against 16 loaded bytes gives one entry, and the hundred accessors below give
    // one each: 101 in total, with accessors[99] at index 100.
    t.buffers[0].byte_length = 20;
    t.accessors.assign(100, t.accessors[0]);
    for (qel_accessor& a : t.accessors)
        a.component_type = 5124;
    const qel_model m = t.model();
    CtxHolder h;
    EXPECT_EQ(qel__validate_resources(h.ctx(), &m), 0);
    ASSERT_EQ(h.count(), 101u);
    EXPECT_EQ(h.entry(0).code, QEL_ERR_BUFFER_SIZE_MISMATCH);
    EXPECT_EQ(h.message(100), "accessors[99].componentType 5124 is invalid");
}

// Offset and length are tried on both sides of the limit 10. {11, 0} shows why the offset needs
// its own check: 10 - 11 wraps to a huge value, so comparing the length with the remainder would
// accept it. {kMax, 1} and {1, kMax} would both wrap to a sum of 0.
TEST(ResourceValidation, RangeInBufferView) {
    qel_buffer_view v;
    std::memset(&v, 0, sizeof v);
    v.byte_length = 10;
    struct R {
        uint64_t offset, length;
        int32_t ok;
    };
    const R cases[] = {{0, 10, 1},   {10, 0, 1},   {0, 11, 0},   {11, 0, 0},
                       {kMax, 1, 0}, {1, kMax, 0}, {kMax, 0, 0}, {5, 5, 1}};
    for (const R& r : cases) {
        // A fresh context for each row, so that the count below is 1 for a refused range and 0 for
        // an accepted one.
        CtxHolder h;
        EXPECT_EQ(r.ok, qel__validate_range_in_buffer_view(h.ctx(), &v, r.offset, r.length, "x"))
            << r.offset << " " << r.length;
        EXPECT_EQ(r.ok ? 0u : 1u, h.count());
    }
}

TEST(ResourceValidation, ComponentTypePredicates) {
    for (int32_t c = 5118; c <= 5132; ++c) {
        const bool accessor_ok = (c >= 5120 && c <= 5123) || c == 5125 || c == 5126;
        // A subset of the accessor codes. 5126 is missing from it, which is why the float indices
        // case above is reported.
        const bool index_ok = c == 5121 || c == 5123 || c == 5125;
        EXPECT_EQ(accessor_ok, qel__valid_accessor_component_type(c) != 0) << c;
        EXPECT_EQ(index_ok, qel__valid_sparse_index_component_type(c) != 0) << c;
    }
}

} // namespace
