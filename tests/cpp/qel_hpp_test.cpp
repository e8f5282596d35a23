// The C++ layer: owners release exactly once (also after moves), ranges cover
// every counted array, parse and write return their code beside the owner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qel.hpp"

namespace {

// Node 0 is the parent of nodes 1 and 2, and node 1 uses the only mesh. The accessors name no
// buffer view, so the document needs no buffers, but both must exist for the attribute indices 0
// and 1 to be valid.
const char* kDoc = R"({"asset":{"version":"2.0"},"scene":0,
  "scenes":[{"nodes":[0]}],
  "nodes":[{"name":"root","children":[1,2]},{"name":"a","mesh":0},{"name":"b"}],
  "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}],
  "accessors":[{"componentType":5126,"count":1,"type":"VEC3"},{"componentType":5126,"count":1,"type":"VEC3"}]})";

TEST(CppLayer, ParseAndWalkWithRanges) {
    qel::error_stack errors;
    auto [rc, model] = qel::parse(kDoc, errors);
    ASSERT_EQ(rc, QEL_OK);
    EXPECT_TRUE(errors.empty());

    std::vector<std::string> names;
    for (const qel_node& n : qel::nodes(*model))
        names.emplace_back(qel::view(n.name));
    EXPECT_EQ(names, (std::vector<std::string>{"root", "a", "b"}));

    // Follows scene 0 to its first node index, 0, and looks that up. at() returns a pointer, null
    // when the index is out of range, whereas operator[] gives the element itself.
    const qel_node* root = qel::nodes(*model).at(qel::nodes(qel::scenes(*model)[0])[0]);
    ASSERT_NE(root, nullptr);
    // The two iterators come from separate calls. They form a valid pair because a range only
    // refers to the node's own array and holds no copy of it.
    std::vector<int32_t> kids(qel::children(*root).begin(), qel::children(*root).end());
    EXPECT_EQ(kids, (std::vector<int32_t>{1, 2}));
    // An index of -1, the value used for an absent reference, must give null, as must 3, one past
    // the last of three nodes.
    EXPECT_EQ(qel::nodes(*model).at(-1), nullptr);
    EXPECT_EQ(qel::nodes(*model).at(3), nullptr);

    std::vector<std::string> attrs;
    for (const qel_str_int_pair& a : qel::attributes(qel::primitives(qel::meshes(*model)[0])[0]))
        attrs.emplace_back(qel::view(a.key));
    EXPECT_EQ(attrs, (std::vector<std::string>{"POSITION", "NORMAL"}));
}

TEST(CppLayer, GenericValueRangesToleratesForeignKinds) {
    qel_value items[2] = {};
    qel_value v = {};
    v.type = QEL_VALUE_ARRAY;
    v.array_data = items;
    v.array_count = 2;
    EXPECT_EQ(qel::items(v).size(), 2u);
    EXPECT_EQ(qel::members(v).size(), 0u);
    // A kind code no enumerator names (stored through its bytes) gives empty ranges.
    const int32_t foreign = 8;
    std::memcpy(&v.type, &foreign, sizeof foreign);
    // array_data and array_count still describe two items, so the empty result can only come from
    // the check on the type.
    EXPECT_EQ(qel::items(v).size(), 0u);
    EXPECT_EQ(qel::members(v).size(), 0u);
}

TEST(CppLayer, ErrorsAreIterableWithTheirFields) {
    qel::error_stack errors;
    // The document has no meshes, so mesh 5 is out of range and must leave a QEL_ERR_INVALID_INDEX
    // entry. Other entries may stand beside it.
    auto [rc, model] = qel::parse(R"({"asset":{"version":"2.0"},"nodes":[{"mesh":5}]})", errors);
    EXPECT_NE(rc, QEL_OK);
    ASSERT_FALSE(errors.empty());
    bool saw_index = false;
    for (const qel_error_entry& e : errors) {
        EXPECT_NE(e.message, nullptr);
        if (e.code == QEL_ERR_INVALID_INDEX) saw_index = true;
    }
    EXPECT_TRUE(saw_index);
    EXPECT_TRUE(errors.has_error());
}

TEST(CppLayer, OwnersMoveAndReleaseOnce) {
    auto [rc, model] = qel::parse(kDoc);
    ASSERT_EQ(rc, QEL_OK);
    qel::model moved = std::move(model);
    EXPECT_EQ(model->nodes_count, 0u); // the moved-from owner is empty and safe to destroy
    EXPECT_EQ(moved->nodes_count, 3u);
    // Covers move assignment into an existing empty owner, as opposed to the move construction
    // above.
    qel::model assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned->nodes_count, 3u);

    auto [wrc, out] = qel::write_to_memory(*assigned);
    ASSERT_EQ(wrc, QEL_OK);
    EXPECT_NE(out.text().find("\"root\""), std::string_view::npos);
    qel::output other = std::move(out);
    // The source gives up its pointer, so when both owners are destroyed only one has a buffer to
    // release.
    EXPECT_EQ(out.data(), nullptr);
    EXPECT_GT(other.size(), 0u);

    // Parses the written text again to show that no node was lost. The text belongs to other,
    // which stays alive through the call.
    auto [rc2, again] = qel::parse(other.text());
    EXPECT_EQ(rc2, QEL_OK);
    EXPECT_EQ(again->nodes_count, 3u);
}

