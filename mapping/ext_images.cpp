// ext_images.cpp: alternative image sources of textures (KHR_texture_basisu,
// EXT_texture_webp, EXT_texture_avif, MSFT_texture_dds), read and built.
#include "ext_view.h"

namespace {

// Builds a one-row member table and its descriptor. The row says that "source" is an index into
// the images section, with -1 as the fallback. Its offset is 0, so the record to read or write is
// a bare int32_t and not a struct. The ext argument must be a string literal, since it is joined
// to the path text around it.
#define QEL_SOURCE_DESC(var, ext)                                                                  \
    const qel__ext_member var##Members[] = {{"source",                                             \
                                             QEL__EXT_INDEX,                                       \
                                             QEL__SEC_IMAGES,                                      \
                                             0,                                                    \
                                             0,                                                    \
                                             0,                                                    \
                                             {-1},                                                 \
                                             0,                                                    \
                                             0,                                                    \
                                             "/texture/extensions/" ext "/source",                 \
                                             nullptr}};                                            \
    const qel__ext_desc var = {ext, var##Members, 1, 0, "/texture/extensions/" ext}

QEL_SOURCE_DESC(kBasisu, "KHR_texture_basisu");
QEL_SOURCE_DESC(kWebp, "EXT_texture_webp");
QEL_SOURCE_DESC(kAvif, "EXT_texture_avif");
QEL_SOURCE_DESC(kDds, "MSFT_texture_dds");

// The order must match the slots array in qel_texture_sources_get, which pairs the two by
// position. qel_texture_source_set searches by name and does not depend on the order.
const qel__ext_desc* const kDescs[] = {&kBasisu, &kWebp, &kAvif, &kDds};

} // namespace

extern "C" QEL_API qel_error_code qel_texture_sources_get(const qel_model* model,
                                                          const qel_texture* texture,
                                                          qel_error_stack* errors,
                                                          qel_texture_sources* out) {
    if (!model || !texture || !out) return QEL_ERR_INVALID_VALUE;
    int32_t* slots[] = {&out->basisu, &out->webp, &out->avif, &out->dds};
    qel_error_code rc = QEL_OK;
    // The bound is written by hand, so a new descriptor needs a new slot and a higher bound as
    // well.
    for (uint32_t i = 0; i < 4; ++i) {
        // A failed read does not stop the loop, so the remaining sources are still read. The first
        // failure is the one returned: if webp and dds both fail, the caller gets the code of
        // webp.
        qel_error_code c = qel__ext_read(model, &texture->ext, kDescs[i], errors, slots[i]);
        if (rc == QEL_OK) rc = c;
    }
    return rc;
}

extern "C" QEL_API qel_error_code qel_texture_source_set(qel_model* model, const char* extension,
                                                         int32_t source, qel_extension* out) {
    if (!extension) return QEL_ERR_INVALID_VALUE;
    // The address of source serves as the record, which fits the offset of 0 in the table. A name
    // that matches none of the descriptors ends in QEL_ERR_INVALID_VALUE.
    for (const qel__ext_desc* d : kDescs) {
        if (qel_str_equals_cstr(qel_str{extension, static_cast<uint32_t>(qel__strlen(extension))},
                                d->name))
            return qel__ext_write(model, d, &source, out);
    }
    return QEL_ERR_INVALID_VALUE;
}
