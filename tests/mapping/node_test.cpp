// Node reading and writing: defaults, transforms, typed extension references, member order
// and default omission.
#include <cmath>
#include <limits>

#include "scene_anim_test_util.h"

namespace {

// One row of the reader failure table: the JSON handed to the node reader and the error entries it
// must record, in recording order. An empty list means the odd input is passed over without an
// error. The name becomes the test suffix through the lambda at the end of the table, so it must
// be unique and use only letters, digits and underscores.
struct NodeFailureCase {
    const char* name;
    const char* json;
    std::vector<Entry> entries;
};

// Holds no state. Both tests below run over the same rows, so a new row is checked with and
// without an error stack.
class NodeReaderFailure : public ::testing::TestWithParam<NodeFailureCase> {};

TEST_P(NodeReaderFailure, RecordsEntryAndKeepsDefault) {
    const NodeFailureCase& c = GetParam();
    ParseContext h;
    // Left uninitialized on purpose: the reader itself has to fill in the defaults checked below.
    qel_node node;
    // The reader returns 1 even for rows that record errors. A wrong member type is reported
    // through the context and does not stop the node from being read.
    ASSERT_EQ(qel__parse_node(h.ctx(), h.Json(c.json), &node), 1);
    EXPECT_TRUE(h.EntriesAre(c.entries));
    // Every failing member below keeps its default.
    EXPECT_EQ(node.camera, -1);
    EXPECT_EQ(node.skin, -1);
    EXPECT_EQ(node.light, -1);
    EXPECT_EQ(node.emitter, -1);
    // One bad element drops the whole array. For [0,1.5,2] the pointer stays null and the count 0,
    // although elements 0 and 2 are fine. The ids list [1,"x"] leaves lods null in the same way.
    EXPECT_EQ(node.children, nullptr);
    EXPECT_EQ(node.children_count, 0u);
    EXPECT_EQ(node.lods, nullptr);
    EXPECT_EQ(node.weights, nullptr);
    // A name that fails to read is a null string, so callers can tell it from one that was read.
    EXPECT_EQ(node.name.data, nullptr);
}

// The error count belongs to the context and must advance even when there is no stack to store
// entries in. The row with three failures has to count 3, and the silent extension row has to
// count 0.
TEST_P(NodeReaderFailure, CountsWithoutErrorStack) {
    const NodeFailureCase& c = GetParam();
    qel_test::ContextOptions no_stack;
    no_stack.with_stack = false;
    ParseContext h(no_stack);
    qel_node node;
    ASSERT_EQ(qel__parse_node(h.ctx(), h.Json(c.json), &node), 1);
    EXPECT_EQ(h.ctx()->error_count, c.entries.size());
}

// An index must be a whole number within int32 range: 1.5 and 2147483648, one above the int32
// maximum, give the same message, while a string gets the shorter "must be a number". The entry
// path names the object holding the bad field, so typed extension fields report the extension's
// own path. An extension value that is not an object records nothing. In the last row the document
// order is camera, skin, name, but the entries come as name, camera, skin, because errors follow
// the reader's order of lookup.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeReaderFailure,
    ::testing::Values(
        NodeFailureCase{
            "NameNotString", R"({"name":5})", {{kType, "Field 'name' must be a string", "/node"}}},
        NodeFailureCase{"CameraString",
                        R"({"camera":"x"})",
                        {{kType, "Field 'camera' must be a number", "/node"}}},
        NodeFailureCase{"SkinFraction",
                        R"({"skin":1.5})",
                        {{kType, "Field 'skin' must be a finite int32-valued number", "/node"}}},
        NodeFailureCase{"ChildrenNotArray",
                        R"({"children":3})",
                        {{kType, "Field 'children' must be an array", "/node"}}},
        NodeFailureCase{
            "ChildFraction",
            R"({"children":[0,1.5,2]})",
            {{kType, "Field 'children' element 1 must be a finite int32-valued number", "/node"}}},
        NodeFailureCase{"WeightsNotArray",
                        R"({"weights":{}})",
                        {{kType, "Field 'weights' must be an array", "/node"}}},
        NodeFailureCase{
            "LightNotNumber",
            R"({"extensions":{"KHR_lights_punctual":{"light":"0"}}})",
            {{kType, "Field 'light' must be a number", "/node/extensions/KHR_lights_punctual"}}},
        NodeFailureCase{"EmitterFraction",
                        R"({"extensions":{"KHR_audio":{"emitter":0.5}}})",
                        {{kType, "Field 'emitter' must be a finite int32-valued number",
                          "/node/extensions/KHR_audio"}}},
        NodeFailureCase{"LodIdBad",
                        R"({"extensions":{"MSFT_lod":{"ids":[1,"x"]}}})",
                        {{kType, "Field 'ids' element 1 must be a finite int32-valued number",
                          "/node/extensions/MSFT_lod"}}},
        NodeFailureCase{"ExtensionNotObjectIsSilent",
                        R"({"extensions":{"KHR_lights_punctual":3,"KHR_audio":[],"MSFT_lod":"x"}})",
                        {}},
        NodeFailureCase{"SeveralFailuresAllRecorded",
                        R"({"camera":"a","skin":2147483648,"name":[]})",
                        {{kType, "Field 'name' must be a string", "/node"},
                         {kType, "Field 'camera' must be a number", "/node"},
                         {kType, "Field 'skin' must be a finite int32-valued number", "/node"}}}),
    [](const ::testing::TestParamInfo<NodeFailureCase>& i) { return std::string(i.param.name); });

