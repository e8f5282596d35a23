// The digest over real documents: qel_inspect accepts every sample model of the
// corpus, and a model's digest survives a write and read-back, for the corpus
// and for the bundled samples (JSON text for .gltf, GLB for .glb).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "digest.h"
#include "qel.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoot = QEL_TEST_SOURCE_DIR;

std::vector<std::string> corpus_documents() {
    std::vector<std::string> docs;
    fs::path dir = fs::path(QEL_CORPUS_DIR) / "samples";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return docs;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".gltf" || ext == ".glb"))
            docs.push_back(e.path().string());
    }
    std::sort(docs.begin(), docs.end());
    return docs;
}

struct Model {
    qel_model m;
    qel_error_stack e;
    Model() {
        std::memset(&m, 0, sizeof m);
        qel_error_stack_init(&e);
    }
    ~Model() {
        qel_model_free(&m);
        qel_error_stack_free(&e);
    }
    std::string first_message() const {
        return e.count && e.entries[0].message ? e.entries[0].message : "";
    }
};

std::string digest_of(const qel_model& m) {
    DigestText t = {nullptr, 0, 0, 0};
    std::string s;
    if (digest_model(&m, &t)) s.assign(t.data, t.len);
    digest_text_free(&t);
    return s;
}

// The JSON writer writes negative zero as "0", so it reads back as +0
// and "%.7g" then prints "0" where the original digest had "-0". That one known
// loss is folded away before comparing; every other difference counts.
std::string fold_negative_zero(std::string d) {
    for (size_t at = d.find("-0"); at != std::string::npos; at = d.find("-0", at)) {
        bool starts = at > 0 && (d[at - 1] == '[' || d[at - 1] == ',' || d[at - 1] == '=');
        bool ends = at + 2 < d.size() &&
                    (d[at + 2] == ',' || d[at + 2] == ']' || d[at + 2] == ' ' || d[at + 2] == '\n');
        if (starts && ends) {
            d.erase(at, 1);
        } else {
            at += 2;
        }
    }
    return d;
}

// Parses `path`, writes the model (as GLB when `binary`), parses the output with
// the document's own directory as base (external buffers load again) and
// compares the two digests.
void expect_digest_survives_round_trip(const std::string& path, bool binary) {
    SCOPED_TRACE(path);
    Model first;
    ASSERT_EQ(qel_parse_file(&first.m, &first.e, path.c_str(), (uint32_t)path.size(), nullptr),
              QEL_OK)
        << first.first_message();
    std::string before = digest_of(first.m);
    ASSERT_FALSE(before.empty());

    qel_write_options wo;
    qel_write_options_init(&wo);
    wo.write_binary = binary ? 1 : 0;
    uint8_t* out = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(qel_write_to_memory(&first.m, &first.e, &out, &size, &wo), QEL_OK);

    std::string dir = fs::path(path).parent_path().string();
    Model second;
    qel_error_code rc =
        qel_parse_auto(&second.m, &second.e, out, size, dir.c_str(), (uint32_t)dir.size(), nullptr);
    qel_write_free(out, nullptr);
    ASSERT_EQ(rc, QEL_OK) << second.first_message();
    EXPECT_EQ(fold_negative_zero(digest_of(second.m)), fold_negative_zero(before));
}

TEST(CorpusDigest, InspectAcceptsEverySample) {
    std::vector<std::string> docs = corpus_documents();
    if (docs.empty()) GTEST_SKIP() << "no sample models under " << QEL_CORPUS_DIR;
    for (const std::string& doc : docs) {
        ProgramRun run = run_program(QEL_INSPECT_EXE, {doc}, kRoot);
        EXPECT_EQ(run.status, 0) << doc << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("COUNTS ", 0), 0u) << doc;
        EXPECT_NE(run.out.find("\nDIGEST_END\n"), std::string::npos) << doc;
    }
}

TEST(CorpusDigest, DigestSurvivesWriteAndReadBack) {
    std::vector<std::string> docs = corpus_documents();
    if (docs.empty()) GTEST_SKIP() << "no sample models under " << QEL_CORPUS_DIR;
    for (const std::string& doc : docs)
        expect_digest_survives_round_trip(doc, fs::path(doc).extension() == ".glb");
}

TEST(SampleDigest, BundledSamplesSurviveWriteAndReadBack) {
    const char* const valid[] = {
        "box.gltf",
        "datauri_buffers.glb",
        "extension_empty_object.gltf",
        "extension_overwrite.gltf",
        "texture_transform.gltf",
        "image_uri_space.gltf",
        "image_uri_leading_space.gltf",
        "skin_empty_skeleton.gltf",
        "skin_without_ibm.glb",
    };
    for (const char* name : valid) {
        std::string path = kRoot + "/samples/" + name;
        expect_digest_survives_round_trip(path, fs::path(path).extension() == ".glb");
    }
}

TEST(SampleDigest, GlbWithEmptyFirstBufferSurvivesWriteAndReadBack) {
    // Buffer 0 declares 0 bytes and the BIN chunk is empty: the written GLB must
    // read back although there are no bytes to carry.
    expect_digest_survives_round_trip(kRoot + "/samples/zero_bin_chunk.glb", true);
}

TEST(SampleDigest, ReadmeCommandPrintsTheBoxDigest) {
    // The README's run command; the expected text's FNV-1a of box.bin was checked
    // with an independent implementation when the fixture was written.
    ProgramRun run = run_program(QEL_INSPECT_EXE, {"samples/box.gltf"}, kRoot);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, read_text_file(kRoot + "/tests/fixtures/digest/box.expected"));
}

} // namespace
