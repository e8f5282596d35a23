// decode_draco.cpp: KHR_draco_mesh_compression primitives decoded with libdraco; each
// decoded primitive's attributes and indices go to one new buffer with a tightly packed
// buffer view per accessor.
#include <draco/compression/decode.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "decode_internal.h"

namespace qel_decode {
namespace {

// Replaces the compressed stream of each primitive that carries the Draco extension with plain
// accessor data. For one primitive, run decodes a mesh, plan pairs accessors with its attributes
// and lays out one memory block, fill converts values into the block, attach publishes it as a
// buffer with views, and finish removes the extension entry. Primitives and compressed bytes are
// read from the model, while results go to the shared staging object, so an accessor rewritten for
// one primitive is seen by the next. A failure is kept on the context and the walk continues.
const char* const kPath = "/primitive/extensions/KHR_draco_mesh_compression";

// Indices of the primitive being decoded; they select its staged record and open every error
// message.
struct where {
    uint32_t mesh;
    uint32_t primitive;
};

// One accessor to fill from a decoded attribute (or the faces, for `indices`).
struct job {
    int32_t accessor;
    // Points into the decoded mesh, so a job must not outlive the mesh that run holds.
    const draco::PointAttribute* attribute; // null: the indices
    uint64_t offset;                        // in the primitive's new buffer
    // Exact byte count without the padding that may follow; attach uses it as the view's length.
    uint64_t size;
};

// Writes one tightly packed tuple of comps values per point. Draco can store a value once and
// share it between points, so each point is first mapped to its value index; the output then has
// one entry per point and the decoded faces can index it directly. A failed conversion stops the
// loop with the earlier points already written.
template <typename T>
bool fill_attribute(const draco::PointAttribute* att, uint32_t points, uint32_t comps,
                    uint8_t* dst) {
    T* out = reinterpret_cast<T*>(dst);
    for (uint32_t p = 0; p < points; ++p) {
        const draco::AttributeValueIndex v = att->mapped_index(draco::PointIndex(p));
        if (!att->ConvertValue<T>(v, static_cast<int8_t>(comps),
                                  out + static_cast<size_t>(p) * comps))
            return false;
    }
    return true;
}

// Selects the output type from the accessor's component type, so decoded values are converted to
// what the accessor declares, not to what the stream stores. A code without a case returns false,
// which fill reports as an error.
bool fill_values(const draco::PointAttribute* att, const qel_accessor& acc, uint32_t points,
                 uint8_t* dst) {
    const uint32_t comps = static_cast<uint32_t>(qel_num_components(acc.type));
    switch (acc.component_type) {
    case 5120:
        return fill_attribute<int8_t>(att, points, comps, dst);
    case 5121:
        return fill_attribute<uint8_t>(att, points, comps, dst);
    case 5122:
        return fill_attribute<int16_t>(att, points, comps, dst);
    case 5123:
        return fill_attribute<uint16_t>(att, points, comps, dst);
    case 5125:
        return fill_attribute<uint32_t>(att, points, comps, dst);
    case 5126:
        return fill_attribute<float>(att, points, comps, dst);
    default:
        return false;
    }
}

// Writes three corner indices per face in face order: face 2 fills elements 6, 7 and 8. The caller
// must have sized dst for three elements of T per face.
template <typename T> void fill_faces(const draco::Mesh& mesh, uint8_t* dst) {
    T* out = reinterpret_cast<T*>(dst);
    for (uint32_t f = 0; f < mesh.num_faces(); ++f) {
        const draco::Mesh::Face& face = mesh.face(draco::FaceIndex(f));
        for (int k = 0; k < 3; ++k)
            out[f * 3 + k] = static_cast<T>(face[k].value());
    }
}

// The Draco id of attribute `name` in the extension; -1 when the attribute is not compressed.
int64_t draco_id(const qel_draco_compression& dc, qel_str name) {
    // The first entry with this name wins. Callers test for a negative result, so the name need
    // not be looked up separately.
    for (uint32_t k = 0; k < dc.attributes_count; ++k) {
        if (qel_str_equals(dc.attributes[k].key, name)) return dc.attributes[k].value.int_val;
    }
    return -1;
}

// Decodes one primitive and is used for a single run. The context and staging pointers are
// borrowed and must stay valid during that run.
class primitive_decoder {
  public:
    primitive_decoder(context* ctx, staging* st, where at) : ctx_(ctx), st_(st), at_(at) {}

