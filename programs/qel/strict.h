// `qel validate --strict`: the library's validation pass (the glTF rules beyond
// references and byte ranges, with the Khronos glTF-Validator's issue codes) added to a
// file's report, and that report in the Khronos validator's JSON shape.
#ifndef QEL_PROGRAMS_QEL_STRICT_H
#define QEL_PROGRAMS_QEL_STRICT_H

#include <stdio.h>

#include <string>

#include "qel.h"
#include "util.h"
#include "validate.h"

namespace qelcli {

// Runs the validation pass over the parsed model of the file at `path` (external images
// are read beside it) and appends every finding to report.problems with its pointer as
// its place, which place_problems then finds in the file's JSON text.
// True when a finding is an error.
bool add_strict_problems(const std::string& path, const qel_model& model, const JsonText& text,
                         FileReport& report);

// One line holding the Khronos validator's report object for the file: uri, mimeType,
// validatorVersion and issues (numErrors, numWarnings, numInfos, numHints, messages with
// code, message, severity 0/1/2 and pointer, truncated). Problems of the parse appear
// with the library's result code names.
void print_khronos_report(FILE* out, const FileReport& report, bool glb);

} // namespace qelcli

#endif
