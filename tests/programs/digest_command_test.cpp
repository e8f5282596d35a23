// The digest command of qel_inspect: its output compared byte for byte with
// expected texts, its failure lines on stderr and its exit statuses; plus the
// digest encodings that no valid document on disk can reach.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "digest.h"
#include "qel.h"
#include "run_program.h"

namespace {

const std::string kRoot = QEL_TEST_SOURCE_DIR;
const std::string kInspect = QEL_INSPECT_EXE;
const std::string kFixtures = "tests/fixtures/digest/";

struct DigestCase {
    const char* name; // fixture stem: <name>.gltf is the input, <name>.expected the stdout
};

class DigestCommandOutput : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestCommandOutput, MatchesExpectedTextByteForByte) {
    std::string stem = kFixtures + GetParam().name;
    ProgramRun run = run_program(kInspect, {stem + ".gltf"}, kRoot);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, read_text_file(kRoot + "/" + stem + ".expected"));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DigestCommandOutput,
    ::testing::Values(DigestCase{"six_lines"},  // the minimal document: six lines
                      DigestCase{"every_line"}, // every kind of digest line
                      DigestCase{"numbers"},    // %.7g spellings
                      DigestCase{"quoting"}),   // escaping and '?' bytes
    [](const ::testing::TestParamInfo<DigestCase>& i) { return std::string(i.param.name); });

TEST(DigestCommand, PathsAreProcessedInOrderAndOutputsConcatenated) {
    ProgramRun run =
        run_program(kInspect, {kFixtures + "six_lines.gltf", kFixtures + "numbers.gltf"}, kRoot);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, read_text_file(kRoot + "/" + kFixtures + "six_lines.expected") +
                           read_text_file(kRoot + "/" + kFixtures + "numbers.expected"));
}

TEST(DigestCommand, UnopenableFirstPathStopsBeforeTheSecond) {
    ProgramRun run =
        run_program(kInspect, {"no/such/file.gltf", kFixtures + "six_lines.gltf"}, kRoot);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "open failed: no/such/file.gltf\n");
    EXPECT_EQ(run.out, "");
}

TEST(DigestCommand, FailingPathKeepsEarlierOutputAndStopsTheRun) {
    ProgramRun run =
        run_program(kInspect,
                    {kFixtures + "six_lines.gltf", kFixtures + "element_not_object.gltf",
                     kFixtures + "numbers.gltf"},
                    kRoot);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, read_text_file(kRoot + "/" + kFixtures + "six_lines.expected"));
    EXPECT_EQ(run.err, read_text_file(kRoot + "/" + kFixtures + "element_not_object.stderr"));
}

TEST(DigestCommand, InvalidJsonReportsTheReaderEntryWithItsOffset) {
    std::string path = kFixtures + "truncated.gltf";
    ProgramRun run = run_program(kInspect, {path}, kRoot);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::string head = "parse failed (10): " + path +
                       "\n  [0] code=10 sev=2 path= msg=Failed to parse JSON offset=";
    ASSERT_EQ(run.err.compare(0, head.size(), head), 0) << run.err;
    EXPECT_NE(run.err.substr(head.size()), "-1\n");
}

TEST(DigestCommand, DirectoryIsNotAReadableDocument) {
    // A directory opens on Linux but cannot be sized or read as a document.
    ProgramRun run = run_program(kInspect, {"tests"}, kRoot);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
}

// ---- encodings checked on the digest of in-memory models --------------------------------

std::string digest_of(const qel_model& m) {
    DigestText t = {nullptr, 0, 0, 0};
    std::string s;
    if (digest_model(&m, &t)) s.assign(t.data, t.len);
    digest_text_free(&t);
    return s;
}

// Parses with index validation off, so attribute maps may name accessors that
// the document does not have.
struct Unvalidated {
    qel_model m;
    explicit Unvalidated(const char* json) {
        std::memset(&m, 0, sizeof m);
        qel_parse_options po;
        qel_parse_options_init(&po);
        po.validate_indices = 0;
        rc = qel_parse(&m, nullptr, (const uint8_t*)json, std::strlen(json), nullptr, 0, &po);
    }
    ~Unvalidated() { qel_model_free(&m); }
    qel_error_code rc;
};

std::string line_starting(const std::string& text, const std::string& prefix) {
    size_t at = text.find("\n" + prefix);
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end - at - 1);
}

TEST(DigestEncoding, CameraWithoutTypePrintsOrthographicFields) {
    // A document cannot omit a camera's type without failing, so the record is
    // assembled directly: no type, orthographic values set, perspective ignored.
    qel_camera cam;
    std::memset(&cam, 0, sizeof cam);
    cam.orthographic.xmag = 3;
    cam.orthographic.ymag = 0.5;
    cam.perspective.yfov = 1;
    qel_model m;
    std::memset(&m, 0, sizeof m);
    m.default_scene = -1;
    m.cameras = &cam;
    m.cameras_count = 1;
    EXPECT_EQ(line_starting(digest_of(m), "camera 0"),
              "camera 0 type=\"\" xmag=3 ymag=0.5 znear=0 zfar=0");
    // "perspectiv" and "perspective " are other types, too.
    cam.type.data = "perspective ";
    cam.type.len = 10;
    EXPECT_EQ(line_starting(digest_of(m), "camera 0"),
              "camera 0 type=\"perspectiv\" xmag=3 ymag=0.5 znear=0 zfar=0");
    cam.type.len = 12;
    EXPECT_EQ(line_starting(digest_of(m), "camera 0"),
              "camera 0 type=\"perspective \" xmag=3 ymag=0.5 znear=0 zfar=0");
}

TEST(DigestEncoding, FnvOfAbcAndOfNoBytes) {
    const uint8_t abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(digest_fnv1a64(abc, 3), 0xe71fa2190541574bULL);
    EXPECT_EQ(digest_fnv1a64(abc, 0),
              0xcbf29ce484222325ULL); // present data, zero bytes: the offset basis
    EXPECT_EQ(digest_fnv1a64(nullptr, 0), 0u);
}

TEST(DigestEncoding, AttributeSortingLeavesTheModelOrderAlone) {
    Unvalidated d("{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[{\"attributes\":"
                  "{\"TEXCOORD_0\":2,\"POSITION\":0,\"AB\":4,\"NORMAL\":1,\"A\":3}}]}]}");
    ASSERT_EQ(d.rc, QEL_OK);
    EXPECT_EQ(line_starting(digest_of(d.m), "prim 0 0"),
              "prim 0 0 indices=-1 material=-1 mode=4 "
              "attrs=[A:3,AB:4,NORMAL:1,POSITION:0,TEXCOORD_0:2] targets_count=0");
    ASSERT_EQ(d.m.meshes[0].primitives[0].attributes_count, 5u);
    EXPECT_TRUE(qel_str_equals_cstr(d.m.meshes[0].primitives[0].attributes[0].key, "TEXCOORD_0"));
}

TEST(DigestEncoding, KeysWithHighBytesSortUnsignedAndPrintRaw) {
    // 0xC3 sorts after 'Z' only when bytes compare as unsigned.
    Unvalidated d("{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[{\"attributes\":"
                  "{\"\\u00c3X\":1,\"Z\":0}}]}]}");
    ASSERT_EQ(d.rc, QEL_OK);
    EXPECT_EQ(line_starting(digest_of(d.m), "prim 0 0"),
              "prim 0 0 indices=-1 material=-1 mode=4 attrs=[Z:0,\xC3\x83X:1] targets_count=0");
}

} // namespace
