// pack_buffers.cpp: making a model's buffer data self-contained, so that a GLB written from
// it carries every byte in its BIN chunk and a .gltf written with embedded buffers is a
// single file: every buffer view's bytes move into one new buffer 0 without a uri.
#include "qel_mapping.h"

namespace {

constexpr uint64_t kAlign = 4; // covers every glTF component size

struct Plan {
    uint64_t total; // bytes of the new buffer
    qel_error_code rc;
    const char* message;
};

Plan fail(qel_error_code rc, const char* message) {
    Plan p;
    p.total = 0;
    p.rc = rc;
    p.message = message;
    return p;
}

// Checks every view against its buffer's loaded bytes and sums the aligned sizes.
Plan plan(const qel_model* m) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < m->buffer_views_count; ++i) {
        const qel_buffer_view& v = m->buffer_views[i];
        if (v.buffer < 0 || static_cast<uint32_t>(v.buffer) >= m->buffers_count || !m->buffers)
            return fail(QEL_ERR_INVALID_INDEX, "Buffer view names no buffer");
        const qel_span_u8& data = m->buffers[v.buffer].data;
        uint64_t end;
        if (!qel__add_u64(v.byte_offset, v.byte_length, &end) || end > data.count ||
            (v.byte_length != 0 && !data.data))
            return fail(QEL_ERR_BUFFER_SIZE_MISMATCH,
                        "Buffer view reaches beyond the loaded bytes of its buffer");
        const uint64_t start = (total + kAlign - 1) & ~(kAlign - 1);
        if (start < total || !qel__add_u64(start, v.byte_length, &total))
            return fail(QEL_ERR_OUT_OF_MEMORY, "Packed buffer size overflows");
    }
    if (!qel__fits_size(total)) return fail(QEL_ERR_OUT_OF_MEMORY, "Packed buffer size overflows");
    Plan p;
    p.total = total;
    p.rc = QEL_OK;
    p.message = nullptr;
    return p;
}

bool already_packed(const qel_model* m) {
    if (m->buffers_count == 0) return m->buffer_views_count == 0;
    return m->buffers_count == 1 && m->buffers && m->buffers[0].uri.len == 0;
}

qel_error_code report(qel_error_stack* errors, qel_error_code rc, const char* message) {
    qel__error_push(errors, QEL_SEVERITY_ERROR, rc, message, "/buffers", -1);
    return rc;
}

} // namespace

extern "C" QEL_API qel_error_code qel_model_pack_buffers(qel_model* model,
                                                         qel_error_stack* errors) {
    if (!model) return QEL_ERR_INVALID_VALUE;
    if (already_packed(model)) return QEL_OK;
    if (model->buffer_views_count != 0 && !model->buffer_views)
        return report(errors, QEL_ERR_INVALID_VALUE, "Buffer views missing");
    const Plan p = plan(model);
    if (p.rc != QEL_OK) return report(errors, p.rc, p.message);

    qel_arena* created = nullptr;
    qel_arena* arena = model->arena_;
    if (!arena) {
        created = qel__arena_create(nullptr);
        if (!created) return report(errors, QEL_ERR_OUT_OF_MEMORY, "Failed to create arena");
        arena = created;
    }
    const uint32_t nv = model->buffer_views_count;
    const size_t total = static_cast<size_t>(p.total);
    uint8_t* bytes = total ? static_cast<uint8_t*>(qel__arena_alloc(arena, total)) : nullptr;
    qel_buffer* buffer = static_cast<qel_buffer*>(qel__arena_alloc(arena, sizeof(qel_buffer)));
    qel_buffer_view* views =
        nv ? static_cast<qel_buffer_view*>(qel__arena_alloc(arena, sizeof(qel_buffer_view) * nv))
           : nullptr;
    if ((total && !bytes) || !buffer || (nv && !views)) {
        // Blocks of an existing arena stay there until qel_model_free; a new one goes now.
        if (created) qel__arena_destroy(created);
        return report(errors, QEL_ERR_OUT_OF_MEMORY, "OOM for packed buffer");
    }

    uint64_t at = 0;
    for (uint32_t i = 0; i < nv; ++i) {
        views[i] = model->buffer_views[i];
        // Padding is zero, so the output does not depend on stale memory.
        const uint64_t start = (at + kAlign - 1) & ~(kAlign - 1);
        if (start > at) qel__memset(bytes + at, 0, static_cast<size_t>(start - at));
        at = start;
        const qel_buffer& src = model->buffers[views[i].buffer];
        const size_t len = static_cast<size_t>(views[i].byte_length);
        if (len) qel__memcpy(bytes + at, src.data.data + views[i].byte_offset, len);
        views[i].buffer = 0;
        views[i].byte_offset = at;
        at += len;
    }
    qel__zero(buffer);
    if (model->buffers_count != 0 && model->buffers) {
        buffer->name = model->buffers[0].name;
        buffer->ext = model->buffers[0].ext;
    }
    buffer->byte_length = p.total;
    buffer->data.data = total ? bytes : nullptr;
    buffer->data.count = p.total;
    model->arena_ = arena;
    model->buffers = buffer;
    model->buffers_count = 1;
    model->buffer_views = views;
    return QEL_OK;
}
