// URIs of external files: percent-decoding and -encoding, the screening that
// keeps a path inside the document's directory, and data URIs for embedding.
#ifndef QEL_PROGRAMS_QEL_URI_H
#define QEL_PROGRAMS_QEL_URI_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace qelcli {

// RFC 3986 %XX decoding. False for a malformed escape or an encoded NUL.
bool percent_decode(std::string_view uri, std::string& out);

// Percent-encodes every byte outside the unreserved set and '/', so that a
// file name with spaces or non-ASCII letters makes a valid URI.
std::string percent_encode(std::string_view path);

// True when `path` stays below its base directory: not absolute, no ".."
// segment, no NUL and no backslash.
bool is_contained_path(std::string_view path);

// "data:MIME;base64,..." of the bytes.
std::string data_uri(std::string_view mime, const uint8_t* data, size_t size);

// MIME type of an image file by its first bytes, else by its name; "" when
// neither says.
std::string image_mime(const std::string& name, const uint8_t* data, size_t size);

} // namespace qelcli

#endif
