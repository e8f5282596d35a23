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

// Format from the first bytes (a WebP by its first chunk); F_NONE when there are too few to
// tell.
Format sniff(const uint8_t* p, uint64_t n) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t kKtx2[12] = {0xAB, 'K',  'T',  'X',  ' ',  '2',
                                      '0',  0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return F_JPEG;
    if (n >= 8 && qel__memcmp(p, kPng, 8) == 0) return F_PNG;
    if (n >= 12 && qel__memcmp(p, kKtx2, 12) == 0) return F_KTX2;
    if (n >= 16 && qel__memcmp(p, "RIFF", 4) == 0 && qel__memcmp(p + 8, "WEBP", 4) == 0 &&
        (qel__memcmp(p + 12, "VP8 ", 4) == 0 || qel__memcmp(p + 12, "VP8L", 4) == 0 ||
         qel__memcmp(p + 12, "VP8X", 4) == 0))
        return F_WEBP;
    if (n < 12 || (n < 16 && qel__memcmp(p, "RIFF", 4) == 0)) return F_NONE;
    return F_UNKNOWN;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of one image, read one at a time: straight from memory (a buffer view, a file)
// or decoded on demand from the base64 payload of a data URI (byte k lives in the k/3-th
// group of four characters), so that no image is ever copied.
struct Source {
    const uint8_t* bytes = nullptr; // memory, or null for base64
    const char* b64 = nullptr;      // base64 payload
    uint64_t b64_len = 0;           // its characters, without padding
    uint64_t size = 0;              // bytes available
    uint64_t group = UINT64_MAX;    // base64 group decoded last
    uint8_t out[3] = {0, 0, 0};

    static int sextet(char c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    }
    // Byte k, or -1 past the end (or at a character that is no base64).
    int get(uint64_t k) {
        if (k >= size) return -1;
        if (bytes) return bytes[k];
        if (k / 3 != group) {
            const uint64_t g = k / 3;
            uint32_t v = 0;
            for (uint64_t c = 0; c < 4; ++c) {
                const uint64_t at = g * 4 + c;
                const int x = at < b64_len ? sextet(b64[at]) : 0;
                if (x < 0) {
                    size = g * 3; // the payload breaks here: what follows is not there
                    return -1;
                }
                v = (v << 6) | static_cast<uint32_t>(x);
            }
            group = g;
            out[0] = static_cast<uint8_t>(v >> 16);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v);
        }
        return out[k % 3];
    }
    // Big-endian (be) or little-endian 32-bit value at k; 1 when all four bytes are there.
    bool u32(uint64_t k, bool be, uint32_t* v) {
        uint32_t r = 0;
        for (int b = 0; b < 4; ++b) {
            const int x = get(k + static_cast<uint64_t>(be ? b : 3 - b));
            if (x < 0) return false;
            r = (r << 8) | static_cast<uint32_t>(x);
        }
        *v = r;
        return true;
    }
    bool u16be(uint64_t k, uint32_t* v) {
        const int a = get(k), b = get(k + 1);
        if (a < 0 || b < 0) return false;
        *v = static_cast<uint32_t>(a << 8 | b);
        return true;
    }
};

struct ImageInfo {
    const char* invalid = nullptr; // what makes the header invalid
    bool eos = false;              // the stream ends before the dimensions or the pixel data
    bool unsupported = false;      // colour space information, non-square pixels, animation
    bool sized = false;            // width and height known
    uint32_t width = 0, height = 0;
};

bool same4(Source* s, uint64_t k, const char* tag) {
    for (int b = 0; b < 4; ++b)
        if (s->get(k + static_cast<uint64_t>(b)) != static_cast<uint8_t>(tag[b])) return false;
    return true;
}

// PNG: IHDR holds the dimensions; the chunks before the first IDAT say whether the image
// carries a colour space (cHRM, iCCP, a gamma other than sRGB's 1/2.2 or linear 1 unless
// an sRGB chunk overrides it) or non-square pixels (pHYs).
ImageInfo png_info(Source* s) {
    ImageInfo r;
    bool srgb = false, other_gamma = false;
    uint64_t k = 8;
    for (;;) {
        uint32_t len = 0;
        if (!s->u32(k, true, &len) || s->get(k + 7) < 0) {
            r.eos = true;
            return r;
        }
        const uint64_t data = k + 8;
        if (same4(s, k + 4, "IHDR")) {
            if (len != 13) {
                r.invalid = "Wrong chunk length.";
                return r;
            }
            if (!s->u32(data, true, &r.width) || !s->u32(data + 4, true, &r.height)) {
                r.eos = true;
                return r;
            }
            r.sized = true;
        } else if (same4(s, k + 4, "IDAT")) {
            if (!r.sized) r.eos = true;
            if (other_gamma && !srgb) r.unsupported = true;
            return r;
        } else if (same4(s, k + 4, "sRGB")) {
            srgb = true;
        } else if (same4(s, k + 4, "gAMA")) {
            uint32_t g = 0;
            if (s->u32(data, true, &g) && g != 45455 && g != 100000) other_gamma = true;
        } else if (same4(s, k + 4, "cHRM") || same4(s, k + 4, "iCCP")) {
            r.unsupported = true;
        } else if (same4(s, k + 4, "pHYs")) {
            uint32_t x = 0, y = 0;
            if (s->u32(data, true, &x) && s->u32(data + 4, true, &y) && x != y)
                r.unsupported = true;
        }
        k = data + uint64_t{len} + 4;
    }
}

