// The command line of `qel`: help, version, unknown commands.
#include <gtest/gtest.h>

#include <string>

#include "command_test_util.h"

namespace {

using namespace qeltest;

// Runs the `qel` program from the source root and checks exit status and streams for calls that
// name no model file. Help and version must succeed with status 0, while an unknown command or
// none at all gives 2. Requested help belongs on standard output, but the usage text for a missing
// command on standard error.
TEST(CommandLine, HelpForTheCommandAndEachSubcommand) {
    ProgramRun top = run_program(kQel, {"--help"}, kRoot);
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.out.rfind("usage: qel COMMAND", 0), 0u) << top.out;
    for (const char* sub : {"info", "validate", "convert"}) {
        ProgramRun run = run_program(kQel, {sub, "--help"}, kRoot);
        EXPECT_EQ(run.status, 0) << sub;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(run.out.rfind(std::string("usage: qel ") + sub, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    ProgramRun run = run_program(kQel, {"--version"}, kRoot);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("qel ", 0), 0u);
    EXPECT_NE(run.out.find('.'), std::string::npos) << run.out;
}

TEST(CommandLine, UnknownCommandAndNoCommandAreUsageErrors) {
    ProgramRun unknown = run_program(kQel, {"frobnicate"}, kRoot);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "qel: unknown command 'frobnicate' (see `qel --help`)\n");
    ProgramRun none = run_program(kQel, {}, kRoot);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err.rfind("usage: qel COMMAND", 0), 0u);
}

} // namespace