TEST(NodeReader, EmptyObjectHoldsEveryDefault) {
    ParseContext h;
    qel_node node;
    // Fills the record with a pattern that matches none of the defaults, so a member the reader
    // forgets to set fails its check instead of passing by luck on zeroed memory.
    std::memset(&node, 0x5A, sizeof(node));
    qel__parse_node(h.ctx(), h.Json("{}"), &node);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(node.mesh, -1);
    EXPECT_EQ(node.camera, -1);
    EXPECT_EQ(node.skin, -1);
    EXPECT_EQ(node.light, -1);
    EXPECT_EQ(node.emitter, -1);
    EXPECT_EQ(node.has_matrix, 0);
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix. The array holds the identity even
    // while has_matrix is 0, so a caller that only sets the flag gets a usable matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(node.matrix[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    // The default rotation is the identity quaternion with its scalar part last, [0,0,0,1].
    // Zeroing the record would not be enough to produce it.
    EXPECT_EQ(node.rotation[3], 1.0);
    EXPECT_EQ(node.scale[0], 1.0);
    EXPECT_EQ(node.translation[2], 0.0);
    EXPECT_EQ(node.ext.extensions_count, 0u);
    EXPECT_EQ(node.ext.extras, nullptr);
}

// Uses a value that differs from the default for nearly every member, so a member that is skipped
// shows up.
TEST(NodeReader, ReadsEveryMember) {
    ParseContext h;
    qel_node node;
    qel__parse_node(h.ctx(),
                    h.Json(R"({"name":"root","camera":1,"skin":2,"mesh":3.0,"children":[4,5],
                  "translation":[1,2,3],"rotation":[0,1,0,0],"scale":[2,2,2],"weights":[0.25,"x"],
                  "extensions":{"KHR_lights_punctual":{"light":6},"KHR_audio":{"emitter":7},
                  "MSFT_lod":{"ids":[8,9]},"VENDOR_x":{}},"extras":{"k":true}})"),
                    &node);
    // No entry is expected although the mesh is written as 3.0 and a weight is a string: a
    // whole-valued number is accepted as an index, and weights tolerate elements of other kinds,
    // unlike children and ids.
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(str_of(node.name), "root");
    // The copied name is followed by a terminator that its length does not count, so it can also
    // be used as a C string.
    EXPECT_EQ(node.name.data[node.name.len], '\0');
    EXPECT_EQ(node.camera, 1);
    EXPECT_EQ(node.skin, 2);
    EXPECT_EQ(node.mesh, 3);
    ASSERT_EQ(node.children_count, 2u);
    EXPECT_EQ(node.children[1], 5);
    EXPECT_EQ(node.translation[1], 2.0);
    EXPECT_EQ(node.rotation[1], 1.0);
    // The input ends in 0, so this separates a rotation that was read from the default, whose last
    // component is 1.
    EXPECT_EQ(node.rotation[3], 0.0);
    EXPECT_EQ(node.scale[2], 2.0);
    ASSERT_EQ(node.weights_count, 2u);
    EXPECT_EQ(node.weights[0], 0.25);
    EXPECT_EQ(node.weights[1], 0.0); // a non-number element becomes 0 silently
    EXPECT_EQ(node.light, 6);
    EXPECT_EQ(node.emitter, 7);
    ASSERT_EQ(node.lods_count, 2u);
    EXPECT_EQ(node.lods[0], 8);
    EXPECT_EQ(node.lods[1], 9);
    // The typed extensions stay in the generic list too, in document order.
    ASSERT_EQ(node.ext.extensions_count, 4u);
    EXPECT_EQ(str_of(node.ext.extensions[0].name), "KHR_lights_punctual");
    EXPECT_EQ(str_of(node.ext.extensions[2].name), "MSFT_lod");
    EXPECT_EQ(str_of(node.ext.extensions[3].name), "VENDOR_x");
    ASSERT_NE(node.ext.extras, nullptr);
    EXPECT_EQ(node.ext.extras->type, QEL_VALUE_OBJECT);
}

