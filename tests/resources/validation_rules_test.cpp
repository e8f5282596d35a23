// The validation pass, rule by rule: a small valid triangle model and, per row, one change
// of it that must make the pass report a given Khronos issue code (and, for the valid
// rows, a change that must not). Models are JSON text with one base64 buffer, parsed with
// index validation off so that out-of-range references reach the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qel.h"
#include "base64_text.h"
#include "qel.hpp"

namespace {

using qel_test::base64;

// Copies the float's four bytes in the host's own order. glTF buffers are little-endian, so the
// bytes built here are right on a little-endian host.
void put_f32(std::vector<uint8_t>* b, float f) {
    uint8_t q[4];
    std::memcpy(q, &f, 4);
    b->insert(b->end(), q, q + 4);
}

// Writes the low byte first, the order glTF buffers use: 5 becomes 05 00 and 65535 becomes FF FF.
// The first cast drops the high byte, the shift then brings it down.
void put_u16(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

// Buffer of the base model: 3 positions (0..35), 3 normals (36..71), 3 indices (72..77,
// padded to 80), 2 key times (80..87), 2 translations (88..111).
struct Bytes {
    // Three VEC3 positions. Their component-wise extremes are [0, 0, 0] and [1, 1, 0], the min and
    // max that accessor 0 of kBase declares, so a change here must be matched there or the base
    // model stops being valid.
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Three normals of length 1. A test that wants the unit-length rule to fire changes one of
    // them.
    std::vector<float> nrm = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    std::vector<uint16_t> idx = {0, 1, 2};
    // Key times must rise strictly and run from 0 to 1, the bounds accessor 3 declares.
    std::vector<float> times = {0, 1};
    // Two translations, one VEC3 for each key time.
    std::vector<float> moves = {0, 0, 0, 1, 1, 1};
    // Serializes the arrays in the fixed order the buffer views of kBase rely on: 36 + 36 + 6 + 2
    // + 8 + 24 = 112 bytes, the declared byteLength. Tests may change values freely, but a vector
    // of another length would shift everything behind it away from its offset.
    std::string uri() const {
        std::vector<uint8_t> b;
        for (float f : pos)
            put_f32(&b, f);
        for (float f : nrm)
            put_f32(&b, f);
        for (uint16_t v : idx)
            put_u16(&b, v);
        // Two bytes of padding take the offset from 78 to 80, so that the floats that follow start
        // at a multiple of 4.
        put_u16(&b, 0);
        for (float f : times)
            put_f32(&b, f);
        for (float f : moves)
            put_f32(&b, f);
        // The media type is part of the test surface: one row swaps it for text/plain and expects
        // the pass to object.
        return "data:application/octet-stream;base64," + base64(b);
    }
};

// The template that the rows edit by exact text, so a change of spacing or member order here
// breaks each row whose search text no longer matches. "@URI@" stands where the encoded Bytes go.
// Accessors 0 and 1 share view 0 and its stride of 12; accessors 3 and 4 share view 2, the key
// times at offset 0 and the translations at offset 8. Node 1 is the animated one and a child of
// node 0, which carries the mesh.
const char* kBase = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"mesh": 0, "children": [1]}, {"translation": [1, 0, 0]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1]}}],
  "animations": [{"channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}],
                  "samplers": [{"input": 3, "output": 4}]}],
  "buffers": [{"byteLength": 112, "uri": "@URI@"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 72, "byteStride": 12, "target": 34962},
                  {"buffer": 0, "byteOffset": 72, "byteLength": 6, "target": 34963},
                  {"buffer": 0, "byteOffset": 80, "byteLength": 32}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 0, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 2, "byteOffset": 8, "componentType": 5126, "count": 2, "type": "VEC3"}
  ]
})";

// Replaces the first occurrence only, so a search text has to be long enough to hit the intended
// place. A text that is not found yields "missing: " plus that text instead of a document. The
// prefix survives later replacements, which lets a caller apply several edits and check once at
// the end.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    if (at == std::string::npos) return "missing: " + from;
    return s.replace(at, from.size(), to);
}

// A copy of one run's outcome. The three vectors are parallel: entry i of each describes finding
// i, in the order the pass reported it.
struct Report {
    std::vector<std::string> codes;
    std::vector<std::string> pointers;
    std::vector<qel_severity> severities;
    qel_error_code rc = QEL_OK;
    qel_error_code parse_rc = QEL_OK;
    // True for a finding of any severity, so a code that is only a warning or an information
    // counts too.
    bool has(const std::string& c) const {
        for (const auto& x : codes)
            if (x == c) return true;
        return false;
    }
    // The pointer of the first finding with this code; later ones with the same code are not
    // looked at. An empty result means the code was not found, though a finding whose own pointer
    // is empty would read the same, so has() is the clearer test for presence.
    std::string at(const std::string& c) const {
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == c) return pointers[i];
        return "";
    }
    // Lists findings of error severity as "CODE@pointer ", each with a trailing space. Warnings
    // and infos are left out. Comparing the whole string with an expected one therefore also
    // proves that no further error was reported.
    std::string errors() const {
        std::string out;
        for (size_t i = 0; i < codes.size(); ++i)
            if (severities[i] == QEL_SEVERITY_ERROR) out += codes[i] + "@" + pointers[i] + " ";
        return out;
    }
};

// Parses, validates and copies the findings out. A failed parse is recorded in parse_rc but does
// not stop the run, so a test that expects the absence of a finding should check parse_rc first: a
// document that was not read would also lack the finding.
Report validate_text(const std::string& json) {
    qel_parse_options po;
    qel_parse_options_init(&po);
    po.validate_indices = 0;
    qel::model m;
    Report out;
    out.parse_rc = qel_parse(m.get(), nullptr, reinterpret_cast<const uint8_t*>(json.data()),
                             json.size(), nullptr, 0, &po);
    // The report lives until the end of this function, which is why its strings are copied into
    // std::string objects below and not kept as pointers.
    qel::validation_report r;
    out.rc = qel::validate(m.get(), &r);
    for (const qel_validation_issue& is : r) {
        out.codes.push_back(is.code);
        out.pointers.push_back(is.pointer);
        out.severities.push_back(is.severity);
    }
    return out;
}

// Fills the "@URI@" placeholder after the caller's edits have been made, so those edits cannot
// reach the text of the data URI itself. Without a second argument the unchanged base data is
// used.
Report validate_doc(const std::string& doc, const Bytes& b = Bytes()) {
    return validate_text(replace(doc, "@URI@", b.uri()));
}

