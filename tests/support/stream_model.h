// Hands every element of a model to a streaming writer, section by section, and
// ends it. Header-only and using nothing but qel.h, so suites linked against either
// library configuration (and the fuzz harnesses) can share it.
#pragma once

#include "qel.h"

// True when begin, every add and end returned QEL_OK (all calls are made regardless).
inline bool qel_test_stream_model(qel_writer* wr, const qel_model& m) {
    bool ok = qel_writer_begin(wr, &m.asset) == QEL_OK;
    auto add = [&](qel_error_code rc) { ok = (rc == QEL_OK) && ok; };
    for (uint32_t i = 0; i < m.buffers_count; ++i)
        add(qel_writer_add_buffer(wr, &m.buffers[i]));
    for (uint32_t i = 0; i < m.buffer_views_count; ++i)
        add(qel_writer_add_buffer_view(wr, &m.buffer_views[i]));
    for (uint32_t i = 0; i < m.accessors_count; ++i)
        add(qel_writer_add_accessor(wr, &m.accessors[i]));
    for (uint32_t i = 0; i < m.meshes_count; ++i)
        add(qel_writer_add_mesh(wr, &m.meshes[i]));
    for (uint32_t i = 0; i < m.nodes_count; ++i)
        add(qel_writer_add_node(wr, &m.nodes[i]));
    for (uint32_t i = 0; i < m.materials_count; ++i)
        add(qel_writer_add_material(wr, &m.materials[i]));
    for (uint32_t i = 0; i < m.textures_count; ++i)
        add(qel_writer_add_texture(wr, &m.textures[i]));
    for (uint32_t i = 0; i < m.images_count; ++i)
        add(qel_writer_add_image(wr, &m.images[i]));
    for (uint32_t i = 0; i < m.samplers_count; ++i)
        add(qel_writer_add_sampler(wr, &m.samplers[i]));
    for (uint32_t i = 0; i < m.animations_count; ++i)
        add(qel_writer_add_animation(wr, &m.animations[i]));
    for (uint32_t i = 0; i < m.skins_count; ++i)
        add(qel_writer_add_skin(wr, &m.skins[i]));
    for (uint32_t i = 0; i < m.cameras_count; ++i)
        add(qel_writer_add_camera(wr, &m.cameras[i]));
    for (uint32_t i = 0; i < m.scenes_count; ++i)
        add(qel_writer_add_scene(wr, &m.scenes[i]));
    for (uint32_t i = 0; i < m.lights_count; ++i)
        add(qel_writer_add_light(wr, &m.lights[i]));
    for (uint32_t i = 0; i < m.audio_sources_count; ++i)
        add(qel_writer_add_audio_source(wr, &m.audio_sources[i]));
    for (uint32_t i = 0; i < m.audio_emitters_count; ++i)
        add(qel_writer_add_audio_emitter(wr, &m.audio_emitters[i]));
    add(qel_writer_end(wr));
    return ok;
}