// The flag records that the key is present, not that its value is usable: a string and even null
// set it. Only the numbers of an array change the identity that the matrix starts from.
TEST(NodeReader, MatrixMemberOfAnyKindSetsHasMatrix) {
    ParseContext h;
    qel_node a, b, c;
    qel__parse_node(h.ctx(), h.Json(R"({"matrix":"no"})"), &a);
    qel__parse_node(h.ctx(), h.Json(R"({"matrix":[2,3],"translation":[7]})"), &b);
    qel__parse_node(h.ctx(), h.Json(R"({"matrix":null})"), &c);
    // The three reads share one context, so this single check covers them all.
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(a.has_matrix, 1);
    EXPECT_EQ(a.matrix[0], 1.0);
    EXPECT_EQ(a.matrix[1], 0.0);
    EXPECT_EQ(b.has_matrix, 1);
    EXPECT_EQ(b.matrix[0], 2.0);
    // The two given numbers land in slots 0 and 1, and slots 2 to 15 are left as they were.
    EXPECT_EQ(b.matrix[1], 3.0);
    EXPECT_EQ(b.matrix[5], 1.0);      // the rest of a short matrix stays identity
    EXPECT_EQ(b.translation[0], 7.0); // read alongside the matrix
    EXPECT_EQ(c.has_matrix, 1);
}

// A vector of the wrong length is no error. Components are filled from the front, missing ones
// keep their default and surplus ones are ignored: [5] reads as [5,0,0], and the fourth scale
// number is dropped.
TEST(NodeReader, FixedVectorsTakeAPrefix) {
    ParseContext h;
    qel_node a, b;
    qel__parse_node(h.ctx(), h.Json(R"({"translation":[5],"scale":[1,2,3,4]})"), &a);
    qel__parse_node(h.ctx(), h.Json(R"({"translation":"x","rotation":{}})"), &b);
    EXPECT_TRUE(h.EntriesAre({}));
    EXPECT_EQ(a.translation[0], 5.0);
    EXPECT_EQ(a.translation[1], 0.0);
    EXPECT_EQ(a.scale[2], 3.0);
    EXPECT_EQ(b.translation[0], 0.0);
    // An object in place of the array changes nothing, so the rotation stays the identity and not
    // all zeros.
    EXPECT_EQ(b.rotation[3], 1.0);
}

// --- Writer ---------------------------------------------------------------------------

struct NodeWriteCase {
    const char* name;
    const char* json;    // read with the node reader, then written
    const char* compact; // expected output without serialize_defaults
    // The expected text when defaults are written. This adds the translation, rotation and scale
    // of a node without a matrix, but not absent indices, an absent name or empty arrays.
    const char* with_defaults;
};

// Writer cases start from JSON and not from hand-built records, so a row depends on the node
// reader as well as on the writer.
class NodeWriter : public ::testing::TestWithParam<NodeWriteCase> {};

TEST_P(NodeWriter, WritesExactText) {
    const NodeWriteCase& c = GetParam();
    ParseContext h;
    qel_node node;
    qel__parse_node(h.ctx(), h.Json(c.json), &node);
    // Stops the row if its input did not read without errors, since the text comparisons would
    // then blame the writer for a reader problem.
    ASSERT_TRUE(h.EntriesAre({}));
    // The same record is written in both modes, so the first call must leave it unchanged for the
    // second.
    EXPECT_EQ(WriteCompact(qel__serialize_node, node, 0), c.compact);
    EXPECT_EQ(WriteCompact(qel__serialize_node, node, 1), c.with_defaults);
}