// Findings reported per use: the byteStride rule fires for a second accessor read as a
// vertex attribute from a view without a stride (not for one accessor read twice), and a
// sampler output on a view of another kind is reported twice, as the Khronos validator does.
TEST(ValidationRules, StrideAndViewKindFindingsPerUse) {
    struct Case {
        const char* name;
        // Pairs of search text and replacement, applied in order to one document, so a later pair
        // sees what an earlier one wrote.
        std::vector<std::pair<const char*, const char*>> edits;
        const char* want; // "CODE@pointer " of the codes below, in order found
    };
    // In the first case accessors 0 and 1 both read view 0 once its stride is gone, and the
    // finding lands on NORMAL, the second of them. In the second case NORMAL names accessor 0 as
    // well, leaving a single accessor on the view. In the third the translations move to view 0,
    // whose target marks it as vertex data.
    const Case cases[] = {
        {"two attributes on a view without stride",
         {{R"("byteLength": 72, "byteStride": 12, )", R"("byteLength": 72, )"}},
         "MESH_PRIMITIVE_ACCESSOR_WITHOUT_BYTESTRIDE@/meshes/0/primitives/0/attributes/NORMAL "},
        {"one attribute accessor read twice",
         {{R"("byteLength": 72, "byteStride": 12, )", R"("byteLength": 72, )"},
          {R"("NORMAL": 1)", R"("NORMAL": 0)"}},
         ""},
        {"sampler output on a vertex view",
         {{R"("bufferView": 2, "byteOffset": 8,)", R"("bufferView": 0, "byteOffset": 0,)"}},
         "BUFFER_VIEW_TARGET_OVERRIDE@/animations/0/samplers/0/output "
         "BUFFER_VIEW_TARGET_OVERRIDE@/animations/0/samplers/0/output "},
    };
    for (const Case& c : cases) {
        std::string doc = kBase;
        for (const auto& e : c.edits)
            doc = replace(doc, e.first, e.second);
        const Report r = validate_doc(doc);
        std::string got;
        // Keeps just the two codes under test, in report order. The edits may bring other
        // findings, and those must not disturb the comparison.
        for (size_t i = 0; i < r.codes.size(); ++i)
            if (r.codes[i] == "MESH_PRIMITIVE_ACCESSOR_WITHOUT_BYTESTRIDE" ||
                r.codes[i] == "BUFFER_VIEW_TARGET_OVERRIDE")
                got += r.codes[i] + "@" + r.pointers[i] + " ";
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// Every node of a loop is reported, the nodes hanging below it are not.
TEST(ValidationRules, NodeLoopsReportEachNodeOfTheLoop) {
    struct Case {
        const char* nodes;
        const char* want;
    };
    // In the second case nodes 0 and 1 point at each other while 2 and 3 merely hang below them.
    // In the third, 0 to 1 to 2 to 0 is the loop and 3 to 4 is a separate chain. The last is a
    // plain chain without a loop and must report nothing.
    const Case cases[] = {
        {R"([{"children": [1]}, {"children": [0]}])", "/nodes/0 /nodes/1 "},
        {R"([{"children": [1]}, {"children": [0, 2]}, {"children": [3]}, {}])",
         "/nodes/0 /nodes/1 "},
        {R"([{"children": [1]}, {"children": [2]}, {"children": [0]}, {"children": [4]}, {}])",
         "/nodes/0 /nodes/1 /nodes/2 "},
        {R"([{"children": [1]}, {"children": [2]}, {}])", ""},
    };
    for (const Case& c : cases) {
        // A document with nothing but an asset and nodes, so the node hierarchy is the one thing
        // that varies between the cases.
        const Report r = validate_text(std::string(R"({"asset": {"version": "2.0"}, "nodes": )") +
                                       c.nodes + "}");
        std::vector<std::string> at;
        for (size_t i = 0; i < r.codes.size(); ++i)
            if (r.codes[i] == "NODE_LOOP") at.push_back(r.pointers[i]);
        // The test fixes which nodes are reported, not the order in which the pass meets them. The
        // sort is by text, which agrees with the numeric order as long as the indices have one
        // digit.
        std::sort(at.begin(), at.end());
        std::string got;
        for (const std::string& p : at)
            got += p + " ";
        EXPECT_EQ(got, c.want) << c.nodes;
    }
}

// The ground the row tests stand on: as the unchanged model has no errors, an error seen in a row
// comes from that row's change. Warnings and infos of the base model would not show here, since
// errors() leaves them out.
TEST(ValidationRules, BaseModelHasNoErrors) {
    const Report r = validate_doc(kBase);
    EXPECT_EQ(r.errors(), "");
    EXPECT_EQ(r.rc, QEL_OK);
}

// One textual change of the base model and the code it must bring (at the pointer given).
struct Row {
    // Also the source of the generated test name and the key by which bytes_for finds rows that
    // change data, so it has to be unique and a rename may need a change there.
    const char* name;
    // Searched in the document after the data URI is filled in. The value "std::vector" is a
    // marker for a row whose change lies in the bytes, and such a row makes no text edit.
    const char* from;
    const char* to;
    // An empty code turns the row round: the change must then bring no error at all.
    const char* code;
    const char* pointer; // "" when not checked
};

// Each row starts from a fresh base model, so rows do not influence each other. An edit is kept
// from causing more than it means to: "float indices" also lowers the count from 3 to 1, because
// three floats need 12 bytes and the index view has 6. A row checks that its code is among the
// findings, so side effects of an edit are tolerated. Search texts must match kBase to the letter.
const Row kRows[] = {
    {"position min too low", R"("min": [0, 0, 0])", R"("min": [-1, 0, 0])", "ACCESSOR_MIN_MISMATCH",
     "/accessors/0/min/0"},
    {"position max too low", R"("max": [1, 1, 0])", R"("max": [1, 0.5, 0])",
     "ACCESSOR_ELEMENT_OUT_OF_MAX_BOUND", "/accessors/0/max/1"},
    {"position without bounds", R"(, "min": [0, 0, 0], "max": [1, 1, 0])", "",
     "MESH_PRIMITIVE_POSITION_ACCESSOR_WITHOUT_BOUNDS",
     "/meshes/0/primitives/0/attributes/POSITION"},
    {"min of wrong length", R"("min": [0, 0, 0])", R"("min": [0, 0])", "ARRAY_LENGTH_NOT_IN_LIST",
     "/accessors/0/min"},
    {"normal as VEC2", R"("byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3")",
     R"("byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC2")",
     "MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_INVALID_FORMAT",
     "/meshes/0/primitives/0/attributes/NORMAL"},
    {"unequal attribute counts", R"("byteOffset": 36, "componentType": 5126, "count": 3)",
     R"("byteOffset": 36, "componentType": 5126, "count": 2)",
     "MESH_PRIMITIVE_UNEQUAL_ACCESSOR_COUNT", ""},
    {"float indices", R"("componentType": 5123, "count": 3, "type": "SCALAR")",
     R"("componentType": 5126, "count": 1, "type": "SCALAR")",
     "MESH_PRIMITIVE_INDICES_ACCESSOR_INVALID_FORMAT", "/meshes/0/primitives/0/indices"},
    {"stride on index view", R"("byteLength": 6, "target": 34963)",
     R"("byteLength": 6, "byteStride": 4, "target": 34963)", "BUFFER_VIEW_INVALID_BYTE_STRIDE",
     "/bufferViews/1/byteStride"},
    {"shared view without stride", R"("byteLength": 72, "byteStride": 12, )",
     R"("byteLength": 72, )", "MESH_PRIMITIVE_ACCESSOR_WITHOUT_BYTESTRIDE", ""},
    {"stride not a multiple of 4", R"("byteStride": 12)", R"("byteStride": 14)",
     "VALUE_MULTIPLE_OF", ""},
    {"unknown attribute", R"("NORMAL": 1})", R"("NORMAL": 1, "normal": 1})",
     "MESH_PRIMITIVE_INVALID_ATTRIBUTE", ""},
    {"texcoord gap", R"("NORMAL": 1})", R"("NORMAL": 1, "TEXCOORD_1": 1})",
     "MESH_PRIMITIVE_INDEXED_SEMANTIC_CONTINUITY", ""},
    {"joints without weights", R"("NORMAL": 1})", R"("NORMAL": 1, "JOINTS_0": 1})",
     "MESH_PRIMITIVE_JOINTS_WEIGHTS_MISMATCH", ""},
    {"morph target without base", R"("indices": 2, "material": 0})",
     R"("indices": 2, "material": 0, "targets": [{"TANGENT": 1}]})",
     "MESH_PRIMITIVE_MORPH_TARGET_NO_BASE_ACCESSOR", "/meshes/0/primitives/0/targets/0/TANGENT"},
    {"mesh weights count", R"("material": 0}]})", R"("material": 0}], "weights": [0.5]})",
     "MESH_INVALID_WEIGHTS_COUNT", "/meshes/0/weights"},
    {"node loop", R"({"translation": [1, 0, 0]})", R"({"translation": [1, 0, 0], "children": [0]})",
     "NODE_LOOP", ""},
    {"two parents", R"("nodes": [{"mesh": 0, "children": [1]}, {"translation": [1, 0, 0]}])",
     R"("nodes": [{"mesh": 0, "children": [1]}, {"translation": [1, 0, 0]}, {"children": [1]}])",
     "NODE_PARENT_OVERRIDE", "/nodes/2/children/0"},
    {"scene node not a root", R"("scenes": [{"nodes": [0]}])", R"("scenes": [{"nodes": [0, 1]}])",
     "SCENE_NON_ROOT_NODE", "/scenes/0/nodes/1"},
    {"matrix and TRS", R"({"translation": [1, 0, 0]})",
     R"({"translation": [1, 0, 0], "matrix": [2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1]})",
     "NODE_MATRIX_TRS", "/nodes/1/matrix"},
    {"rotation not unit", R"({"translation": [1, 0, 0]})", R"({"rotation": [0, 0, 0.5, 0.5]})",
     "ROTATION_NON_UNIT", "/nodes/1/rotation"},
    {"skin without mesh", R"({"translation": [1, 0, 0]})",
     R"({"translation": [1, 0, 0], "skin": 0})", "UNSATISFIED_DEPENDENCY", "/nodes/1/skin"},
    {"input times not increasing", "std::vector", "", "ACCESSOR_ANIMATION_INPUT_NON_INCREASING",
     "/animations/0/samplers/0/input"},
    {"cubic spline output count", R"("samplers": [{"input": 3, "output": 4}])",
     R"("samplers": [{"input": 3, "output": 4, "interpolation": "CUBICSPLINE"}])",
     "ANIMATION_SAMPLER_OUTPUT_ACCESSOR_INVALID_COUNT", "/animations/0/channels/0/sampler"},
    {"weights without morph targets", R"("path": "translation")", R"("path": "weights")",
     "ANIMATION_CHANNEL_TARGET_NODE_WEIGHTS_NO_MORPHS", ""},
    {"two channels, one target",
     R"("channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}])",
     R"("channels": [{"sampler": 0, "target": {"node": 1, "path": "translation"}}, {"sampler": 0, "target": {"node": 1, "path": "translation"}}])",
     "ANIMATION_DUPLICATE_TARGETS", "/animations/0/channels/0/target"},
    {"input without bounds", R"("count": 2, "type": "SCALAR", "min": [0], "max": [1])",
     R"("count": 2, "type": "SCALAR")", "ANIMATION_SAMPLER_INPUT_ACCESSOR_WITHOUT_BOUNDS", ""},
    {"rotation output as VEC3", R"("path": "translation")", R"("path": "rotation")",
     "ANIMATION_SAMPLER_OUTPUT_ACCESSOR_INVALID_FORMAT", ""},
    {"matrix node animated", R"({"translation": [1, 0, 0]})",
     R"({"matrix": [2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1]})", "ANIMATION_CHANNEL_TARGET_NODE_MATRIX",
     ""},
    {"base colour above one", R"("baseColorFactor": [1, 1, 1, 1])",
     R"("baseColorFactor": [1, 2, 1, 1])", "VALUE_NOT_IN_RANGE",
     "/materials/0/pbrMetallicRoughness/baseColorFactor/1"},
    {"texture needs texcoord",
     R"("materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 1]}}])",
     R"("materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}], "textures": [{"source": 0}], "images": [{"uri": "a.png"}])",
     "MESH_PRIMITIVE_TOO_FEW_TEXCOORDS", "/meshes/0/primitives/0/material"},
    {"sampler filter", R"("materials": [)", R"("samplers": [{"magFilter": 1}], "materials": [)", "",
     ""},
    {"camera zfar below znear", R"("materials": [)",
     R"("cameras": [{"type": "perspective", "perspective": {"yfov": 1, "znear": 2, "zfar": 1}}], "materials": [)",
     "CAMERA_ZFAR_LEQUAL_ZNEAR", "/cameras/0/perspective"},
    {"orthographic zero xmag", R"("materials": [)",
     R"("cameras": [{"type": "orthographic", "orthographic": {"xmag": 0, "ymag": 1, "znear": 0, "zfar": 1}}], "materials": [)",
     "CAMERA_XMAG_YMAG_ZERO", ""},
    {"required but not used", R"("scene": 0,)",
     R"("scene": 0, "extensionsRequired": ["KHR_materials_unlit"],)", "UNUSED_EXTENSION_REQUIRED",
     "/extensionsRequired/0"},
    {"undeclared extension", R"("baseColorFactor": [1, 1, 1, 1]})",
     R"("baseColorFactor": [1, 1, 1, 1]}, "extensions": {"KHR_materials_unlit": {}})",
     "UNDECLARED_EXTENSION", "/materials/0/extensions/KHR_materials_unlit"},
    {"unresolved accessor", R"("indices": 2)", R"("indices": 9)", "UNRESOLVED_REFERENCE",
     "/meshes/0/primitives/0/indices"},
    {"unresolved buffer view",
     R"({"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR")",
     R"({"bufferView": 7, "componentType": 5126, "count": 2, "type": "SCALAR")",
     "UNRESOLVED_REFERENCE", "/accessors/3/bufferView"},
    {"accessor overruns its view", R"("byteOffset": 8, "componentType": 5126, "count": 2)",
     R"("byteOffset": 8, "componentType": 5126, "count": 3)", "ACCESSOR_TOO_LONG", "/accessors/4"},
    {"view overruns its buffer", R"("byteOffset": 80, "byteLength": 32)",
     R"("byteOffset": 80, "byteLength": 40)", "BUFFER_VIEW_TOO_LONG", "/bufferViews/2/byteLength"},
    {"offset not aligned", R"("byteOffset": 36, "componentType": 5126)",
     R"("byteOffset": 38, "componentType": 5126)", "ACCESSOR_OFFSET_ALIGNMENT",
     "/accessors/1/byteOffset"},
    {"normalized floats",
     R"({"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR")",
     R"({"bufferView": 2, "componentType": 5126, "normalized": true, "count": 2, "type": "SCALAR")",
     "ACCESSOR_NORMALIZED_INVALID", "/accessors/3/normalized"},
    {"asset major version", R"("version": "2.0")", R"("version": "3.0")",
     "UNKNOWN_ASSET_MAJOR_VERSION", "/asset/version"},
    {"view used as index and vertex data", R"("indices": 2)",
     R"("indices": 2}, {"attributes": {"POSITION": 2})", "ACCESSOR_USAGE_OVERRIDE", ""},
    {"buffer with a text data URI", "data:application/octet-stream", "data:text/plain",
     "BUFFER_DATA_URI_MIME_TYPE_INVALID", "/buffers/0/uri"},
    {"data URI of an unknown type", R"("materials": [)",
     R"("images": [{"uri": "data:image/png;base64,AAAAAAAAAAAAAAAAAAAA"}], "materials": [)",
     "INVALID_URI", "/images/0/uri"},
    {"repeated extensionsUsed entry", R"("scene": 0,)",
     R"("scene": 0, "extensionsUsed": ["KHR_materials_unlit", "KHR_texture_transform", "KHR_materials_unlit"],)",
     "DUPLICATE_ELEMENTS", "/extensionsUsed/2"},
    {"extras not an object", R"({"translation": [1, 0, 0]})",
     R"({"translation": [1, 0, 0], "extras": 5})", "NON_OBJECT_EXTRAS", "/nodes/1/extras"},
    {"morph target with its base", R"("indices": 2, "material": 0})",
     R"("indices": 2, "material": 0, "targets": [{"NORMAL": 1, "POSITION": 0}]})", "", ""},
};

