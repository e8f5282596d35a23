// Meshes and primitives: reading (defaults, attribute maps, morph targets, the failure
// messages) and writing (member order, omission, duplicates, empty targets).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh_material_support.h"

using qel_test::Entry;
using qel_test::ParseContext;
using qel_test::str_of;
using qel_test::written;

namespace {

// Checks mesh and primitive conversion in both directions. Reading tests run a literal through a
// ParseContext and inspect the record while that context is alive, because names and arrays are
// held in its arena. Most writing tests go through primitive_round or mesh_round, which read first
// and write second, so their expected text shows the effect of both steps. The last two tests
// build records by hand to reach states that JSON text cannot give, such as a key without data or
// an unknown value kind.
struct MeshFailureCase {
    const char* name;
    const char* mesh_json;
    std::vector<Entry> errors;
};

class MeshReadingFailures : public ::testing::TestWithParam<MeshFailureCase> {};

// A wrong type does not fail the read: the result is 1 in every case, and the problem shows only
// in the entries and the error count.
TEST_P(MeshReadingFailures, RecordsCodeMessageAndPath) {
    const MeshFailureCase& c = GetParam();
    ParseContext r(c.mesh_json);
    // Stops here if the literal itself is not valid JSON, so a typo in the table is not mistaken
    // for a reader failure.
    ASSERT_TRUE(r.ok()) << c.mesh_json;
    qel_mesh mesh;
    EXPECT_EQ(qel__parse_mesh(r.ctx(), r.root(), &mesh), 1);
    EXPECT_TRUE(r.EntriesAre(c.errors));
    // The counter is compared separately from the stored entries, so the two must agree.
    EXPECT_EQ(r.ctx()->error_count, c.errors.size());
}

// Paths name the kind of element, not its index, so only the order tells two primitives apart: in
// EveryProblemOfTwoPrimitives both entries of the first come before the one of the second. The
// target element 7 there is skipped silently, while "B": -0.5 is reported. 2147483648 is one above
// the int32 maximum. Whole numbers in real notation pass: 2.5e1 is 25 and -0.0 is 0.
const MeshFailureCase kMeshFailures[] = {
    {"NameNotString",
     R"({"name": 5})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'name' must be a string", "/mesh"}}},
    {"WeightsNotArray",
     R"({"weights": 1})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'weights' must be an array", "/mesh"}}},
    {"ModeNotInteger",
     R"({"primitives": [{"mode": 1.5}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'mode' must be a finite int32-valued number",
       "/primitive"}}},
    {"MaterialNotNumber",
     R"({"primitives": [{"material": "x"}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'material' must be a number", "/primitive"}}},
    {"IndicesOutOfRange",
     R"({"primitives": [{"indices": 2147483648}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'indices' must be a finite int32-valued number",
       "/primitive"}}},
    {"AttributeFraction",
     R"({"primitives": [{"attributes": {"POSITION": 1.5}}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Attribute 'POSITION' must be a finite int32-valued number",
       "/primitive/attributes"}}},
    {"AttributeString",
     R"({"primitives": [{"attributes": {"NORMAL": 0, "UV": "1"}}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Attribute 'UV' must be a finite int32-valued number",
       "/primitive/attributes"}}},
    {"TargetAttributeHuge",
     R"({"primitives": [{"targets": [{"POSITION": 6.66667e+70}]}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH,
       "Target attribute 'POSITION' must be a finite int32-valued number", "/primitive/targets"}}},
    {"EveryProblemOfTwoPrimitives",
     R"({"primitives": [{"mode": null, "attributes": {"A": true}},
                        {"targets": [7, {"B": -0.5}]}]})",
     {{QEL_ERR_JSON_TYPE_MISMATCH, "Field 'mode' must be a number", "/primitive"},
      {QEL_ERR_JSON_TYPE_MISMATCH, "Attribute 'A' must be a finite int32-valued number",
       "/primitive/attributes"},
      {QEL_ERR_JSON_TYPE_MISMATCH, "Target attribute 'B' must be a finite int32-valued number",
       "/primitive/targets"}}},
    // Shapes that are passed over without a message.
    {"PrimitivesString", R"({"primitives": "x"})", {}},
    {"PrimitivesObject", R"({"primitives": {"mode": 1}})", {}},
    {"AttributesArray", R"({"primitives": [{"attributes": [1, 2]}]})", {}},
    {"TargetsObject", R"({"primitives": [{"targets": {"A": 1}}]})", {}},
    {"IntegralRealsAccepted",
     R"({"primitives": [{"mode": 1e0, "attributes": {"P": 2.5e1}, "targets": [{"P": -0.0}]}]})",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeshReadingFailures, ::testing::ValuesIn(kMeshFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshReading, EmptyPrimitiveHoldsTheDefaults) {
    ParseContext r(R"({"primitives": [{}]})");
    ASSERT_TRUE(r.ok());
    qel_mesh mesh;
    qel__parse_mesh(r.ctx(), r.root(), &mesh);
    // An ASSERT, because the next line indexes the array; the same guard comes before each element
    // access in these tests.
    ASSERT_EQ(mesh.primitives_count, 1u);
    const qel_primitive& p = mesh.primitives[0];
    EXPECT_EQ(p.mode, 4);
    // -1 marks an absent reference, since 0 is a valid index.
    EXPECT_EQ(p.material, -1);
    EXPECT_EQ(p.indices, -1);
    EXPECT_EQ(p.attributes, nullptr);
    EXPECT_EQ(p.attributes_count, 0u);
    EXPECT_EQ(p.targets, nullptr);
    // Without targets both parallel arrays are null, so readers of the record must go by
    // targets_count.
    EXPECT_EQ(p.target_attribute_counts, nullptr);
    EXPECT_EQ(p.targets_count, 0u);
    EXPECT_EQ(p.ext.extensions_count, 0u);
    EXPECT_EQ(mesh.name.data, nullptr);
    EXPECT_EQ(mesh.weights, nullptr);
}

// Elements are never dropped, so positions in the array match the JSON. "x" and 3 become records
// with default values, and the object after them is still found at index 2.
TEST(MeshReading, NonObjectPrimitiveElementsBecomeDefaultRecords) {
    ParseContext r(R"({"primitives": ["x", 3, {"mode": 0}], "weights": [0.5, "w", 2]})");
    ASSERT_TRUE(r.ok());
    qel_mesh mesh;
    qel__parse_mesh(r.ctx(), r.root(), &mesh);
    ASSERT_EQ(mesh.primitives_count, 3u);
    EXPECT_EQ(mesh.primitives[0].mode, 4);
    EXPECT_EQ(mesh.primitives[1].material, -1);
    EXPECT_EQ(mesh.primitives[2].mode, 0);
    ASSERT_EQ(mesh.weights_count, 3u);
    EXPECT_EQ(mesh.weights[0], 0.5);
    // "w" leaves 0.0 in its slot and, unlike a wrong attribute value, records no entry.
    EXPECT_EQ(mesh.weights[1], 0.0);
    EXPECT_EQ(mesh.weights[2], 2.0);
    EXPECT_TRUE(r.entries().empty());
}

TEST(MeshReading, MeshWithoutPrimitivesReadsWithoutComplaint) {
    // An absent, an empty and a wrongly typed "primitives" must all end as a null array with count
    // 0.
    for (const char* json : {R"({})", R"({"primitives": []})", R"({"primitives": {}})"}) {
        ParseContext r(json);
        ASSERT_TRUE(r.ok());
        qel_mesh mesh;
        qel__parse_mesh(r.ctx(), r.root(), &mesh);
        EXPECT_EQ(mesh.primitives, nullptr) << json;
        EXPECT_EQ(mesh.primitives_count, 0u) << json;
        EXPECT_EQ(r.ctx()->error_count, 0u) << json;
    }
}

TEST(MeshReading, AttributesKeepDocumentOrderDuplicatesAndRefusedValuesAsZero) {
    ParseContext r(R"({"attributes": {"TEXCOORD_0": 2, "POSITION": 0, "NORMAL": 1.5,
                                 "POSITION": 7}, "mode": 6, "material": 3, "indices": 4})");
    ASSERT_TRUE(r.ok());
    qel_primitive p;
    EXPECT_EQ(qel__parse_primitive(r.ctx(), r.root(), &p), 1);
    ASSERT_EQ(p.attributes_count, 4u);
    const char* names[] = {"TEXCOORD_0", "POSITION", "NORMAL", "POSITION"};
    // Each member gets a slot. NORMAL's 1.5 is refused and stored as 0, and both POSITION values,
    // 0 and 7, are kept. Merging repeated names is left to the writer.
    const int32_t values[] = {2, 0, 0, 7};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(str_of(p.attributes[i].key), names[i]);
        EXPECT_EQ(p.attributes[i].value, values[i]);
        // Names are arena copies followed by a NUL.
        EXPECT_EQ(p.attributes[i].key.data[p.attributes[i].key.len], '\0');
    }
    EXPECT_EQ(p.mode, 6);
    EXPECT_EQ(p.material, 3);
    EXPECT_EQ(p.indices, 4);
    EXPECT_TRUE(r.EntriesAre(
        {{QEL_ERR_JSON_TYPE_MISMATCH, "Attribute 'NORMAL' must be a finite int32-valued number",
          "/primitive/attributes"}}));
}

