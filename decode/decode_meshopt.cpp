// decode_meshopt.cpp: EXT_meshopt_compression / KHR_meshopt_compression buffer views decoded
// with meshoptimizer into fresh copies of their target buffers.
#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>

#include "decode_internal.h"

namespace qel_decode {
namespace {

// Decodes meshopt-compressed buffer views into private copies of the buffers they target. The
// first pass checks each view, creates the target's copy on demand, decodes and filters into it,
// and notes the range written. Only after all views are done does a second pass zero the unwritten
// gaps and make the staged buffers point at their copies. Compressed bytes are read from the
// model's own buffers throughout, so output cannot overwrite input even if both use the same
// buffer. A failed view is recorded and the remaining views are still tried.
const char* const kPath = "/bufferView/extensions/EXT_meshopt_compression";

// Either spelling is enough; both are removed together after decoding.
bool has_meshopt(const qel_buffer_view& v) {
    return qel_extension_find(&v.ext, "KHR_meshopt_compression") ||
           qel_extension_find(&v.ext, "EXT_meshopt_compression");
}

// The layout rules the decoders rely on (they only assert them).
const char* layout_problem(const qel_meshopt_compression& mc) {
    const uint32_t s = mc.byte_stride;
    switch (mc.mode) {
    case QEL_MESHOPT_ATTRIBUTES:
        if (s % 4 != 0) return "ATTRIBUTES byteStride must be a multiple of 4";
        break;
    case QEL_MESHOPT_TRIANGLES:
        if (mc.count % 3 != 0) return "TRIANGLES count must be a multiple of 3";
        if (s != 2 && s != 4) return "TRIANGLES byteStride must be 2 or 4";
        break;
    // Modes other than the two above are treated as INDICES, matching the final branch of
    // run_decoder.
    default:
        if (s != 2 && s != 4) return "INDICES byteStride must be 2 or 4";
        break;
    }
    if (mc.filter != QEL_MESHOPT_FILTER_NONE && mc.mode != QEL_MESHOPT_ATTRIBUTES)
        return "filters apply to ATTRIBUTES only";
    switch (mc.filter) {
    case QEL_MESHOPT_FILTER_OCTAHEDRAL:
        if (s != 4 && s != 8) return "OCTAHEDRAL byteStride must be 4 or 8";
        break;
    case QEL_MESHOPT_FILTER_QUATERNION:
        if (s != 8) return "QUATERNION byteStride must be 8";
        break;
    case QEL_MESHOPT_FILTER_COLOR:
        return "the COLOR filter is not supported by this build's meshoptimizer";
    // The exponential filter needs no case: its stride must be a multiple of 4, which the
    // ATTRIBUTES check has already ensured.
    default:
        break;
    }
    return nullptr;
}

// The decoded copy of buffer b: its loaded bytes; the rest of its byteLength is decoded into
// or zeroed by zero_gaps.
uint8_t* fresh_buffer(context* ctx, staging* st, uint32_t view, int32_t b) {
    if (st->fresh[b]) return st->fresh[b];
    const qel_buffer& buf = st->buffers[b];
    uint8_t* p = static_cast<uint8_t*>(qel_model_alloc(ctx->model, buf.byte_length));
    if (!p) {
        ctx->fail(QEL_ERR_OUT_OF_MEMORY, kPath,
                  "Meshopt buffer view %u: %llu decoded bytes of buffer %d exceed the memory "
                  "budget",
                  view, static_cast<unsigned long long>(buf.byte_length), b);
        return nullptr;
    }
    const uint64_t loaded = buf.data.data ? buf.data.count : 0;
    // The smaller of the two sizes is copied: loaded data may be shorter than the declared length,
    // or longer than the copy can hold.
    const uint64_t have = loaded < buf.byte_length ? loaded : buf.byte_length;
    if (have) std::memcpy(p, buf.data.data, static_cast<size_t>(have));
    st->fresh[b] = p;
    return p;
}

// Zeroes what no view decoded into beyond the loaded bytes of buffer b.
void zero_gaps(staging* st, uint32_t b) {
    const qel_buffer& buf = st->buffers[b];
    std::vector<std::pair<uint64_t, uint64_t>>& ranges = st->covered[b];
    std::sort(ranges.begin(), ranges.end());
    uint64_t at = buf.data.count < buf.byte_length ? buf.data.count : buf.byte_length;
    for (const std::pair<uint64_t, uint64_t>& r : ranges) {
        if (r.first > at) std::memset(st->fresh[b] + at, 0, static_cast<size_t>(r.first - at));
        if (r.first + r.second > at) at = r.first + r.second;
    }
    if (buf.byte_length > at)
        std::memset(st->fresh[b] + at, 0, static_cast<size_t>(buf.byte_length - at));
}

// Returns the decoder's code, zero on success. The caller must supply count times stride writable
// bytes at dst.
int run_decoder(const qel_meshopt_compression& mc, uint8_t* dst, const uint8_t* src) {
    const size_t count = static_cast<size_t>(mc.count), stride = mc.byte_stride;
    const size_t len = static_cast<size_t>(mc.byte_length);
    int rc = 0;
    if (mc.mode == QEL_MESHOPT_ATTRIBUTES) {
        rc = meshopt_decodeVertexBuffer(dst, count, stride, src, len);
    } else if (mc.mode == QEL_MESHOPT_TRIANGLES) {
        rc = meshopt_decodeIndexBuffer(dst, count, stride, src, len);
    } else {
        rc = meshopt_decodeIndexSequence(dst, count, stride, src, len);
    }
    // Filters rewrite the decoded elements in place, so they may run only on a complete decode. At
    // most one of the three tests matches.
    if (rc != 0) return rc;
    if (mc.filter == QEL_MESHOPT_FILTER_OCTAHEDRAL) meshopt_decodeFilterOct(dst, count, stride);
    if (mc.filter == QEL_MESHOPT_FILTER_QUATERNION) meshopt_decodeFilterQuat(dst, count, stride);
    if (mc.filter == QEL_MESHOPT_FILTER_EXPONENTIAL) meshopt_decodeFilterExp(dst, count, stride);
    return 0;
}

// All checks come before the copy is requested, so an invalid view costs no buffer-sized
// allocation.
void decode_view(context* ctx, staging* st, uint32_t i) {
    const qel_model* m = ctx->model;
    const qel_buffer_view& view = m->buffer_views[i];
    qel_meshopt_compression mc;
    qel_error_code rc = qel_buffer_view_meshopt_get(m, &view, ctx->errors, &mc);
    if (rc != QEL_OK) return ctx->note(rc);
    const qel_buffer& src = m->buffers[mc.buffer]; // the view checked the index
    // A buffer assembled by hand may claim bytes without a pointer to them: none loaded.
    if (!range_within(mc.byte_offset, mc.byte_length, src.data.data ? src.data.count : 0))
        return ctx->fail(QEL_ERR_BUFFER_SIZE_MISMATCH, kPath,
                         "Meshopt buffer view %u: compressed range [%llu, +%llu) lies beyond the "
                         "%llu loaded bytes of buffer %d",
                         i, static_cast<unsigned long long>(mc.byte_offset),
                         static_cast<unsigned long long>(mc.byte_length),
                         static_cast<unsigned long long>(src.data.count), mc.buffer);
    if (const char* why = layout_problem(mc))
        return ctx->fail(QEL_ERR_INVALID_BUFFER_VIEW, kPath, "Meshopt buffer view %u: %s", i, why);
    // count <= 2^53 and stride <= 256 (checked by the view): the product cannot overflow.
    const uint64_t decoded = mc.count * mc.byte_stride;
    // The decoder writes count times stride bytes, so equality keeps the output within the view:
    // 100 elements of stride 12 need a byteLength of exactly 1200.
    if (decoded != view.byte_length)
        return ctx->fail(QEL_ERR_INVALID_BUFFER_VIEW, kPath,
                         "Meshopt buffer view %u: count * byteStride is %llu bytes, the view's "
                         "byteLength %llu",
                         i, static_cast<unsigned long long>(decoded),
                         static_cast<unsigned long long>(view.byte_length));
    // The output range is compared with the declared buffer length, not the loaded bytes, because
    // the copy has the declared size and the target may have no data loaded.
    if (view.buffer < 0 || static_cast<uint32_t>(view.buffer) >= m->buffers_count ||
        !range_within(view.byte_offset, view.byte_length, m->buffers[view.buffer].byte_length))
        return ctx->fail(QEL_ERR_INVALID_BUFFER_VIEW, kPath,
                         "Meshopt buffer view %u: its range lies outside its buffer", i);
    uint8_t* base = fresh_buffer(ctx, st, i, view.buffer);
    if (!base) return;
    const int code = run_decoder(mc, base + view.byte_offset, src.data.data + mc.byte_offset);
    if (code != 0)
        return ctx->fail(QEL_ERR_INVALID_BUFFER_VIEW, kPath,
                         "Meshopt buffer view %u: the decoder rejected the stream (%d)", i, code);
    // Recorded only after a successful decode, so zero_gaps leaves these bytes alone.
    st->covered[view.buffer].emplace_back(view.byte_offset, view.byte_length);
    // Only the staged view is edited; the loop still reads the model's view.
    if (!drop_extensions(ctx->model, &st->views[i].ext, "KHR_meshopt_compression",
                         "EXT_meshopt_compression"))
        ctx->fail(QEL_ERR_OUT_OF_MEMORY, kPath, "Meshopt buffer view %u: out of memory", i);
}

} // namespace

void decode_meshopt(context* ctx, staging* st) {
    const qel_model* m = ctx->model;
    for (uint32_t i = 0; i < m->buffer_views_count; ++i) {
        if (!has_meshopt(m->buffer_views[i])) continue;
        decode_view(ctx, st, i);
        st->meshopt_decoded = true;
    }
    // With no compressed view found, the staged buffers and their extensions stay untouched.
    if (!st->meshopt_decoded) return;
    // Fallback markers go with the extension they belong to.
    for (uint32_t b = 0; b < m->buffers_count; ++b) {
        if (st->fresh[b]) {
            // Needs the ranges of every view and the old loaded count, so it runs after the view
            // loop and before the count is replaced below.
            zero_gaps(st, b);
            st->buffers[b].data.data = st->fresh[b];
            st->buffers[b].data.count = st->buffers[b].byte_length;
        }
        // Applies to every buffer, including those no view was decoded into.
        if (!drop_extensions(ctx->model, &st->buffers[b].ext, "KHR_meshopt_compression",
                             "EXT_meshopt_compression"))
            ctx->fail(QEL_ERR_OUT_OF_MEMORY, kPath, "Meshopt buffer %u: out of memory", b);
    }
}

} // namespace qel_decode
