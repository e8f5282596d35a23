// URI screening: every URI that screening accepts, joined to a base directory,
// must name a path inside it: not absolute, no drive letter, no NUL, and no ".."
// segment under either separator.
#include <cstdlib>
#include <cstring>

#include "qel_internal.h"
#include "qel_mapping.h"
#include "qel_resources.h"

namespace {

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

bool stays_inside(const char* uri, size_t len) {
    if (len == 0 || is_sep(uri[0])) return false;
    if (std::memchr(uri, 0, len)) return false;
    bool letter = (uri[0] >= 'a' && uri[0] <= 'z') || (uri[0] >= 'A' && uri[0] <= 'Z');
    if (len >= 2 && letter && uri[1] == ':') return false;
    size_t start = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i == len || is_sep(uri[i])) {
            if (i - start == 2 && uri[start] == '.' && uri[start + 1] == '.') return false;
            start = i + 1;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const char* uri = reinterpret_cast<const char*>(data);
    if (qel__uri_is_safe(uri, static_cast<uint32_t>(size)) && !stays_inside(uri, size))
        std::abort();
    return 0;
}
