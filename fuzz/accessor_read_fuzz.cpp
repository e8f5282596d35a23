// The accessor readers and the after-loading helpers (index unpacking, attribute
// checks, node transforms, the hierarchy check, world matrices, buffer packing) over
// models that parsing let through with index validation switched off: whatever the
// document declares, every call either succeeds or returns an error code, never loops
// on a cyclic hierarchy and never touches memory outside the loaded bytes (the
// sanitizers check the latter). Option bits (last input byte): 1 shortened buffers,
// 2 percent-decoded URIs, 4 structure-only, 8 pack the buffers and read everything again.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_util.h"

namespace {

void read_accessors(const qel_model& view) {
    float out[16];
    double outd[16];
    for (uint32_t a = 0; a < view.accessors_count; ++a) {
        const qel_accessor* acc = &view.accessors[a];
        uint64_t count = acc->count < 64 ? acc->count : 64;
        for (uint64_t i = 0; i < count + 1; ++i) {
            qel_accessor_read_float(&view, acc, i, out, 16);
            qel_accessor_read_double(&view, acc, i, outd, 16);
            uint32_t index;
            qel_accessor_read_index(&view, acc, i, &index);
        }
        uint64_t need = qel_accessor_unpack_floats(&view, acc, nullptr, 0);
        if (need > 0 && need <= 4096) {
            std::vector<float> all(need);
            qel_accessor_unpack_floats(&view, acc, all.data(), need);
        }
        if (acc->count <= 4096) {
            std::vector<uint32_t> i32(acc->count + 1);
            std::vector<uint16_t> i16(acc->count + 1);
            qel_accessor_unpack_indices_u32(&view, acc, i32.data(), acc->count);
            qel_accessor_unpack_indices_u16(&view, acc, i16.data(), acc->count);
            if (acc->count) qel_accessor_unpack_indices_u32(&view, acc, i32.data(), acc->count - 1);
        }
    }
}

void walk_scene_graph(const qel_model& m) {
    for (uint32_t i = 0; i < m.meshes_count; ++i) {
        for (uint32_t p = 0; p < m.meshes[i].primitives_count; ++p) {
            const qel_primitive* prim = &m.meshes[i].primitives[p];
            qel_primitive_attribute_accessor(&m, prim, "POSITION");
            qel_primitive_find_target_attribute(prim, 0, "NORMAL");
            qel_primitive_check_attributes(&m, prim, nullptr, nullptr);
        }
    }
    double local[16], t[3], r[4], s[3];
    for (uint32_t i = 0; i < m.nodes_count; ++i) {
        qel_node_local_matrix(&m.nodes[i], local);
        qel_matrix_decompose(local, t, r, s);
    }
    qel_hierarchy_report report;
    qel_model_check_hierarchy(&m, nullptr, &report);
    if (m.nodes_count <= 4096) {
        std::vector<double> world(16 * static_cast<size_t>(m.nodes_count) + 16);
        for (int32_t scene = -1; scene <= static_cast<int32_t>(m.scenes_count); ++scene)
            qel_model_world_matrices(&m, nullptr, scene, world.data(), world.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bits = fuzz::take_bits(data, size, 1);
    qel_parse_options opts;
    qel_parse_options_init(&opts);
    fuzz::memory_fs fs;
    fuzz::install(&opts, &fs);
    opts.validate_indices = 0;
    if (bits & 2) opts.uri.decode = qel_uri_percent_decode;
    opts.structure_only = (bits & 4) ? 1 : 0;
    qel_model model;
    qel_parse_auto(&model, nullptr, data, size, "base", 4, &opts);
    // Also hand the readers a model whose buffers hold fewer bytes than they declare.
    std::vector<qel_buffer> shortened(model.buffers, model.buffers + model.buffers_count);
    qel_model view = model;
    if (bits & 1) {
        for (qel_buffer& b : shortened)
            b.data.count /= 2;
        view.buffers = shortened.data();
    }
    read_accessors(view);
    walk_scene_graph(view);
    if (bits & 8) {
        // Packing reads every view of the (possibly shortened) model; on success the packed
        // model must read as safely as the original. Its arena is the model's.
        if (qel_model_pack_buffers(&view, nullptr) == QEL_OK) read_accessors(view);
        model.arena_ = view.arena_;
    }
    qel_model_free(&model);
    return 0;
}
