// ext_required.cpp: the registry of the extensions qel serves, and the test of a model's
// extensionsRequired against it.
#include "ext_view.h"

namespace {

struct served {
    const char* name;
    int32_t needs_decoding; // served only through the qel_decode add-on
    int32_t has_view;       // read through a typed view (values kept under skip_extras_values)
};

// Typed by the records or the views, read through the plain records, or decodable.
const served kServed[] = {
    {"KHR_lights_punctual", 0, 0},
    {"KHR_audio", 0, 0},
    {"MSFT_lod", 0, 0},
    {"KHR_texture_transform", 0, 1},
    {"KHR_materials_emissive_strength", 0, 1},
    {"KHR_materials_ior", 0, 1},
    {"KHR_materials_specular", 0, 1},
    {"KHR_materials_transmission", 0, 1},
    {"KHR_materials_volume", 0, 1},
    {"KHR_materials_clearcoat", 0, 1},
    {"KHR_materials_sheen", 0, 1},
    {"KHR_materials_iridescence", 0, 1},
    {"KHR_materials_anisotropy", 0, 1},
    {"KHR_materials_dispersion", 0, 1},
    {"KHR_materials_unlit", 0, 1},
    {"KHR_materials_diffuse_transmission", 0, 1},
    {"KHR_materials_pbrSpecularGlossiness", 0, 1},
    {"KHR_materials_variants", 0, 1},
    {"EXT_mesh_gpu_instancing", 0, 1},
    {"KHR_texture_basisu", 0, 1},
    {"EXT_texture_webp", 0, 1},
    {"EXT_texture_avif", 0, 1},
    {"MSFT_texture_dds", 0, 1},
    {"KHR_mesh_quantization", 0, 0},
    {"EXT_meshopt_compression", 1, 1},
    {"KHR_meshopt_compression", 1, 1},
    {"KHR_draco_mesh_compression", 1, 1},
};

} // namespace

int32_t qel__ext_has_view(qel_str name) {
    for (const served& s : kServed) {
        if (qel_str_equals_cstr(name, s.name)) return s.has_view;
    }
    return 0;
}

extern "C" QEL_API int32_t qel_extension_is_supported(qel_str name, uint32_t flags) {
    for (const served& s : kServed) {
        if (qel_str_equals_cstr(name, s.name))
            return !(s.needs_decoding && (flags & QEL_REQUIRE_NO_DECODING));
    }
    return 0;
}

extern "C" QEL_API uint32_t qel_unsupported_required_extensions(const qel_model* model,
                                                                uint32_t flags, qel_str* out,
                                                                uint32_t out_cap) {
    if (!model || !model->extensions_required) return 0;
    uint32_t n = 0;
    const qel_str* req = model->extensions_required;
    for (uint32_t i = 0; i < model->extensions_required_count; ++i) {
        if (qel_extension_is_supported(req[i], flags)) continue;
        if (out && n < out_cap) out[n] = req[i];
        ++n;
    }
    return n;
}
