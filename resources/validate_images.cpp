// validate_images.cpp: the validation rules of images: a URI or a buffer view (with a
// MIME type), MIME types the declared extensions enable, and the bytes' signature (PNG,
// JPEG, KTX2, WebP) agreeing with the declared type. Bytes come from the buffer view, from
// the head of a data URI, or from the caller's read_file for external files.
#include "qel_resources.h"
#include "qel_validate.h"

namespace {

enum Format { F_NONE, F_PNG, F_JPEG, F_KTX2, F_WEBP, F_UNKNOWN };

const char* format_mime(Format f) {
    switch (f) {
    case F_PNG:
        return "image/png";
    case F_JPEG:
        return "image/jpeg";
    case F_KTX2:
        return "image/ktx2";
    case F_WEBP:
        return "image/webp";
    default:
        return "";
    }
}

Format mime_format(qel_str s) {
    if (qel_str_equals_cstr(s, "image/png")) return F_PNG;
    if (qel_str_equals_cstr(s, "image/jpeg")) return F_JPEG;
    if (qel_str_equals_cstr(s, "image/ktx2")) return F_KTX2;
    if (qel_str_equals_cstr(s, "image/webp")) return F_WEBP;
    return s.len ? F_UNKNOWN : F_NONE;
}

// Format from the first bytes; F_NONE when there are too few to tell.
Format sniff(const uint8_t* p, uint64_t n) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t kKtx2[12] = {0xAB, 'K',  'T',  'X',  ' ',  '2',
                                      '0',  0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return F_JPEG;
    if (n >= 8 && qel__memcmp(p, kPng, 8) == 0) return F_PNG;
    if (n >= 12 && qel__memcmp(p, kKtx2, 12) == 0) return F_KTX2;
    if (n >= 12 && qel__memcmp(p, "RIFF", 4) == 0 && qel__memcmp(p + 8, "WEBP", 4) == 0)
        return F_WEBP;
    if (n < 12) return F_NONE;
    return F_UNKNOWN;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Signature check of the bytes against the declared type. p holds the first bytes
// (n of them), total is the image's whole length.
void check_bytes(qel__vctx* ctx, uint32_t i, const uint8_t* p, uint64_t n, uint64_t total,
                 Format declared) {
    const Format f = sniff(p, n);
    // A PNG holds at least its signature and the IHDR chunk (8 + 25 bytes).
    if (f == F_NONE || (f == F_PNG && total < 33)) {
        qel__v_at(ctx, V_IMAGE_UNEXPECTED_EOS, "Unexpected end of image stream.", "/images/%u", i);
    } else if (f == F_UNKNOWN) {
        qel__v_at(ctx, V_IMAGE_UNRECOGNIZED_FORMAT, "Image format not recognized.", "/images/%u",
                  i);
    } else if ((f == F_KTX2 && !ctx->basisu) || (f == F_WEBP && !ctx->webp)) {
        qel__v_ptr(ctx, "/images/%u", i);
        qel__v_issue(ctx, V_IMAGE_NON_ENABLED_MIME_TYPE, "'%s' MIME type requires an extension.",
                     format_mime(f));
    } else if (declared != F_NONE && declared != F_UNKNOWN && declared != f) {
        qel__v_ptr(ctx, "/images/%u", i);
        qel__v_issue(ctx, V_IMAGE_MIME_TYPE_INVALID,
                     "Recognized image format '%s' does not match declared image format '%s'.",
                     format_mime(f), format_mime(declared));
    }
}

// The head of an external image through the caller's read_file.
void check_file(qel__vctx* ctx, uint32_t i, qel_str uri, Format declared) {
    const qel_validate_options* o = ctx->o;
    if (!o->read_file) return;
    char path[4096];
    uint32_t n = 0;
    if (o->base_dir && o->base_dir_len) {
        if (o->base_dir_len >= sizeof path - 2) return;
        qel__memcpy(path, o->base_dir, o->base_dir_len);
        n = o->base_dir_len;
        if (path[n - 1] != '/' && path[n - 1] != '\\') path[n++] = '/';
    }
    const uint32_t start = n;
    for (uint32_t k = 0; k < uri.len; ++k) {
        if (n + 1 >= sizeof path) return;
        char c = uri.data[k];
        if (c == '%' && k + 2 < uri.len && hex(uri.data[k + 1]) >= 0 && hex(uri.data[k + 2]) >= 0) {
            c = static_cast<char>(hex(uri.data[k + 1]) * 16 + hex(uri.data[k + 2]));
            k += 2;
        }
        path[n++] = c;
    }
    path[n] = '\0';
    if (!qel__uri_is_safe(path + start, n - start)) return;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!o->read_file(&data, &size, path, n, o->fs_user_data)) {
        qel__v_ptr(ctx, "/images/%u/uri", i);
        qel__v_issue(ctx, V_IO_ERROR, "Could not read '%.*s'.", static_cast<int>(uri.len),
                     uri.data);
        return;
    }
    check_bytes(ctx, i, data, size, size, declared);
    if (o->free_file) o->free_file(data, size, o->fs_user_data);
}

void check_image(qel__vctx* ctx, uint32_t i, const qel_image& im) {
    const qel_model* m = ctx->m;
    const bool has_uri = im.uri.len != 0;
    const bool has_view = im.buffer_view != -1;
    if (has_uri && has_view) {
        qel__v_at(ctx, V_ONE_OF_MISMATCH,
                  "Exactly one of ('bufferView', 'uri') properties must be defined.", "/images/%u",
                  i);
    } else if (!has_uri && !has_view) {
        qel__v_at(ctx, V_ONE_OF_MISMATCH,
                  "Exactly one of ('bufferView', 'uri') properties must be defined.", "/images/%u",
                  i);
    }
    Format declared = mime_format(im.mime_type);
    if (declared == F_UNKNOWN) {
        qel__v_ptr(ctx, "/images/%u/mimeType", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%.*s'. Valid values are ('image/jpeg', 'image/png').",
                     static_cast<int>(im.mime_type.len), im.mime_type.data);
    }
    if (has_view && im.mime_type.len == 0) {
        qel__v_at(ctx, V_UNSATISFIED_DEPENDENCY, "Dependency failed. 'mimeType' must be defined.",
                  "/images/%u", i);
    }
    if (!ctx->o->check_data && !has_view) return;
    if (has_view) {
        qel__v_ptr(ctx, "/images/%u/bufferView", i);
        if (!qel__v_ref(ctx, im.buffer_view, m->buffer_views ? m->buffer_views_count : 0)) return;
        qel__v_use(ctx, VK_BUFFER_VIEW, im.buffer_view);
        qel__v_use_view(ctx, im.buffer_view, VV_IMAGE);
        const qel_buffer_view& v = m->buffer_views[im.buffer_view];
        if (v.byte_stride != 0) {
            qel__v_at(
                ctx, V_IMAGE_BUFFER_VIEW_WITH_BYTESTRIDE,
                "bufferView.byteStride must not be defined for buffer views containing image data.",
                "/images/%u/bufferView", i);
        }
        if (!ctx->o->check_data || v.buffer < 0 ||
            static_cast<uint32_t>(v.buffer) >= m->buffers_count || !m->buffers)
            return;
        const qel_buffer& b = m->buffers[v.buffer];
        if (!b.data.data || v.byte_offset > b.data.count ||
            v.byte_length > b.data.count - v.byte_offset)
            return;
        check_bytes(ctx, i, b.data.data + v.byte_offset, v.byte_length, v.byte_length, declared);
        return;
    }
    if (qel_is_data_uri(im.uri.data, im.uri.len)) {
        qel__data_uri_result du;
        if (!qel__parse_data_uri(im.uri.data, im.uri.len, &du)) {
            qel__v_at(ctx, V_INVALID_URI, "Invalid URI.", "/images/%u/uri", i);
            return;
        }
        qel_str dm = {du.mime_type, static_cast<uint32_t>(qel__strlen(du.mime_type))};
        if (declared == F_NONE) declared = mime_format(dm);
        // The signature needs only the first bytes: decode a short head of the payload.
        uint32_t len = du.data_len < 88 ? du.data_len : 88;
        while (len > 0 && du.data_start[len - 1] == '=')
            --len;
        uint8_t head[72];
        const size_t got = qel__b64_decode_raw(du.data_start, len, head);
        check_bytes(ctx, i, head, got, qel__b64_decoded_capacity(du.data_len) - 1, declared);
        return;
    }
    qel_str uri = im.uri;
    bool scheme = false;
    for (uint32_t k = 0; k < uri.len && !scheme; ++k) {
        const char c = uri.data[k];
        if (c == ':') scheme = k > 1;
        if (c == '/' || c == '?' || c == '#') break;
    }
    if (scheme || (uri.len && uri.data[0] == '/')) {
        qel__v_ptr(ctx, "/images/%u/uri", i);
        qel__v_issue(ctx, V_NON_RELATIVE_URI, "Non-relative URI found: '%.*s'.",
                     static_cast<int>(uri.len), uri.data);
        return;
    }
    check_file(ctx, i, uri, declared);
}

} // namespace

void qel__v_images(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    // The formats the declared extensions enable, for the signature check.
    ctx->basisu = qel__v_ext_declared(m, "KHR_texture_basisu") != 0;
    ctx->webp = qel__v_ext_declared(m, "EXT_texture_webp") != 0;
    for (uint32_t i = 0; i < m->images_count && m->images; ++i) {
        const qel_image& im = m->images[i];
        check_image(ctx, i, im);
    }
}
