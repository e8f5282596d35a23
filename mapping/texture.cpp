// texture.cpp: textures (a sampler and an image source), read from glTF JSON into
// qel_texture records and written back.
#include <cstdint>

#include "qel_mapping.h"

namespace {

const char* const kTexturePath = "/texture";

template <typename O> int32_t fill_texture(const qel_texture* t, O* out) {
    if (!qel__serialize_str(out, "name", t->name)) return 0;
    // The extension members precede the two indices in the written object.
    if (!qel__serialize_extras_ext(out, &t->ext)) return 0;
    if (t->sampler >= 0 && !qel__json_set_int(out, "sampler", t->sampler)) return 0;
    if (t->source >= 0 && !qel__json_set_int(out, "source", t->source)) return 0;
    return 1;
}

} // namespace

int32_t qel__parse_texture(qel__parse_ctx* ctx, const qeljson_value* o, qel_texture* tex) {
    enum Field : uint32_t { kName, kSampler, kSource, kExtras, kExtensions, kFieldCount };
    static constexpr const char* kKeys[kFieldCount] = {"name", "sampler", "source", "extras",
                                                       "extensions"};
    static constexpr qel__key_table<kFieldCount> kTable = qel__key_table_of(kKeys);
    qel__zero(tex);
    tex->sampler = -1;
    tex->source = -1;
    qel__fields<kFieldCount> f;
    qel__fields_find(o, kTable, &f);
    qel__read_string(ctx, f[kName], &tex->name, 0, kTexturePath);
    qel__read_int(ctx, f[kSampler], &tex->sampler, 0, kTexturePath);
    qel__read_int(ctx, f[kSource], &tex->source, 0, kTexturePath);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &tex->ext);
    return 1;
}

int32_t qel__serialize_texture(const qel_texture* t, int32_t wd, qeljson_value* out) {
    (void)wd; // a texture has no member with a default value
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_texture(t, obj) != 0; });
}

int32_t qel__emit_texture(const qel_texture* t, int32_t wd, qel__text_obj* obj) {
    (void)wd;
    return fill_texture(t, obj);
}
