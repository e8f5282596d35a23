// Element readers take their members in one pass over the object: a repeated name gives
// the value of its first occurrence, members in any order are reported in the reader's
// field order, and names that merely resemble a field (same length and end bytes, a NUL
// inside, the empty name) are passed over.
#include <cstdio>
#include <string>
#include <vector>

#include "scene_anim_test_util.h"

namespace {

// Each case sends a JSON literal to the reader chosen by its Kind, turns the filled record into
// one line of text, and compares that text, the reader's return value and the recorded entries
// with what the case expects. read_case does the dispatch and builds the text. The parameterized
// test owns the ParseContext, so the entries can still be checked once the record itself is gone.
// Because the text also carries fields that the JSON leaves out, a changed default shows up as a
// mismatch in cases that never mention that field.
enum class Kind { kNode, kAccessor, kBufferView, kMesh, kPrimitive, kScene };

struct PassCase {
    const char* name;
    Kind kind;
    const char* json;
    // Stays 1 when members have the wrong type or a required one is missing, since those are
    // recorded and reading goes on. Only the byteStride case expects 0.
    int32_t ret;                // the reader's result
    std::string record;         // summary of the fields the case is about
    std::vector<Entry> entries; // in the order recorded
};

// GoogleTest builds the test's full name from this, so a case name must be unique in the suite and
// use only letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<PassCase>& i) {
    return i.param.name;
}

