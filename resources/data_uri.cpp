// Data URIs: recognising them, splitting the header from the payload and
// decoding the base64 payload into the arena. Only the strict form
// "data:<media type>;base64,<payload>" is accepted; percent-encoded payloads
// and parameters between the media type and "base64," are refused.
#include "qel_resources.h"

namespace {

constexpr char kScheme[] = "data:";
constexpr uint32_t kSchemeLen = 5;
constexpr char kBase64Marker[] = "base64,";
constexpr uint32_t kBase64MarkerLen = 7;

bool bytes_equal(const char* a, const char* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

} // namespace

int32_t qel_is_data_uri(const char* uri, uint32_t len) {
    return uri && len >= kSchemeLen && bytes_equal(uri, kScheme, kSchemeLen) ? 1 : 0;
}

int32_t qel__parse_data_uri(const char* uri, uint32_t uri_len, qel__data_uri_result* result) {
    if (!result) return 0;
    result->data_start = nullptr;
    result->data_len = 0;
    result->mime_type[0] = '\0';
    if (!qel_is_data_uri(uri, uri_len)) return 0;

    const char* media = uri + kSchemeLen;
    const uint32_t rest = uri_len - kSchemeLen;
    const void* semi_ptr = qel__memchr(media, ';', rest);
    if (!semi_ptr) return 0;
    const uint32_t media_len = static_cast<uint32_t>(static_cast<const char*>(semi_ptr) - media);

    // The media type is handed out even when the rest turns out unacceptable.
    const uint32_t keep = media_len < 63 ? media_len : 63;
    if (keep) qel__memcpy(result->mime_type, media, keep);
    result->mime_type[keep] = '\0';

    const uint32_t after = rest - media_len - 1;
    const char* marker = media + media_len + 1;
    if (after < kBase64MarkerLen || !bytes_equal(marker, kBase64Marker, kBase64MarkerLen)) {
        return 0;
    }
    result->data_start = marker + kBase64MarkerLen;
    result->data_len = after - kBase64MarkerLen;
    return 1;
}

uint8_t* qel__decode_data_uri(qel_arena* arena, const char* uri, uint32_t uri_len, size_t* out_len,
                              char* out_mime, size_t out_mime_cap) {
    if (out_len) *out_len = 0;
    qel__data_uri_result parsed;
    if (!qel__parse_data_uri(uri, uri_len, &parsed)) return nullptr;
    if (out_mime && out_mime_cap) {
        size_t n = qel__strlen(parsed.mime_type);
        if (n > out_mime_cap - 1) n = out_mime_cap - 1;
        if (n) qel__memcpy(out_mime, parsed.mime_type, n);
        out_mime[n] = '\0';
    }
    return qel__b64_decode(parsed.data_start, parsed.data_len, out_len, arena);
}
