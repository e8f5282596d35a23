// Runs one of the programs as a child process in a chosen working directory and
// captures what it wrote to each stream and its exit status.
#ifndef QEL_TESTS_PROGRAMS_RUN_PROGRAM_H
#define QEL_TESTS_PROGRAMS_RUN_PROGRAM_H

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out; // everything written to standard output
    std::string err; // everything written to standard error
};

// Runs `exe` with `args` in `workdir`; standard input is /dev/null.
ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& workdir);

// A fresh empty directory under the system's temporary directory, removed
// (with everything in it) when the object goes out of scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string read_text_file(const std::string& path);

#endif