    // Nothing staged changes until fill has succeeded, so a primitive that fails earlier leaves
    // the staged accessors, buffers and views as they were. The mesh stays alive here because the
    // jobs point at its attributes.
    void run() {
        const qel_model* m = ctx_->model;
        const qel_primitive& prim = m->meshes[at_.mesh].primitives[at_.primitive];
        qel_draco_compression dc;
        qel_error_code rc = qel_primitive_draco_get(m, &prim, ctx_->errors, &dc);
        // The getter has recorded its own error, so only the code is noted and no second entry is
        // added.
        if (rc != QEL_OK) return ctx_->note(rc);
        std::unique_ptr<draco::Mesh> mesh = decode_stream(dc);
        if (!mesh) return;
        std::vector<job> jobs;
        uint64_t total = 0;
        if (!plan(prim, dc, *mesh, &jobs, &total)) return;
        // There may be nothing to write, for instance when an earlier primitive has already filled
        // all the accessors of this one. The extension entry must still be removed.
        if (jobs.empty()) return finish(prim);
        // One allocation serves all jobs of the primitive; their offsets are relative to its
        // start.
        uint8_t* data = static_cast<uint8_t*>(qel_model_alloc(ctx_->model, total));
        if (!data)
            return fail(QEL_ERR_OUT_OF_MEMORY, "%llu decoded bytes exceed the memory budget",
                        static_cast<unsigned long long>(total));
        if (!fill(*mesh, jobs, data)) return;
        attach(jobs, data, total);
        finish(prim);
    }

  private:
    template <typename... A> void fail(qel_error_code code, const char* fmt, A... args) {
        // The prefix consumes the two indices passed ahead of args, so fmt must describe only the
        // remaining arguments.
        std::string f = "Draco mesh %u primitive %u: ";
        f += fmt;
        ctx_->fail(code, kPath, f.c_str(), at_.mesh, at_.primitive, args...);
    }

    // Returns null after recording the reason, so the caller only has to stop.
    std::unique_ptr<draco::Mesh> decode_stream(const qel_draco_compression& dc) {
        const qel_model* m = ctx_->model;
        const qel_buffer_view& sv = m->buffer_views[dc.buffer_view]; // checked by the view
        // The range is checked against the bytes really loaded, not the declared buffer length.
        // With 100 loaded bytes, a view at offset 90 with length 20 fails because only 10 bytes
        // remain. The last test catches a buffer that has a byte count but a null pointer.
        if (sv.buffer < 0 || static_cast<uint32_t>(sv.buffer) >= m->buffers_count ||
            !range_within(sv.byte_offset, sv.byte_length, m->buffers[sv.buffer].data.count) ||
            (sv.byte_length != 0 && !m->buffers[sv.buffer].data.data)) {
            fail(QEL_ERR_BUFFER_SIZE_MISMATCH,
                 "buffer view %d lies beyond the loaded bytes of its buffer", dc.buffer_view);
            return nullptr;
        }
        draco::DecoderBuffer in;
        // Init stores the pointer without copying, so the model's bytes must stay in place until
        // decoding ends.
        in.Init(reinterpret_cast<const char*>(m->buffers[sv.buffer].data.data + sv.byte_offset),
                static_cast<size_t>(sv.byte_length));
        draco::Decoder decoder;
        try {
            auto status = decoder.DecodeMeshFromBuffer(&in);
            if (!status.ok()) {
                fail(QEL_ERR_INVALID_MESH, "the decoder rejected the stream: %s",
                     status.status().error_msg());
                return nullptr;
            }
            // Moves ownership of the mesh out of the status object, which is destroyed on return.
            std::unique_ptr<draco::Mesh> mesh = std::move(status).value();
            if (!mesh) fail(QEL_ERR_INVALID_MESH, "the stream holds no mesh");
            return mesh;
        } catch (const std::bad_alloc&) {
            fail(QEL_ERR_OUT_OF_MEMORY, "the decoder ran out of memory");
            return nullptr;
        }
    }

