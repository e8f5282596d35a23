// `qel convert`: round trips that keep the digest, packing and embedding that
// give self-contained files with the same data, percent-encoded URIs, and the
// guarantees that a failed conversion writes nothing and never touches the
// input or the files it refers to.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "command_test_util.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using namespace qeltest;

// A scratch directory holding a copy of the bundled samples.
class ConvertDir : public ::testing::Test {
  protected:
    // gtest calls this before each test of the fixture, so a test may add or damage files under
    // in/ without touching the bundled samples or another test's copy.
    void SetUp() override {
        fs::copy(kRoot + "/samples", dir_.path() + "/in", fs::copy_options::recursive);
    }
    // For files this process opens itself. Names passed to qel() and digest_of stay relative,
    // because the child resolves them against dir_ as its working directory.
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    ProgramRun qel(const std::vector<std::string>& args) {
        return run_program(kQel, args, dir_.path());
    }
    std::vector<std::string> listing(const std::string& sub) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path(sub)))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, and the tests compare with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // gtest builds a new fixture object for each test, so the directory is new each time and goes
    // away with the object.
    TempDir dir_;
};

TEST_F(ConvertDir, GltfToGlbToGltfKeepsTheDigest) {
    ASSERT_EQ(qel({"convert", "in/box.gltf", "out/box.glb"}).status, 0);
    ProgramRun back = qel({"convert", "out/box.glb", "again/box.gltf"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "out/box.glb -> again/box.gltf (glTF JSON)\n");
    std::string original = digest_of("in/box.gltf", dir_.path());
    // The GLB in the middle is checked as well as the final file, so a loss in the first step is
    // not blamed on the second.
    EXPECT_EQ(digest_of("out/box.glb", dir_.path()), original);
    EXPECT_EQ(digest_of("again/box.gltf", dir_.path()), original);
    // Unpacked: the BIN chunk became a .bin named after OUT; the images the
    // document refers to were copied along.
    EXPECT_EQ(listing("again"), (std::vector<std::string>{"box.bin", "box.gltf",
                                                          "box_base_color.png", "box_normal.png"}));
}

TEST_F(ConvertDir, GlbWithDataUriBuffersRoundTrips) {
    ASSERT_EQ(qel({"convert", "in/datauri_buffers.glb", "out/d.gltf"}).status, 0);
    ASSERT_EQ(qel({"convert", "out/d.gltf", "out/d.glb"}).status, 0);
    std::string original = digest_of("in/datauri_buffers.glb", dir_.path());
    EXPECT_EQ(digest_of("out/d.gltf", dir_.path()), original);
    EXPECT_EQ(digest_of("out/d.glb", dir_.path()), original);
}

// Every accessor of both files read through the library, element by element.
std::vector<float> all_floats(const std::string& file) {
    qel_model m;
    std::vector<float> out;
    if (qel_parse_file(&m, nullptr, file.c_str(), static_cast<uint32_t>(file.size()), nullptr) !=
        QEL_OK) {
        qel_model_free(&m);
        // A failed parse gives one marker value, which keeps it apart from a model that has no
        // accessors and yields an empty vector.
        return {-12345.0f};
    }
    for (uint32_t i = 0; i < m.accessors_count; ++i) {
        // The first call has no room to write and only supplies the number of floats; the second
        // fills a vector of exactly that size.
        uint64_t n = qel_accessor_unpack_floats(&m, &m.accessors[i], nullptr, 0);
        std::vector<float> v(n);
        qel_accessor_unpack_floats(&m, &m.accessors[i], v.data(), n);
        // Values are joined in accessor order without separators, so two files compare equal only
        // if their accessors come in a matching order.
        out.insert(out.end(), v.begin(), v.end());
    }
    qel_model_free(&m);
    return out;
}

TEST_F(ConvertDir, PackMakesOneBufferWithTheSameAccessorData) {
    ProgramRun run = qel({"convert", "--pack", "in/datauri_buffers.glb", "out/packed.glb"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string digest = digest_of("out/packed.glb", dir_.path());
    // The spaces are part of the test: without the last one, buffers=12 would match too. The
    // digest contains the buffer count, which packing may change, so the data is compared as
    // floats instead of comparing digests.
    EXPECT_NE(digest.find(" buffers=1 "), std::string::npos) << digest;
    std::vector<float> before = all_floats(path("in/datauri_buffers.glb"));
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(all_floats(path("out/packed.glb")), before);
}

TEST_F(ConvertDir, EmbedGivesOneFileThatLoadsAnywhere) {
    ASSERT_EQ(qel({"convert", "--embed", "--pretty", "in/box.gltf", "out/box.gltf"}).status, 0);
    // Nothing may lie beside the output: a .bin or an image here would mean that the file is not
    // self-contained.
    EXPECT_EQ(listing("out"), std::vector<std::string>{"box.gltf"});
    std::string text = read_text_file(path("out/box.gltf"));
    // The pattern has a space after the colon, the spacing expected from --pretty.
    EXPECT_NE(text.find("\"uri\": \"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(text.find(".bin\""), std::string::npos);
    EXPECT_EQ(digest_of("out/box.gltf", dir_.path()), digest_of("in/box.gltf", dir_.path()));
}

TEST_F(ConvertDir, PercentEncodedUrisLoadOnlyWithDecodeUris) {
    std::string doc = read_text_file(path("in/box.gltf"));
    size_t at = doc.find("\"box.bin\"");
    ASSERT_NE(at, std::string::npos);
    // 9 is the length of box.bin plus its two quotes. The new URI decodes to the name of the file
    // copied below: %C3%B8 becomes the two bytes C3 B8, and %20 a space.
    doc.replace(at, 9, "\"B%C3%B8x%200.bin\"");
    write_file(path("in/encoded.gltf"), doc);
    fs::copy_file(path("in/box.bin"), path("in/B\xC3\xB8x 0.bin"));

    // Without the option the URI is taken as spelled, and no file has the name with percent signs
    // in it.
    ProgramRun plain = qel({"convert", "in/encoded.gltf", "out/e.glb"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_FALSE(fs::exists(path("out/e.glb")));
    ProgramRun decoded = qel({"convert", "--decode-uris", "in/encoded.gltf", "out/e.glb"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(digest_of("out/e.glb", dir_.path()), digest_of("in/box.gltf", dir_.path()));

    // Decoding happens before the path is screened: "%2e%2e/" is "../".
    fs::create_directories(path("in/sub"));
    // 16 is the length of the encoded name alone, so the quotes around it stay. From in/sub the
    // new URI decodes to ../box.bin, which is the existing in/box.bin: the conversion has to fail
    // because the path is refused, not because the file is absent.
    doc.replace(doc.find("B%C3%B8x%200.bin"), 16, "%2e%2e/box.bin");
    write_file(path("in/sub/escape.gltf"), doc);
    ProgramRun escape = qel({"convert", "--decode-uris", "in/sub/escape.gltf", "out/x.glb"});
    EXPECT_EQ(escape.status, 1);
    EXPECT_FALSE(fs::exists(path("out/x.glb")));
}

TEST_F(ConvertDir, DecodeUsesTheAddOnWhenItIsBuilt) {
    ProgramRun run = qel({"convert", "--decode", "in/box.gltf", "out/box.glb"});
#ifdef QELCLI_HAVE_DECODE
    // Nothing is compressed here: decoding leaves the model as it is.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(digest_of("out/box.glb", dir_.path()), digest_of("in/box.gltf", dir_.path()));
#else
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("qel: convert: --decode needs the decoding add-on (qel_decode)", 0), 0u)
        << run.err;
    // The refusal has to come before any output is prepared, so not even the directory may exist.
    EXPECT_FALSE(fs::exists(path("out")));
#endif
}

#ifdef QELCLI_HAVE_DECODE
// Compressed fixtures of the decoding add-on: the decoded GLB is one file whose
// accessors read as those of the decoded .gltf, with no compression left.
TEST_F(ConvertDir, DecodedGlbIsOneFileWithTheDecodedData) {
    for (const char* name : {"box_meshopt", "draco_grid"}) {
        SCOPED_TRACE(name);
        // These fixtures are not among the copied samples, so they are named from the source root.
        std::string in = kRoot + "/tests/fixtures/decode/" + name + ".gltf";
        std::string sub = std::string("dec_") + name;
        // The two conversions write to separate directories; otherwise the listing of sub would
        // also show the files of the .gltf output.
        ProgramRun glb = qel({"convert", "--decode", in, sub + "/m.glb"});
        ASSERT_EQ(glb.status, 0) << glb.err;
        ProgramRun gltf = qel({"convert", "--decode", in, sub + "_gltf/m.gltf"});
        ASSERT_EQ(gltf.status, 0) << gltf.err;
        EXPECT_EQ(listing(sub), std::vector<std::string>{"m.glb"});
        std::string digest = digest_of(sub + "/m.glb", dir_.path());
        EXPECT_NE(digest.find(" buffers=1 "), std::string::npos) << digest;
        std::vector<float> decoded = all_floats(path(sub + "_gltf/m.gltf"));
        // More than one value rules out the single marker that all_floats returns for a file it
        // cannot parse; without this, two unreadable files would compare equal.
        ASSERT_GT(decoded.size(), 1u);
        EXPECT_EQ(all_floats(path(sub + "/m.glb")), decoded);
        std::string text = read_text_file(path(sub + "_gltf/m.gltf"));
        // The shared ending of the extension names catches KHR_draco_mesh_compression and the
        // meshopt one alike.
        EXPECT_EQ(text.find("_compression"), std::string::npos) << text;
    }
}
#endif

TEST_F(ConvertDir, FailedConversionLeavesNoOutputAndKeepsAnOldOne) {
    // The outer object is never closed, so the text ends where the parser still expects a member.
    write_file(path("in/broken.gltf"), "{\"asset\":{\"version\":\"2.0\"},");
    fs::create_directories(path("out"));
    write_file(path("out/old.glb"), "old bytes");
    ProgramRun run = qel({"convert", "in/broken.gltf", "out/old.glb"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("qel: convert: cannot read in/broken.gltf: Failed to parse JSON", 0),
              0u)
        << run.err;
    EXPECT_EQ(read_text_file(path("out/old.glb")), "old bytes");
    // The listing also shows that no temporary file was left beside the old output.
    EXPECT_EQ(listing("out"), std::vector<std::string>{"old.glb"});
}

TEST_F(ConvertDir, FailureAfterPartOfTheFilesWereWrittenRemovesThemAll) {
    // OUT's name is taken by a directory: the .bin beside it is written and
    // renamed first, then OUT's rename fails, and the .bin must go again.
    fs::create_directories(path("out/box.gltf"));
    ProgramRun run = qel({"convert", "in/skin_without_ibm.glb", "out/box.gltf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(listing("out"), std::vector<std::string>{"box.gltf"});
    // The directory that blocked the name was there before the run, so the cleanup must leave it,
    // and leave nothing inside it.
    EXPECT_TRUE(fs::is_empty(path("out/box.gltf")));
}

TEST_F(ConvertDir, NeverOverwritesTheInputOrItsFiles) {
    std::string before = read_text_file(path("in/box.gltf"));
    // The same file under another spelling: comparing the two names as plain text would miss it.
    ProgramRun same = qel({"convert", "in/box.gltf", "in/./box.gltf"});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("never overwritten"), std::string::npos) << same.err;
    EXPECT_EQ(read_text_file(path("in/box.gltf")), before);

    // Packing writes the buffer to OUT's stem .bin, which here is the very
    // file the input reads its buffer from.
    std::string bin = read_text_file(path("in/box.bin"));
    ProgramRun clash = qel({"convert", "--pack", "in/box.gltf", "in/box.gltf.d/../box.gltf"});
    EXPECT_EQ(clash.status, 1);
    // Here the stem is box2, so the buffer goes to box2.bin. Writing into the input's own
    // directory is allowed as long as none of its files is hit.
    ProgramRun own_bin = qel({"convert", "--pack", "in/box.gltf", "in/box2.gltf"});
    EXPECT_EQ(own_bin.status, 0) << own_bin.err;
    // A copy of the document under another name still reads box.bin. OUT is then not the input,
    // but its stem again gives box.bin, so only a check of the files the input refers to can
    // refuse it.
    write_file(path("in/other.gltf"), before);
    ProgramRun onto_bin = qel({"convert", "--pack", "in/other.gltf", "in/box.gltf"});
    EXPECT_EQ(onto_bin.status, 1);
    EXPECT_EQ(read_text_file(path("in/box.bin")), bin);
    EXPECT_EQ(read_text_file(path("in/box.gltf")), before);
}

// The writer spells negative zero "0" (it reads back as an integer 0), so a
// round trip keeps every value but the sign of a zero.
std::string without_zero_signs(const std::string& digest) {
    // Matches -0 only as a whole value: -0.5 keeps its sign because a dot follows the zero. The
    // lookahead does not consume the next character, so in [-0,-0] the comma can also open the
    // second match.
    static const std::regex kNegativeZero("([=,\\[])-0(?=[,\\]\\s])");
    // $01 is the first group written with two digits, and the last 0 is literal; $10 would be read
    // as group 10. So [-0,1] becomes [0,1].
    return std::regex_replace(digest, kNegativeZero, "$010");
}

TEST(ConvertCorpus, RoundTripKeepsEveryDigest) {
    const std::string corpus = QEL_CORPUS_DIR;
    // The corpus is optional: GTEST_SKIP returns from the test and marks it as skipped, not as
    // passed.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no sample corpus at " << corpus;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(corpus)) {
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".gltf" || ext == ".glb"))
            files.push_back(e.path().string());
    }
    // A fixed order gives each model the same index, and so the same m0, m1, ... directory, on
    // each run over the same corpus.
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no models in " << corpus;
    TempDir dir;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // One directory per model keeps buffers and images written beside one output apart from
        // those of another model.
        std::string glb = "m" + std::to_string(i) + "/a.glb";
        std::string gltf = "m" + std::to_string(i) + "/back/a.gltf";
        // A failed conversion ends the whole test, since the digests below need both files; a
        // digest mismatch only records a failure and the loop goes on.
        ASSERT_EQ(run_program(kQel, {"convert", files[i], glb}, dir.path()).status, 0);
        ASSERT_EQ(run_program(kQel, {"convert", glb, gltf}, dir.path()).status, 0);
        std::string original = without_zero_signs(digest_of(files[i], dir.path()));
        EXPECT_EQ(without_zero_signs(digest_of(glb, dir.path())), original);
        EXPECT_EQ(without_zero_signs(digest_of(gltf, dir.path())), original);
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Only the beginning of standard error is compared.
    const char* err_start;
};

class ConvertUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ConvertUsage, RefusesWithOneLine) {
    TempDir dir;
    std::vector<std::string> args = {"convert"};
    // GetParam returns a reference to the stored case, so both iterators belong to the same
    // vector.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // The source root as working directory makes samples/box.gltf a valid input, which leaves the
    // argument under test as the cause of the refusal.
    ProgramRun run = run_program(kQel, args, kRoot);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.err.rfind(GetParam().err_start, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
}

// Status 2 stands for a command line that is wrong in itself, 1 for a correct one whose input
// cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ConvertUsage,
    ::testing::Values(
        UsageCase{"one_name", {"samples/box.gltf"}, 2, "qel convert: expected IN and OUT"},
        UsageCase{"bad_extension",
                  {"samples/box.gltf", "/tmp/box.obj"},
                  2,
                  "qel convert: OUT must end in .gltf or .glb: /tmp/box.obj"},
        UsageCase{"unknown_option",
                  {"--zip", "samples/box.gltf", "/tmp/x.glb"},
                  2,
                  "qel convert: unknown option --zip"},
        UsageCase{"missing_input",
                  {"no/such.gltf", "/tmp/x.glb"},
                  1,
                  "qel: cannot read no/such.gltf: No such file or directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& i) { return std::string(i.param.name); });

} // namespace