// Rows whose change lies in the data rather than in the JSON text.
Bytes bytes_for(const Row& row) {
    Bytes b;
    // The times run backwards from 1 to 0.5. The smallest value then no longer equals the declared
    // minimum of 0 either, but the row asks just for its own code. The row is found by name; under
    // another name it would get the unchanged data and fail.
    if (std::string(row.name) == "input times not increasing") b.times = {1, 0.5f};
    return b;
}

// An empty fixture that exists to run each row as a test of its own, so one failing row is
// reported by name and does not hide the others.
class RuleTest : public ::testing::TestWithParam<Row> {};

TEST_P(RuleTest, ReportsTheCode) {
    const Row& row = GetParam();
    // The URI goes in before the row's edit, the reverse of validate_doc. The row that changes
    // "data:application/octet-stream" needs this, since that text comes from the encoded bytes and
    // does not occur in the template.
    const std::string base = replace(kBase, "@URI@", bytes_for(row).uri());
    const std::string doc =
        std::string(row.from) == "std::vector" ? base : replace(base, row.from, row.to);
    // Catches a row whose search text is no longer in the base model. Without this stop the row
    // would go on to test a string that is not JSON.
    ASSERT_EQ(doc.find("missing: "), std::string::npos) << row.name;
    const Report r = validate_text(doc);
    // Rows with an empty code prove that a change is acceptable. They pass with warnings or infos
    // present, as with the unknown magFilter value, which is a warning.
    if (row.code[0] == '\0') {
        // Warning rows: the change must not make an error.
        EXPECT_EQ(r.errors(), "") << row.name;
        return;
    }
    // Looks for the code among all findings and prints the errors when it is absent, which usually
    // shows what the pass made of the change instead.
    EXPECT_TRUE(r.has(row.code)) << row.name << ": " << r.errors();
    if (row.pointer[0]) {
        // at() gives the first finding with the code, so the pointer in a row must be that of the
        // first one. "accessor overruns its view" is an example: offset 8 plus 3 elements of 12
        // bytes is 44, past the 32 bytes of view 2, and the finding belongs to /accessors/4.
        EXPECT_EQ(r.at(row.code), row.pointer) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so every other character becomes an underscore: "two channels, one
                             // target" turns into "two_channels__one_target". Two row names that
                             // differ in punctuation alone would collide.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                                              (*p >= '0' && *p <= '9')
                                          ? *p
                                          : '_';
                             return n;
                         });

// Data rules: the same model with different bytes.
TEST(ValidationRules, DataRules) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* code;
    };
    std::vector<Case> cases;
    // One object serves all cases. Resetting it to Bytes() before each change keeps the previous
    // case's change out of the next; each case stores its own copy.
    Bytes b;
    // The model has three vertices, so the highest valid index is 2. The vector keeps its length
    // of 3, as it must for the offsets behind it to stay right.
    b.idx = {0, 1, 5};
    cases.push_back({"index beyond the vertices", b, "ACCESSOR_INDEX_OOB"});
    b = Bytes();
    // 65535 is the largest 16-bit value and marks a primitive restart, which glTF does not allow
    // in index data. The pass gives it a code of its own instead of counting it as one more index
    // out of bounds.
    b.idx = {0, 1, 65535};
    cases.push_back({"restart value", b, "ACCESSOR_INDEX_PRIMITIVE_RESTART"});
    b = Bytes();
    // The first normal has length 2, the other two stay at length 1; one bad element is enough for
    // the finding.
    b.nrm = {0, 0, 2, 0, 0, 1, 0, 0, 1};
    cases.push_back({"normal not unit", b, "ACCESSOR_VECTOR3_NON_UNIT"});
    b = Bytes();
    // Element 4 is the y component of the second vertex, so the bad value sits in the middle of
    // the data rather than at its start.
    b.pos[4] = __builtin_nanf("");
    cases.push_back({"NaN position", b, "ACCESSOR_INVALID_FLOAT"});
    b = Bytes();
    // The times still rise, so the ordering rule has no cause to fire. What is broken is the
    // bound: -1 lies below the declared minimum of 0.
    b.times = {-1, 1};
    cases.push_back({"negative key time", b, "ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND"});
    for (const Case& c : cases) {
        const Report r = validate_doc(kBase, c.bytes);
        // Asks for presence alone, because changed bytes can break the declared min and max as
        // well and bring further findings.
        EXPECT_TRUE(r.has(c.code)) << c.name << ": " << r.errors();
    }
}

// Any number of accessors may cover the same bytes; walking each of them in full would make
// the pass quadratic in the input. 600 accessors over one 64 KiB view, each with a min its
// zeros contradict: the first ones are checked, the walk stops long before the last.
TEST(ValidationRules, DataWalksStayLinearWhenAccessorsShareBytes) {
    // With 600 accessors over 65536 bytes a full walk of each would read 39,321,600 bytes out of a
    // buffer of 64 KiB.
    const int accessors = 600;
    // All zero bytes, which read as the float 0. Each accessor declares a min of 1, so each one
    // that is actually walked gives one mismatch, and the number of mismatches tells how many
    // walks took place.
    std::vector<uint8_t> data(65536, 0);
    std::string doc = R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": 65536, "uri": "data:application/octet-stream;base64,)" +
                      base64(data) + R"("}],
      "bufferViews": [{"buffer": 0, "byteLength": 65536}], "accessors": [)";
    // Identical accessors that each cover the whole view: 16384 floats of 4 bytes are 65536 bytes.
    for (int i = 0; i < accessors; ++i) {
        if (i) doc += ",";
        doc += R"({"bufferView": 0, "componentType": 5126, "count": 16384, "type": "SCALAR",)"
               R"( "min": [1], "max": [1]})";
    }
    doc += "]}";
    const Report r = validate_text(doc);
    int mismatches = 0;
    for (const std::string& c : r.codes)
        mismatches += c == "ACCESSOR_MIN_MISMATCH";
    // The two bounds leave the exact limit open. More than 10 mismatches show that sharing bytes
    // does not switch the check off, and fewer than 300 show that the walk ended well before the
    // last accessor.
    EXPECT_GT(mismatches, 10);
    EXPECT_LT(mismatches, accessors / 2);
}

// A skinned triangle: JOINTS_0 as unsigned bytes, WEIGHTS_0 as floats, one joint.
std::string skinned_doc(const std::vector<uint8_t>& joints, const std::vector<float>& weights) {
    // The offsets in the JSON below are fixed: positions at 0 to 35, joints at 36 to 47, weights
    // at 48 to 95. Callers must therefore pass 12 joint bytes and 12 weights, four of each for
    // each of the three vertices. Other lengths would no longer fit the declared 96 bytes.
    std::vector<uint8_t> data;
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (float f : pos)
        put_f32(&data, f);
    data.insert(data.end(), joints.begin(), joints.end());
    for (float f : weights)
        put_f32(&data, f);
    // Each attribute has a view to itself, so no view needs a byteStride. Node 0 carries mesh and
    // skin, node 1 is the only joint, and both are listed as roots of the one scene, which a later
    // test takes apart.
    return R"({"asset": {"version": "2.0"},
      "nodes": [{"mesh": 0, "skin": 0}, {}], "skins": [{"joints": [1]}], "scenes": [{"nodes": [0, 1]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}}]}],
      "buffers": [{"byteLength": 96, "uri": "data:application/octet-stream;base64,)" +
           base64(data) + R"("}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 12},
                      {"buffer": 0, "byteOffset": 48, "byteLength": 48}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,1,0]},
                    {"bufferView": 1, "componentType": 5121, "count": 3, "type": "VEC4"},
                    {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC4"}]})";
}

