// Resource validation: every byte range that buffer views, accessors and
// sparse accessors state must lie inside the bytes it refers to. All sums and
// products go through the overflow tests, so a hostile offset near 2^64 can
// never wrap around into an apparently small, in-bounds range. References
// that name no existing element are skipped (index validation reports them
// when it runs), so this pass never reads outside the model's arrays.
#include "qel_resources.h"

namespace {

typedef unsigned long long ull;

// True means the index may be used to subscript an array of that count; a negative index, or any
// index into an empty array, gives false.
bool names(int32_t index, uint32_t count) {
    return index >= 0 && static_cast<uint32_t>(index) < count;
}

bool check_buffers(qel__parse_ctx* ctx, const qel_model* m) {
    bool ok = true;
    // Only a shortfall is an error: with 12 bytes loaded, a byteLength of 10 passes and 13 fails.
    // The loop goes on after a failure so that later buffers are tested too.
    for (uint32_t i = 0; i < m->buffers_count; ++i) {
        const qel_buffer& b = m->buffers[i];
        // A buffer whose source was read has a data pointer, also for 0 bytes read.
        if (b.data.data && b.byte_length > b.data.count) {
            qel__ctx_errorf(ctx, QEL_ERR_BUFFER_SIZE_MISMATCH, "/buffers",
                            "buffers[%u].byteLength %llu exceeds loaded data size %llu", i,
                            static_cast<ull>(b.byte_length), static_cast<ull>(b.data.count));
            ok = false;
        }
    }
    return ok;
}

bool check_buffer_views(qel__parse_ctx* ctx, const qel_model* m) {
    bool ok = true;
    for (uint32_t i = 0; i < m->buffer_views_count; ++i) {
        const qel_buffer_view& v = m->buffer_views[i];
        if (!names(v.buffer, m->buffers_count)) continue;
        const qel_buffer& b = m->buffers[v.buffer];
        // A byteLength of 0 falls back to the number of loaded bytes. If both are 0, only an empty
        // view at offset 0 passes.
        const uint64_t size = b.byte_length != 0 ? b.byte_length : b.data.count;
        uint64_t end = 0;
        // The end is exclusive, so offset 8 with length 4 fits a 12-byte buffer exactly. The
        // overflow test must come first, because end is meaningful only when the addition
        // succeeded.
        if (!qel__add_u64(v.byte_offset, v.byte_length, &end) || end > size) {
            qel__ctx_errorf(ctx, QEL_ERR_INVALID_BUFFER_VIEW, "/bufferViews",
                            "bufferViews[%u] byte range exceeds buffers[%d].byteLength", i,
                            v.buffer);
            ok = false;
        }
    }
    return ok;
}

// The format must consume exactly one unsigned argument, the accessor index.
void accessor_error(qel__parse_ctx* ctx, const char* fmt, uint32_t i) {
    qel__ctx_errorf(ctx, QEL_ERR_INVALID_ACCESSOR, "/accessors", fmt, i);
}

// Range of the accessor's own elements inside its buffer view.
bool check_accessor_range(qel__parse_ctx* ctx, const qel_model* m, const qel_accessor& a,
                          uint32_t i, uint64_t elem) {
    // Without an existing view there is nothing to measure against, so this counts as success;
    // check_accessor still tests the sparse part.
    if (!names(a.buffer_view, m->buffer_views_count)) return true;
    const qel_buffer_view& v = m->buffer_views[a.buffer_view];
    // A stride of 0 means that elements are packed back to back.
    const uint64_t stride = v.byte_stride != 0 ? v.byte_stride : elem;
    uint64_t span = 0;
    // The flag also covers a non-zero stride smaller than one element, which is rejected even when
    // count is 0.
    bool overflow = stride < elem;
    // The last element needs only its own bytes, not a full stride: count 3, stride 16 and element
    // size 12 give 2 * 16 + 12 = 44, not 48. An empty accessor keeps span 0, which also stops
    // count - 1 from wrapping.
    if (!overflow && a.count != 0) {
        uint64_t last = 0;
        overflow = !qel__mul_u64(a.count - 1, stride, &last) || !qel__add_u64(last, elem, &span);
    }
    if (overflow) {
        accessor_error(ctx, "accessors[%u] byte stride/count overflows", i);
        return false;
    }
    // The offset is relative to the view. Whether the view itself fits its buffer is settled
    // separately in check_buffer_views.
    return qel__validate_range_in_buffer_view(ctx, &v, a.byte_offset, span, "accessor") != 0;
}

bool check_sparse(qel__parse_ctx* ctx, const qel_model* m, const qel_accessor& a, uint32_t i,
                  uint64_t elem) {
    const qel_accessor_sparse& sp = a.sparse;
    // Returning here guarantees that n below is non-negative and under 2^31, which the later
    // products depend on.
    if (sp.count < 0 || static_cast<uint64_t>(sp.count) > a.count) {
        qel__ctx_errorf(ctx, QEL_ERR_INVALID_ACCESSOR, "/accessors",
                        "accessors[%u].sparse.count %d is invalid", i, sp.count);
        return false;
    }
    bool ok = true;
    const uint64_t n = static_cast<uint64_t>(sp.count);
    if (!qel__valid_sparse_index_component_type(sp.indices.component_type)) {
        qel__ctx_errorf(ctx, QEL_ERR_INVALID_ACCESSOR, "/accessors",
                        "accessors[%u].sparse.indices.componentType %d is invalid", i,
                        sp.indices.component_type);
        ok = false;
    }
    if (names(sp.indices.buffer_view, m->buffer_views_count)) {
        // Without a positive size there is no range to test, and a negative one would turn huge in
        // the cast. Both n and z are below 2^31, so their product stays under 2^62.
        const int32_t z = qel_component_size(sp.indices.component_type);
        if (z <= 0) {
            ok = false;
        } else if (!qel__validate_range_in_buffer_view(
                       ctx, &m->buffer_views[sp.indices.buffer_view], sp.indices.byte_offset,
                       n * static_cast<uint64_t>(z), "sparse indices")) {
            ok = false;
        }
    }
    // Replacement values have the accessor's own element size and are measured as packed, ignoring
    // the view's stride: 3 entries of 12 bytes need 36.
    if (names(sp.values.buffer_view, m->buffer_views_count)) {
        uint64_t len = 0;
        // n is below 2^31 and elem at most 128, so this cannot overflow; the
        // test keeps the rule "every product is checked" visible all the same.
        if (!qel__mul_u64(n, elem, &len) ||
            !qel__validate_range_in_buffer_view(ctx, &m->buffer_views[sp.values.buffer_view],
                                                sp.values.byte_offset, len, "sparse values")) {
            ok = false;
        }
    }
    return ok;
}

bool check_accessor(qel__parse_ctx* ctx, const qel_model* m, uint32_t i) {
    const qel_accessor& a = m->accessors[i];
    if (!qel__valid_accessor_component_type(a.component_type)) {
        qel__ctx_errorf(ctx, QEL_ERR_INVALID_ACCESSOR, "/accessors",
                        "accessors[%u].componentType %d is invalid", i, a.component_type);
        return false;
    }
    const int32_t c = qel_component_size(a.component_type);
    const int32_t k = qel_num_components(a.type);
    // Both factors must be positive before the casts; a zero would make elem 0 and let the range
    // checks pass too easily.
    if (c <= 0 || k <= 0) {
        qel__ctx_errorf(ctx, QEL_ERR_INVALID_ACCESSOR, "/accessors",
                        "accessors[%u].type %d is invalid", i, a.type);
        return false;
    }
    uint64_t elem = 0;
    if (!qel__mul_u64(static_cast<uint64_t>(c), static_cast<uint64_t>(k), &elem)) {
        accessor_error(ctx, "accessors[%u] element size overflows", i);
        return false;
    }
    bool ok = check_accessor_range(ctx, m, a, i, elem);
    // This runs even if the main range failed, so one call can report both problems.
    if (a.sparse.is_sparse && !check_sparse(ctx, m, a, i, elem)) ok = false;
    return ok;
}

} // namespace

