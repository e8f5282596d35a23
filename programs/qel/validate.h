// `qel validate`: every problem of each file, as lines for people or JSON for
// machines. The problems of a file are collected as data first (FileReport);
// each output format is one function over that data.
#ifndef QEL_PROGRAMS_QEL_VALIDATE_H
#define QEL_PROGRAMS_QEL_VALIDATE_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "locate.h"
#include "qel.h"
#include "util.h"

namespace qelcli {

// What a file amounts to, which decides the exit status (0, 1, 2).
enum class Verdict {
    clean,    // read and no problem found
    problems, // a document was read, with problems
    unusable, // no document at all: unreadable file, broken JSON text or GLB container
};

struct Problem {
    qel_severity severity = QEL_SEVERITY_ERROR;
    qel_error_code code = QEL_OK;
    std::string message;
    std::string pointer; // JSON pointer with indices of the place; "" when unknown
    std::string path;    // the library's json_path (the kind of element), as given
    int64_t offset = -1; // byte offset in the JSON text (the JSON chunk of a GLB); -1: none
    LineColumn where;    // line and column of offset; 0 when unknown
    std::string issue;   // --strict finding: its Khronos issue code ("NODE_LOOP"); "" otherwise
    PathSegments place;  // where to look for it in the text (see place_problems)
};

struct FileReport {
    std::string path;
    Verdict verdict = Verdict::clean;
    qel_error_code result = QEL_OK; // the parse's result code
    std::vector<Problem> problems;
    bool glb = false;       // the file is a GLB container
    uint32_t truncated = 0; // --strict findings the validation pass did not keep
};

struct ValidateOptions {
    bool json = false;   // one JSON object per file instead of lines
    bool strict = false; // also the glTF rules beyond references and byte ranges
};

// Finds the offsets, pointers and lines of every problem that has a place but
// no offset yet, in one pass over the text for all of them together.
void place_problems(std::vector<Problem>& problems, const JsonText& text);

// Reads and checks one file. Safe to call from several threads at once.
FileReport validate_file(const std::string& path, const ValidateOptions& options);

// "file:line:column: severity: message [CODE_NAME] at /json/pointer", one per
// problem; without a known place the position is left out and the library's
// path stands in for the pointer.
void print_text_report(FILE* out, const FileReport& report);

// One line holding one JSON object for the file.
void print_json_report(FILE* out, const FileReport& report);

// The files a list of arguments names: files as given, directories walked
// (sorted, .gltf and .glb only). Paths that name nothing come back as given,
// so that their report says why. `walked` is set when a directory was seen.
std::vector<std::string> expand_arguments(const std::vector<std::string>& args, bool& walked);

} // namespace qelcli

#endif