// Appends each chunk to the string given as user data, since the writer may deliver the document
// in several calls. The return value 1 is accepted as success: begin and end both report QEL_OK
// with it.
int32_t collect(const uint8_t* data, uint64_t size, void* ud) {
    static_cast<std::string*>(ud)->append(reinterpret_cast<const char*>(data), size);
    return 1;
}

TEST(CppLayer, StreamingWriterOwner) {
    // Declared before the writer so that it is destroyed after it, since the writer holds its
    // address.
    std::string text;
    qel::writer w(collect, &text);
    ASSERT_TRUE(w);
    qel_asset asset{};
    asset.version = qel_str{"2.0", 3};
    ASSERT_EQ(qel_writer_begin(w.get(), &asset), QEL_OK);
    ASSERT_EQ(qel_writer_end(w.get()), QEL_OK);
    EXPECT_NE(text.find("\"2.0\""), std::string::npos);
}

// The after-loading wrappers take the same arguments as the C functions, in the same order
// as every other wrapper (object, outputs, errors, options), and report the same codes.
TEST(CppLayer, AfterLoadingWrappers) {
    // The first buffer's 6 bytes hold three 2-byte indices and the second's 4 bytes hold one
    // float. Node 1 is a child of node 0, so its world matrix combines the parent's translation
    // with its own scale.
    const std::string doc = R"({"asset":{"version":"2.0"},
      "buffers":[{"uri":"data:application/octet-stream;base64,AQACAAMA","byteLength":6},
                 {"uri":"data:application/octet-stream;base64,AAAAAA==","byteLength":4}],
      "bufferViews":[{"buffer":0,"byteLength":6},{"buffer":1,"byteLength":4}],
      "accessors":[{"bufferView":0,"componentType":5123,"count":3,"type":"SCALAR"},
                   {"bufferView":1,"componentType":5126,"count":1,"type":"SCALAR"}],
      "meshes":[{"primitives":[{"attributes":{"_X":1},"indices":0}]}],
      "nodes":[{"translation":[1,2,3],"children":[1]},{"scale":[2,2,2],"mesh":0}]})";
    qel::error_stack errors;
    auto [rc, model] = qel::parse(doc, errors);
    ASSERT_EQ(rc, QEL_OK);
    const qel_primitive& prim = qel::primitives(qel::meshes(*model)[0])[0];
    EXPECT_EQ(qel::find_attribute(prim, "_X"), 1);
    EXPECT_EQ(qel::attribute_accessor(*model, prim, "POSITION"), nullptr);
    EXPECT_EQ(qel::check_attributes(*model, prim), QEL_OK);

    std::vector<qel::matrix> world(qel::nodes(*model).size());
    ASSERT_EQ(qel::world_matrices(*model, world.data(), world.size()), QEL_OK);
    // The translation sits in elements 12 to 14. The child's scale applies first, so the parent's
    // y of 2 arrives unscaled at element 13; the reverse order would give 4.
    EXPECT_EQ(world[1][0], 2.0);
    EXPECT_EQ(world[1][13], 2.0);
    // Room for one matrix is too little for two nodes, which is an error and not a partial result.
    EXPECT_EQ(qel::world_matrices(*model, world.data(), 1), QEL_ERR_INVALID_VALUE);
    auto [drc, parts] = qel::decompose(world[1]);
    EXPECT_EQ(drc, QEL_OK);
    EXPECT_EQ(parts.scale[1], 2.0);
    EXPECT_EQ(parts.translation[2], 3.0);
    auto [hrc, report] = qel::check_hierarchy(*model);
    EXPECT_EQ(hrc, QEL_OK);
    EXPECT_EQ(report.problem, QEL_HIERARCHY_OK);

    std::uint16_t idx16[3];
    std::uint32_t idx32[3];
    const qel_accessor& indices = qel::accessors(*model)[0];
    ASSERT_EQ(qel::unpack_indices(*model, indices, idx16, 3), QEL_OK);
    ASSERT_EQ(qel::unpack_indices(*model, indices, idx32, 3), QEL_OK);
    EXPECT_EQ(idx16[2], 3);
    EXPECT_EQ(idx32[0], 1u);

    // Takes the owner itself, not *model, because packing changes the model. The checks below
    // fetch their ranges anew and do not use references taken before.
    ASSERT_EQ(qel::pack_buffers(model, errors), QEL_OK);
    EXPECT_EQ(qel::buffers(*model).size(), 1u);
    // View 0 takes 6 bytes, and the next view starts at 8 after padding for alignment. Before
    // packing, view 1 started at 0 in a buffer of its own.
    EXPECT_EQ(qel::buffer_views(*model)[1].byte_offset, 8u);
    EXPECT_STREQ(qel::error_code_name(QEL_ERR_INVALID_NODE), "QEL_ERR_INVALID_NODE");

    qel_parse_options o;
    qel_parse_options_init(&o);
    qel::use_percent_decoding(o);
    EXPECT_EQ(o.uri.decode, &qel_uri_percent_decode);
}

} // namespace
