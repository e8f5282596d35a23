// Small helpers shared by the subcommands of `qel`: whole-file reading with a
// readable failure reason, paths, line and column of a byte offset, the JSON
// text inside a .gltf or .glb file, JSON string quoting.
#ifndef QEL_PROGRAMS_QEL_UTIL_H
#define QEL_PROGRAMS_QEL_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "qel.h"

namespace qelcli {

// Reads the whole file at `path`. On failure returns false and a reason a
// person can act on ("No such file or directory", "is a directory", ...).
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& reason);

// The directory part of `path` without its final '/'; empty without a slash.
std::string directory_of(const std::string& path);

// The last component of `path` (everything after the last '/').
std::string file_name_of(const std::string& path);

// `path` without its extension (".gltf" of "a/b.gltf"); unchanged without one.
std::string strip_extension(const std::string& path);

// Lower-case extension including the dot (".glb"), or empty.
std::string extension_of(const std::string& path);

// True for files the command reads: .gltf and .glb in any letter case.
bool is_gltf_path(const std::string& path);

// 1-based line and column of `offset` in `text`. Columns count characters:
// UTF-8 continuation bytes do not start a new column.
struct LineColumn {
    uint32_t line = 0;   // 0 when unknown
    uint32_t column = 0; // 0 when unknown
};
LineColumn line_column(const uint8_t* text, size_t size, uint64_t offset);

// line_column() of many offsets in one pass over the text; same order as given.
std::vector<LineColumn> line_columns(const uint8_t* text, size_t size,
                                     const std::vector<uint64_t>& offsets);

// Where the JSON text of a file lies: the whole file for .gltf, the JSON chunk's
// payload for a GLB whose header and first chunk can be read.
struct JsonText {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
JsonText json_text_of(const uint8_t* file, size_t size);

// `s` as a JSON string literal (quotes included); bytes below 0x20 escaped,
// everything else passed through.
std::string json_quote(std::string_view s);

// Name of a result code ("QEL_ERR_INVALID_INDEX"); "QEL_ERR_UNKNOWN" otherwise.
inline const char* code_name(qel_error_code code) {
    return qel_error_code_name(code);
}

// True for the codes after which no document was read at all: the file is
// missing, its JSON text or GLB container is broken, or memory ran out.
bool is_unusable_code(qel_error_code code);

// "error", "warning" or "info".
const char* severity_name(qel_severity severity);

inline std::string_view view(qel_str s) {
    return s.len && s.data ? std::string_view(s.data, s.len) : std::string_view();
}

} // namespace qelcli

#endif
