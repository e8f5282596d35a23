// texture.cpp: textures (a sampler and an image source), read from glTF JSON into
// qel_texture records and written back.
#include <cstdint>

#include "qel_mapping.h"

namespace {

const char* const kTexturePath = "/texture";

int32_t fill_texture(const qel_texture* t, qeljson_value* out) {
    if (!qel__serialize_str(out, "name", t->name)) return 0;
    // The extension members precede the two indices in the written object.
    if (!qel__serialize_extras_ext(out, &t->ext)) return 0;
    if (t->sampler >= 0 && !qel__json_set_int(out, "sampler", t->sampler)) return 0;
    if (t->source >= 0 && !qel__json_set_int(out, "source", t->source)) return 0;
    return 1;
}

} // namespace

int32_t qel__parse_texture(qel__parse_ctx* ctx, const qeljson_value* o, qel_texture* tex) {
    qel__zero(tex);
    tex->sampler = -1;
    tex->source = -1;
    qel__parse_string(ctx, o, "name", &tex->name, 0, kTexturePath);
    qel__parse_int(ctx, o, "sampler", &tex->sampler, 0, kTexturePath);
    qel__parse_int(ctx, o, "source", &tex->source, 0, kTexturePath);
    qel__parse_extras_and_extensions(ctx, o, &tex->ext);
    return 1;
}

int32_t qel__serialize_texture(const qel_texture* t, int32_t wd, qeljson_value* out) {
    (void)wd; // a texture has no member with a default value
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_texture(t, obj) != 0; });
}