// Joins without spaces, so {2, 1} gives "[2,1]". With n of 0 the loop never touches v, so a null
// array prints as "[]", and absent and empty arrays look the same in the summary.
std::string ints(const int32_t* v, uint32_t n) {
    std::string s = "[";
    for (uint32_t i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

// The same layout as ints, for doubles. A null pointer is fine as long as n is 0.
std::string reals(const double* v, uint32_t n) {
    std::string s = "[";
    for (uint32_t i = 0; i < n; ++i) {
        char buf[32];
        // %g drops trailing zeros, which is why expected texts say 1 and 0.5, but it also keeps
        // just six significant digits, so values that differ further down compare equal. The
        // longest result, a comma plus something like -1.79769e+308, takes 14 characters and a
        // NUL, well inside the buffer.
        std::snprintf(buf, sizeof buf, "%s%g", i ? "," : "", v[i]);
        s += buf;
    }
    return s + "]";
}

// The extras value's kind (or "-") and the extension names.
std::string ext_of(const qel_extras_ext& e) {
    // Prints the kind's number, which keeps a null value apart from an absent one: "extras":null
    // gives "0" in the scene case, while no extras member gives "-".
    std::string s = e.extras ? std::to_string(static_cast<int>(e.extras->type)) : "-";
    // Names appear in stored order without sorting, so members B then A must print as "- B A".
    for (uint32_t i = 0; i < e.extensions_count; ++i)
        s += " " + str_of(e.extensions[i].name);
    return s;
}

// The record lives only inside its case block, so the summary must copy out everything the test
// needs before returning. The reader's result goes through ret; recorded entries stay in the
// context for the caller to check.
std::string read_case(ParseContext& h, const PassCase& c, int32_t* ret) {
    const qeljson_value* o = h.Json(c.json);
    // There is no default label, so a compiler that checks enum switches can point out a Kind
    // added without a branch here.
    switch (c.kind) {
    case Kind::kNode: {
        // Declared without an initializer, as the other records are: each value printed below,
        // defaults included, has to be put there by the reader.
        qel_node n;
        *ret = qel__parse_node(h.ctx(), o, &n);
        // Only the has_matrix flag is printed, not the matrix values. That is enough for the case
        // where "matrix" holds a string: the flag still becomes 1 and no entry is recorded.
        return "name=" + str_of(n.name) + " camera=" + std::to_string(n.camera) +
               " skin=" + std::to_string(n.skin) + " mesh=" + std::to_string(n.mesh) +
               " children=" + ints(n.children, n.children_count) +
               " matrix=" + std::to_string(n.has_matrix) + " t=" + reals(n.translation, 3) +
               " s=" + reals(n.scale, 3) + " weights=" + reals(n.weights, n.weights_count) +
               " light=" + std::to_string(n.light) + " ext=" + ext_of(n.ext);
    }
    case Kind::kAccessor: {
        qel_accessor a;
        *ret = qel__parse_accessor(h.ctx(), o, &a);
        // The sparse group reads is_sparse/count/indices view/values view. "1/0/-1/4" therefore
        // means a sparse object was found, its first count was refused, its first indices was not
        // an object, and the first bufferView in values was 4.
        return "name=" + str_of(a.name) + " view=" + std::to_string(a.buffer_view) +
               " offset=" + std::to_string(a.byte_offset) +
               " normalized=" + std::to_string(a.normalized) +
               " ct=" + std::to_string(a.component_type) + " count=" + std::to_string(a.count) +
               " type=" + std::to_string(a.type) +
               " min=" + reals(a.min_values, a.min_values_count) +
               " max=" + reals(a.max_values, a.max_values_count) +
               " sparse=" + std::to_string(a.sparse.is_sparse) + "/" +
               std::to_string(a.sparse.count) + "/" + std::to_string(a.sparse.indices.buffer_view) +
               "/" + std::to_string(a.sparse.values.buffer_view) + " ext=" + ext_of(a.ext);
    }
    case Kind::kBufferView: {
        qel_buffer_view v;
        *ret = qel__parse_buffer_view(h.ctx(), o, &v);
        // A refused stride ends this reader early. With byteStride 2 the buffer and length are
        // already filled, but target stays 0 even though 34962 comes first in the JSON, because
        // the reader gets to target after the stride.
        return "buffer=" + std::to_string(v.buffer) + " length=" + std::to_string(v.byte_length) +
               " stride=" + std::to_string(v.byte_stride) + " target=" + std::to_string(v.target) +
               " ext=" + ext_of(v.ext);
    }
    case Kind::kMesh: {
        qel_mesh m;
        *ret = qel__parse_mesh(h.ctx(), o, &m);
        return "name=" + str_of(m.name) + " primitives=" + std::to_string(m.primitives_count) +
               " weights=" + reals(m.weights, m.weights_count) + " ext=" + ext_of(m.ext);
    }
    case Kind::kPrimitive: {
        qel_primitive p;
        *ret = qel__parse_primitive(h.ctx(), o, &p);
        std::string attrs;
        // Each pair ends with a comma, the last one too, so a single attribute is expected as
        // "POSITION:0,".
        for (uint32_t i = 0; i < p.attributes_count; ++i)
            attrs +=
                str_of(p.attributes[i].key) + ":" + std::to_string(p.attributes[i].value) + ",";
        // Morph targets are summarized by their number alone; their contents are checked in the
        // mesh tests.
        return "material=" + std::to_string(p.material) + " indices=" + std::to_string(p.indices) +
               " mode=" + std::to_string(p.mode) + " attributes=" + attrs +
               " targets=" + std::to_string(p.targets_count) + " ext=" + ext_of(p.ext);
    }
    case Kind::kScene: {
        qel_scene s;
        *ret = qel__parse_scene(h.ctx(), o, &s);
        return "name=" + str_of(s.name) + " nodes=" + ints(s.nodes, s.nodes_count) +
               " ext=" + ext_of(s.ext);
    }
    }
    // Reached only for a kind with no branch above. The text is then empty and ret keeps the
    // caller's value, so the case fails on both.
    return "";
}

class MemberPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(MemberPass, FirstOccurrenceAndFieldOrder) {
    const PassCase& c = GetParam();
    ParseContext h;
    // No case expects -1, so a result that was never assigned cannot pass for a real one.
    int32_t ret = -1;
    // This call has to come first, as it fills both ret and the context's entries. The checks are
    // EXPECTs, so a wrong record does not hide a wrong result or entry list.
    EXPECT_EQ(read_case(h, c, &ret), c.record);
    EXPECT_EQ(ret, c.ret);
    EXPECT_TRUE(h.EntriesAre(c.entries));
}

// Starts with a space because it is appended right after "children=[]", and stops before ext,
// which each case adds itself. Users wrap their first piece in std::string, since a literal and a
// char pointer cannot be joined with +. Cases that set one of these fields spell out the whole
// text.
const char* const kNodeDefaults = " matrix=0 t=[0,0,0] s=[1,1,1] weights=[] light=-1";

// The first occurrence decides even when it is unusable. For {"mesh":"x","mesh":3} the mesh stays
// -1 with a type entry, and the later 3 is no fallback; a first "extensions" that is an array
// likewise hides a later object, but without an entry. In the same case the skin entry precedes
// the mesh entry although mesh comes first in the JSON, because entries follow the reader's field
// order. A present but wrong required member, such as byteLength "n", gets a type entry and no
// additional missing-field entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberPass,
    ::testing::Values(
        PassCase{"NodeRepeatedNamesFirstWins",
                 Kind::kNode,
                 R"({"mesh":3,"name":"a","mesh":"x","name":5,"children":[1],"children":7,
                     "translation":[1,2,3],"translation":[9,9,9]})",
                 1,
                 "name=a camera=-1 skin=-1 mesh=3 children=[1] matrix=0 t=[1,2,3] s=[1,1,1] "
                 "weights=[] light=-1 ext=-",
                 {}},
        PassCase{"NodeWrongFirstOccurrenceIsReported",
                 Kind::kNode,
                 R"({"mesh":"x","mesh":3,"skin":1.5,"skin":0})",
                 1,
                 std::string("name= camera=-1 skin=-1 mesh=-1 children=[]") + kNodeDefaults +
                     " ext=-",
                 {{kType, "Field 'skin' must be a finite int32-valued number", "/node"},
                  {kType, "Field 'mesh' must be a number", "/node"}}},
        PassCase{
            "NodeErrorsInReaderOrderNotMemberOrder",
            Kind::kNode,
            R"({"weights":1,"children":["a"],"mesh":null,"skin":"s","camera":true,"name":0})",
            1,
            std::string("name= camera=-1 skin=-1 mesh=-1 children=[]") + kNodeDefaults + " ext=-",
            {{kType, "Field 'name' must be a string", "/node"},
             {kType, "Field 'camera' must be a number", "/node"},
             {kType, "Field 'skin' must be a number", "/node"},
             {kType, "Field 'mesh' must be a number", "/node"},
             {kType, "Field 'children' element 0 must be a finite int32-valued number", "/node"},
             {kType, "Field 'weights' must be an array", "/node"}}},
        PassCase{"NodeLookalikeNamesPassedOver",
                 Kind::kNode,
                 "{\"nane\":\"x\",\"mash\":1,\"mesh\\u0000\":2,\"\":3,\"Mesh\":4,\"scalf\":[2,2,2],"
                 "\"extrax\":{},\"extension\":{\"A\":{}},\"camera \":0,\"name\":\"n\"}",
                 1,
                 std::string("name=n camera=-1 skin=-1 mesh=-1 children=[]") + kNodeDefaults +
                     " ext=-",
                 {}},
        PassCase{"NodeMatrixOfAnyKindAndRepeatedExtensions",
                 Kind::kNode,
                 R"({"extensions":{"KHR_lights_punctual":{"light":2}},"matrix":"m",
                     "extensions":{"KHR_lights_punctual":{"light":5}},"extras":1,"extras":{}})",
                 1,
                 "name= camera=-1 skin=-1 mesh=-1 children=[] matrix=1 t=[0,0,0] s=[1,1,1] "
                 "weights=[] light=2 ext=2 KHR_lights_punctual",
                 {}},
        PassCase{"NodeNonObjectExtensionsFirstHidesLaterObject",
                 Kind::kNode,
                 R"({"extensions":[1],"extensions":{"KHR_lights_punctual":{"light":5}}})",
                 1,
                 std::string("name= camera=-1 skin=-1 mesh=-1 children=[]") + kNodeDefaults +
                     " ext=-",
                 {}},
        PassCase{"AccessorEveryFieldWrongInReverseOrder",
                 Kind::kAccessor,
                 R"({"extras":0,"sparse":5,"max":1,"min":{},"type":7,"count":-1,
                     "componentType":"f","normalized":1,"byteOffset":1.5,"bufferView":"v",
                     "name":[]})",
                 1,
                 "name= view=-1 offset=0 normalized=0 ct=-1 count=0 type=-1 min=[] max=[] "
                 "sparse=0/0/-1/-1 ext=2",
                 {{kType, "Field 'name' must be a string", "/accessor"},
                  {kType, "Field 'bufferView' must be a number", "/accessor"},
                  {kType, "Field 'byteOffset' must be a finite uint64-valued number", "/accessor"},
                  {kType, "Field 'normalized' must be a boolean", "/accessor"},
                  {kType, "Field 'componentType' must be a number", "/accessor"},
                  {kType, "Field 'count' must be a finite uint64-valued number", "/accessor"},
                  {kType, "Field 'type' must be a string", "/accessor"},
                  {kType, "Field 'min' must be an array", "/accessor"},
                  {kType, "Field 'max' must be an array", "/accessor"}}},
        PassCase{"AccessorRepeatedRequiredAndMissingOnes",
                 Kind::kAccessor,
                 R"({"type":"VEC3","type":"MAT4","count":2,"count":"x","min":[1],"min":[2,3]})",
                 1,
                 "name= view=-1 offset=0 normalized=0 ct=-1 count=2 type=3 min=[1] max=[] "
                 "sparse=0/0/-1/-1 ext=-",
                 {{kMissing, "Missing required field 'componentType'", "/accessor"}}},
        PassCase{"AccessorSparsePartsRepeatedAndReordered",
                 Kind::kAccessor,
                 R"({"componentType":5126,"count":1,"type":"SCALAR",
                     "sparse":{"values":{"bufferView":4,"bufferView":5},"indices":7,
                               "indices":{"componentType":5123,"bufferView":2},"count":"c",
                               "count":1},
                     "sparse":{"count":9}})",
                 1,
                 "name= view=-1 offset=0 normalized=0 ct=5126 count=1 type=65 min=[] max=[] "
                 "sparse=1/0/-1/4 ext=-",
                 {{kType, "Field 'count' must be a number", "/sparse"}}},
        PassCase{"BufferViewStrideFirstOccurrenceStopsTheRead",
                 Kind::kBufferView,
                 R"({"target":34962,"byteStride":2,"byteStride":8,"byteLength":4,"buffer":0,
                     "extras":{}})",
                 0,
                 "buffer=0 length=4 stride=0 target=0 ext=-",
                 {{QEL_ERR_INVALID_VALUE, "byteStride 2 must be 0 or in [4, 252]", "/bufferView"}}},
        PassCase{"BufferViewMissingAfterWrongType",
                 Kind::kBufferView,
                 R"({"extensions":{"B":1,"A":2},"byteLength":"n","buffer":1,"buffer":"b"})",
                 1,
                 "buffer=1 length=0 stride=0 target=0 ext=- B A",
                 {{kType, "Field 'byteLength' must be a number", "/bufferView"}}},
        PassCase{"MeshRepeatedPrimitivesAndWeights",
                 Kind::kMesh,
                 R"({"weights":[0.5],"primitives":[{},{}],"primitives":[{}],"weights":"w",
                     "name":"m"})",
                 1,
                 "name=m primitives=2 weights=[0.5] ext=-",
                 {}},
        PassCase{"PrimitiveReversedWithRepeats",
                 Kind::kPrimitive,
                 R"({"extras":true,"targets":[{"POSITION":1}],"attributes":{"POSITION":0},
                     "attributes":{"NORMAL":1},"mode":"t","indices":2,"indices":3,
                     "material":1.5})",
                 1,
                 "material=-1 indices=2 mode=4 attributes=POSITION:0, targets=1 ext=1",
                 {{kType, "Field 'material' must be a finite int32-valued number", "/primitive"},
                  {kType, "Field 'mode' must be a number", "/primitive"}}},
        PassCase{"SceneRepeatedNodes",
                 Kind::kScene,
                 R"({"nodes":[2,1],"name":"s","nodes":[0],"extras":null})",
                 1,
                 "name=s nodes=[2,1] ext=0",
                 {}}),
    CaseName);

} // namespace
