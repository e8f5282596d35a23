// `qel validate`: the exact problem lines with line and column, the JSON
// report read back with the JSON module, exit statuses, and a directory walk
// that reports exactly what the files give one by one.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qeljson.h"
#include "command_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qeltest;

// Runs the built command as a child process and compares its exit status and output with fixed
// text. Two parameterised suites take their cases from tables, one for exact lines and one for
// statuses, while the other tests write their own files into a TempDir or use the fixtures and
// samples. JSON output is parsed again through JsonLine and read with str_of and int_of, which
// turn a missing field into a failed comparison. The directory tests compare one walk with
// separate runs, and use run_on_terminal for output that appears only on a terminal.
struct LineCase {
    // Becomes the suffix of the test name through the lambda at the end of the table, so it must
    // be unique and hold only letters, digits and underscores.
    const char* name;
    const char* file; // in tests/fixtures/qel_command
    // 0 for a clean file, 1 for a file with problems, 2 for one that could not be read or parsed.
    int status;
    const char* out;
};

class ValidateLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ValidateLines, PrintsEveryProblemWithLineAndColumn) {
    const LineCase& c = GetParam();
    // Running inside kFixtures lets the file be named without a directory, and the expected lines
    // begin with the name exactly as it was passed.
    ProgramRun run = run_program(kQel, {"validate", c.file}, kFixtures);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ValidateLines,
    ::testing::Values(
        LineCase{"clean", "clean.gltf", 0, ""},
        // The reader's byte offset of the stray '}' after the trailing comma.
        LineCase{"syntax_error", "syntax_error.gltf", 2,
                 "syntax_error.gltf:5:18: error: Failed to parse JSON [QEL_ERR_JSON_PARSE]\n"},
        // The place comes from the element the message names, found in the text.
        LineCase{"bad_index", "bad_index.gltf", 1,
                 "bad_index.gltf:7:30: error: nodes[1].mesh 2 out of range [0,0) "
                 "[QEL_ERR_INVALID_INDEX] at /nodes/1/mesh\n"},
        LineCase{"two_problems", "two_problems.gltf", 1,
                 "two_problems.gltf:4:32: error: nodes[0].camera 0 out of range [0,0) "
                 "[QEL_ERR_INVALID_INDEX] at /nodes/0/camera\n"
                 "two_problems.gltf:5:35: error: nodes[1].children[0] 9 out of range [0,2) "
                 "[QEL_ERR_INVALID_INDEX] at /nodes/1/children/0\n"},
        // Reported in the order of the checks, not of the text: each line still gets
        // its own position.
        LineCase{"out_of_order", "out_of_order.gltf", 1,
                 "out_of_order.gltf:5:30: error: bufferViews[0].buffer 2 out of range [0,1) "
                 "[QEL_ERR_INVALID_INDEX] at /bufferViews/0/buffer\n"
                 "out_of_order.gltf:3:22: error: nodes[0].mesh 3 out of range [0,0) "
                 "[QEL_ERR_INVALID_INDEX] at /nodes/0/mesh\n"},
        LineCase{"missing", "no_such_file.gltf", 2,
                 "no_such_file.gltf: error: cannot read the file: No such file or directory "
                 "[QEL_ERR_FILE_NOT_FOUND]\n"}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

TEST(ValidateGlb, TruncatedContainerHasNoLineButIsUnusable) {
    TempDir dir;
    std::string glb = glb_of("{\"asset\":{\"version\":\"2.0\"}}");
    // Cutting five bytes off the end leaves the length in the header as it was, so the header now
    // promises more than the file holds. The check fails before there is any JSON text to point
    // into, which is why the line has no position.
    write_file(dir.path() + "/truncated.glb", glb.substr(0, glb.size() - 5));
    ProgramRun run = run_program(kQel, {"validate", "truncated.glb"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "truncated.glb: error: GLB total length does not match data size "
                       "[QEL_ERR_GLB_SIZE_MISMATCH]\n");
}

TEST(ValidateGlb, PositionsCountInsideTheJsonChunk) {
    TempDir dir;
    write_file(dir.path() + "/broken.glb", glb_of("{\n  \"asset\": {\"version\": \"2.0\"},\n"
                                                  "  \"nodes\": [{\"mesh\": 4}]\n}"));
    ProgramRun run = run_program(kQel, {"validate", "broken.glb"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "broken.glb:3:22: error: nodes[0].mesh 4 out of range [0,0) "
                       "[QEL_ERR_INVALID_INDEX] at /nodes/0/mesh\n");
}

// The JSON report, read back with the library's own JSON module.
class JsonLine {
  public:
    explicit JsonLine(const std::string& text) {
        // Must come before the parse: the destructor frees v_ whatever happened, so it needs a
        // valid value even when parsing fails.
        qeljson_value_init_null(&v_);
        ok_ = qeljson_parse_n(text.data(), text.size(), 0, &v_, nullptr) == 1;
    }
    ~JsonLine() { qeljson_value_free(&v_); }
    // The object owns the parsed tree. A copy would hold the same pointers and free them a second
    // time.
    JsonLine(const JsonLine&) = delete;
    JsonLine& operator=(const JsonLine&) = delete;
    // Text that parses to an array or a bare number is refused as well, since the tests look up
    // members on the root.
    bool ok() const { return ok_ && v_.type == QELJSON_OBJECT; }
    const qeljson_value* root() const { return &v_; }

  private:
    qeljson_value v_;
    bool ok_ = false;
};

// Takes a null pointer too, so a missing field shows up as a readable mismatch and not as a crash.
// The explicit length keeps a zero byte inside the string.
std::string str_of(const qeljson_value* v) {
    return v && v->type == QELJSON_STRING ? std::string(v->u.string.ptr, v->u.string.len)
                                          : std::string("<not a string>");
}

// A missing field or one of another type gives -999, which matches none of the expected values.
int64_t int_of(const qeljson_value* v) {
    return v && v->type == QELJSON_INT ? v->u.integer : -999;
}

TEST(ValidateJson, OneParsableObjectPerFileWithEveryField) {
    ProgramRun run = run_program(
        kQel, {"validate", "--json", "clean.gltf", "bad_index.gltf", "syntax_error.gltf"},
        kFixtures);
    EXPECT_EQ(run.status, 2);
    std::vector<std::string> lines = split_lines(run.out);
    // Three files must give exactly three lines, so no summary line may be mixed into the JSON. It
    // is an ASSERT because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u) << run.out;

    JsonLine clean(lines[0]);
    ASSERT_TRUE(clean.ok()) << lines[0];
    EXPECT_EQ(str_of(qeljson_object_get(clean.root(), "file")), "clean.gltf");
    EXPECT_EQ(str_of(qeljson_object_get(clean.root(), "status")), "clean");
    EXPECT_EQ(qeljson_array_size(qeljson_object_get(clean.root(), "problems")), 0u);

    JsonLine bad(lines[1]);
    ASSERT_TRUE(bad.ok()) << lines[1];
    EXPECT_EQ(str_of(qeljson_object_get(bad.root(), "status")), "problems");
    EXPECT_EQ(str_of(qeljson_object_get(bad.root(), "result")), "QEL_ERR_INVALID_INDEX");
    const qeljson_value* problems = qeljson_object_get(bad.root(), "problems");
    ASSERT_EQ(qeljson_array_size(problems), 1u);
    const qeljson_value* p = qeljson_array_get(problems, 0);
    EXPECT_EQ(str_of(qeljson_object_get(p, "severity")), "error");
    // The number and the name describe the same problem, so a changed number fails here even if
    // the name stays.
    EXPECT_EQ(int_of(qeljson_object_get(p, "code")), 31);
    EXPECT_EQ(str_of(qeljson_object_get(p, "name")), "QEL_ERR_INVALID_INDEX");
    EXPECT_EQ(str_of(qeljson_object_get(p, "message")), "nodes[1].mesh 2 out of range [0,0)");
    EXPECT_EQ(str_of(qeljson_object_get(p, "pointer")), "/nodes/1/mesh");
    EXPECT_EQ(int_of(qeljson_object_get(p, "line")), 7);
    EXPECT_EQ(int_of(qeljson_object_get(p, "column")), 30);
    // The offset is the byte of the value 2 in the text.
    std::string text = read_text_file(kFixtures + "/bad_index.gltf");
    int64_t offset = int_of(qeljson_object_get(p, "offset"));
    // Stops at the -999 of a missing field, which would otherwise turn into a huge position and
    // make substr throw.
    ASSERT_GE(offset, 0);
    // Two characters are compared because a lone 2 could also match elsewhere, for example in the
    // version "2.0".
    EXPECT_EQ(text.substr(static_cast<size_t>(offset), 2), "2}");

    JsonLine syntax(lines[2]);
    ASSERT_TRUE(syntax.ok()) << lines[2];
    EXPECT_EQ(str_of(qeljson_object_get(syntax.root(), "status")), "unusable");
    const qeljson_value* sp = qeljson_array_get(qeljson_object_get(syntax.root(), "problems"), 0);
    EXPECT_EQ(int_of(qeljson_object_get(sp, "line")), 5);
    // A syntax error belongs to no element, so the member must be absent altogether, not present
    // and empty.
    EXPECT_EQ(qeljson_object_get(sp, "pointer"), nullptr);
}

// The file spells the key with the JSON escapes for a quote and a tab, so the parsed key holds the
// raw characters. The message repeats them, and the report must escape them again or the line
// would not parse.
TEST(ValidateJson, MessagesWithQuotesAndControlBytesStayValidJson) {
    TempDir dir;
    // A key with a quote and a tab ends up in a message about the wrong kind.
    write_file(dir.path() + "/odd.gltf",
               "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[{\"attributes\":"
               "{\"A\\\"\\tB\":\"x\"}}]}]}");
    ProgramRun run = run_program(kQel, {"validate", "--json", "odd.gltf"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.out;
    // One file gives one object, so the whole output is parsed without splitting it.
    JsonLine line(run.out);
    ASSERT_TRUE(line.ok()) << run.out;
    const qeljson_value* p = qeljson_array_get(qeljson_object_get(line.root(), "problems"), 0);
    EXPECT_NE(str_of(qeljson_object_get(p, "message")).find("A\"\tB"), std::string::npos)
        << run.out;
}

struct StatusCase {
    const char* name;
    // What follows `validate` on the command line; it may be empty.
    std::vector<std::string> args;
    int status;
};

class ValidateStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ValidateStatus, ExitStatusTellsTheWorstFile) {
    std::vector<std::string> args = {"validate"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    ProgramRun run = run_program(kQel, args, kFixtures);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
}

// The highest status wins and nothing is added up: a file with problems (1) next to an unusable
// one (2) gives 2, not 3. Wrong usage gives 2 as well. The unknown option stands before
// clean.gltf, which alone gives 0, so the 2 can only come from the option.
INSTANTIATE_TEST_SUITE_P(
    Files, ValidateStatus,
    ::testing::Values(StatusCase{"clean", {"clean.gltf"}, 0},
                      StatusCase{"problems", {"bad_index.gltf"}, 1},
                      StatusCase{"clean_and_problems", {"clean.gltf", "bad_index.gltf"}, 1},
                      StatusCase{"unusable_wins", {"bad_index.gltf", "syntax_error.gltf"}, 2},
                      StatusCase{"missing", {"no_such_file.gltf"}, 2},
                      StatusCase{"json_same_statuses", {"--json", "bad_index.gltf"}, 1},
                      StatusCase{"no_arguments", {}, 2},
                      StatusCase{"unknown_option", {"--frobnicate", "clean.gltf"}, 2}),
    [](const ::testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

TEST(ValidateSamples, ProblemWithoutAPlaceInTheTextHasNoPosition) {
    // The library names only the kind of element here, not which one.
    ProgramRun run = run_program(kQel, {"validate", "samples/integer_out_of_bounds.gltf"}, kRoot);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "samples/integer_out_of_bounds.gltf: error: Field 'mesh' must be a finite "
                       "int32-valued number [QEL_ERR_JSON_TYPE_MISMATCH] at /node\n");
}

TEST(ValidateSamples, BundledSamplesReportOnlyTheirKnownDefects) {
    ProgramRun run = run_program(kQel, {"validate", "samples"}, kRoot);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& line : split_lines(run.out)) {
        // rfind with position 0 matches only at the start of the line, so this is a prefix test. A
        // line for any other sample fails the test and is printed.
        bool known = line.rfind("samples/invalid_", 0) == 0 ||
                     line.rfind("samples/integer_out_of_bounds.gltf", 0) == 0 ||
                     line.rfind("15 files:", 0) == 0;
        EXPECT_TRUE(known) << line;
    }
    // The three groups add up to the total, 11 + 4 + 0 = 15. A sample added to the directory
    // changes this text and the "15 files:" prefix above.
    EXPECT_NE(run.out.find("15 files: 11 clean, 4 with problems, 0 unusable; 4 errors\n"),
              std::string::npos)
        << run.out;
}

// Copies the samples and the fixtures into several nested directories, so
// that the walk covers well over a hundred files on every core.
TEST(ValidateDirectory, WalkGivesTheSameLinesAsFileByFile) {
    TempDir dir;
    const std::string tree = dir.path() + "/tree";
    for (int i = 0; i < 8; ++i) {
        // Odd sets get one more level, such as set1/deeper, so the files do not all lie at the
        // same depth.
        std::string sub = tree + "/set" + std::to_string(i) + (i % 2 ? "/deeper" : "");
        // The parents must exist first, because fs::copy creates only the last directory of its
        // target.
        fs::create_directories(sub);
        fs::copy(kRoot + "/samples", sub + "/samples", fs::copy_options::recursive);
        fs::copy(kFixtures, sub + "/fixtures", fs::copy_options::recursive);
    }
    // If the walk picked this file up, the file count in the summary would be one too high.
    write_file(tree + "/notes.txt", "not a model");

    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        std::string p = e.path().string();
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".gltf" || ext == ".glb")) files.push_back(p);
    }
    // The iterator gives no fixed order. Sorting by full path sets the order in which the walk has
    // to print its lines, however it shares out the work.
    std::sort(files.begin(), files.end());
    // Each set holds the 15 samples and 6 fixtures, so 8 * 21 = 168 files are expected.
    ASSERT_GT(files.size(), 100u);

    std::string one_by_one;
    int worst = 0;
    for (const std::string& f : files) {
        // The path starts with the same tree prefix that the walk is given below, so the names in
        // both outputs can match.
        ProgramRun r = run_program(kQel, {"validate", f}, dir.path());
        one_by_one += r.out;
        worst = std::max(worst, r.status);
    }
    ProgramRun walk = run_program(kQel, {"validate", tree}, dir.path());
    EXPECT_EQ(walk.status, worst);
    std::vector<std::string> lines = split_lines(walk.out);
    ASSERT_FALSE(lines.empty());
    // The walk ends with a summary that single-file runs do not print, so it is taken off before
    // the comparison and checked by itself.
    std::string summary = lines.back();
    lines.pop_back();
    std::string joined;
    for (const std::string& l : lines)
        joined += l + "\n";
    EXPECT_EQ(joined, one_by_one);
    EXPECT_EQ(summary.rfind(std::to_string(files.size()) + " files: ", 0), 0u) << summary;
    // Output redirected to a file: no progress line on either stream.
    EXPECT_EQ(walk.err, "");
}

// Runs the command with both output streams on a terminal (a pseudo-terminal
// whose other side this test reads) and returns everything it showed.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& workdir) {
    // The pointers refer to the strings in kQel and args without copying them; execv takes
    // non-const pointers but does not change the text.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kQel.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int master = -1;
    // In the child the new terminal becomes standard input, output and error; the parent gets the
    // other side in master.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(workdir.c_str()) != 0) _exit(127);
        execv(kQel.c_str(), argv.data());
        // _exit leaves without running the exit handlers or flushing the stdio buffers that the
        // child inherited from the test process.
        _exit(127);
    }
    std::string shown;
    if (pid < 0) return shown;
    char buf[4096];
    // Once the child has closed the terminal, read on the master side returns 0 or, on Linux,
    // fails with EIO, so an error is a normal end here. Reading comes before waitpid because a
    // child whose output nobody reads could block on a full terminal buffer and never exit.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        shown.append(buf, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return shown;
}

TEST(ValidateDirectory, ProgressLineOnlyOnATerminal) {
    TempDir dir;
    fs::copy(kFixtures, dir.path() + "/models", fs::copy_options::recursive);
    std::string shown = run_on_terminal({"validate", "models"}, dir.path());
    // Redrawn in place after each file: carriage return, clear to end of line.
    EXPECT_NE(shown.find("\r\x1b[K[1/6] models/"), std::string::npos) << shown;
    // The text stops before the end of the line, since a terminal normally turns each newline into
    // a carriage return and a newline. The groups add up to the six fixtures, 2 + 3 + 1.
    EXPECT_NE(shown.find("6 files: 2 clean, 3 with problems, 1 unusable"), std::string::npos)
        << shown;
}

} // namespace