TEST(ValidationRules, SkinningData) {
    const std::vector<uint8_t> zeros(12, 0);
    // Four weights for each vertex, with the full weight on the first slot, so each vertex sums to
    // 1.
    const std::vector<float> unit = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The unchanged skinned model must be free of errors before the variations below mean
    // anything. All its joint slots name joint 0, so repeated joints of zero weight are shown to
    // be acceptable here.
    EXPECT_EQ(validate_text(skinned_doc(zeros, unit)).errors(), "");

    const Report sum =
        validate_text(skinned_doc(zeros, {1, 0, 0, 0, 0.5f, 0.25f, 0, 0, 1, 0, 0, 0}));
    // Vertex 1 sums to 0.5 + 0.25 = 0.75 instead of 1. The finding points at the attribute of the
    // primitive, not at the accessor.
    EXPECT_EQ(sum.at("ACCESSOR_WEIGHTS_NON_NORMALIZED"),
              "/meshes/0/primitives/0/attributes/WEIGHTS_0")
        << sum.errors();
    // The mesh does carry JOINTS_0 and WEIGHTS_0, so wrong weights must not make it count as a
    // mesh without skinning.
    EXPECT_FALSE(sum.has("NODE_SKIN_WITH_NON_SKINNED_MESH"));

    // Works on a copy, because zeros is used again for the duplicate case below.
    std::vector<uint8_t> far = zeros;
    far[4] = 5; // vertex 1 names joint 5 of a one-joint skin
    const Report oob = validate_text(skinned_doc(far, unit));
    // With one joint in the skin the highest valid joint index is 0. Unlike the weight findings,
    // this one is expected at the accessor.
    EXPECT_EQ(oob.at("ACCESSOR_JOINTS_INDEX_OOB"), "/accessors/1") << oob.errors();

    // Joints 0 and 0 both weighted on vertex 0.
    const Report dup =
        validate_text(skinned_doc(zeros, {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // The weights 0.5 + 0.5 sum to 1, so the sum rule stays silent and the repeated joint is what
    // is left to report. It counts here because both slots that name joint 0 have a weight other
    // than zero.
    EXPECT_EQ(dup.at("ACCESSOR_JOINTS_INDEX_DUPLICATE"),
              "/meshes/0/primitives/0/attributes/JOINTS_0")
        << dup.errors();
}

TEST(ValidationRules, ImageSignatureMustMatchItsType) {
    // PNG bytes (signature, a whole IHDR chunk of 1x1 and the head of the IDAT chunk)
    // declared as JPEG through a buffer view.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
    // 8 bytes of signature plus a header chunk of 4 (length) + 4 (type) + 13 (data) + 4 (checksum)
    // make 33. The list above ends after width and height at byte 24, and the rest is filled with
    // zeros.
    png.resize(33, 0);
    png.insert(png.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    // Builds a document around any bytes. Both byteLength values are taken from the same vector,
    // so shortened input stays consistent at buffer level and the finding comes from the image
    // content.
    const auto doc = [&](const std::vector<uint8_t>& bytes, const char* mime) {
        return R"({"asset": {"version": "2.0"},
      "images": [{"bufferView": 0, "mimeType": ")" +
               std::string(mime) + R"("}], "textures": [{"source": 0}],
      "buffers": [{"byteLength": )" +
               std::to_string(bytes.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
               base64(bytes) +
               R"("}],
      "bufferViews": [{"buffer": 0, "byteLength": )" +
               std::to_string(bytes.size()) + R"(}]})";
    };
    // The bytes are a PNG but the declared type is JPEG; the content decides and the finding goes
    // to the image.
    const Report r = validate_text(doc(png, "image/jpeg"));
    EXPECT_EQ(r.at("IMAGE_MIME_TYPE_INVALID"), "/images/0") << r.errors();
    // The same bytes under their right type are accepted, which shows that the mismatch was the
    // cause above.
    EXPECT_EQ(validate_text(doc(png, "image/png")).errors(), "");
    // A PNG cut before the end of its header chunk.
    const std::vector<uint8_t> cut(png.begin(), png.begin() + 20);
    // 20 bytes end right after the width, inside the header data. The signature is still
    // recognized, so the finding is an early end and not an unknown format.
    EXPECT_EQ(validate_text(doc(cut, "image/png")).at("IMAGE_UNEXPECTED_EOS"), "/images/0");
    // KTX2 needs KHR_texture_basisu.
    std::vector<uint8_t> ktx2 = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // The 12-byte identifier is followed by zeros up to 40 bytes; the two checks below depend on
    // the format and the declared type.
    ktx2.resize(40, 0);
    const Report k = validate_text(doc(ktx2, "image/ktx2"));
    EXPECT_TRUE(k.has("IMAGE_NON_ENABLED_MIME_TYPE"));
    // ... and its mimeType is not one of the values allowed without it (a warning).
    EXPECT_EQ(k.at("VALUE_NOT_IN_LIST"), "/images/0/mimeType");
    // The counter-check: at() returns an empty string for image/png, so that type is accepted
    // without any extension.
    EXPECT_EQ(validate_text(doc(png, "image/png")).at("VALUE_NOT_IN_LIST"), "");
}

// An image in a buffer view of its own, used by texture 0 (extensionsUsed as given).
std::string image_doc(const std::vector<uint8_t>& bytes, const char* mime, const char* used = "") {
    // The last argument is pasted between the brackets of extensionsUsed, so it has to bring its
    // own quotes, as in "EXT_texture_webp" written with them. Empty text gives an empty list.
    return std::string(R"({"asset": {"version": "2.0"}, "extensionsUsed": [)") + used +
           R"(], "images": [{"bufferView": 0, "mimeType": ")" + mime +
           R"("}], "textures": [{"source": 0}], "buffers": [{"byteLength": )" +
           std::to_string(bytes.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
           base64(bytes) + R"("}], "bufferViews": [{"buffer": 0, "byteLength": )" +
           std::to_string(bytes.size()) + "}]}";
}

// PNG stores its integers with the high byte first, the opposite of the glTF buffer data that
// put_u16 writes: 13 becomes 00 00 00 0D.
void put_u32be(std::vector<uint8_t>* b, uint32_t v) {
    // The counter must be signed. The loop ends when it reaches -8, which an unsigned counter
    // would never do.
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(static_cast<uint8_t>(v >> s));
}

// A PNG of w x h: IHDR, the given chunk (type and data) when there is one, an IDAT head.
// Chunk checksums are zero: the pass reads only the chunk layout.
std::vector<uint8_t> png_of(uint32_t w, uint32_t h, const char* type = nullptr,
                            std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length field counts the data alone, so a chunk takes 12 bytes more than its data. The
    // tests that cut, patch or move chunks rely on that. The type must point at no fewer than four
    // characters.
    const auto chunk = [&](const char* t, const std::vector<uint8_t>& d) {
        put_u32be(&b, static_cast<uint32_t>(d.size()));
        b.insert(b.end(), t, t + 4);
        b.insert(b.end(), d.begin(), d.end());
        put_u32be(&b, 0);
    };
    std::vector<uint8_t> ihdr;
    put_u32be(&ihdr, w);
    put_u32be(&ihdr, h);
    // Five more bytes after width and height bring the header data to its 13 bytes, and the whole
    // chunk to 25.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    // The optional chunk is placed between header and pixel data, at offset 8 + 25 = 33. A null
    // type leaves it out and ignores the data argument.
    if (type) chunk(type, data);
    // Two bytes of data make this chunk 14 bytes long, the number one of the tests cuts off the
    // end to get an image without pixel data.
    chunk("IDAT", {0, 0});
    return b;
}

// A JPEG of w x h: SOI, an APP0 segment, the frame header, EOI.
std::vector<uint8_t> jpeg_of(uint32_t w, uint32_t h, uint8_t frame = 0xC0) {
    // 20 bytes: the start marker, the segment marker and a segment whose length of 16 includes its
    // own two length bytes. The frame header thus begins at offset 20, and tests that patch or cut
    // the frame count from there.
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                              0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    // The length of 17 covers 8 fixed bytes and 3 bytes for each of three components. Height comes
    // before width in a JPEG frame, and each keeps just its low 16 bits. The component count falls
    // at offset 29, and the whole image has 41 bytes.
    b.insert(b.end(), {0xFF,
                       frame,
                       0,
                       17,
                       8,
                       static_cast<uint8_t>(h >> 8),
                       static_cast<uint8_t>(h),
                       static_cast<uint8_t>(w >> 8),
                       static_cast<uint8_t>(w),
                       3,
                       1,
                       0x11,
                       0,
                       2,
                       0x11,
                       1,
                       3,
                       0x11,
                       1,
                       0xFF,
                       0xD9});
    return b;
}

TEST(ValidationRules, ImageHeaders) {
    // Two versions of the pixel density chunk data: the x and y densities and one unit byte, 9
    // bytes in all. 100 by 100 describes square pixels and must be accepted; 100 by 200 must be
    // reported.
    std::vector<uint8_t> phys_square, phys_wide;
    put_u32be(&phys_square, 100);
    put_u32be(&phys_square, 100);
    phys_square.push_back(1);
    put_u32be(&phys_wide, 100);
    put_u32be(&phys_wide, 200);
    phys_wide.push_back(1);
    // A lossless WebP header of 3 x 5. Read with the low byte first, 2, 0, 1, 0 is 0x10002: the
    // low 14 bits are 2, giving width 3, and the bits above them are 4, giving height 5.
    const std::vector<uint8_t> vp8l = {'R', 'I', 'F', 'F', 25, 0, 0, 0, 'W', 'E', 'B', 'P', 'V',
                                       'P', '8', 'L', 13, 0, 0, 0, 0x2f,
                                       // width 3 - 1 in bits 0-13, height 5 - 1 in bits 14-27
                                       2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* mime;
        // The inside of extensionsUsed, quotes included. The WebP case has to declare its
        // extension, or the image would draw a finding for the format as well.
        const char* used;
        const char* code; // "" when the image must bring no finding
        const char* message;
    };
    std::vector<uint8_t> png_ihdr12 = png_of(4, 4);
    // Byte 11 is the low byte of the length field that follows the 8-byte signature. The remaining
    // bytes still hold 13, so what is wrong is the claimed length and not the amount of data.
    png_ihdr12[11] = 12; // IHDR claims 12 bytes
    // The added chunk sits at 33 to 47, behind the header at 8 to 32. After the rotation it fills
    // 8 to 22 and the header 23 to 47, so the pass can find the dimensions only if it walks the
    // chunks. The case expects no finding.
    std::vector<uint8_t> png_late = png_of(4, 4, "tEXt", {'a', 0, 'b'});
    // Move the tEXt chunk (15 bytes) in front of IHDR (25 bytes).
    std::rotate(png_late.begin() + 8, png_late.begin() + 33, png_late.begin() + 48);
    std::vector<uint8_t> jpeg_two = jpeg_of(4, 4);
    // Offset 29 is 20 bytes of preamble plus 9 bytes into the frame. Nothing else changes, so the
    // frame still has room for three components while claiming two.
    jpeg_two[29] = 2; // components of the frame
    std::vector<uint8_t> png_head = png_of(4, 4);
    // Removes 4 + 4 + 2 + 4 = 14 bytes and leaves a complete header with nothing after it.
    png_head.resize(png_head.size() - 14); // the IDAT chunk
    const std::vector<uint8_t> jpeg_cut = [] {
        std::vector<uint8_t> j = jpeg_of(4, 4);
        // 30 bytes end just behind the component count, whereas the frame's own length says it
        // runs on to offset 39. Width and height are still there, yet an early end is expected and
        // no statement on dimensions.
        j.resize(30);
        return j;
    }();
    // Valid images stand beside the ones that differ from them in one property. A width of zero is
    // expected to count as not a power of two, even though the height of 4 is one. The progressive
    // case uses frame marker 0xC2 in place of 0xC0 and shows that its dimensions are read in the
    // same way.
    const Case cases[] = {
        {"png power of two", png_of(4, 8), "image/png", "", "", ""},
        {"png npot", png_of(3, 5), "image/png", "", "IMAGE_NPOT_DIMENSIONS",
         "Image has non-power-of-two dimensions: 3x5."},
        {"png zero width", png_of(0, 4), "image/png", "", "IMAGE_NPOT_DIMENSIONS", ""},
        {"png colour profile", png_of(4, 4, "iCCP", {'x', 0, 0}), "image/png", "",
         "IMAGE_FEATURES_UNSUPPORTED", ""},
        {"png chromaticities", png_of(4, 4, "cHRM", std::vector<uint8_t>(32, 0)), "image/png", "",
         "IMAGE_FEATURES_UNSUPPORTED", ""},
        {"png gamma of sRGB", png_of(4, 4, "gAMA", {0, 0, 0xB1, 0x8F}), "image/png", "", "", ""},
        {"png gamma of its own", png_of(4, 4, "gAMA", {0, 0, 0xC3, 0x50}), "image/png", "",
         "IMAGE_FEATURES_UNSUPPORTED", ""},
        {"png square pixels", png_of(4, 4, "pHYs", phys_square), "image/png", "", "", ""},
        {"png wide pixels", png_of(4, 4, "pHYs", phys_wide), "image/png", "",
         "IMAGE_FEATURES_UNSUPPORTED", ""},
        {"png without pixel data", png_head, "image/png", "", "IMAGE_UNEXPECTED_EOS", ""},
        {"jpeg power of two", jpeg_of(4, 8), "image/jpeg", "", "", ""},
        {"jpeg npot", jpeg_of(3, 5), "image/jpeg", "", "IMAGE_NPOT_DIMENSIONS",
         "Image has non-power-of-two dimensions: 3x5."},
        {"progressive jpeg npot", jpeg_of(6, 4, 0xC2), "image/jpeg", "", "IMAGE_NPOT_DIMENSIONS",
         ""},
        {"jpeg without a frame",
         {0xFF, 0xD8, 0xFF, 0xD9},
         "image/jpeg",
         "",
         "IMAGE_UNEXPECTED_EOS",
         ""},
        {"jpeg cut in its frame", jpeg_cut, "image/jpeg", "", "IMAGE_UNEXPECTED_EOS", ""},
        {"webp npot", vp8l, "image/webp", R"("EXT_texture_webp")", "IMAGE_NPOT_DIMENSIONS",
         "Image has non-power-of-two dimensions: 3x5."},
        {"unknown bytes", std::vector<uint8_t>(20, 7), "image/png", "", "IMAGE_UNRECOGNIZED_FORMAT",
         ""},
        {"png header of 12 bytes", png_ihdr12, "image/png", "", "IMAGE_DATA_INVALID", ""},
        {"jpeg of two channels", jpeg_two, "image/jpeg", "", "IMAGE_DATA_INVALID", ""},
        {"png header after another chunk", png_late, "image/png", "", "", ""},
    };
    for (const Case& c : cases) {
        const Report r = validate_text(image_doc(c.bytes, c.mime, c.used));
        // Without a successful parse the cases that expect silence would pass for the wrong
        // reason.
        ASSERT_EQ(r.parse_rc, QEL_OK) << c.name;
        std::string image_codes;
        // Collects all findings at the image itself, of any severity. Those at other places, such
        // as the extension list or the texture, are not the subject here.
        for (size_t i = 0; i < r.codes.size(); ++i)
            if (r.pointers[i] == "/images/0") image_codes += r.codes[i] + " ";
        // For an image in order the collected text must be empty, so even an information at the
        // image fails the case.
        if (!c.code[0]) {
            EXPECT_EQ(image_codes, "") << c.name;
            continue;
        }
        // The comparison is exact: one finding with this code and no second one. An image reported
        // as cut short, for instance, must not be reported for its dimensions too.
        EXPECT_EQ(image_codes, std::string(c.code) + " ") << c.name;
    }
    // The message names the dimensions; the same bytes from a data URI read the same.
    qel_parse_options po;
    // Parses by hand instead of through validate_text, because Report does not keep the message
    // texts.
    qel_parse_options_init(&po);
    const std::vector<uint8_t> npot = png_of(3, 5);
    const std::string doc =
        R"({"asset": {"version": "2.0"}, "images": [{"uri": "data:image/png;base64,)" +
        base64(npot) + R"("}], "textures": [{"source": 0}]})";
    qel::model m;
    ASSERT_EQ(qel_parse(m.get(), nullptr, reinterpret_cast<const uint8_t*>(doc.data()), doc.size(),
                        nullptr, 0, &po),
              QEL_OK);
    qel::validation_report rep;
    qel::validate(m.get(), &rep);
    std::string found;
    // Copies the message while the report still owns it. The order is width, then height, so 3x5
    // also shows that the two are not swapped.
    for (const qel_validation_issue& is : rep)
        if (std::string(is.code) == "IMAGE_NPOT_DIMENSIONS") found = is.message;
    EXPECT_EQ(found, "Image has non-power-of-two dimensions: 3x5.");

    // A data URI must name the type of its content; the type it names (when its content
    // bears it out) is the one a texture's core source is checked for.
    const auto uri_doc = [](const std::string& media, const std::vector<uint8_t>& bytes) {
        // The extension is declared in every document made here, so a finding on a WebP image is
        // due to the place it is used from and not to an undeclared extension.
        return R"({"asset": {"version": "2.0"}, "extensionsUsed": ["EXT_texture_webp"],
          "images": [{"uri": "data:)" +
               media + ";base64," + base64(bytes) + R"("}], "textures": [{"source": 0}]})";
    };
    // JPEG content under a PNG media type: the error goes to the URI. The full string is compared,
    // so the texture must not be reported in addition.
    EXPECT_EQ(validate_text(uri_doc("image/png", jpeg_of(4, 4))).errors(),
              "INVALID_URI@/images/0/uri ");
    // A generic media type is accepted for buffers but not for images, even when the content is a
    // recognizable PNG.
    EXPECT_EQ(validate_text(uri_doc("application/octet-stream", png_of(4, 4))).errors(),
              "INVALID_URI@/images/0/uri ");
    EXPECT_EQ(validate_text(uri_doc("image/jpeg", jpeg_of(4, 4))).errors(), "");
    // The media type and content agree, so the image passes. The error is at the texture, whose
    // plain source may not be WebP although the extension is declared.
    EXPECT_EQ(validate_text(uri_doc("image/webp", vp8l)).errors(),
              "TEXTURE_INVALID_IMAGE_MIME_TYPE@/textures/0/source ");
    // EXT_texture_webp names WebP images only.
    const std::string webp_source =
        replace(uri_doc("image/png", png_of(4, 4)), R"("textures": [{"source": 0}])",
                R"("textures": [{"extensions": {"EXT_texture_webp": {"source": 0}}}])");
    // The reverse of the case before: a correct PNG, reached through the extension's source
    // instead of the plain one. The pointer names the source inside the extension.
    EXPECT_EQ(validate_text(webp_source).errors(),
              "TEXTURE_INVALID_IMAGE_MIME_TYPE@/textures/0/extensions/EXT_texture_webp/source ");
}

