// Screening of relative URIs before any file-system callback sees them: a
// document must never be able to name a file outside its base directory.
#include "qel_resources.h"

namespace {

inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

inline bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A ".." that forms a whole path segment, with either slash as separator.
bool has_dot_dot_segment(const char* uri, uint32_t len) {
    for (uint32_t i = 0; i + 1 < len; ++i) {
        if (uri[i] != '.' || uri[i + 1] != '.') continue;
        const bool starts = i == 0 || is_separator(uri[i - 1]);
        const bool ends = i + 2 == len || is_separator(uri[i + 2]);
        if (starts && ends) return true;
    }
    return false;
}

} // namespace

int32_t qel__uri_is_safe(const char* uri, uint32_t uri_len) {
    if (!uri || uri_len == 0) return 0;
    // A NUL would cut the zero-terminated path the callbacks receive short of
    // what was screened.
    if (qel__memchr(uri, 0, uri_len)) return 0;
    if (is_separator(uri[0])) return 0;
    if (uri_len >= 2 && uri[1] == ':' && is_ascii_letter(uri[0])) return 0;
    if (has_dot_dot_segment(uri, uri_len)) return 0;
    return 1;
}