// JPEG: the dimensions are in the first start-of-frame segment.
ImageInfo jpeg_info(Source* s) {
    ImageInfo r;
    uint64_t k = 2;
    for (;;) {
        int m = s->get(k);
        if (m != 0xFF) {
            r.eos = true;
            return r;
        }
        while (m == 0xFF)
            m = s->get(++k);
        if (m < 0) {
            r.eos = true;
            return r;
        }
        ++k;
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue; // markers without a length
        uint32_t len = 0;
        if (m == 0xD9 || m == 0xDA || !s->u16be(k, &len) || len < 2) {
            r.eos = true; // the image ends or its scan starts before any frame
            return r;
        }
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            const int components = s->get(k + 7);
            if (!s->u16be(k + 3, &r.height) || !s->u16be(k + 5, &r.width) || components < 0 ||
                s->get(k + len - 1) < 0) {
                r.eos = true;
                return r;
            }
            if (components != 1 && components != 3) {
                r.invalid = "Invalid number of JPEG color channels.";
                return r;
            }
            r.sized = true;
            return r;
        }
        k += len;
    }
}

// WebP: the first chunk (VP8, VP8L or VP8X) holds the dimensions; VP8X also says whether
// the image is animated or carries a colour profile.
ImageInfo webp_info(Source* s) {
    ImageInfo r;
    const uint64_t c = 12, d = 20;
    int b[10];
    for (int i = 0; i < 10; ++i)
        b[i] = s->get(d + static_cast<uint64_t>(i));
    if (b[same4(s, c, "VP8L") ? 4 : 9] < 0) { // the bytes that hold the dimensions
        r.eos = true;
        return r;
    }
    if (same4(s, c, "VP8 ")) {
        r.width = static_cast<uint32_t>((b[6] | b[7] << 8) & 0x3FFF);
        r.height = static_cast<uint32_t>((b[8] | b[9] << 8) & 0x3FFF);
    } else if (same4(s, c, "VP8L")) {
        const uint32_t bits = static_cast<uint32_t>(b[1] | b[2] << 8 | b[3] << 16) |
                              static_cast<uint32_t>(b[4]) << 24;
        r.width = (bits & 0x3FFF) + 1;
        r.height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (same4(s, c, "VP8X")) {
        r.unsupported = (b[0] & 0x22) != 0; // animation, ICC profile
        r.width = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16) + 1;
        r.height = static_cast<uint32_t>(b[7] | b[8] << 8 | b[9] << 16) + 1;
    } else {
        return r;
    }
    r.sized = true;
    return r;
}