TEST(ValidationRules, SeveritiesAndCountsFollowTheCodes) {
    // An unused sampler is information, an unknown filter a warning, neither an error.
    const Report r = validate_doc(
        replace(kBase, R"("materials": [)", R"("samplers": [{"magFilter": 1}], "materials": [)"));
    // Both codes must be present, or the loop below would check nothing and still pass.
    ASSERT_TRUE(r.has("UNUSED_OBJECT"));
    ASSERT_TRUE(r.has("VALUE_NOT_IN_LIST"));
    // Visits all findings, so that each one with either code has the right severity and not just
    // the first.
    for (size_t i = 0; i < r.codes.size(); ++i) {
        if (r.codes[i] == "UNUSED_OBJECT") {
            EXPECT_EQ(r.severities[i], QEL_SEVERITY_INFO);
        }
        if (r.codes[i] == "VALUE_NOT_IN_LIST") {
            EXPECT_EQ(r.severities[i], QEL_SEVERITY_WARNING);
        }
    }
    // The return code follows errors alone; warnings and infos leave it at QEL_OK. The hand-built
    // model at the end shows the other side.
    EXPECT_EQ(r.rc, QEL_OK);
    // No texture refers to the sampler, so it is unused.
    EXPECT_EQ(r.at("UNUSED_OBJECT"), "/samplers/0");
}

