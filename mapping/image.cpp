// image.cpp: images as references only, read from glTF JSON into qel_image records and
// written back. The library never loads, decodes or embeds image bytes: `uri`, `mimeType`
// and `bufferView` travel byte for byte as the document gave them.
#include <cstdint>

#include "qel_mapping.h"

namespace {

const char* const kImagePath = "/image";

template <typename O> int32_t fill_image(const qel_image* img, O* out) {
    if (!qel__serialize_str(out, "name", img->name)) return 0;
    if (!qel__serialize_str(out, "uri", img->uri)) return 0;
    if (!qel__serialize_str(out, "mimeType", img->mime_type)) return 0;
    // The extension members precede `bufferView` in the written object.
    if (!qel__serialize_extras_ext(out, &img->ext)) return 0;
    if (img->buffer_view >= 0 && !qel__json_set_int(out, "bufferView", img->buffer_view)) {
        return 0;
    }
    return 1;
}

} // namespace

int32_t qel__parse_image(qel__parse_ctx* ctx, const qeljson_value* o, qel_image* img,
                         int32_t img_idx) {
    (void)img_idx; // images are read alike whatever their position
    enum Field : uint32_t {
        kName,
        kUri,
        kMimeType,
        kBufferView,
        kExtras,
        kExtensions,
        kFieldCount
    };
    static constexpr const char* kKeys[kFieldCount] = {"name",       "uri",    "mimeType",
                                                       "bufferView", "extras", "extensions"};
    static constexpr qel__key_table<kFieldCount> kTable = qel__key_table_of(kKeys);
    qel__zero(img);
    img->width = -1;
    img->height = -1;
    img->component = -1;
    img->bits = -1;
    img->pixel_type = -1;
    img->buffer_view = -1;
    qel__fields<kFieldCount> f;
    qel__fields_find(o, kTable, &f);
    qel__read_string(ctx, f[kName], &img->name, 0, kImagePath);
    qel__read_string(ctx, f[kUri], &img->uri, 0, kImagePath);
    qel__read_string(ctx, f[kMimeType], &img->mime_type, 0, kImagePath);
    qel__read_int(ctx, f[kBufferView], &img->buffer_view, 0, kImagePath);
    if (ctx->opts.images_as_is) img->as_is = 1;
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &img->ext);
    return 1;
}

int32_t qel__serialize_image(const qel_image* img, int32_t wd, int32_t embed, qeljson_value* out) {
    // Neither option changes an image: it has no defaulted member and is never embedded.
    (void)wd;
    (void)embed;
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_image(img, obj) != 0; });
}

int32_t qel__emit_image(const qel_image* img, int32_t wd, int32_t embed, qel__text_obj* obj) {
    (void)wd;
    (void)embed;
    return fill_image(img, obj);
}
