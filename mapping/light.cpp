// light.cpp: reading and writing KHR_lights_punctual lights.
#include "qel_mapping.h"

namespace {

const char* const kLightPath = "/light";
const char* const kSpotPath = "/light/spot";
// The default outer cone angle is this decimal as written, not the double nearest pi / 4.
const double kDefaultOuterCone = 0.7853981634;

template <typename O> bool fill_spot(const qel_spot_light* s, int32_t wd, O* obj) {
    return qel__serialize_double(obj, "innerConeAngle", s->inner_cone_angle, 0.0, wd) &&
           qel__serialize_double(obj, "outerConeAngle", s->outer_cone_angle, kDefaultOuterCone,
                                 wd) &&
           qel__serialize_extras_ext(obj, &s->ext);
}

template <typename O> bool fill_light(const qel_light* l, int32_t wd, O* obj) {
    if (!qel__serialize_str(obj, "name", l->name)) return false;
    if (!qel__serialize_required_str(obj, "type", l->type)) return false;
    if (!qel__serialize_double(obj, "intensity", l->intensity, 1.0, wd)) return false;
    if (!qel__serialize_double(obj, "range", l->range, 0.0, wd)) return false;

    // Exact comparison: a NaN component counts as different and is written.
    const bool color_differs =
        !(l->color[0] == 1.0) || !(l->color[1] == 1.0) || !(l->color[2] == 1.0);
    if ((wd || color_differs) && !qel__serialize_double_array(obj, "color", l->color, 3)) {
        return false;
    }

    if (qel_str_equals_cstr(l->type, "spot") && !qel__put_object(obj, "spot", [l, wd](auto* spot) {
            return fill_spot(&l->spot, wd, spot);
        }))
        return false;

    return qel__serialize_extras_ext(obj, &l->ext);
}

} // namespace

int32_t qel__parse_light(qel__parse_ctx* ctx, const qeljson_value* o, qel_light* light) {
    qel__zero(light);
    light->color[0] = 1.0;
    light->color[1] = 1.0;
    light->color[2] = 1.0;
    light->intensity = 1.0;
    light->spot.outer_cone_angle = kDefaultOuterCone;
    // The members of the light and of its cone, each found in one pass over its members.
    enum Field : uint32_t {
        kName,
        kType,
        kIntensity,
        kRange,
        kColor,
        kSpot,
        kInner,
        kOuter,
        kExtras,
        kExtensions,
        kFieldCount
    };
    static constexpr const char* kKeys[kFieldCount] = {
        "name", "type",           "intensity",      "range",  "color",
        "spot", "innerConeAngle", "outerConeAngle", "extras", "extensions"};
    static constexpr qel__key_table<kFieldCount> kTable = qel__key_table_of(kKeys);
    qel__fields<kFieldCount> f;
    qel__fields_find(o, kTable, &f);

    qel__read_string(ctx, f[kName], &light->name, 0, kLightPath);
    // The type is kept as given, not checked against the known light types; a light
    // without one is still read in full.
    qel__read_string(ctx, f[kType], &light->type, 1, kLightPath);
    qel__read_double(ctx, f[kIntensity], &light->intensity, 0, kLightPath);
    qel__read_double(ctx, f[kRange], &light->range, 0, kLightPath);
    qel__read_number_to_fixed(f.value(kColor), light->color, 3);

    // The cone is read for any type, so nothing the document gave is dropped on reading.
    const qeljson_value* spot = f.value(kSpot);
    if (qel__json_is_object(spot)) {
        qel__fields<kFieldCount> s;
        qel__fields_find(spot, kTable, &s);
        qel__read_double(ctx, s[kInner], &light->spot.inner_cone_angle, 0, kSpotPath);
        qel__read_double(ctx, s[kOuter], &light->spot.outer_cone_angle, 0, kSpotPath);
        qel__read_extras_and_extensions(ctx, s.value(kExtras), s.value(kExtensions),
                                        &light->spot.ext);
    }

    qel__read_extras_and_extensions(ctx, f.value(kExtras), f.value(kExtensions), &light->ext);
    return 1;
}

int32_t qel__serialize_light(const qel_light* l, int32_t wd, qeljson_value* out) {
    return qel__write_object(out, [&](qeljson_value* obj) { return fill_light(l, wd, obj); });
}

int32_t qel__emit_light(const qel_light* l, int32_t wd, qel__text_obj* obj) {
    return fill_light(l, wd, obj);
}