// Three empty samplers that nothing refers to are sure to give at least three findings, more than
// the limit of 2 set below.
TEST(ValidationReport, OptionsLimitAndFilter) {
    const std::string doc =
        replace(kBase, R"("materials": [)", R"("samplers": [{}, {}, {}], "materials": [)");
    qel_parse_options po;
    qel_parse_options_init(&po);
    // This test calls the parser itself, so it has to fill in the data URI that validate_doc would
    // otherwise supply.
    const std::string text = replace(doc, "@URI@", Bytes().uri());
    qel::model m;
    ASSERT_EQ(qel_parse(m.get(), nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                        text.size(), nullptr, 0, &po),
              QEL_OK);
    qel_validate_options vo;
    // Sets the defaults, which are then checked, since callers who change one option rely on the
    // others being set.
    qel_validate_options_init(&vo);
    EXPECT_EQ(vo.max_issues, 10000u);
    EXPECT_EQ(vo.check_data, 1);
    vo.max_issues = 2;
    qel_validation_report r;
    qel_validation_report_init(&r);
    EXPECT_EQ(qel_validate_model(m.get(), &r, &vo), QEL_OK);
    EXPECT_EQ(r.count, 2u);
    // Findings beyond the limit are not stored but are still counted. With three unused samplers
    // and room for two, at least one is left over.
    EXPECT_GE(r.truncated, 1u);
    // Releases the first run's findings before the same report is handed to a second run.
    qel_validation_report_free(&r);
    vo.max_issues = 0;
    vo.include_infos = 0;
    EXPECT_EQ(qel_validate_model(m.get(), &r, &vo), QEL_OK);
    // The samplers are still unused, so a count of zero shows that the option suppresses the infos
    // and not that there was nothing to find.
    EXPECT_EQ(r.num_infos, 0u);
    qel_validation_report_free(&r);
    // Freeing also resets the count, which leaves the report usable for the calls that follow.
    EXPECT_EQ(r.count, 0u);
    // A null model and a null report are each refused with an error code. The options pointer may
    // be null, as the pass then works with its defaults.
    EXPECT_EQ(qel_validate_model(nullptr, &r, nullptr), QEL_ERR_INVALID_VALUE);
    EXPECT_EQ(qel_validate_model(m.get(), nullptr, nullptr), QEL_ERR_INVALID_VALUE);
}

TEST(ValidationReport, CodeTableNamesEveryCode) {
    const uint32_t n = qel_validation_code_count();
    ASSERT_GT(n, 0u);
    qel_severity s;
    bool found_loop = false;
    for (uint32_t i = 0; i < n; ++i) {
        const char* name = qel_validation_code_name(i, &s);
        ASSERT_NE(name, nullptr);
        // The severity comes back through the second argument, so this checks the name and the
        // severity of one known entry together.
        if (std::string(name) == "NODE_LOOP") found_loop = s == QEL_SEVERITY_ERROR;
    }
    EXPECT_TRUE(found_loop);
    // Valid indices run from 0 to n - 1. The first one past the end gives null, which lets a
    // caller walk the table without asking for the count.
    EXPECT_EQ(qel_validation_code_name(n, &s), nullptr);
}

// Extension rules: rows of up to eight textual changes of the base model and a code that must
// (or, for the valid rows, must not) be reported at the pointer with that severity.
struct Edit {
    // Null in the entries a row does not fill in, because aggregate initialization zeroes the rest
    // of the array. The test uses this to skip them.
    const char* from;
    const char* to;
};

struct ExtRow {
    const char* name;
    // Applied from first to last, skipping unused entries. TEXTURED expands to three edits, which
    // has to be kept in mind when counting towards the limit of eight.
    Edit edits[8];
    const char* code;
    // Compared for each finding that matches code and pointer. In a row that expects absence there
    // is no such finding, so the value has no effect there.
    qel_severity severity;
    const char* pointer; // "" when any
    // False asks that no finding has this code, at the given pointer or, if that is empty,
    // anywhere. Such rows usually stand beside one that does bring the code, to show where the
    // rule ends.
    bool present;
};

// Declares the extensions (a JSON array's inside) in extensionsUsed.
#define USED(list)                                                                                 \
    { R"("scene": 0,)", R"("scene": 0, "extensionsUsed": [)" list R"(],)" }
// Gives material 0 the extensions object (an object's inside).
#define MAT_EXT(obj)                                                                               \
    {                                                                                              \
        R"("baseColorFactor": [1, 1, 1, 1]})",                                                     \
            R"("baseColorFactor": [1, 1, 1, 1]}, "extensions": {)" obj "}"                         \
    }