TEST(MeshReading, AnEmptyAttributeNameIsAnEmptyString) {
    // The JSON module keeps the empty key without a block; that is a name, not a refusal.
    ParseContext r(R"({"attributes": {"": 1, "POSITION": 0}, "targets": [{"": 2}]})");
    ASSERT_TRUE(r.ok());
    qel_primitive p;
    EXPECT_EQ(qel__parse_primitive(r.ctx(), r.root(), &p), 1);
    EXPECT_TRUE(r.entries().empty());
    ASSERT_EQ(p.attributes_count, 2u);
    // A non-null pointer with length 0 is what tells an empty name from a copy that could not be
    // allocated.
    ASSERT_NE(p.attributes[0].key.data, nullptr);
    EXPECT_EQ(p.attributes[0].key.len, 0u);
    EXPECT_EQ(p.attributes[0].key.data[0], '\0');
    EXPECT_EQ(p.attributes[0].value, 1);
    ASSERT_EQ(p.targets_count, 1u);
    ASSERT_EQ(p.target_attribute_counts[0], 1u);
    ASSERT_NE(p.targets[0][0].key.data, nullptr);
    EXPECT_EQ(p.targets[0][0].key.len, 0u);
    EXPECT_EQ(p.targets[0][0].value, 2);
}

// -2147483648 is the lowest int32, so the range check must include its end. The reader does not
// check whether the mode is a meaningful one.
TEST(MeshReading, AnyInt32ModeIsKept) {
    ParseContext r(R"({"mode": -2147483648})");
    ASSERT_TRUE(r.ok());
    qel_primitive p;
    qel__parse_primitive(r.ctx(), r.root(), &p);
    EXPECT_EQ(p.mode, INT32_MIN);
    EXPECT_TRUE(r.entries().empty());
}

