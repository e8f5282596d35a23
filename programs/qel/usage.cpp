// The command's help texts.
#include "usage.h"

namespace qelcli {

namespace {

// Holds the help texts and prints them, or a one-line error. print_usage picks a constant text by
// subcommand name and writes it to the stream its caller passes: main sends requested help to
// standard output, and the help shown for a missing command to standard error. usage_error and
// print_error write to standard error, and only usage_error returns a status for its caller to
// pass on.
const char kMain[] = "usage: qel COMMAND [OPTIONS] ARGS...\n"
                     "\n"
                     "Reads, checks and converts glTF 2.0 files (.gltf and .glb).\n"
                     "\n"
                     "Commands:\n"
                     "  info FILE...            what a file holds: asset, counts, extensions,\n"
                     "                          buffers, meshes with bounds, the scene tree\n"
                     "  validate FILE|DIR...    every problem with file:line:column\n"
                     "  convert IN OUT          .gltf <-> .glb, chosen by OUT's extension\n"
                     "\n"
                     "Options:\n"
                     "  --help                  this text; `qel COMMAND --help` for a command\n"
                     "  --version               the qel version\n";

// Adjacent literals join with nothing between them, so each line has to carry its own newline.
const char kInfo[] =
    "usage: qel info FILE...\n"
    "\n"
    "Prints what each file holds: generator and version, the number of elements\n"
    "per section, extensions used and required (and whether qel serves them),\n"
    "buffers with sizes and sources, mesh primitives with vertex and index counts\n"
    "and POSITION bounds, and each scene as an indented node tree.\n"
    "\n"
    "Exit status: 0 when every file was read cleanly, 1 when one could not be\n"
    "read or has problems (listed by `qel validate`).\n";

// The report described for --strict with --json has to match print_khronos_report in strict.cpp,
// where severity 0 is an error, 1 a warning and 2 anything else.
const char kValidate[] =
    "usage: qel validate [--strict] [--json] FILE|DIR...\n"
    "\n"
    "Reads each file and prints every problem as\n"
    "  file:line:column: severity: message [CODE_NAME] at /json/pointer\n"
    "Directories are walked for .gltf and .glb files; files are checked in\n"
    "parallel, reported in order, and a summary line ends the output when more\n"
    "than one file was checked.\n"
    "\n"
    "Options:\n"
    "  --strict  also check the glTF rules beyond references and byte ranges\n"
    "            (accessor bounds and formats, indices, the node hierarchy,\n"
    "            animations, skins, cameras, materials, images ...); each finding\n"
    "            carries the Khronos glTF-Validator's issue code, and only errors\n"
    "            make a file fail\n"
    "  --json    one JSON object per file and line instead: file, status\n"
    "            (clean, problems, unusable), result, and problems with severity,\n"
    "            code, name, message, pointer, line, column and offset; with\n"
    "            --strict the Khronos validator's report object instead (uri,\n"
    "            issues.numErrors, numWarnings, numInfos, messages[] with code,\n"
    "            message, severity 0/1/2 and pointer)\n"
    "\n"
    "Exit status: 0 every file clean, 1 problems found, 2 a file could not be\n"
    "read as a glTF document at all (or a usage error).\n";

// The '%' in the --decode-uris example prints as it stands because fputs writes the text; used as
// a printf format, it would start a conversion.
const char kConvert[] =
    "usage: qel convert [OPTIONS] IN OUT\n"
    "\n"
    "Writes IN as OUT, a .glb or a .gltf according to OUT's extension. A .glb\n"
    "carries the first buffer in its BIN chunk; a .gltf written from a .glb gets\n"
    "that buffer as OUT's name with .bin (unless --embed). Files the document\n"
    "refers to are copied beside OUT when it goes to another directory. Nothing\n"
    "is written unless the whole conversion succeeds; IN and the files it refers\n"
    "to are never overwritten.\n"
    "\n"
    "Options:\n"
    "  --embed        buffers and images as data URIs inside the document\n"
    "  --pack         all buffers as one self-contained buffer\n"
    "  --pretty       indented JSON\n"
    "  --decode-uris  percent-decode URIs (\"Box%200.bin\") before reading files\n"
    "  --decode       decompress meshopt and Draco geometry (needs the decoding\n"
    "                 add-on); into a .glb the decoded data is packed with the rest\n"
    "\n"
    "Exit status: 0 written, 1 failed (nothing written), 2 a usage error.\n";

} // namespace

// Names must match exactly, letter case included. Everything else gets the main text, so `qel help
// nosuch` prints the command list instead of failing.
void print_usage(FILE* out, const std::string& subcommand) {
    if (subcommand == "info")
        fputs(kInfo, out);
    else if (subcommand == "validate")
        fputs(kValidate, out);
    else if (subcommand == "convert")
        fputs(kConvert, out);
    else
        fputs(kMain, out);
}

int usage_error(const std::string& subcommand, const std::string& message) {
    // Used both as the prefix and in the hint: "convert" gives "qel convert: ... (see `qel convert
    // --help`)", while the empty subcommand main passes for an unknown command gives plain "qel".
    std::string name = subcommand.empty() ? "qel" : "qel " + subcommand;
    fprintf(stderr, "%s: %s (see `%s --help`)\n", name.c_str(), message.c_str(), name.c_str());
    // The same status main returns when run without arguments.
    return 2;
}

void print_error(const std::string& message) {
    // The message is an argument, not the format, so a '%' in it prints unchanged.
    fprintf(stderr, "qel: %s\n", message.c_str());
}

} // namespace qelcli