// A TEXCOORD_0 attribute (accessor 5) and a texture 0 for the rows that reference textures.
#define TEXTURED                                                                                                  \
    {R"("NORMAL": 1})", R"("NORMAL": 1, "TEXCOORD_0": 5})"},                                                      \
        {R"("count": 2, "type": "VEC3"})",                                                                        \
         R"("count": 2, "type": "VEC3"}, {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC2"})"}, \
    {                                                                                                             \
        R"("materials": [)",                                                                                      \
            R"("textures": [{"source": 0}], "images": [{"uri": "a.png"}], "materials": [)"                        \
    }
// Adds a member to material 0 (a member's text).
#define MAT_MEMBER(m)                                                                              \
    { R"("materials": [{)", R"("materials": [{)" m ", " }
// Joined to the extension name by the compiler, as neighbouring string literals are, to give the
// full pointer.
#define MAT "/materials/0/extensions/"
// The quotes are part of the text, so it can serve both as an entry of extensionsUsed and as a
// member name in the extensions object.
#define CC R"("KHR_materials_clearcoat")"

constexpr qel_severity E = QEL_SEVERITY_ERROR;
constexpr qel_severity W = QEL_SEVERITY_WARNING;
constexpr qel_severity I = QEL_SEVERITY_INFO;

// Order matters within a row. The tangent rows search for "TEXCOORD_0": 5, which exists only after
// TEXTURED has added it, and then append accessor 6 behind the accessor 5 that TEXTURED brought
// in. Pairs mark the edge of a rule: an ior of 0 is accepted while 0.5 is not, and a clearcoat
// factor of 2 is reported when the extension is declared but not when it is undeclared, because
// its content is then not read.
const ExtRow kExtRows[] = {
    {"clearcoat factor above one",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatFactor": 2})")},
     "VALUE_NOT_IN_RANGE",
     E,
     MAT "KHR_materials_clearcoat/clearcoatFactor",
     true},
    {"clearcoat factors in range",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatFactor": 0.5, "clearcoatRoughnessFactor": 1})")},
     "VALUE_NOT_IN_RANGE",
     E,
     "",
     false},
    {"transmission factor a string",
     {USED(R"("KHR_materials_transmission")"),
      MAT_EXT(R"("KHR_materials_transmission": {"transmissionFactor": "x"})")},
     "TYPE_MISMATCH",
     E,
     MAT "KHR_materials_transmission/transmissionFactor",
     true},
    {"sheen colour of two",
     {USED(R"("KHR_materials_sheen")"),
      MAT_EXT(R"("KHR_materials_sheen": {"sheenColorFactor": [1, 1]})")},
     "ARRAY_LENGTH_NOT_IN_LIST",
     E,
     MAT "KHR_materials_sheen/sheenColorFactor",
     true},
    {"negative specular colour",
     {USED(R"("KHR_materials_specular")"),
      MAT_EXT(R"("KHR_materials_specular": {"specularColorFactor": [-1, 1, 1]})")},
     "VALUE_NOT_IN_RANGE",
     E,
     MAT "KHR_materials_specular/specularColorFactor/0",
     true},
    {"ior zero allowed",
     {USED(R"("KHR_materials_ior")"), MAT_EXT(R"("KHR_materials_ior": {"ior": 0})")},
     "VALUE_NOT_IN_RANGE",
     E,
     "",
     false},
    {"ior below one",
     {USED(R"("KHR_materials_ior")"), MAT_EXT(R"("KHR_materials_ior": {"ior": 0.5})")},
     "VALUE_NOT_IN_RANGE",
     E,
     MAT "KHR_materials_ior/ior",
     true},
    {"unknown member",
     {USED(R"("KHR_materials_unlit")"), MAT_EXT(R"("KHR_materials_unlit": {"a": 1})")},
     "UNEXPECTED_PROPERTY",
     W,
     MAT "KHR_materials_unlit/a",
     true},
    {"emissive strength without emission",
     {USED(R"("KHR_materials_emissive_strength")"),
      MAT_EXT(R"("KHR_materials_emissive_strength": {"emissiveStrength": 2})")},
     "KHR_MATERIALS_EMISSIVE_STRENGTH_ZERO_FACTOR",
     W,
     MAT "KHR_materials_emissive_strength",
     true},
    {"emissive strength with emission",
     {USED(R"("KHR_materials_emissive_strength")"),
      MAT_EXT(R"("KHR_materials_emissive_strength": {"emissiveStrength": 2})"),
      MAT_MEMBER(R"("emissiveFactor": [1, 0, 0])")},
     "KHR_MATERIALS_EMISSIVE_STRENGTH_ZERO_FACTOR",
     W,
     "",
     false},
    {"volume without transmission",
     {USED(R"("KHR_materials_volume")"),
      MAT_EXT(R"("KHR_materials_volume": {"thicknessFactor": 1})")},
     "KHR_MATERIALS_VOLUME_NO_TRANSMISSION",
     W,
     MAT "KHR_materials_volume",
     true},
    {"volume with transmission",
     {USED(R"("KHR_materials_volume", "KHR_materials_transmission")"),
      MAT_EXT(R"("KHR_materials_volume": {}, "KHR_materials_transmission": {})")},
     "KHR_MATERIALS_VOLUME_NO_TRANSMISSION",
     W,
     "",
     false},
    {"volume on a double-sided material",
     {USED(R"("KHR_materials_volume", "KHR_materials_transmission")"),
      MAT_EXT(R"("KHR_materials_volume": {}, "KHR_materials_transmission": {})"),
      MAT_MEMBER(R"("doubleSided": true)")},
     "KHR_MATERIALS_VOLUME_DOUBLE_SIDED",
     W,
     MAT "KHR_materials_volume",
     true},
    {"dispersion without volume",
     {USED(R"("KHR_materials_dispersion")"),
      MAT_EXT(R"("KHR_materials_dispersion": {"dispersion": 1})")},
     "KHR_MATERIALS_DISPERSION_NO_VOLUME",
     W,
     MAT "KHR_materials_dispersion",
     true},
    {"iridescence minimum without texture",
     {USED(R"("KHR_materials_iridescence")"),
      MAT_EXT(R"("KHR_materials_iridescence": {"iridescenceThicknessMinimum": 50})")},
     "KHR_MATERIALS_IRIDESCENCE_THICKNESS_RANGE_WITHOUT_TEXTURE",
     I,
     MAT "KHR_materials_iridescence/iridescenceThicknessMinimum",
     true},
    {"unlit beside another extension",
     {USED(R"("KHR_materials_unlit", "KHR_materials_ior")"),
      MAT_EXT(R"("KHR_materials_unlit": {}, "KHR_materials_ior": {})")},
     "MULTIPLE_EXTENSIONS",
     W,
     MAT "KHR_materials_unlit",
     true},
    {"extension texture out of range",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatTexture": {"index": 5}})")},
     "UNRESOLVED_REFERENCE",
     E,
     MAT "KHR_materials_clearcoat/clearcoatTexture/index",
     true},
    {"extension texture without index",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatTexture": {"texCoord": 0}})")},
     "UNDEFINED_PROPERTY",
     E,
     MAT "KHR_materials_clearcoat/clearcoatTexture",
     true},
    {"negative texCoord needs no attribute",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatTexture": {"index": 0, "texCoord": -1}})"), TEXTURED},
     "MESH_PRIMITIVE_TOO_FEW_TEXCOORDS",
     E,
     "",
     false},
    {"anisotropy and normal map on other sets",
     {USED(R"("KHR_materials_anisotropy")"),
      MAT_EXT(R"("KHR_materials_anisotropy": {"anisotropyTexture": {"index": 0, "texCoord": 1}})"),
      MAT_MEMBER(R"("normalTexture": {"index": 0})"), TEXTURED},
     "KHR_MATERIALS_ANISOTROPY_ANISOTROPY_TEXTURE_TEXCOORD",
     W,
     MAT "KHR_materials_anisotropy/anisotropyTexture",
     true},
    {"clearcoat normal texture without tangents",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatNormalTexture": {"index": 0}})"), TEXTURED},
     "MESH_PRIMITIVE_NO_TANGENT_SPACE",
     E,
     "/meshes/0/primitives/0/material",
     true},
    {"clearcoat normal texture beside a normal map",
     {USED(CC), MAT_EXT(CC R"(: {"clearcoatNormalTexture": {"index": 0}})"),
      MAT_MEMBER(R"("normalTexture": {"index": 0})"), TEXTURED},
     "MESH_PRIMITIVE_NO_TANGENT_SPACE",
     E,
     "",
     false},
    {"tangents without a texture that reads them",
     {TEXTURED,
      {R"("TEXCOORD_0": 5})", R"("TEXCOORD_0": 5, "TANGENT": 6})"},
      {R"("type": "VEC2"})",
       R"("type": "VEC2"}, {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC4"})"}},
     "UNUSED_MESH_TANGENT",
     I,
     "/meshes/0/primitives/0/attributes/TANGENT",
     true},
    {"tangents read by a clearcoat normal texture",
     {USED(CC),
      MAT_EXT(CC R"(: {"clearcoatNormalTexture": {"index": 0}})"),
      TEXTURED,
      {R"("TEXCOORD_0": 5})", R"("TEXCOORD_0": 5, "TANGENT": 6})"},
      {R"("type": "VEC2"})",
       R"("type": "VEC2"}, {"bufferView": 2, "componentType": 5126, "count": 2, "type": "VEC4"})"}},
     "UNUSED_MESH_TANGENT",
     I,
     "",
     false},
    {"texture transform offset of one",
     {USED(R"("KHR_texture_transform")"),
      {R"("baseColorFactor": [1, 1, 1, 1]})",
       R"("baseColorFactor": [1, 1, 1, 1]}, "normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"offset": [1]}}})"},
      TEXTURED},
     "ARRAY_LENGTH_NOT_IN_LIST",
     E,
     "/materials/0/normalTexture/extensions/KHR_texture_transform/offset",
     true},
    {"texture transform reading another set",
     {USED(R"("KHR_texture_transform")"),
      MAT_MEMBER(
          R"("normalTexture": {"index": 0, "extensions": {"KHR_texture_transform": {"texCoord": 1}}})"),
      TEXTURED},
     "MESH_PRIMITIVE_TOO_FEW_TEXCOORDS",
     E,
     "/meshes/0/primitives/0/material",
     true},
    {"undeclared transform inside an extension texture",
     {USED(CC),
      MAT_EXT(
          CC
          R"(: {"clearcoatTexture": {"index": 0, "extensions": {"KHR_texture_transform": {}}}})"),
      TEXTURED},
     "UNDECLARED_EXTENSION",
     E,
     MAT "KHR_materials_clearcoat/clearcoatTexture/extensions/KHR_texture_transform",
     true},
    {"material extension on a node",
     {USED(R"("KHR_materials_unlit")"),
      {R"({"translation": [1, 0, 0]})",
       R"({"translation": [1, 0, 0], "extensions": {"KHR_materials_unlit": {}}})"}},
     "UNEXPECTED_EXTENSION_OBJECT",
     E,
     "/nodes/1/extensions/KHR_materials_unlit",
     true},
    {"quantization not required",
     {USED(R"("KHR_mesh_quantization")")},
     "NON_REQUIRED_EXTENSION",
     E,
     "/extensionsUsed/0",
     true},
    {"quantization required",
     {{R"("scene": 0,)",
       R"("scene": 0, "extensionsUsed": ["KHR_mesh_quantization"], "extensionsRequired": ["KHR_mesh_quantization"],)"}},
     "NON_REQUIRED_EXTENSION",
     E,
     "",
     false},
    {"pointer channel with a node",
     {USED(R"("KHR_animation_pointer")"),
      {R"("target": {"node": 1, "path": "translation"})",
       R"("target": {"node": 1, "path": "translation", "extensions": {"KHR_animation_pointer": {"pointer": "/nodes/1/translation"}}})"}},
     "KHR_ANIMATION_POINTER_ANIMATION_CHANNEL_TARGET_NODE",
     E,
     "/animations/0/channels/0/target/extensions/KHR_animation_pointer",
     true},
    {"pointer channel",
     {USED(R"("KHR_animation_pointer")"),
      {R"("target": {"node": 1, "path": "translation"})",
       R"("target": {"path": "pointer", "extensions": {"KHR_animation_pointer": {"pointer": "/nodes/1/translation"}}})"}},
     "VALUE_NOT_IN_LIST",
     W,
     "",
     false},
    {"pointer that is no JSON pointer",
     {USED(R"("KHR_animation_pointer")"),
      {R"("target": {"node": 1, "path": "translation"})",
       R"("target": {"path": "pointer", "extensions": {"KHR_animation_pointer": {"pointer": "nodes/1/~2"}}})"}},
     "PATTERN_MISMATCH",
     E,
     "/animations/0/channels/0/target/extensions/KHR_animation_pointer/pointer",
     true},
    {"sampler no channel uses",
     {{R"("samplers": [{"input": 3, "output": 4}])",
       R"("samplers": [{"input": 3, "output": 4}, {"input": 3, "output": 4}])"}},
     "UNUSED_OBJECT",
     I,
     "/animations/0/samplers/1",
     true},
    {"undeclared extension content is not read",
     {MAT_EXT(CC R"(: {"clearcoatFactor": 2})")},
     "VALUE_NOT_IN_RANGE",
     E,
     "",
     false},
    {"node light without the list of lights",
     {USED(R"("KHR_lights_punctual")"),
      {R"({"translation": [1, 0, 0]})",
       R"({"translation": [1, 0, 0], "extensions": {"KHR_lights_punctual": {"light": 0}}})"}},
     "UNSATISFIED_DEPENDENCY",
     E,
     "/nodes/1/extensions/KHR_lights_punctual",
     true},
    {"unknown member of a WebP texture",
     {USED(R"("EXT_texture_webp")"),
      TEXTURED,
      {R"("textures": [{"source": 0}])",
       R"("textures": [{"source": 0, "extensions": {"EXT_texture_webp": {"source": 0, "x": 1}}}])"}},
     "UNEXPECTED_PROPERTY",
     W,
     "/textures/0/extensions/EXT_texture_webp/x",
     true},
    {"unknown member of a light",
     {USED(R"("KHR_lights_punctual")"),
      {R"("materials": [)",
       R"("extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "power": 1}]}}, "materials": [)"}},
     "UNEXPECTED_PROPERTY",
     W,
     "/extensions/KHR_lights_punctual/lights/0/power",
     true},
    {"spot parameters on a point light",
     {USED(R"("KHR_lights_punctual")"),
      {R"("materials": [)",
       R"("extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "spot": {}}]}}, "materials": [)"}},
     "EXTRA_PROPERTY",
     I,
     "/extensions/KHR_lights_punctual/lights/0/spot",
     true},
};

// The root variant list and one primitive's mappings (a JSON array's inside).
std::string variants_doc(const char* mappings,
                         const char* names = R"({"name": "a"}, {"name": "b"})") {
    // Adds the declaration and the root list in one edit. With the default names there are two
    // variants, so 0 and 1 are the valid references.
    std::string doc = replace(
        kBase, R"("scene": 0,)",
        std::string(
            R"("scene": 0, "extensionsUsed": ["KHR_materials_variants"], "extensions": {"KHR_materials_variants": {"variants": [)") +
            names + "]}},");
    // The search text ends with the primitive's closing brace, so the replacement has to close the
    // mappings, both extension objects and the primitive again. The result still holds "@URI@" and
    // must go through validate_doc.
    return replace(
        doc, R"("material": 0})",
        std::string(R"("material": 0, "extensions": {"KHR_materials_variants": {"mappings": [)") +
            mappings + "]}}}");
}