    // Checks every accessor against the decoded mesh and lays out the new buffer.
    bool plan(const qel_primitive& prim, const qel_draco_compression& dc, const draco::Mesh& mesh,
              std::vector<job>* jobs, uint64_t* total) {
        const qel_model* m = ctx_->model;
        const uint32_t points = mesh.num_points();
        for (uint32_t a = 0; a < prim.attributes_count; ++a) {
            const int64_t id = draco_id(dc, prim.attributes[a].key);
            if (id < 0) continue; // not compressed: the accessor keeps its own data
            // The index is checked here because add_job uses it on the staged accessors without a
            // test of its own.
            const int32_t idx = prim.attributes[a].value;
            if (idx < 0 || static_cast<uint32_t>(idx) >= m->accessors_count) {
                fail(QEL_ERR_INVALID_INDEX, "attribute accessor %d is out of range", idx);
                return false;
            }
            const draco::PointAttribute* att =
                mesh.GetAttributeByUniqueId(static_cast<uint32_t>(id));
            if (!att) {
                fail(QEL_ERR_INVALID_MESH, "the stream has no attribute with id %lld",
                     static_cast<long long>(id));
                return false;
            }
            if (!add_job(idx, att, points, jobs, total)) return false;
        }
        // Negative indices mean the primitive has no index accessor; the decoded faces are then
        // not written anywhere.
        if (prim.indices >= 0) {
            if (static_cast<uint32_t>(prim.indices) >= m->accessors_count) {
                fail(QEL_ERR_INVALID_INDEX, "indices accessor %d is out of range", prim.indices);
                return false;
            }
            // The 3ull factor makes the product 64-bit: 2,000,000,000 faces give 6,000,000,000
            // indices, more than 32 bits can hold.
            if (!add_job(prim.indices, nullptr, mesh.num_faces() * 3ull, jobs, total)) return false;
        }
        return true;
    }

    // Validates one accessor and reserves its place in the block. A null att stands for the
    // indices. True can also mean that no job was needed, so callers must not expect the list to
    // grow.
    bool add_job(int32_t idx, const draco::PointAttribute* att, uint64_t count,
                 std::vector<job>* jobs, uint64_t* total) {
        const qel_accessor& acc = st_->accessors[idx];
        // Staged views start as a copy of the model's and new ones are appended, so an index at or
        // above the model's own count belongs to a view added by attach. With 6 model views, index
        // 6 or higher means decoded.
        if (acc.buffer_view >= 0 && acc.buffer_view >= static_cast<int32_t>(base_views())) {
            return true; // decoded already by an earlier primitive sharing it
        }
        const int32_t size = qel_component_size(acc.component_type);
        const int32_t comps = qel_num_components(acc.type);
        const bool matrix =
            acc.type == QEL_TYPE_MAT2 || acc.type == QEL_TYPE_MAT3 || acc.type == QEL_TYPE_MAT4;
        // Indices are limited to the three types that fill has a branch for; another type would
        // leave the reserved bytes unwritten.
        const bool index_type = acc.type == QEL_TYPE_SCALAR &&
                                (acc.component_type == 5121 || acc.component_type == 5123 ||
                                 acc.component_type == 5125);
        if (size <= 0 || comps <= 0 || matrix || size == 8 || (!att && !index_type)) {
            fail(QEL_ERR_INVALID_ACCESSOR, "accessor %d has a type that cannot hold %s", idx,
                 att ? "a decoded attribute" : "indices");
            return false;
        }
        // The block is sized from the mesh, so the declared count must match it exactly or readers
        // of the accessor would run past the view or miss elements.
        if (acc.count != count) {
            fail(QEL_ERR_INVALID_ACCESSOR,
                 "accessor %d declares %llu elements, the decoded mesh has %llu", idx,
                 static_cast<unsigned long long>(acc.count),
                 static_cast<unsigned long long>(count));
            return false;
        }
        for (const job& j : *jobs) {
            // The staged accessor is not rewritten until attach, so the view test above cannot
            // notice a repeat within the same primitive.
            if (j.accessor == idx) return true; // listed twice in one primitive
        }
        // A face count of 32 bits times 3 stays below 2^34, and an element has at most 16 bytes
        // here, so the product fits easily. Five points with three one-byte components take 15
        // bytes; total grows by 16 and the next job starts 16 bytes later.
        const uint64_t bytes = count * static_cast<uint64_t>(size * comps); // count < 2^34
        jobs->push_back(job{idx, att, *total, bytes});
        *total += (bytes + 3) & ~uint64_t(3); // keep every view 4-aligned
        return true;
    }