bool pow2(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// What the image's header says, for the formats whose headers are read.
void check_header(qel__vctx* ctx, uint32_t i, Source* s, Format f) {
    ImageInfo r;
    if (f == F_PNG) {
        r = png_info(s);
    } else if (f == F_JPEG) {
        r = jpeg_info(s);
    } else if (f == F_WEBP) {
        r = webp_info(s);
    } else {
        return;
    }
    if (r.eos) {
        qel__v_at(ctx, V_IMAGE_UNEXPECTED_EOS, "Unexpected end of image stream.", "/images/%u", i);
        return;
    }
    if (r.invalid) {
        qel__v_ptr(ctx, "/images/%u", i);
        qel__v_issue(ctx, V_IMAGE_DATA_INVALID, "Image data is invalid. %s", r.invalid);
        return;
    }
    if (r.unsupported) {
        qel__v_at(ctx, V_IMAGE_FEATURES_UNSUPPORTED,
                  "Image contains unsupported features like non-default colorspace information, "
                  "non-square pixels, or animation.",
                  "/images/%u", i);
    }
    if (r.sized && (!pow2(r.width) || !pow2(r.height))) {
        qel__v_ptr(ctx, "/images/%u", i);
        qel__v_issue(ctx, V_IMAGE_NPOT_DIMENSIONS, "Image has non-power-of-two dimensions: %ux%u.",
                     r.width, r.height);
    }
}

// The format the first bytes show.
Format sniff_source(Source* src) {
    uint8_t p[16];
    uint64_t n = 0;
    while (n < sizeof p) {
        const int b = src->get(n);
        if (b < 0) break;
        p[n++] = static_cast<uint8_t>(b);
    }
    return sniff(p, n);
}

// The bytes of a data URI's payload.
Source data_uri_source(const qel__data_uri_result& du) {
    uint32_t len = du.data_len;
    while (len > 0 && du.data_start[len - 1] == '=')
        --len;
    Source src;
    src.b64 = du.data_start;
    src.b64_len = len;
    src.size = uint64_t{len} * 3 / 4;
    return src;
}

// Signature check of the bytes against the declared type, then their header. A data URI
// (uri set) must name the type of its own content, and a mismatch with mimeType is then
// reported at the URI.
void check_bytes(qel__vctx* ctx, uint32_t i, Source* src, Format declared,
                 const qel_str* uri = nullptr, Format uri_type = F_NONE) {
    const Format f = sniff_source(src);
    // A data URI's media type must be that of its content, whatever that is; KTX2 media is
    // left to the signature rules below.
    if (uri && uri_type != F_KTX2 && (uri_type != f || f == F_UNKNOWN || f == F_NONE)) {
        qel__v_ptr(ctx, "/images/%u/uri", i);
        qel__v_issue(ctx, V_INVALID_URI,
                     "Invalid URI '%.*s'. Parser output:\nThe declared mediatype does not match "
                     "the embedded content.",
                     static_cast<int>(uri->len < 200 ? uri->len : 200), uri->data);
        return;
    }
    if (f == F_NONE) {
        qel__v_at(ctx, V_IMAGE_UNEXPECTED_EOS, "Unexpected end of image stream.", "/images/%u", i);
    } else if (f == F_UNKNOWN) {
        qel__v_at(ctx, V_IMAGE_UNRECOGNIZED_FORMAT, "Image format not recognized.", "/images/%u",
                  i);
    } else if ((f == F_KTX2 && !ctx->basisu) || (f == F_WEBP && !ctx->webp)) {
        qel__v_ptr(ctx, "/images/%u", i);
        qel__v_issue(ctx, V_IMAGE_NON_ENABLED_MIME_TYPE, "'%s' MIME type requires an extension.",
                     format_mime(f));
    } else if (declared != F_NONE && declared != F_UNKNOWN && declared != f) {
        qel__v_ptr(ctx, uri ? "/images/%u/uri" : "/images/%u", i);
        qel__v_issue(ctx, V_IMAGE_MIME_TYPE_INVALID,
                     "Recognized image format '%s' does not match declared image format '%s'.",
                     format_mime(f), format_mime(declared));
    } else {
        check_header(ctx, i, src, f);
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
    Source src;
    src.bytes = data;
    src.size = data ? size : 0;
    check_bytes(ctx, i, &src, declared);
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
    // KTX2 and WebP are image types only where their extension is declared.
    if (declared == F_UNKNOWN || (declared == F_KTX2 && !ctx->basisu) ||
        (declared == F_WEBP && !ctx->webp)) {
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
        Source src;
        src.bytes = b.data.data + v.byte_offset;
        src.size = v.byte_length;
        check_bytes(ctx, i, &src, declared);
        return;
    }
    if (qel_is_data_uri(im.uri.data, im.uri.len)) {
        qel__data_uri_result du;
        if (!qel__parse_data_uri(im.uri.data, im.uri.len, &du)) {
            qel__v_at(ctx, V_INVALID_URI, "Invalid URI.", "/images/%u/uri", i);
            return;
        }
        const qel_str dm = {du.mime_type, static_cast<uint32_t>(qel__strlen(du.mime_type))};
        Source src = data_uri_source(du);
        check_bytes(ctx, i, &src, declared, &im.uri, mime_format(dm));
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

qel_str qel__v_image_type(const qel_image& im) {
    if (im.mime_type.len || !qel_is_data_uri(im.uri.data, im.uri.len)) return im.mime_type;
    // Asked once per texture naming the image: only the head of the URI is parsed (a media
    // type is short), so that many textures over one large URI stay linear.
    qel__data_uri_result du;
    qel_str none = {nullptr, 0};
    const uint32_t head = im.uri.len < 512 ? im.uri.len : 512;
    if (!qel__parse_data_uri(im.uri.data, head, &du)) return none;
    du.data_len =
        static_cast<uint32_t>(im.uri.len - static_cast<uint32_t>(du.data_start - im.uri.data));
    Source src = data_uri_source(du);
    const Format f = sniff_source(&src);
    const qel_str dm = {du.mime_type, static_cast<uint32_t>(qel__strlen(du.mime_type))};
    if (f == F_NONE || f == F_UNKNOWN || mime_format(dm) != f) return none;
    const char* t = format_mime(f);
    return {t, static_cast<uint32_t>(qel__strlen(t))};
}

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