TEST(ValidationRules, ExtensionRules) {
    for (const ExtRow& row : kExtRows) {
        std::string doc = kBase;
        for (const Edit& e : row.edits)
            if (e.from) doc = replace(doc, e.from, e.to);
        // Checked after all edits: once one of them fails to match, the marker stays in the text
        // whatever the later ones do.
        ASSERT_EQ(doc.find("missing: "), std::string::npos) << row.name;
        const Report r = validate_doc(doc);
        // Needed above all for the rows that expect absence. A document that did not parse would
        // lack the code as well and make them pass.
        ASSERT_EQ(r.parse_rc, QEL_OK) << row.name;
        bool found = false;
        for (size_t i = 0; i < r.codes.size(); ++i) {
            // The pointer is compared only when the row gives one; otherwise a finding with the
            // code at any place will do.
            if (r.codes[i] != row.code || (row.pointer[0] && r.pointers[i] != row.pointer))
                continue;
            found = true;
            // Runs for each match, so a code reported several times has to carry the same severity
            // each time.
            EXPECT_EQ(r.severities[i], row.severity) << row.name;
        }
        // One comparison serves both kinds of row: the code must be found where it is expected and
        // must not be where it is not.
        EXPECT_EQ(found, row.present) << row.name << ": " << r.errors();
    }
}

TEST(ValidationRules, MaterialVariants) {
    // The valid case uses both variants in one mapping, so neither the reference rules nor the
    // check for unused objects has anything to report.
    const Report ok = validate_doc(variants_doc(R"({"material": 0, "variants": [0, 1]})"));
    ASSERT_EQ(ok.parse_rc, QEL_OK);
    EXPECT_EQ(ok.errors(), "");
    EXPECT_FALSE(ok.has("UNUSED_OBJECT")) << ok.at("UNUSED_OBJECT");

    const std::string maps = "/meshes/0/primitives/0/extensions/KHR_materials_variants/mappings/";
    const Report oob = validate_doc(variants_doc(R"({"material": 0, "variants": [0, 5]})"));
    // Index 5 does not exist among two variants. The pointer names the position in the mapping's
    // list, 1, and not the bad value.
    EXPECT_EQ(oob.at("UNRESOLVED_REFERENCE"), maps + "0/variants/1");
    // A consequence of the same change: with the second reference broken, nothing uses variant 1
    // any more.
    EXPECT_EQ(oob.at("UNUSED_OBJECT"), "/extensions/KHR_materials_variants/variants/1");

    const Report twice = validate_doc(
        variants_doc(R"({"material": 0, "variants": [0]}, {"material": 0, "variants": [1, 0]})"));
    // Variant 0 appears in both mappings of the primitive. The finding goes to its second use,
    // which is entry 1 of mapping 1.
    EXPECT_EQ(twice.at("KHR_MATERIALS_VARIANTS_NON_UNIQUE_VARIANT"), maps + "1/variants/1");
    // Neither list repeats an entry within itself, so the rule for duplicates inside one list must
    // not fire for a repeat across mappings.
    EXPECT_FALSE(twice.has("DUPLICATE_ELEMENTS"));
    const Report same = validate_doc(variants_doc(R"({"material": 0, "variants": [1, 1, 0]})"));
    // Here the repeat lies within one list, and the second 1, at position 1, is the one reported.
    EXPECT_EQ(same.at("DUPLICATE_ELEMENTS"), maps + "0/variants/1");

    const Report extra =
        validate_doc(variants_doc(R"({"material": 0, "variants": [0, 1], "x": 1})"));
    EXPECT_EQ(extra.at("UNEXPECTED_PROPERTY"), maps + "0/x");
    const Report material = validate_doc(variants_doc(R"({"material": 4, "variants": [0, 1]})"));
    // The base model has a single material, so 4 is out of range.
    EXPECT_EQ(material.at("UNRESOLVED_REFERENCE"), maps + "0/material");
    const Report missing = validate_doc(variants_doc(R"({"variants": [0, 1]})"));
    // An absent member has no place of its own, so the pointer stops at the mapping that should
    // contain it.
    EXPECT_EQ(missing.at("UNDEFINED_PROPERTY"), maps + "0");
    const Report names =
        validate_doc(variants_doc(R"({"material": 0, "variants": [0]})", R"({"name": 5})"));
    // The list now has one variant, so the mapping refers to 0 alone and its reference stays
    // valid. The number in place of the name is the thing to report.
    EXPECT_EQ(names.at("TYPE_MISMATCH"), "/extensions/KHR_materials_variants/variants/0/name");

    // Mappings without the root list.
    std::string noroot = variants_doc(R"({"material": 0, "variants": [0]})");
    // Cuts out the root object, with its trailing comma, exactly as variants_doc wrote it with the
    // default names. The entry in extensionsUsed remains, so the extension is still declared and
    // its mappings are still examined.
    noroot = replace(
        noroot,
        R"("extensions": {"KHR_materials_variants": {"variants": [{"name": "a"}, {"name": "b"}]}},)",
        "");
    EXPECT_EQ(validate_doc(noroot).at("UNSATISFIED_DEPENDENCY"), maps + "0");
}

TEST(ValidationRules, SkinnedNodeNeedsItsJointsInTheScene) {
    // The same joints and weights as the valid case of SkinningData, so skinning data cannot be
    // the cause of a finding here.
    const std::vector<uint8_t> zeros(12, 0);
    const std::vector<float> unit = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::string doc = skinned_doc(zeros, unit);
    EXPECT_FALSE(validate_text(doc).has("NODE_SKIN_NO_SCENE"));
    // Node 0 with the skin stays in the first scene and its joint, node 1, moves to a second. Each
    // node is still a root of some scene, but no scene contains both.
    const Report split = validate_text(replace(doc, R"("scenes": [{"nodes": [0, 1]}])",
                                               R"("scenes": [{"nodes": [0]}, {"nodes": [1]}])"));
    EXPECT_EQ(split.at("NODE_SKIN_NO_SCENE"), "/nodes/0") << split.errors();
}

// Hand-built models with garbage in every reference: the pass reports and never reads
// outside what the records own (the sanitizer build checks the latter).
TEST(ValidationReport, HandBuiltModelWithGarbageIndices) {
    // Built without the parser, which would not hand over such records. The arrays live on the
    // stack and the model merely points at them, so a plain qel_model is used and nothing has to
    // be freed.
    qel_node nodes[3];
    std::memset(nodes, 0, sizeof nodes);
    // Of these, 1, 2 and 0 are valid among three nodes, while -7 and 1000000 lie outside on either
    // side. The last entry is shared: node 0 lists it as its fifth child, which makes node 0 its
    // own child, and node 1 uses it as its only one.
    const int32_t kids[] = {1, 2, -7, 1000000, 0};
    for (qel_node& n : nodes) {
        // Zeroed memory would mean index 0, not "no reference", so each field is set explicitly,
        // here to a value far outside every array.
        n.camera = n.skin = n.mesh = n.light = n.emitter = 123456;
        // A unit quaternion and a scale of one keep the transform ordinary, so the references are
        // what is wrong with the nodes.
        n.rotation[3] = 1;
        n.scale[0] = n.scale[1] = n.scale[2] = 1;
    }
    nodes[0].children = kids;
    nodes[0].children_count = 5;
    nodes[1].children = kids + 4; // back to node 0: a loop
    nodes[1].children_count = 1;
    qel_accessor acc;
    std::memset(&acc, 0, sizeof acc);
    acc.buffer_view = 99;
    acc.component_type = 5126;
    acc.type = QEL_TYPE_VEC3;
    // The largest count there is. Multiplied by the 12 bytes of a float VEC3 it wraps round in 64
    // bits, so a size check that simply multiplies could take the accessor for a small one.
    acc.count = ~0ull;
    acc.sparse.is_sparse = 1;
    acc.sparse.count = 5;
    // One sparse view index is negative and the other too large, so both ends of the range check
    // are exercised.
    acc.sparse.indices.buffer_view = -5;
    acc.sparse.values.buffer_view = 77;
    qel_primitive prim;
    std::memset(&prim, 0, sizeof prim);
    // The one reference into the accessors that does resolve. It leads the pass from the primitive
    // into the broken accessor, which an index out of range would have kept it away from.
    qel_str_int_pair attr = {{"POSITION", 8}, 0};
    prim.attributes = &attr;
    prim.attributes_count = 1;
    // Too large here and negative in the material below, with one accessor and no materials in the
    // model.
    prim.indices = 42;
    prim.material = -9;
    qel_mesh mesh;
    std::memset(&mesh, 0, sizeof mesh);
    mesh.primitives = &prim;
    mesh.primitives_count = 1;
    qel_model m;
    // Zeroing gives all the lists that are not set below a null pointer and a count of zero.
    std::memset(&m, 0, sizeof m);
    // Points at scene 4 of a model that has no scenes.
    m.default_scene = 4;
    m.nodes = nodes;
    m.nodes_count = 3;
    m.accessors = &acc;
    m.accessors_count = 1;
    m.meshes = &mesh;
    m.meshes_count = 1;
    qel::validation_report r;
    // Errors make the call return this code, the same one that refused null arguments give, but
    // the report is filled all the same and is read below.
    EXPECT_EQ(qel::validate(&m, &r), QEL_ERR_INVALID_VALUE);
    bool loop = false, unresolved = false;
    for (const qel_validation_issue& is : r) {
        // Collects over all findings, as neither their order nor their number is fixed for such a
        // model. What counts beyond these two codes is that the run ends without an access outside
        // the arrays.
        loop |= std::string(is.code) == "NODE_LOOP";
        unresolved |= std::string(is.code) == "UNRESOLVED_REFERENCE";
    }
    EXPECT_TRUE(loop);
    EXPECT_TRUE(unresolved);
}

} // namespace