    bool fill(const draco::Mesh& mesh, const std::vector<job>& jobs, uint8_t* data) {
        for (const job& j : jobs) {
            const qel_accessor& acc = st_->accessors[j.accessor];
            uint8_t* dst = data + j.offset;
            // Only the alignment padding after each view is not written below.
            const uint64_t padded = (j.size + 3) & ~uint64_t(3);
            // A job of 15 bytes gets one zero byte here; a size that is already a multiple of 4
            // gets none.
            std::memset(dst + j.size, 0, static_cast<size_t>(padded - j.size));
            if (!j.attribute) {
                if (acc.component_type == 5121) fill_faces<uint8_t>(mesh, dst);
                if (acc.component_type == 5123) fill_faces<uint16_t>(mesh, dst);
                if (acc.component_type == 5125) fill_faces<uint32_t>(mesh, dst);
                continue;
            }
            // Conversion can fail when a decoded value is outside the range of the accessor's
            // component type.
            if (!fill_values(j.attribute, acc, mesh.num_points(), dst)) {
                fail(QEL_ERR_INVALID_MESH, "attribute values do not fit accessor %d", j.accessor);
                return false;
            }
        }
        return true;
    }

    // The new buffer and its views; the accessors point at them.
    void attach(const std::vector<job>& jobs, uint8_t* data, uint64_t total) {
        qel_buffer b;
        std::memset(&b, 0, sizeof b);
        b.byte_length = total;
        b.data.data = data;
        b.data.count = total;
        // Taken before the push, so it is the index the new buffer will have. The view index below
        // is obtained the same way.
        const int32_t buffer = static_cast<int32_t>(st_->buffers.size());
        st_->buffers.push_back(b);
        for (const job& j : jobs) {
            qel_buffer_view v;
            std::memset(&v, 0, sizeof v);
            v.buffer = buffer;
            v.byte_offset = j.offset;
            v.byte_length = j.size;
            v.draco_decoded = 1;
            qel_accessor& acc = st_->accessors[j.accessor];
            acc.buffer_view = static_cast<int32_t>(st_->views.size());
            // Each view starts at its accessor's first element, so an offset into the former view
            // must not survive.
            acc.byte_offset = 0;
            st_->views.push_back(v);
        }
    }

    void finish(const qel_primitive& prim) {
        std::vector<qel_primitive>& prims = st_->primitives[at_.mesh];
        // The mesh's primitives are copied on first use only. Copying again for a later primitive
        // would bring back extension entries already removed from earlier ones.
        if (prims.empty()) {
            const qel_mesh& mesh = ctx_->model->meshes[at_.mesh];
            prims.assign(mesh.primitives, mesh.primitives + mesh.primitives_count);
        }
        (void)prim;
        if (!drop_extensions(ctx_->model, &prims[at_.primitive].ext, "KHR_draco_mesh_compression",
                             nullptr))
            fail(QEL_ERR_OUT_OF_MEMORY, "out of memory");
    }

    uint32_t base_views() const { return ctx_->model->buffer_views_count; }

    context* ctx_;
    staging* st_;
    where at_;
};

} // namespace

void decode_draco(context* ctx, staging* st) {
    const qel_model* m = ctx->model;
    for (uint32_t i = 0; i < m->meshes_count; ++i) {
        for (uint32_t k = 0; k < m->meshes[i].primitives_count; ++k) {
            if (!qel_extension_find(&m->meshes[i].primitives[k].ext, "KHR_draco_mesh_compression"))
                continue;
            // Runs even after a failure elsewhere, so one call can report problems in several
            // primitives.
            primitive_decoder(ctx, st, where{i, k}).run();
            // Set even when run failed; the recorded error code keeps the staged records from
            // being committed in that case.
            st->draco_decoded = true;
        }
    }
}

} // namespace qel_decode
