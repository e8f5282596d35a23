// URI helpers of the convert command.
#include "uri.h"

#include <string.h>

#include "util.h"

namespace qelcli {

namespace {

// Builds URI text and picks MIME types for images. percent_encode works byte by byte, with
// is_unreserved deciding which bytes besides '/' pass as they are. data_uri writes bytes as base64
// under whatever MIME type its caller supplies.
bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

// '%' is escaped too, so encoding twice changes the text: "a b" gives "a%20b", then "a%2520b".
std::string percent_encode(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (is_unreserved(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string data_uri(std::string_view mime, const uint8_t* data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:";
    out.append(mime.data(), mime.size());
    out += ";base64,";
    // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16 |
                     static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        // v holds 24 bits, so the top six need no mask; "Man" gives indices 19, 22, 5 and 46,
        // written "TWFu".
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Missing bytes count as zero bits and '=' fills the group: a last "M" becomes "TQ==", a last
    // "Ma" becomes "TWE=".
    if (size - i == 1) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string image_mime(const std::string& name, const uint8_t* data, size_t size) {
    struct Signature {
        const char* bytes;
        size_t len;
        size_t at;
        const char* mime;
    };
    static const Signature kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", 8, 0, "image/png"},
        {"\xff\xd8\xff", 3, 0, "image/jpeg"},
        {"\xabKTX 20\xbb", 8, 0, "image/ktx2"},
        {"WEBP", 4, 8, "image/webp"},
    };
    // Content wins over the name: a PNG called x.jpg is image/png. The size test comes first, so
    // short or empty data is not read past its end and the extension decides.
    for (const Signature& s : kSignatures) {
        if (size >= s.at + s.len && memcmp(data + s.at, s.bytes, s.len) == 0) return s.mime;
    }
    std::string ext = extension_of(name);
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".ktx2") return "image/ktx2";
    if (ext == ".webp") return "image/webp";
    return "";
}

} // namespace qelcli
