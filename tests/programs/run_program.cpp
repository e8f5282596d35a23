// Child-process runner for the program tests (POSIX): the streams go to
// temporary files, which are read back once the child has exited.
#include "run_program.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Runs a program with its output sent to two files and returns their text with the exit status.
// run_program creates the files through temp_file before fork, so parent and child know the same
// names; the child writes to them, and the parent reads them after waitpid returns, then removes
// them. TempDir supplies scratch directories that can serve as the working directory.
std::string temp_file() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qel_prog_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0) close(fd);
    return std::string(buf.data());
}

} // namespace

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ProgramRun run_program(const std::string& exe, const std::vector<std::string>& args,
                       const std::string& workdir) {
    ProgramRun run;
    std::string out_path = temp_file();
    std::string err_path = temp_file();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
        int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
        // _exit, not exit: a forked child must not flush stdio buffers copied from the parent. 127
        // stands for a failed setup as well as a failed execv.
        if (in < 0 || out < 0 || err < 0 || chdir(workdir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid > 0) {
        int wstatus = 0;
        // A child killed by a signal fails WIFEXITED, so status stays -1.
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
            run.status = WEXITSTATUS(wstatus);
    }
    run.out = read_text_file(out_path);
    run.err = read_text_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qel_progdir_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    path_ = made ? made : std::filesystem::temp_directory_path().string();
}

TempDir::~TempDir() {
    std::error_code ec;
    // If mkdtemp failed, path_ is the shared temporary directory itself, which must not be
    // deleted.
    if (path_ != std::filesystem::temp_directory_path().string())
        std::filesystem::remove_all(path_, ec);
}
