// URIs the convert command writes: percent-encoded file names and data URIs
// for embedding, with the MIME type of an image.
#ifndef QEL_PROGRAMS_QEL_URI_H
#define QEL_PROGRAMS_QEL_URI_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace qelcli {

// Percent-encodes every byte outside the unreserved set and '/', so that a
// file name with spaces or non-ASCII letters makes a valid URI.
std::string percent_encode(std::string_view path);

// "data:MIME;base64,..." of the bytes.
std::string data_uri(std::string_view mime, const uint8_t* data, size_t size);

// MIME type of an image file by its first bytes, else by its name; "" when
// neither says.
std::string image_mime(const std::string& name, const uint8_t* data, size_t size);

} // namespace qelcli

#endif
