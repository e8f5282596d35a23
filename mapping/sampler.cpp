// sampler.cpp: texture samplers (filters and wrap modes), read from glTF JSON into
// qel_sampler records and written back. Filter and wrap numbers are kept as given.
#include <cstdint>

#include "qel_mapping.h"

namespace {

const char* const kSamplerPath = "/sampler";
const int32_t kRepeat = 10497; // glTF's default wrap mode

template <typename O> int32_t fill_sampler(const qel_sampler* s, int32_t wd, O* out) {
    if (!qel__serialize_str(out, "name", s->name)) return 0;
    if (!qel__serialize_int(out, "wrapS", s->wrap_s, kRepeat, wd)) return 0;
    if (!qel__serialize_int(out, "wrapT", s->wrap_t, kRepeat, wd)) return 0;
    // The extension members precede the filters in the written object.
    if (!qel__serialize_extras_ext(out, &s->ext)) return 0;
    // -1 marks an absent filter; any other value, negative ones included, is kept as given.
    if (s->min_filter != -1 && !qel__json_set_int(out, "minFilter", s->min_filter)) return 0;
    if (s->mag_filter != -1 && !qel__json_set_int(out, "magFilter", s->mag_filter)) return 0;
    return 1;
}

} // namespace

int32_t qel__parse_sampler(qel__parse_ctx* ctx, const qeljson_value* o, qel_sampler* samp) {
    enum Field : uint32_t { kName, kMin, kMag, kWrapS, kWrapT, kExtras, kExtensions, kFieldCount };
    static constexpr const char* kKeys[kFieldCount] = {"name",  "minFilter", "magFilter", "wrapS",
                                                       "wrapT", "extras",    "extensions"};
    static constexpr qel__key_table<kFieldCount> kTable = qel__key_table_of(kKeys);
    qel__zero(samp);
    samp->min_filter = -1;
    samp->mag_filter = -1;
    samp->wrap_s = kRepeat;
    samp->wrap_t = kRepeat;
    qel__fields<kFieldCount> f;
    qel__fields_find(o, kTable, &f);
    qel__read_string(ctx, f[kName], &samp->name, 0, kSamplerPath);
    qel__read_int(ctx, f[kMin], &samp->min_filter, 0, kSamplerPath);
    qel__read_int(ctx, f[kMag], &samp->mag_filter, 0, kSamplerPath);
    qel__read_int(ctx, f[kWrapS], &samp->wrap_s, 0, kSamplerPath);
    qel__read_int(ctx, f[kWrapT], &samp->wrap_t, 0, kSamplerPath);
    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &samp->ext);
    return 1;
}

int32_t qel__serialize_sampler(const qel_sampler* s, int32_t wd, qeljson_value* out) {
    return qel__write_object(out,
                             [&](qeljson_value* obj) { return fill_sampler(s, wd, obj) != 0; });
}

int32_t qel__emit_sampler(const qel_sampler* s, int32_t wd, qel__text_obj* obj) {
    return fill_sampler(s, wd, obj);
}
