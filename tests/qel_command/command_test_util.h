// Shared by the tests of the `qel` command: where the program and the
// fixtures are, and small file helpers.
#ifndef QEL_TESTS_QEL_COMMAND_COMMAND_TEST_UTIL_H
#define QEL_TESTS_QEL_COMMAND_COMMAND_TEST_UTIL_H

#include <stdint.h>

#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace qeltest {

inline const std::string kRoot = QEL_TEST_SOURCE_DIR;
inline const std::string kQel = QEL_EXE;
inline const std::string kInspect = QEL_INSPECT_EXE;
inline const std::string kFixtures = kRoot + "/tests/fixtures/qel_command";

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

inline std::string u32le(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A GLB holding `json` (padded with spaces) and no BIN chunk.
inline std::string glb_of(std::string json) {
    while (json.size() % 4)
        json += ' ';
    return "glTF" + u32le(2) + u32le(static_cast<uint32_t>(20 + json.size())) +
           u32le(static_cast<uint32_t>(json.size())) + "JSON" + json;
}

// The digest qel_inspect prints for `path` (its whole standard output).
inline std::string digest_of(const std::string& path, const std::string& workdir) {
    ProgramRun run = run_program(kInspect, {path}, workdir);
    return run.status == 0 ? run.out : "qel_inspect failed: " + run.err;
}

} // namespace qeltest

#endif