int32_t qel__valid_accessor_component_type(int32_t component_type) {
    switch (component_type) {
    case 5120:
    case 5121:
    case 5122:
    case 5123:
    case 5125:
    case 5126:
        return 1;
    default:
        return 0;
    }
}

// This set is narrower than the accessor one: 5120, 5122 and 5126 are accepted there but not here.
int32_t qel__valid_sparse_index_component_type(int32_t component_type) {
    return component_type == 5121 || component_type == 5123 || component_type == 5125 ? 1 : 0;
}

// Tests the half-open range [byte_offset, byte_offset + byte_length), so an empty range starting
// exactly at the view's end passes. The view is dereferenced without a test and must not be null.
int32_t qel__validate_range_in_buffer_view(qel__parse_ctx* ctx, const qel_buffer_view* bv,
                                           uint64_t byte_offset, uint64_t byte_length,
                                           const char* what) {
    uint64_t end = 0;
    const bool overflow = !qel__add_u64(byte_offset, byte_length, &end);
    // The clamped end only gives the message a printable value; the overflow flag alone already
    // forces the failure.
    if (overflow) end = UINT64_MAX;
    if (!overflow && end <= bv->byte_length) return 1;
    qel__ctx_errorf(ctx, QEL_ERR_INVALID_ACCESSOR, "/accessors",
                    "%s byte range [%llu,%llu) exceeds bufferView length %llu", what,
                    static_cast<ull>(byte_offset), static_cast<ull>(end),
                    static_cast<ull>(bv->byte_length));
    return 0;
}

// A null model counts as valid. Otherwise each stage runs whatever the earlier ones found, and any
// failure makes the result 0.
int32_t qel__validate_resources(qel__parse_ctx* ctx, const qel_model* m) {
    if (!m) return 1;
    bool ok = check_buffers(ctx, m);
    if (!check_buffer_views(ctx, m)) ok = false;
    for (uint32_t i = 0; i < m->accessors_count; ++i) {
        if (!check_accessor(ctx, m, i)) ok = false;
    }
    return ok ? 1 : 0;
}