TEST(MeshReading, MorphTargetsKeepTheirPositions) {
    ParseContext r(R"({"targets": [{"POSITION": 5, "NORMAL": 6}, 3, {}, {"TANGENT": 9}]})");
    ASSERT_TRUE(r.ok());
    qel_primitive p;
    qel__parse_primitive(r.ctx(), r.root(), &p);
    // The number 3 and the empty object both keep a slot, with count 0 and a null pointer, so
    // "TANGENT" stays at index 3. Dropping them would shift the later targets.
    ASSERT_EQ(p.targets_count, 4u);
    ASSERT_NE(p.targets, nullptr);
    ASSERT_NE(p.target_attribute_counts, nullptr);
    EXPECT_EQ(p.target_attribute_counts[0], 2u);
    EXPECT_EQ(p.target_attribute_counts[1], 0u);
    EXPECT_EQ(p.target_attribute_counts[2], 0u);
    EXPECT_EQ(p.target_attribute_counts[3], 1u);
    EXPECT_EQ(p.targets[1], nullptr);
    EXPECT_EQ(p.targets[2], nullptr);
    EXPECT_EQ(str_of(p.targets[0][1].key), "NORMAL");
    EXPECT_EQ(p.targets[0][1].value, 6);
    EXPECT_EQ(str_of(p.targets[3][0].key), "TANGENT");
    EXPECT_EQ(p.targets[3][0].value, 9);
    EXPECT_TRUE(r.entries().empty());
}

// Each level keeps its own extras: the mesh holds an object, its primitive the integer 1.
TEST(MeshReading, ExtrasAndExtensionsOfMeshAndPrimitive) {
    ParseContext r(R"({"primitives": [{"extras": 1, "extensions": {"KHR_x": {}}}],
                 "extras": {"k": "v"}})");
    ASSERT_TRUE(r.ok());
    qel_mesh mesh;
    qel__parse_mesh(r.ctx(), r.root(), &mesh);
    ASSERT_NE(mesh.ext.extras, nullptr);
    EXPECT_EQ(mesh.ext.extras->type, QEL_VALUE_OBJECT);
    ASSERT_EQ(mesh.primitives_count, 1u);
    ASSERT_NE(mesh.primitives[0].ext.extras, nullptr);
    EXPECT_EQ(mesh.primitives[0].ext.extras->type, QEL_VALUE_INT);
    ASSERT_EQ(mesh.primitives[0].ext.extensions_count, 1u);
    EXPECT_EQ(str_of(mesh.primitives[0].ext.extensions[0].name), "KHR_x");
}

