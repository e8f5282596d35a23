// validate_materials.cpp: the validation rules of materials (factors in range, alpha
// mode, texture references), textures (sources and their MIME types), samplers (filter and
// wrap enums) and punctual lights.
#include "qel_validate.h"

namespace {

// Passes v only when both comparisons hold, so NaN is reported like 1.5 or -0.1. The sign of c
// chooses the path: a negative c means fmt has a place for i alone, while 0 or more fills a second
// place with the component number. A caller must keep fmt and c in step, or the format would read
// an argument that was not passed.
void range01(qel__vctx* ctx, double v, const char* fmt, uint32_t i, int32_t c) {
    if (v >= 0 && v <= 1) return;
    if (c < 0) {
        qel__v_ptr(ctx, fmt, i);
    } else {
        qel__v_ptr(ctx, fmt, i, c);
    }
    qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", v);
}

// The value -1 stands for a texture that is not given and ends the check before the set number is
// looked at. The pointer is moved to the member before each test, because the findings are
// reported at the pointer set last. A bad index does not stop the texCoord test, so one reference
// can yield both findings.
void texture_ref(qel__vctx* ctx, uint32_t i, const char* where, int32_t index, int32_t tex_coord) {
    if (index == -1) return;
    qel__v_ptr(ctx, "/materials/%u%s/index", i, where);
    if (qel__v_ref(ctx, index, ctx->m->textures ? ctx->m->textures_count : 0))
        qel__v_use(ctx, VK_TEXTURE, index);
    if (tex_coord < 0) {
        qel__v_ptr(ctx, "/materials/%u%s/texCoord", i, where);
        qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %d is out of range.", tex_coord);
    }
}

void check_material(qel__vctx* ctx, uint32_t i, const qel_material& mt) {
    const qel_pbr_metallic_roughness& pbr = mt.pbr_metallic_roughness;
    // Each colour component is tested by itself, so a factor of {1, 2, 0, 3} yields two findings,
    // at .../baseColorFactor/1 and .../baseColorFactor/3.
    for (int c = 0; c < 4; ++c)
        range01(ctx, pbr.base_color_factor[c],
                "/materials/%u/pbrMetallicRoughness/baseColorFactor/%d", i, c);
    range01(ctx, pbr.metallic_factor, "/materials/%u/pbrMetallicRoughness/metallicFactor", i, -1);
    range01(ctx, pbr.roughness_factor, "/materials/%u/pbrMetallicRoughness/roughnessFactor", i, -1);
    for (int c = 0; c < 3; ++c)
        range01(ctx, mt.emissive_factor[c], "/materials/%u/emissiveFactor/%d", i, c);
    range01(ctx, mt.occlusion_texture.strength, "/materials/%u/occlusionTexture/strength", i, -1);
    // The cutoff has only a lower limit, so 1.5 raises no range finding here although the factors
    // above stop at 1.
    if (mt.alpha_cutoff < 0) {
        qel__v_ptr(ctx, "/materials/%u/alphaCutoff", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", mt.alpha_cutoff);
    }
    const bool mask = qel_str_equals_cstr(mt.alpha_mode, "MASK") != 0;
    // An empty alpha mode counts as not given and passes. The comparison with 'MASK' is kept in a
    // variable because the cutoff rule further down needs it as well.
    if (mt.alpha_mode.len != 0 && !mask && !qel_str_equals_cstr(mt.alpha_mode, "OPAQUE") &&
        !qel_str_equals_cstr(mt.alpha_mode, "BLEND")) {
        qel__v_ptr(ctx, "/materials/%u/alphaMode", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%.*s'. Valid values are ('OPAQUE', 'MASK', 'BLEND').",
                     static_cast<int>(mt.alpha_mode.len), mt.alpha_mode.data);
    }
    // The value 0.5 serves as the default, and a float or double holds it exactly, so a plain
    // comparison is enough. With mode 'BLEND' a cutoff of 0.3 is reported and 0.5 is not. A cutoff
    // of -1 in that mode gets this finding as well as the range finding above. An empty mode is
    // treated like any other mode than 'MASK'.
    if (!mask && mt.alpha_cutoff != 0.5) {
        qel__v_at(ctx, V_MATERIAL_ALPHA_CUTOFF_INVALID_MODE,
                  "Alpha cutoff is supported only for 'MASK' alpha mode.",
                  "/materials/%u/alphaCutoff", i);
    }
    texture_ref(ctx, i, "/pbrMetallicRoughness/baseColorTexture", pbr.base_color_texture.index,
                pbr.base_color_texture.tex_coord);
    texture_ref(ctx, i, "/pbrMetallicRoughness/metallicRoughnessTexture",
                pbr.metallic_roughness_texture.index, pbr.metallic_roughness_texture.tex_coord);
    texture_ref(ctx, i, "/normalTexture", mt.normal_texture.index, mt.normal_texture.tex_coord);
    texture_ref(ctx, i, "/occlusionTexture", mt.occlusion_texture.index,
                mt.occlusion_texture.tex_coord);
    texture_ref(ctx, i, "/emissiveTexture", mt.emissive_texture.index,
                mt.emissive_texture.tex_coord);
}

// Reads exactly n entries, so the number given by the caller must follow the length of its table
// whenever a value is added there.
bool in_list(int32_t v, const int32_t* list, int n) {
    for (int i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}

void check_sampler(qel__vctx* ctx, uint32_t i, const qel_sampler& s) {
    static const int32_t kMag[] = {9728, 9729};
    static const int32_t kMin[] = {9728, 9729, 9984, 9985, 9986, 9987};
    static const int32_t kWrap[] = {33071, 33648, 10497};
    // A filter of -1 means that none was given and is skipped. The wrap modes below have no such
    // exemption, so a -1 in wrap_s or wrap_t would be reported as an invalid value.
    if (s.mag_filter != -1 && !in_list(s.mag_filter, kMag, 2)) {
        qel__v_ptr(ctx, "/samplers/%u/magFilter", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%d'. Valid values are ('9728', '9729').", s.mag_filter);
    }
    if (s.min_filter != -1 && !in_list(s.min_filter, kMin, 6)) {
        qel__v_ptr(ctx, "/samplers/%u/minFilter", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%d'. Valid values are ('9728', '9729', '9984', '9985', "
                     "'9986', '9987').",
                     s.min_filter);
    }
    if (!in_list(s.wrap_s, kWrap, 3)) {
        qel__v_ptr(ctx, "/samplers/%u/wrapS", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%d'. Valid values are ('33071', '33648', '10497').", s.wrap_s);
    }
    if (!in_list(s.wrap_t, kWrap, 3)) {
        qel__v_ptr(ctx, "/samplers/%u/wrapT", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%d'. Valid values are ('33071', '33648', '10497').", s.wrap_t);
    }
}

// An image source named by a texture (core) or a texture extension (EXT_texture_webp
// names WebP images only).
void image_source(qel__vctx* ctx, int32_t src, bool core, bool webp = false) {
    const qel_model* m = ctx->m;
    // The subscript into m->images below depends on this early return. A null image array is
    // passed on as a count of 0, so no index can match it.
    if (!qel__v_ref(ctx, src, m->images ? m->images_count : 0)) return;
    qel__v_use(ctx, VK_IMAGE, src);
    const qel_str mt = qel__v_image_type(m->images[src]);
    // An image whose type is unknown has an empty string here and is not reported. The callers in
    // this file never set core and webp together, so one source gets at most one MIME finding,
    // placed at the pointer the caller has set.
    if (core && mt.len != 0 && !qel_str_equals_cstr(mt, "image/png") &&
        !qel_str_equals_cstr(mt, "image/jpeg")) {
        qel__v_issue(ctx, V_TEXTURE_INVALID_IMAGE_MIME_TYPE,
                     "Invalid MIME type '%.*s' for the texture source. Valid MIME types are "
                     "('image/jpeg', 'image/png').",
                     static_cast<int>(mt.len), mt.data);
    }
    if (webp && mt.len != 0 && !qel_str_equals_cstr(mt, "image/webp")) {
        qel__v_issue(ctx, V_TEXTURE_INVALID_IMAGE_MIME_TYPE,
                     "Invalid MIME type '%.*s' for the texture source. Valid MIME types are "
                     "('image/webp').",
                     static_cast<int>(mt.len), mt.data);
    }
}

void check_texture(qel__vctx* ctx, uint32_t i, const qel_texture& t) {
    const qel_model* m = ctx->m;
    // The pointer goes first because neither qel__v_ref nor image_source is given a path of its
    // own.
    qel__v_ptr(ctx, "/textures/%u/sampler", i);
    if (qel__v_ref(ctx, t.sampler, m->samplers ? m->samplers_count : 0))
        qel__v_use(ctx, VK_SAMPLER, t.sampler);
    qel__v_ptr(ctx, "/textures/%u/source", i);
    image_source(ctx, t.source, true);
    for (uint32_t x = 0; x < t.ext.extensions_count && t.ext.extensions; ++x) {
        const qel_extension& e = t.ext.extensions[x];
        const bool webp = qel_str_equals_cstr(e.name, "EXT_texture_webp") != 0;
        if (webp) {
            static const char* const kWebp[] = {"source"};
            qel__v_ptr(ctx, "/textures/%u/extensions/EXT_texture_webp", i);
            qel__v_members_known(ctx, &e.value, kWebp, 1, qel__v_ptr_text(ctx));
        }
        double src;
        // Any extension with a numeric "source" is followed as an image reference, whatever its
        // name. Only EXT_texture_webp also has its member names checked above and the image type
        // restricted below.
        if (!qel__v_member_number(&e.value, "source", &src)) continue;
        qel__v_ptr(ctx, "/textures/%u/extensions/%.*s/source", i, static_cast<int>(e.name.len),
                   e.name.data ? e.name.data : "");
        // Converting a double that does not fit into int32_t is undefined, so the range is tested
        // first and everything outside it, NaN included, becomes -2, which is no valid index. A
        // source of 3e9 thus arrives as -2, and a source of 4 as 4.
        image_source(ctx, src >= -1 && src < 2147483647.0 ? static_cast<int32_t>(src) : -2, false,
                     webp);
    }
}

void check_light(qel__vctx* ctx, uint32_t i, const qel_light& l) {
    const bool spot = qel_str_equals_cstr(l.type, "spot") != 0;
    // A missing type and an unknown one are different findings, and the else keeps an empty type
    // from being reported twice. In both cases spot is false, so the cone angles are left alone.
    if (l.type.len == 0) {
        qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'type' must be defined.",
                  "/extensions/KHR_lights_punctual/lights/%u", i);
    } else if (!spot && !qel_str_equals_cstr(l.type, "directional") &&
               !qel_str_equals_cstr(l.type, "point")) {
        qel__v_ptr(ctx, "/extensions/KHR_lights_punctual/lights/%u/type", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%.*s'. Valid values are ('directional', 'point', 'spot').",
                     static_cast<int>(l.type.len), l.type.data);
    }
    for (int c = 0; c < 3; ++c) {
        if (l.color[c] < 0 || l.color[c] > 1) {
            qel__v_ptr(ctx, "/extensions/KHR_lights_punctual/lights/%u/color/%d", i, c);
            qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %g is out of range.", l.color[c]);
        }
    }
    if (l.intensity < 0) {
        qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                  "/extensions/KHR_lights_punctual/lights/%u/intensity", i);
    }
    if (l.range < 0) {
        qel__v_at(ctx, V_VALUE_NOT_IN_RANGE, "Value is out of range.",
                  "/extensions/KHR_lights_punctual/lights/%u/range", i);
    }
    // Equal angles are refused too: an inner and an outer angle of 0.5 are reported, 0.4 and 0.5
    // pass.
    if (spot && l.spot.outer_cone_angle <= l.spot.inner_cone_angle) {
        qel__v_ptr(ctx, "/extensions/KHR_lights_punctual/lights/%u/spot", i);
        qel__v_issue(ctx, V_KHR_LIGHTS_PUNCTUAL_LIGHT_SPOT_ANGLES,
                     "outerConeAngle (%g) is less than or equal to innerConeAngle (%g).",
                     l.spot.outer_cone_angle, l.spot.inner_cone_angle);
    }
}

} // namespace

// Works in two rounds. The parsed arrays of the model go through the check functions above, one
// element at a time. The raw value tree of the lights extension is then walked as well, since
// which members were written can be told only there.
void qel__v_materials(qel__vctx* ctx) {
    static const char* const kNodeLight[] = {"light"};
    const bool lights = qel__v_ext_declared(ctx->m, "KHR_lights_punctual") != 0;
    for (uint32_t i = 0; lights && i < ctx->m->nodes_count && ctx->m->nodes; ++i) {
        const qel_extension* x = qel__v_ext_find(&ctx->m->nodes[i].ext, "KHR_lights_punctual");
        if (!x) continue;
        qel__v_ptr(ctx, "/nodes/%u/extensions/KHR_lights_punctual", i);
        // qel__v_ptr_text hands over the pointer set on the line before, so the two calls must
        // stay in this order.
        qel__v_members_known(ctx, &x->value, kNodeLight, 1, qel__v_ptr_text(ctx));
    }
    const qel_model* m = ctx->m;
    for (uint32_t i = 0; i < m->materials_count && m->materials; ++i)
        check_material(ctx, i, m->materials[i]);
    for (uint32_t i = 0; i < m->textures_count && m->textures; ++i)
        check_texture(ctx, i, m->textures[i]);
    for (uint32_t i = 0; i < m->samplers_count && m->samplers; ++i)
        check_sampler(ctx, i, m->samplers[i]);
    for (uint32_t i = 0; i < m->lights_count && m->lights; ++i)
        check_light(ctx, i, m->lights[i]);
    // Spot parameters on a light of another type are never read.
    const qel_extension* lp = qel__v_ext_declared(m, "KHR_lights_punctual")
                                  ? qel__v_ext_find(&m->ext, "KHR_lights_punctual")
                                  : nullptr;
    // The list stays null when the extension is not declared or has no such member, and the loop
    // below then does not run.
    const qel_value* list = lp ? qel__v_member(&lp->value, "lights") : nullptr;
    static const char* const kRoot[] = {"lights"};
    static const char* const kLight[] = {"name", "color", "intensity", "type", "range", "spot"};
    static const char* const kSpot[] = {"innerConeAngle", "outerConeAngle"};
    if (lp) qel__v_members_known(ctx, &lp->value, kRoot, 1, "/extensions/KHR_lights_punctual");
    for (uint32_t i = 0;
         list && list->type == QEL_VALUE_ARRAY && list->array_data && i < list->array_count; ++i) {
        qel__v_ptr(ctx, "/extensions/KHR_lights_punctual/lights/%u", i);
        qel__v_members_known(ctx, &list->array_data[i], kLight, 6, qel__v_ptr_text(ctx));
        const qel_value* spot = qel__v_member(&list->array_data[i], "spot");
        if (spot) {
            qel__v_ptr(ctx, "/extensions/KHR_lights_punctual/lights/%u/spot", i);
            qel__v_members_known(ctx, spot, kSpot, 2, qel__v_ptr_text(ctx));
        }
        const qel_value* type = qel__v_member(&list->array_data[i], "type");
        // A light without a type is left out here because check_light reports it already. A light
        // of type "point" that carries a "spot" object is reported at .../spot.
        if (qel__v_member(&list->array_data[i], "spot") && type && type->type == QEL_VALUE_STRING &&
            !qel_str_equals_cstr(type->string_val, "spot")) {
            qel__v_at(ctx, V_EXTRA_PROPERTY,
                      "This property should not be defined as it will not be used.",
                      "/extensions/KHR_lights_punctual/lights/%u/spot", i);
        }
    }
}
