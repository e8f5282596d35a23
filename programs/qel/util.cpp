// Helpers shared by the subcommands: files, paths, positions and names.
#include "util.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

namespace qelcli {

// Reads files whole, takes paths apart, maps byte offsets to lines and columns, and finds and
// quotes JSON text. No state is kept between calls. The path functions work on the text alone,
// with extension_of and is_gltf_path building on strip_extension. json_text_of returns a pointer
// into the caller's bytes, which must outlive it. Offsets given to line_columns count from the
// start of the text passed in, and for a GLB's JSON that is 20 bytes into the file.
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::string& reason) {
    out.clear();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        reason = strerror(errno);
        return false;
    }
    // On Linux fopen can open a directory for reading and only the read fails, so directories are
    // turned away here with a plain reason.
    if (S_ISDIR(st.st_mode)) {
        reason = "is a directory";
        return false;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        reason = strerror(errno);
        return false;
    }
    // Read in pieces rather than trusting a size taken beforehand: the file may
    // change, and special files report no size at all.
    uint8_t block[65536];
    for (;;) {
        size_t got = fread(block, 1, sizeof block, f);
        out.insert(out.end(), block, block + got);
        // A short read means end of file or an error; ferror below tells which.
        if (got < sizeof block) break;
    }
    bool failed = ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int saved = errno;
    fclose(f);
    if (failed) {
        reason = strerror(saved);
        out.clear();
        return false;
    }
    return true;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string strip_extension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "a.b/c" has its dot at 1 and its slash
    // at 3, so it comes back unchanged.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

std::string extension_of(const std::string& path) {
    std::string stem = strip_extension(path);
    // The stem is a prefix of the path, so the rest is the extension: "a/B.GLB" leaves ".GLB",
    // lowered to ".glb".
    std::string ext = path.substr(stem.size());
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool is_gltf_path(const std::string& path) {
    std::string ext = extension_of(path);
    return ext == ".gltf" || ext == ".glb";
}

LineColumn line_column(const uint8_t* text, size_t size, uint64_t offset) {
    return line_columns(text, size, {offset})[0];
}

std::vector<LineColumn> line_columns(const uint8_t* text, size_t size,
                                     const std::vector<uint64_t>& offsets) {
    std::vector<LineColumn> out(offsets.size());
    std::vector<size_t> order(offsets.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Ascending order lets pos move only forward; out[i] then puts each answer back in the
    // caller's order.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return offsets[a] < offsets[b]; });
    LineColumn at{1, 1};
    uint64_t pos = 0;
    for (size_t i : order) {
        // Without text, or past its end, the result stays 0:0. An offset equal to size is allowed
        // and gives the place just after the last byte.
        if (!text || offsets[i] > size) continue;
        for (; pos < offsets[i]; ++pos) {
            // In "a\nbc", offset 3 steps over 'a', the newline and 'b' and lands on 2:2.
            uint8_t c = text[pos];
            if (c == '\n') {
                ++at.line;
                at.column = 1;
            } else if ((c & 0xC0) != 0x80 && c != '\r') {
                ++at.column;
            }
        }
        out[i] = at;
    }
    return out;
}

namespace {

uint32_t read_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

JsonText json_text_of(const uint8_t* file, size_t size) {
    JsonText t;
    if (size >= 4 && memcmp(file, "glTF", 4) == 0) {
        // Header (12 bytes), then the JSON chunk's length and type (8 bytes).
        if (size < 20 || read_u32le(file + 16) != 0x4E4F534Au) return t;
        uint64_t len = read_u32le(file + 12);
        // size is at least 20 here, so the subtraction cannot wrap; a 100-byte file allows a JSON
        // chunk of up to 80 bytes.
        if (len > size - 20) return t;
        t.data = file + 20;
        t.size = static_cast<size_t>(len);
        return t;
    }
    t.data = file;
    t.size = size;
    return t;
}

std::string json_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

bool is_unusable_code(qel_error_code code) {
    switch (code) {
    case QEL_ERR_FILE_NOT_FOUND:
    case QEL_ERR_JSON_PARSE: // recorded only for broken JSON text or a non-object root
    case QEL_ERR_GLB_INVALID_MAGIC:
    case QEL_ERR_GLB_INVALID_VERSION:
    case QEL_ERR_GLB_INVALID_HEADER:
    case QEL_ERR_GLB_CHUNK_ERROR:
    case QEL_ERR_GLB_SIZE_MISMATCH:
    case QEL_ERR_OUT_OF_MEMORY:
        return true;
    // A code not listed counts as usable, so a new one that leaves no document has to be added
    // above.
    default:
        return false;
    }
}

const char* severity_name(qel_severity severity) {
    switch (severity) {
    case QEL_SEVERITY_INFO:
        return "info";
    case QEL_SEVERITY_WARNING:
        return "warning";
    case QEL_SEVERITY_ERROR:
        return "error";
    }
    // Reached only by a value outside the cases above, which is reported at the highest severity.
    return "error";
}

} // namespace qelcli