// A refused arena array is never dropped silently: the reader records out-of-memory.
// Blocks of 64 bytes with a 64-byte cap admit short names but no array above 64 bytes.
qel_memory_config tiny_blocks() {
    qel_memory_config mem;
    qel__zero(&mem);
    mem.arena_block_size = 64;
    // Caps a single request, so an array above 64 bytes is refused at once, without an allocator
    // that has to be told when to fail.
    mem.max_single_alloc = 64;
    return mem;
}

TEST(MeshReading, RefusedPrimitiveArrayIsReported) {
    qel_memory_config mem = tiny_blocks();
    ParseContext r(R"({"primitives": [{}, {}, {}], "name": "m"})", qel_test::with_memory(&mem));
    ASSERT_TRUE(r.ok());
    qel_mesh mesh;
    // Even running out of memory leaves the result at 1, so a caller has to look at the context's
    // out_of_memory flag to learn of it.
    EXPECT_EQ(qel__parse_mesh(r.ctx(), r.root(), &mesh), 1);
    EXPECT_EQ(mesh.primitives_count, 0u);
    // The refusal costs only the array: the name is small enough for the arena and is still filled
    // in.
    EXPECT_EQ(str_of(mesh.name), "m");
    EXPECT_TRUE(r.EntriesAre({{QEL_ERR_OUT_OF_MEMORY, "OOM allocating mesh primitives", "/mesh"}}));
    EXPECT_EQ(r.ctx()->out_of_memory, 1);
}

TEST(MeshReading, PrimitiveArraysRefusedByTheArenaAreReported) {
    qel_memory_config mem = tiny_blocks();
    // Four pairs (more than 64 bytes) and nine target pointers (72 bytes).
    ParseContext r(R"({"attributes": {"A": 0, "B": 1, "C": 2, "D": 3},
                 "targets": [{}, {}, {}, {}, {}, {}, {}, {}, {}]})",
                   qel_test::with_memory(&mem));
    ASSERT_TRUE(r.ok());
    qel_primitive p;
    qel__parse_primitive(r.ctx(), r.root(), &p);
    // Both counts must be 0 when their arrays were refused, or a loop over the record would walk
    // memory that was never obtained.
    EXPECT_EQ(p.attributes_count, 0u);
    EXPECT_EQ(p.targets_count, 0u);
    // Two entries are expected because the refused attributes do not stop the reader from going on
    // to the targets.
    EXPECT_TRUE(r.EntriesAre(
        {{QEL_ERR_OUT_OF_MEMORY, "OOM allocating primitive attributes", "/primitive/attributes"},
         {QEL_ERR_OUT_OF_MEMORY, "OOM allocating morph targets", "/primitive/targets"}}));
    EXPECT_EQ(r.ctx()->out_of_memory, 1);
}

// ---------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------

// Reads a primitive literal and writes it back with the given serialize_defaults flag.
std::string primitive_round(const char* json, int32_t wd) {
    ParseContext r(json);
    // The marker is not JSON, so it can never equal an expected text and a broken literal fails
    // its case visibly.
    if (!r.ok()) return "<bad literal>";
    qel_primitive p;
    qel__parse_primitive(r.ctx(), r.root(), &p);
    // The record points into the context's arena, so writing has to finish before the context is
    // destroyed at the end of this function.
    return written([&](qeljson_value* out) { return qel__serialize_primitive(&p, wd, out); });
}

// The flag is handed down to the primitives, so with wd = 1 a default primitive inside the mesh is
// written as {"mode":4}.
std::string mesh_round(const char* json, int32_t wd) {
    ParseContext r(json);
    if (!r.ok()) return "<bad literal>";
    qel_mesh m;
    qel__parse_mesh(r.ctx(), r.root(), &m);
    return written([&](qeljson_value* out) { return qel__serialize_mesh(&m, wd, out); });
}

struct WriteCase {
    const char* name;
    const char* json;
    int32_t wd;
    const char* expected;
};

class PrimitiveWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PrimitiveWriting, WritesExactText) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(primitive_round(c.json, c.wd), c.expected);
}

