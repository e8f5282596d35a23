// The data URI header grammar and the base64 codec. Accepted headers must point
// inside the URI; decoding must match a plain reference decoder; encoding then
// decoding any bytes must give them back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel_internal.h"
#include "qel_mapping.h"
#include "qel_resources.h"

namespace {

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Skips characters outside the alphabet and drops leftover bits.
std::vector<uint8_t> reference_decode(const char* s, size_t len) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        int v = value_of(s[i]);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (size > 0xFFFFFFFFu) return 0;
    qel__data_uri_result r;
    if (qel__parse_data_uri(text, static_cast<uint32_t>(size), &r)) {
        if (r.data_start < text || r.data_start + r.data_len > text + size) std::abort();
        if (std::memchr(r.mime_type, 0, sizeof r.mime_type) == nullptr) std::abort();
    }

    // Decoding of the raw input (trailing '=' excluded, as the callers do).
    size_t len = size;
    while (len > 0 && text[len - 1] == '=')
        --len;
    std::vector<uint8_t> got(qel__b64_decoded_capacity(len));
    size_t n = qel__b64_decode_raw(text, len, got.data());
    std::vector<uint8_t> want = reference_decode(text, len);
    if (n != want.size() || (n && std::memcmp(got.data(), want.data(), n) != 0)) std::abort();

    // Encoding round trip of the raw bytes.
    size_t enc_len = 0;
    char* enc = qel__b64_encode(data, size, &enc_len);
    if (!enc) std::abort();
    if (enc_len != (size + 2) / 3 * 4 || enc[enc_len] != 0) std::abort();
    size_t dlen = enc_len;
    while (dlen > 0 && enc[dlen - 1] == '=')
        --dlen;
    std::vector<uint8_t> back(qel__b64_decoded_capacity(dlen));
    size_t m = qel__b64_decode_raw(enc, dlen, back.data());
    if (m != size || (m && std::memcmp(back.data(), data, m) != 0)) std::abort();
    qel__heap_free(enc);
    return 0;
}