// Output order is fixed whatever the input order: name, children, camera, skin, mesh, transform,
// weights, extras, extensions. A matrix is written whenever the flag is set, even if it is the
// identity, and then suppresses translation, rotation and scale in both modes. Negative zero
// equals zero, so it counts as default and is printed as 0. A typed extension takes the slot of
// the generic entry with its name, between A and B here, and loses unknown members such as
// "extra". If no typed value was read, the generic entry is written unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeWriter,
    ::testing::Values(
        NodeWriteCase{"Empty", "{}", "{}",
                      R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})"},
        NodeWriteCase{"NameOnly", R"({"name":"n"})", R"({"name":"n"})",
                      R"({"name":"n","translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})"},
        NodeWriteCase{
            "MemberOrder",
            R"({"weights":[0.5],"scale":[1,2,1],"mesh":2,"skin":1,"camera":0,"children":[3,1],"name":"a"})",
            R"({"name":"a","children":[3,1],"camera":0,"skin":1,"mesh":2,"scale":[1,2,1],"weights":[0.5]})",
            R"({"name":"a","children":[3,1],"camera":0,"skin":1,"mesh":2,"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,2,1],"weights":[0.5]})"},
        NodeWriteCase{"IdentityMatrixWinsOverTrs",
                      R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"translation":[1,2,3]})",
                      R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]})",
                      R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]})"},
        NodeWriteCase{"NegativeZeroIsDefault",
                      R"({"translation":[-0.0,0,-0.0],"rotation":[0,-0.0,0,1]})", "{}",
                      R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})"},
        NodeWriteCase{
            "TypedExtensionsReplaceGenericInPlace",
            R"({"extensions":{"A":1,"KHR_lights_punctual":{"light":0,"extra":true},"B":2,"MSFT_lod":{"ids":[9]}},"extras":{"e":1}})",
            R"({"extras":{"e":1},"extensions":{"A":1,"KHR_lights_punctual":{"light":0},"B":2,"MSFT_lod":{"ids":[9]}}})",
            R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1],"extras":{"e":1},"extensions":{"A":1,"KHR_lights_punctual":{"light":0},"B":2,"MSFT_lod":{"ids":[9]}}})"},
        NodeWriteCase{
            "GenericEntryWithoutTypedValueStays",
            R"({"extensions":{"KHR_lights_punctual":{"x":1}}})",
            R"({"extensions":{"KHR_lights_punctual":{"x":1}}})",
            R"({"translation":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1],"extensions":{"KHR_lights_punctual":{"x":1}}})"}),
    [](const ::testing::TestParamInfo<NodeWriteCase>& i) { return std::string(i.param.name); });

// With no generic entry to take the place of, typed references are added at the end in a fixed
// order: light, emitter, then lods.
TEST(NodeWriter, TypedReferencesWithoutGenericEntriesAreAppended) {
    qel_node n;
    // Hand-built nodes must start here. Zeroing the record instead would turn each absent index
    // into a reference to element 0.
    qel__init_node(&n);
    const int32_t lods[] = {1, 2};
    n.light = 3;
    // 0 is a real index, so it must be written. Only negative values mean absent.
    n.emitter = 0;
    // The node merely points at this local array, which has to outlive the write below.
    n.lods = lods;
    n.lods_count = 2;
    EXPECT_EQ(
        WriteCompact(qel__serialize_node, n, 0),
        R"({"extensions":{"KHR_lights_punctual":{"light":3},"KHR_audio":{"emitter":0},"MSFT_lod":{"ids":[1,2]}}})");
}

TEST(NodeWriter, NegativeIndicesOmittedEvenWithDefaults) {
    qel_node n;
    qel__init_node(&n);
    // Any negative index counts as absent, not just the default -1, so -5 must not reach the
    // output.
    n.camera = -5;
    // Setting the flag is enough, because initialization already stored the identity in the
    // matrix.
    n.has_matrix = 1;
    EXPECT_EQ(WriteCompact(qel__serialize_node, n, 1),
              R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]})");
}

TEST(NodeWriter, NanComponentIsWritten) {
    qel_node n;
    qel__init_node(&n);
    // NaN compares unequal to the default 1, so the scale is not omitted. JSON has no NaN, and the
    // component comes out as null.
    n.scale[1] = std::numeric_limits<double>::quiet_NaN();
    n.rotation[0] = 1e-300; // no tolerance for transforms
    // One differing component brings out its whole vector, while the untouched translation stays
    // omitted.
    EXPECT_EQ(WriteCompact(qel__serialize_node, n, 0),
              R"({"rotation":[1e-300,0,0,1],"scale":[1,null,1]})");
}

// A value kind the converter does not know must fail the whole node, not just leave the extras
// out.
TEST(NodeWriter, BadExtrasKindFailsAndReleasesOutput) {
    qel_node n;
    qel__init_node(&n);
    n.light = 0;
    qel_value bad;
    std::memset(&bad, 0, sizeof(bad));
    bad.type = static_cast<qel_value_type>(8);
    n.ext.extras = &bad;
    // The text is the marker WriteCompact returns when the writer reports failure, so no partial
    // JSON comes back.
    EXPECT_EQ(WriteCompact(qel__serialize_node, n, 0), "<failed>");
}

} // namespace