// The writer puts members in its own fixed order, whatever the input order. Mode 4 is left out
// unless defaults are asked for, while mode 0 is always written. For {"A":1,"B":2,"A":3} the
// reader keeps three pairs and the writer merges them to {"A":3,"B":2}: the last value at the
// first position. Negative indices such as -3 are omitted even with defaults on, as they stand for
// no reference.
const WriteCase kPrimitiveWrites[] = {
    {"EmptyObject", "{}", 0, "{}"},
    {"EmptyObjectWithDefaults", "{}", 1, R"({"mode":4})"},
    {"NonObjectElement", "17", 0, "{}"},
    {"ModeZeroKept", R"({"mode":0})", 0, R"({"mode":0})"},
    {"MemberOrder",
     R"({"extras":{"e":1},"targets":[{"POSITION":3}],"mode":1,"material":2,"indices":5,
        "attributes":{"TEXCOORD_0":2,"POSITION":0}})",
     0,
     R"({"attributes":{"TEXCOORD_0":2,"POSITION":0},"indices":5,"material":2,"mode":1,)"
     R"("targets":[{"POSITION":3}],"extras":{"e":1}})"},
    {"EmptyAndNonObjectTargetsStayInPlace", R"({"targets":[{"A":1,"B":2},3,{}]})", 0,
     R"({"targets":[{"A":1,"B":2},{},{}]})"},
    {"DuplicateNamesWrittenOnceAtFirstPosition", R"({"attributes":{"A":1,"B":2,"A":3}})", 0,
     R"({"attributes":{"A":3,"B":2}})"},
    {"RefusedValueWrittenAsZero", R"({"attributes":{"P":"x"}})", 0, R"({"attributes":{"P":0}})"},
    {"NegativeIndicesOmittedEvenWithDefaults", R"({"material":-3,"indices":-1})", 1,
     R"({"mode":4})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrimitiveWriting, ::testing::ValuesIn(kPrimitiveWrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshWriting, MemberOrderAndOmission) {
    EXPECT_EQ(mesh_round("{}", 0), "{}");
    // The mesh has no default of its own to write, so the flag changes nothing here.
    EXPECT_EQ(mesh_round("{}", 1), "{}");
    EXPECT_EQ(mesh_round(R"({"primitives":{}})", 0), "{}");
    EXPECT_EQ(mesh_round(R"({"extensions":{"X":true},"weights":[0.5,1],"primitives":[{},{"mode":0}],
                           "name":"m"})",
                         0),
              R"({"name":"m","primitives":[{},{"mode":0}],"weights":[0.5,1],)"
              R"("extensions":{"X":true}})");
    // The string element was read as a default record, so it comes back as an object and not as
    // "s".
    EXPECT_EQ(mesh_round(R"({"primitives":["s"]})", 1), R"({"primitives":[{"mode":4}]})");
}

TEST(MeshWriting, ApplicationBuiltKeysUseTheirLength) {
    // Keys need not be NUL-terminated, and a key without data is the empty name.
    const char buf[] = "POSITIONxyz";
    qel_str_int_pair pairs[2];
    pairs[0].key.data = buf;
    // 8 covers just "POSITION"; a writer that ran on to the NUL would put out "POSITIONxyz".
    pairs[0].key.len = 8;
    pairs[0].value = 1;
    pairs[1].key.data = nullptr;
    // The length is wrong on purpose: with null data it must be ignored, since reading 5 bytes
    // from there is invalid.
    pairs[1].key.len = 5;
    pairs[1].value = 2;
    const qel_str_int_pair* targets[1] = {pairs};
    qel_primitive p;
    qel__zero(&p);
    // Zeroing alone is not a default primitive: index 0 is a real reference and mode 0 a real
    // mode, so all three would be written out.
    p.material = -1;
    p.indices = -1;
    p.mode = 4;
    p.attributes = pairs;
    p.attributes_count = 2;
    p.targets = targets;
    p.targets_count = 1; // no counts array: the target is written empty
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_primitive(&p, 0, out); }),
              R"({"attributes":{"POSITION":1,"":2},"targets":[{}]})");
}

TEST(MeshWriting, FailingPrimitiveFailsTheMeshAndReleasesEverything) {
    // A value kind outside the enumeration cannot be written.
    qel_value bad;
    qel__zero(&bad);
    // 8 is not a kind the writer knows, so writing this value must fail.
    mmtest::set_kind_code(&bad, 8);
    qel_primitive prims[2];
    for (qel_primitive& p : prims) {
        qel__zero(&p);
        p.material = -1;
        p.indices = -1;
        p.mode = 4;
    }
    // Only the second primitive is spoiled, so the mesh writer meets the failure behind an element
    // that can be written.
    prims[1].ext.extras = &bad;
    qel_mesh m;
    qel__zero(&m);
    m.primitives = prims;
    m.primitives_count = 2;
    // Writing the primitive alone shows that the failure starts there; the mesh check after it
    // shows that the failure is passed up.
    EXPECT_EQ(
        written([&](qeljson_value* out) { return qel__serialize_primitive(&prims[1], 0, out); }),
        "<fail>");
    EXPECT_EQ(written([&](qeljson_value* out) { return qel__serialize_mesh(&m, 0, out); }),
              "<fail>");
}

} // namespace
