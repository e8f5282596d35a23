// The self-check programs as a user runs them: qel_legacy_cases' exact report
// with and without its sample directory, qel_bare's silence and status, and the
// self-check mode of qel_inspect.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoot = QEL_TEST_SOURCE_DIR;

const char* const kLegacyNames[18] = {
    "parse-error",
    "datauri-in-glb",
    "extension-with-empty-object",
    "extension-overwrite",
    "invalid-primitive-indices",
    "invalid-buffer-view-index",
    "invalid-buffer-index",
    "glb-invalid-length",
    "integer-out-of-bounds",
    "pbr-khr-texture-transform",
    "image-uri-spaces",
    "empty-skeleton-id",
    "filesize-check",
    "load-regression-model",
    "zero-sized-bin-chunk-glb",
    "images-as-is",
    "inverse-bind-matrices-optional",
    "default-material",
};

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(LegacyCases, AllPassWithTheExactReport) {
    ProgramRun run = run_program(QEL_LEGACY_CASES_EXE, {}, kRoot);
    std::string want;
    for (const char* name : kLegacyNames)
        want += std::string("RUN  ") + name + "\n  [PASS] " + name + "\n";
    want += "\n=== v1 port: 18/18 passed ===\n";
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(LegacyCases, MissingSampleDirectoryFailsTheSampleCases) {
    TempDir empty;
    ProgramRun run = run_program(QEL_LEGACY_CASES_EXE, {"ignored-argument"}, empty.path());
    EXPECT_EQ(run.status, 1);
    // Only the three cases that need no sample pass.
    std::string want;
    for (const char* name : kLegacyNames) {
        std::string n = name;
        want += "RUN  " + n + "\n";
        if (n == "parse-error" || n == "glb-invalid-length" || n == "default-material")
            want += "  [PASS] " + n + "\n";
    }
    want += "\n=== v1 port: 3/18 passed ===\n";
    EXPECT_EQ(run.out, want);
    // One slurp line per sample case (image-uri-spaces stops at its first sample),
    // and no FAIL line: an unreadable sample explains itself.
    EXPECT_EQ(count_of(run.err, "  slurp failed: samples/"), 15u) << run.err;
    EXPECT_EQ(count_of(run.err, "\n"), 15u) << run.err;
    EXPECT_EQ(count_of(run.err, "[FAIL]"), 0u);
}

TEST(BareProgram, ExitsZeroAndPrintsNothing) {
    ProgramRun run = run_program(QEL_BARE_EXE, {"ignored"}, kRoot);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(InspectSelfChecks, PassInADirectoryWithTheSamplesAndCleanUp) {
    TempDir dir;
    fs::copy(kRoot + "/samples", dir.path() + "/samples", fs::copy_options::recursive);
    ProgramRun run = run_program(QEL_INSPECT_EXE, {}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The scratch files of the write check are gone again.
    size_t entries = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(InspectSelfChecks, StopAtTheFirstSampleCheckWithoutSamples) {
    TempDir empty;
    ProgramRun run = run_program(QEL_INSPECT_EXE, {}, empty.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("check_stdio_parse_regression_files: ", 0), 0u) << run.err;
    EXPECT_EQ(count_of(run.err, "check_"), 1u) << "later checks ran: " << run.err;
}

} // namespace
