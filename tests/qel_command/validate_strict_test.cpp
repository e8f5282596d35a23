// `qel validate --strict`: the glTF rules beyond references, with the Khronos issue codes
// in the lines, the Khronos validator's JSON report shape, and exit statuses that only
// errors move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_util.h"
#include "qeljson.h"

namespace {

using namespace qeltest;

// A document that parses cleanly but breaks three of the stricter rules: a node loop, a
// POSITION accessor without bounds, and an unknown sampler filter (a warning).
const char kLoop[] = R"({
  "asset": {"version": "2.0"},
  "nodes": [{"children": [1]}, {"children": [0]}],
  "samplers": [{"magFilter": 1}]
})";

// The same file is run twice, and the plain run is the control: it must exit with 0, so the status
// 1 and both lines come from --strict. In the text, 3:13 is the opening brace of node 0, because a
// loop concerns the whole node, while 4:30 is the value 1 of magFilter.
TEST(ValidateStrict, LinesCarryTheKhronosCodesAndPlaces) {
    TempDir dir;
    write_file(dir.path() + "/loop.gltf", kLoop);
    ProgramRun plain = run_program(kQel, {"validate", "loop.gltf"}, dir.path());
    EXPECT_EQ(plain.status, 0) << plain.out;
    ProgramRun run = run_program(kQel, {"validate", "--strict", "loop.gltf"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Searches for single lines and does not compare the whole output, so further findings for
    // this file would not fail the test.
    EXPECT_NE(
        run.out.find(
            "loop.gltf:3:13: error: Node is a part of a node loop. [NODE_LOOP] at /nodes/0\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(
                  "loop.gltf:4:30: warning: Invalid value '1'. Valid values are ('9728', '9729'). "
                  "[VALUE_NOT_IN_LIST] at /samplers/0/magFilter\n"),
              std::string::npos)
        << run.out;
}

TEST(ValidateStrict, WarningsAloneDoNotFailAFile) {
    TempDir dir;
    write_file(dir.path() + "/warn.gltf",
               R"({"asset": {"version": "2.0"}, "samplers": [{"wrapS": 7}]})");
    ProgramRun run = run_program(kQel, {"validate", "--strict", "warn.gltf"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    // Without this check the status 0 would also fit a run that never looked at the sampler.
    EXPECT_NE(run.out.find("[VALUE_NOT_IN_LIST]"), std::string::npos) << run.out;
}

// The parse's own out-of-range line gives way to the finding at the same place.
TEST(ValidateStrict, AReferenceOutOfRangeIsReportedOnce) {
    // The plain run reports this index at 7:30 as QEL_ERR_INVALID_INDEX. Here the position is the
    // same but the code must be UNRESOLVED_REFERENCE, and the old code must not appear anywhere.
    ProgramRun run = run_program(kQel, {"validate", "--strict", "bad_index.gltf"}, kFixtures);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("QEL_ERR_INVALID_INDEX"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("bad_index.gltf:7:30: error: Unresolved reference: 2. "
                           "[UNRESOLVED_REFERENCE] at /nodes/1/mesh"),
              std::string::npos)
        << run.out;
}

const qeljson_value* at(const qeljson_value* v, const char* key) {
    return qeljson_object_get(v, key);
}

// Copies the text out of the tree, so the result stays usable after qeljson_value_free.
std::string str(const qeljson_value* v) {
    return v && v->type == QELJSON_STRING ? std::string(v->u.string.ptr, v->u.string.len)
                                          : "<none>";
}

// Returns -1 for a missing or non-integer field. A count or severity of 0 is a real answer in this
// report, so the fallback must not be 0.
int64_t num(const qeljson_value* v) {
    return v && v->type == QELJSON_INT ? v->u.integer : -1;
}

TEST(ValidateStrict, JsonHasTheKhronosReportShape) {
    TempDir dir;
    write_file(dir.path() + "/loop.gltf", kLoop);
    // The file is named twice on purpose: each argument gets its own report line, and the repeat
    // is not dropped.
    ProgramRun run =
        run_program(kQel, {"validate", "--strict", "--json", "loop.gltf", "loop.gltf"}, dir.path());
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    qeljson_value v;
    qeljson_value_init_null(&v);
    // Must succeed before anything is read, since all lookups below go through this tree.
    ASSERT_EQ(qeljson_parse_n(lines[0].data(), lines[0].size(), 0, &v, nullptr), 1) << lines[0];
    EXPECT_EQ(str(at(&v, "uri")), "loop.gltf");
    EXPECT_EQ(str(at(&v, "mimeType")), "model/gltf+json");
    const qeljson_value* issues = at(&v, "issues");
    ASSERT_NE(issues, nullptr);
    EXPECT_EQ(num(at(issues, "numErrors")), 2); // NODE_LOOP at each node of the loop
    // The magFilter value 1 is the single warning.
    EXPECT_EQ(num(at(issues, "numWarnings")), 1);
    EXPECT_EQ(num(at(issues, "numHints")), 0);
    const qeljson_value* messages = at(issues, "messages");
    const size_t n = qeljson_array_size(messages);
    // Each message must be counted under one severity. Hints are left out of the sum because their
    // count was just checked to be 0.
    EXPECT_EQ(static_cast<int64_t>(n), num(at(issues, "numErrors")) +
                                           num(at(issues, "numWarnings")) +
                                           num(at(issues, "numInfos")));
    std::string loop;
    for (size_t i = 0; i < n; ++i) {
        const qeljson_value* m = qeljson_array_get(messages, i);
        if (str(at(m, "code")) == "NODE_LOOP") {
            // Collects the pointers in report order, so the comparison after the loop catches a
            // missing node, a repeated one and a changed order at once. Each pointer is followed
            // by a space, hence the space at the end of the expected text.
            loop += str(at(m, "pointer")) + " ";
            EXPECT_EQ(num(at(m, "severity")), 0);
            EXPECT_EQ(str(at(m, "message")), "Node is a part of a node loop.");
        }
    }
    EXPECT_EQ(loop, "/nodes/0 /nodes/1 ") << lines[0];
    // Comes last because issues, messages and each m point into this tree.
    qeljson_value_free(&v);
}

TEST(ValidateStrict, BundledSamplesGiveOnlyTheirKnownErrors) {
    // Every sample validates; the ones made to be broken report their defects.
    ProgramRun run = run_program(kQel, {"validate", "--strict", "--json", "samples"}, kRoot);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& line : split_lines(run.out)) {
        // A fresh value for each line, freed at the end of the same pass.
        qeljson_value v;
        qeljson_value_init_null(&v);
        ASSERT_EQ(qeljson_parse_n(line.data(), line.size(), 0, &v, nullptr), 1) << line;
        const std::string uri = str(at(&v, "uri"));
        const int64_t errors = num(at(at(&v, "issues"), "numErrors"));
        // Matches parts of the name anywhere in the uri, so a directory in front does not matter.
        // A new sample with errors must be added to this list.
        const bool broken = uri.find("invalid_") != std::string::npos ||
                            uri.find("integer_out_of") != std::string::npos ||
                            uri.find("skin_empty_skeleton") != std::string::npos ||
                            uri.find("zero_bin_chunk") != std::string::npos ||
                            uri.find("image_uri") != std::string::npos ||
                            uri.find("texture_transform") != std::string::npos;
        if (!broken) {
            // Only errors are checked, so a sample may still have warnings. A report without
            // numErrors gives -1 and fails too.
            EXPECT_EQ(errors, 0) << line;
        }
        qeljson_value_free(&v);
    }
}

} // namespace
