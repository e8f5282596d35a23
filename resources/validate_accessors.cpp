// validate_accessors.cpp: the validation rules of buffers, buffer views and accessors,
// and the bounded element walk every data rule of the pass reads accessors through.
#include "qel_validate.h"
#include "validate_lanes.h"

namespace {

// The three types whose elements are stored in padded columns. element_size lays them out
// differently, qel__v_data_open keeps them off the fast path, and qel__v_accessors holds them to
// 4-byte alignment.
bool is_matrix(int32_t type) {
    return type == QEL_TYPE_MAT2 || type == QEL_TYPE_MAT3 || type == QEL_TYPE_MAT4;
}

// Element size with matrix columns padded to 4 bytes; 0 for unknown types.
uint64_t element_size(int32_t ct, int32_t type, uint32_t* rows, uint32_t* col_stride) {
    // Either lookup may come back non-positive for an unknown code, so both are tested before the
    // casts to unsigned. The separate qel__is_component_type test also turns away a code that has
    // a size but is no accessor component type.
    const int32_t k = qel_num_components(type);
    const int32_t cs = qel_component_size(ct);
    if (k <= 0 || cs <= 0 || !qel__is_component_type(ct)) return 0;
    // Scalars and vectors count as one column holding all k components, without padding: a VEC3 of
    // floats has rows 3, column stride 12 and size 12.
    uint32_t r = static_cast<uint32_t>(k), cols = 1;
    uint32_t cstride = r * static_cast<uint32_t>(cs);
    if (is_matrix(type)) {
        r = type == QEL_TYPE_MAT2 ? 2 : (type == QEL_TYPE_MAT3 ? 3 : 4);
        cols = r;
        // Rounds the column up to a multiple of 4. A MAT3 of bytes has 3-byte columns, (3 + 3) &
        // ~3 = 4, so the element takes 3 * 4 = 12 bytes rather than 9. A MAT4 of bytes has 4-byte
        // columns already and stays at 16.
        cstride = (r * static_cast<uint32_t>(cs) + 3u) & ~3u;
    }
    // Both outputs are optional and stay untouched when the function has returned 0, so a caller
    // must test the size before using them.
    if (rows) *rows = r;
    if (col_stride) *col_stride = cstride;
    return static_cast<uint64_t>(cols) * cstride;
}

// Bytes of buffer view `v` inside its buffer's loaded data, or null.
const uint8_t* view_bytes(const qel_model* m, int32_t v, uint64_t* length) {
    // The sign test comes before the cast; a -1 for "no view" would otherwise turn into a huge
    // index. The same pattern guards the buffer index below.
    if (v < 0 || static_cast<uint32_t>(v) >= m->buffer_views_count || !m->buffer_views)
        return nullptr;
    const qel_buffer_view& bv = m->buffer_views[v];
    if (bv.buffer < 0 || static_cast<uint32_t>(bv.buffer) >= m->buffers_count || !m->buffers)
        return nullptr;
    const qel_buffer& b = m->buffers[bv.buffer];
    // The limit is the number of bytes actually loaded, not the byteLength the document declares,
    // because the returned pointer is going to be read. An offset plus length that does not fit in
    // 64 bits counts as out of range.
    uint64_t end;
    if (!b.data.data || !qel__add_u64(bv.byte_offset, bv.byte_length, &end) || end > b.data.count)
        return nullptr;
    *length = bv.byte_length;
    // Points into the buffer's own data without copying, so it is usable no longer than the
    // model's buffer. *length is the view's length, against which callers still have to check
    // their own offsets.
    return b.data.data + bv.byte_offset;
}

// True when [offset, offset + size) lies inside length bytes; ending exactly at the end is
// accepted, so offset 8 with size 4 fits a length of 12. A sum that overflows is refused instead
// of wrapping to a small end.
bool in_view(uint64_t offset, uint64_t size, uint64_t length) {
    uint64_t end;
    return qel__add_u64(offset, size, &end) && end <= length;
}

// Widens one little-endian component to double, which holds every 8-, 16- and 32-bit integer and
// every float exactly. The default branch reads four bytes as a float, so ct must have been
// checked beforehand; qel__v_data_open does that through element_size.
double component(const uint8_t* q, int32_t ct) {
    switch (ct) {
    case 5120:
        return static_cast<int8_t>(q[0]);
    case 5121:
        return q[0];
    case 5122:
        // The narrowing to 16 bits followed by the signed cast restores the sign: bytes FF FF load
        // as 65535 and come out as -1.
        return static_cast<int16_t>(static_cast<uint16_t>(qel__load_u16le(q)));
    case 5123:
        return qel__load_u16le(q);
    case 5125:
        return qel__load_u32le(q);
    default:
        return qel__load_f32le(q);
    }
}

// Reads entry s of the sparse index array, whose width is 1, 2 or 4 bytes. There is no range check
// here: s has to stay below the sparse count whose bytes qel__v_data_open has verified.
uint64_t sparse_index(const qel__vdata* d, uint64_t s) {
    const uint8_t* q = d->s_idx + s * d->s_isize;
    return d->s_isize == 1 ? q[0] : (d->s_isize == 2 ? qel__load_u16le(q) : qel__load_u32le(q));
}

} // namespace

// Prepares d for reading an accessor and returns 1 only when the whole range of base bytes, and of
// sparse bytes if present, lies in loaded data. The readers below rely on that and check no bounds
// themselves. On 0 the contents of d may be half filled and must not be walked.
int32_t qel__v_data_open(const qel__vctx* ctx, const qel_accessor* a, qel__vdata* d) {
    qel__zero(d);
    if (!a || !ctx->o->check_data) return 0;
    const qel_model* m = ctx->m;
    uint32_t rows = 0, col_stride = 0;
    const uint64_t e = element_size(a->component_type, a->type, &rows, &col_stride);
    // An unknown component type or element type has no layout to walk. The validation pass reports
    // it elsewhere, so here it just ends the attempt.
    if (e == 0) return 0;
    d->count = a->count;
    d->k = static_cast<uint32_t>(qel_num_components(a->type));
    d->cs = static_cast<uint32_t>(qel_component_size(a->component_type));
    d->rows = rows;
    d->col_stride = col_stride;
    d->ct = a->component_type;
    // Elements are taken as tightly packed until the view gives a stride of its own; for matrices
    // the packed size already includes column padding.
    d->stride = e;
    // Without a buffer view d->base stays null, which is not a failure: the slow reader then
    // yields zeros for elements that no sparse entry replaces.
    if (a->buffer_view != -1) {
        uint64_t length = 0;
        const uint8_t* base = view_bytes(m, a->buffer_view, &length);
        if (!base) return 0;
        // Indexing the view directly is fine at this point because view_bytes has just checked the
        // index and the array. A stride of 0 means none was declared, and one shorter than the
        // element is refused since elements would overlap.
        const uint32_t s = m->buffer_views[a->buffer_view].byte_stride;
        if (s != 0) {
            if (s < e) return 0;
            d->stride = s;
        }
        // The last element needs its own bytes but no gap after it, so the span is (count - 1) *
        // stride + e. Three 12-byte elements at stride 16 need 2 * 16 + 12 = 44 bytes, not 48. A
        // count of 0 is left out because count - 1 would wrap.
        uint64_t span;
        if (d->count != 0 &&
            (!qel__mul_u64(d->count - 1, d->stride, &span) || !qel__add_u64(span, e, &span) ||
             !in_view(a->byte_offset, span, length)))
            return 0;
        d->base = base + a->byte_offset;
    }
    // The budget is shared by all walks made through this context, and limits the total work a
    // document with many or huge accessors can cause. Comparing before subtracting keeps it from
    // wrapping below zero. The charge is not given back if the sparse part below is refused.
    if (d->count > ctx->walk_budget) return 0;
    ctx->walk_budget -= d->count;
    if (a->sparse.is_sparse && a->sparse.count > 0) {
        const qel_accessor_sparse& sp = a->sparse;
        const uint64_t n = static_cast<uint64_t>(sp.count);
        const int32_t ict = sp.indices.component_type;
        // More replacements than elements, or an index type other than unsigned byte, short or
        // int, cannot be applied, so the accessor is not read at all. check_sparse reports both
        // cases.
        if (n > d->count || (ict != 5121 && ict != 5123 && ict != 5125)) return 0;
        d->s_isize = static_cast<uint32_t>(qel_component_size(ict));
        uint64_t li = 0, lv = 0, bytes;
        const uint8_t* ib = view_bytes(m, sp.indices.buffer_view, &li);
        const uint8_t* vb = view_bytes(m, sp.values.buffer_view, &lv);
        // Both sparse arrays are checked in full before the first index is read. The values are
        // packed at e bytes apiece, whatever stride the base view has.
        if (!ib || !vb || !in_view(sp.indices.byte_offset, n * d->s_isize, li) ||
            !qel__mul_u64(n, e, &bytes) || !in_view(sp.values.byte_offset, bytes, lv))
            return 0;
        d->s_idx = ib + sp.indices.byte_offset;
        d->s_val = vb + sp.values.byte_offset;
        // Only the strictly increasing, in-range prefix substitutes; the rest is reported.
        uint64_t prev = 0, s = 0;
        // Indices 2, 5, 5, 9 in an accessor of 10 elements stop at the third entry, so s_count is
        // 2 and elements 2 and 5 are replaced. The ascending order is what lets the slow reader
        // get by with one forward cursor.
        for (; s < n; ++s) {
            const uint64_t v = sparse_index(d, s);
            if (v >= d->count || (s != 0 && v <= prev)) break;
            prev = v;
        }
        // A prefix of length 0 leaves nothing to replace, so such an accessor can still qualify
        // for the fast path below.
        d->s_count = s;
    }
    // The inline reader assembles little-endian words with plain loads.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    d->fast = d->base && d->s_count == 0 && !is_matrix(a->type);
#endif
    return 1;
}

// Reads element i as k doubles, taking sparse replacements, missing base data and column padding
// into account. The sparse cursor s_next moves forward only, so elements must be asked for in
// ascending order; going back to an earlier one could miss its replacement.
void qel__v_data_get_slow(qel__vdata* d, uint64_t i, double* out) {
    const uint8_t* e = d->base ? d->base + i * d->stride : nullptr;
    // Skips replacements for elements before i. Over a full walk the cursor passes over the sparse
    // list once, so lookups add a cost proportional to s_count, not a search per element.
    while (d->s_next < d->s_count && sparse_index(d, d->s_next) < i)
        ++d->s_next;
    if (d->s_next < d->s_count && sparse_index(d, d->s_next) == i) {
        // k / rows is the number of columns, so the bracket is the padded element size again. It
        // is used in place of d->stride because sparse values are packed even when the base view
        // is interleaved.
        e = d->s_val + d->s_next * (static_cast<uint64_t>(d->k / d->rows) * d->col_stride);
    }
    // Neither base data nor a replacement exists for this element, and glTF defines such an
    // element as zeros.
    if (!e) {
        for (uint32_t c = 0; c < d->k; ++c)
            out[c] = 0;
        return;
    }
    // Walks the columns by their padded stride and writes components without the padding. For a
    // MAT3 of bytes the columns start at bytes 0, 4 and 8, and the nine values land in out[0] to
    // out[8], column by column.
    const uint32_t cols = d->k / d->rows;
    for (uint32_t col = 0; col < cols; ++col) {
        const uint8_t* q = e + static_cast<size_t>(col) * d->col_stride;
        for (uint32_t r = 0; r < d->rows; ++r)
            *out++ = component(q + r * d->cs, d->ct);
    }
}

#if QEL_V_LANES
namespace {

// Largest of n packed components of type T, the flat array read three vectors a step.
template <typename T> T packed_max(const uint8_t* p, uint64_t n) {
    using namespace qel_v_lanes;
    using V = typename Lanes<T>::vec;
    constexpr uint32_t w = Lanes<T>::n;
    // Starting from 0 is right only because T is unsigned for both callers: no component can lie
    // below it.
    V m0 = splat<T>(0), m1 = m0, m2 = m0;
    uint64_t i = 0;
    // A step consumes 48 bytes, three vectors of 16. With 100 byte-sized components two steps
    // cover 96 of them, and the last 4 go through the scalar loop.
    for (; i + 3 * w <= n; i += 3 * w, p += 48) {
        m0 = lane_max(m0, load<T>(p));
        m1 = lane_max(m1, load<T>(p + 16));
        m2 = lane_max(m2, load<T>(p + 32));
    }
    // The three running maxima are independent, which lets them advance without waiting on one
    // another; they are folded into one vector here and into one scalar after it.
    m0 = lane_max(lane_max(m0, m1), m2);
    T top = 0;
    for (uint32_t j = 0; j < w; ++j)
        top = m0[j] > top ? m0[j] : top;
    for (; i < n; ++i, p += sizeof(T)) {
        T x;
        // Copying the bytes avoids an unaligned typed load, since p need not be a multiple of
        // sizeof(T).
        qel__memcpy(&x, p, sizeof x);
        top = x > top ? x : top;
    }
    return top;
}

} // namespace
#endif

// Largest component over the whole accessor, or -1 when it is empty. Expects d freshly opened: the
// walk starts at element 0, while the sparse cursor does not rewind.
double qel__v_data_max(qel__vdata* d) {
    if (d->count == 0) return -1;
#if QEL_V_LANES
    // The flat scan has no notion of stride, so it is allowed only if elements follow each other
    // without gaps. Three bytes per element at stride 4 would mix the gap bytes into the maximum
    // and must take the element walk.
    if (d->fast && d->stride == static_cast<uint64_t>(d->k) * d->cs) {
        if (d->ct == 5121) return packed_max<uint8_t>(d->base, d->count * d->k);
        if (d->ct == 5123) return packed_max<uint16_t>(d->base, d->count * d->k);
    }
#endif
    // Sixteen slots hold the largest element, a MAT4. Since top starts at -1, signed data lying
    // entirely below that also gives -1.
    double top = -1, el[16];
    for (uint64_t e = 0; e < d->count; ++e) {
        qel__v_data_get(d, e, el);
        for (uint32_t c = 0; c < d->k; ++c)
            top = el[c] > top ? el[c] : top;
    }
    return top;
}

// Counts the leading elements accepted as non-negative and ascending and stores the last accepted
// value in *last. Values 0, 0.5, 0.5 give 2 with *last 0.5. The caller has to look at the elements
// from the returned position on by itself.
uint64_t qel__v_data_increasing(const qel__vdata* d, double* last) {
    // Applies to scalar floats on the fast path only. For others the result is 0 and *last is not
    // written, so it must not be read after this exit.
    if (!d->fast || d->ct != 5126 || d->k != 1) return 0;
    const uint8_t* p = d->base;
    float prev = 0;
    uint64_t e = 0;
    for (; e < d->count; ++e, p += d->stride) {
        float v;
        qel__memcpy(&v, p, sizeof v);
        // The first element has no predecessor, hence the e != 0 test: a leading 0 is accepted
        // although prev also starts at 0.
        if (v < 0 || (e != 0 && v <= prev)) break;
        prev = v;
    }
    *last = e != 0 ? prev : 0;
    return e;
}

// Counts the leading four-component elements that pass the unit-length test; a result below
// d->count is the index of the first one that fails. A 0 may also mean that the accessor does not
// suit this path.
uint64_t qel__v_data_unit4(const qel__vdata* d, double tol) {
    if (!d->fast || d->ct != 5126 || d->k != 4) return 0;
    const uint8_t* p = d->base;
    uint64_t e = 0;
    for (; e < d->count; ++e, p += d->stride) {
        float q[4];
        qel__memcpy(q, p, sizeof q);
        // The tolerance applies to the squared length, which saves a square root. A length of
        // 1.001 gives 1.002001, so its deviation is 0.002001, about twice that of the length.
        // Summing in double keeps float rounding out of the comparison.
        double len2 = 0;
        for (uint32_t c = 0; c < 4; ++c)
            len2 += static_cast<double>(q[c]) * q[c];
        const double off = len2 - 1.0;
        if ((off < 0 ? -off : off) > tol) break;
    }
    return e;
}

// ---- buffers and buffer views -------------------------------------------------------

namespace {

// Media type of a data URI ("data:<type>[;...],"), or an empty view for other URIs.
qel_str data_uri_type(qel_str uri) {
    qel_str t = {nullptr, 0};
    if (uri.len < 5 || !qel_is_data_uri(uri.data, uri.len)) return t;
    // Five is the length of "data:". The type runs to the first ';' or ',', so
    // "data:application/octet-stream;base64,..." stops at 29 and yields 24 characters.
    uint32_t i = 5;
    while (i < uri.len && uri.data[i] != ';' && uri.data[i] != ',')
        ++i;
    // The view points into the URI and is not zero-terminated. For "data:," it is empty but its
    // pointer is not null, which lets the caller tell a data URI without a type from a URI of
    // another kind.
    t.data = uri.data + 5;
    t.len = i - 5;
    return t;
}

// A URI with a scheme ("http:", "file:") or an absolute path.
bool non_relative(qel_str uri) {
    if (uri.len == 0 || qel_is_data_uri(uri.data, uri.len)) return false;
    if (uri.data[0] == '/' || uri.data[0] == '\\') return true;
    for (uint32_t i = 0; i < uri.len; ++i) {
        const char c = uri.data[i];
        if (c == ':') return i > 0;
        const bool scheme_char =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!scheme_char) return false;
    }
    return false;
}

} // namespace

// Checks buffers first and then buffer views, using declared sizes and, for buffers, the amount of
// data loaded. Findings are reported and the loops go on, so one bad entry does not hide the next.
void qel__v_buffers(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    for (uint32_t i = 0; i < m->buffers_count && m->buffers; ++i) {
        const qel_buffer& b = m->buffers[i];
        if (b.byte_length < 1) {
            qel__v_ptr(ctx, "/buffers/%u/byteLength", i);
            qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %llu is out of range.",
                         static_cast<unsigned long long>(b.byte_length));
        }
        const qel_str type = data_uri_type(b.uri);
        // A null type.data means the URI is no data URI. An empty type is not null and is
        // reported, because it equals neither permitted name.
        if (type.data && !qel_str_equals_cstr(type, "application/octet-stream") &&
            !qel_str_equals_cstr(type, "application/gltf-buffer")) {
            qel__v_ptr(ctx, "/buffers/%u/uri", i);
            qel__v_issue(ctx, V_BUFFER_DATA_URI_MIME_TYPE_INVALID,
                         "Data URI media type must be 'application/octet-stream' or "
                         "'application/gltf-buffer'. Found '%.*s' instead.",
                         static_cast<int>(type.len), type.data);
        }
        if (non_relative(b.uri)) {
            qel__v_ptr(ctx, "/buffers/%u/uri", i);
            qel__v_issue(ctx, V_NON_RELATIVE_URI, "Non-relative URI found: '%.*s'.",
                         static_cast<int>(b.uri.len), b.uri.data);
        }
        // With no URI the bytes were expected from the binary chunk of a GLB container. Loaded
        // data shorter than declared is a different finding, handled below; data that is longer
        // passes, and a buffer with a URI but no loaded data is not judged.
        if (b.uri.len == 0 && b.data.count == 0 && b.byte_length > 0) {
            qel__v_at(ctx, V_BUFFER_MISSING_GLB_DATA,
                      "Buffer refers to an unresolved GLB binary chunk.", "/buffers/%u", i);
        } else if (b.data.count != 0 && b.data.count < b.byte_length) {
            qel__v_ptr(ctx, "/buffers/%u", i);
            qel__v_issue(ctx, V_BUFFER_BYTE_LENGTH_MISMATCH,
                         "Actual data byte length (%llu) is less than the declared buffer byte "
                         "length (%llu).",
                         static_cast<unsigned long long>(b.data.count),
                         static_cast<unsigned long long>(b.byte_length));
        }
    }
    for (uint32_t i = 0; i < m->buffer_views_count && m->buffer_views; ++i) {
        const qel_buffer_view& v = m->buffer_views[i];
        // The pointer is set before qel__v_ref because that call reports a bad index against the
        // current pointer. It is also why the missing-array case passes a count of 0, which no
        // index can satisfy.
        qel__v_ptr(ctx, "/bufferViews/%u/buffer", i);
        if (v.buffer == -1) {
            // A missing buffer is reported on the view itself, since there is no property to point
            // at.
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'buffer' must be defined.",
                      "/bufferViews/%u", i);
        } else if (qel__v_ref(ctx, v.buffer, m->buffers ? m->buffers_count : 0)) {
            qel__v_use(ctx, VK_BUFFER, v.buffer);
            const qel_buffer& b = m->buffers[v.buffer];
            uint64_t end;
            // Compared with the declared byteLength, so the check works even when no data was
            // loaded. view_bytes makes the corresponding check against the loaded bytes.
            if (!qel__add_u64(v.byte_offset, v.byte_length, &end) || end > b.byte_length) {
                qel__v_ptr(ctx, "/bufferViews/%u/byteLength", i);
                qel__v_issue(ctx, V_BUFFER_VIEW_TOO_LONG,
                             "BufferView does not fit buffer (%d) byteLength (%llu).", v.buffer,
                             static_cast<unsigned long long>(b.byte_length));
            }
        }
        if (v.byte_length < 1) {
            qel__v_ptr(ctx, "/bufferViews/%u/byteLength", i);
            qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %llu is out of range.",
                         static_cast<unsigned long long>(v.byte_length));
        }
        if (v.byte_stride != 0) {
            // The stride findings below share this pointer. The range and multiple-of-4 tests
            // exclude one another, but the length and target tests are independent, so one stride
            // may draw several reports: 300 in a 100-byte index view draws three.
            qel__v_ptr(ctx, "/bufferViews/%u/byteStride", i);
            if (v.byte_stride < 4 || v.byte_stride > 252) {
                qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %u is out of range.", v.byte_stride);
            } else if (v.byte_stride % 4 != 0) {
                qel__v_issue(ctx, V_VALUE_MULTIPLE_OF, "Value %u is not a multiple of 4.",
                             v.byte_stride);
            }
            if (v.byte_stride > v.byte_length) {
                qel__v_issue(ctx, V_BUFFER_VIEW_TOO_BIG_BYTE_STRIDE,
                             "Buffer view's byteStride (%u) is greater than byteLength (%llu).",
                             v.byte_stride, static_cast<unsigned long long>(v.byte_length));
            }
            // 34963 marks a view of indices, which are read packed; a stride has meaning for
            // vertex attributes (34962) alone.
            if (v.target == 34963) {
                qel__v_issue(ctx, V_BUFFER_VIEW_INVALID_BYTE_STRIDE,
                             "Only buffer views with raw vertex data can have byteStride.");
            }
        }
        if (v.target != 0 && v.target != 34962 && v.target != 34963) {
            qel__v_ptr(ctx, "/bufferViews/%u/target", i);
            qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                         "Invalid value '%d'. Valid values are ('34962', '34963').", v.target);
        }
        // The array is optional. A declared target settles the kind of a view here, while an
        // absent or unlisted one leaves it at VV_NONE.
        if (ctx->view_kind) {
            ctx->view_kind[i] =
                v.target == 34962 ? VV_VERTEX : (v.target == 34963 ? VV_INDEX : VV_NONE);
        }
    }
}

// ---- accessors ----------------------------------------------------------------------

namespace {

// Ranges of the sparse parts against their views.
void check_sparse(qel__vctx* ctx, uint32_t i, const qel_accessor& a, uint64_t e) {
    const qel_model* m = ctx->m;
    const qel_accessor_sparse& sp = a.sparse;
    // A missing array is treated as zero views, so the reference checks below refuse an index
    // before the array is touched.
    const uint32_t nviews = m->buffer_views ? m->buffer_views_count : 0;
    if (sp.count < 1) {
        qel__v_ptr(ctx, "/accessors/%u/sparse/count", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %d is out of range.", sp.count);
    } else if (static_cast<uint64_t>(sp.count) > a.count) {
        qel__v_ptr(ctx, "/accessors/%u/sparse/count", i);
        qel__v_issue(ctx, V_ACCESSOR_SPARSE_COUNT_OUT_OF_RANGE,
                     "Sparse accessor overrides more elements (%d) than the base accessor "
                     "contains (%llu).",
                     sp.count, static_cast<unsigned long long>(a.count));
    }
    const int32_t ict = sp.indices.component_type;
    if (ict != 5121 && ict != 5123 && ict != 5125) {
        qel__v_ptr(ctx, "/accessors/%u/sparse/indices/componentType", i);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%d'. Valid values are ('5121', '5123', '5125').", ict);
    }
    // A negative count, already reported, is taken as 0 so that the length calculations below do
    // not add an overflow finding for the same mistake.
    const uint64_t n = sp.count > 0 ? static_cast<uint64_t>(sp.count) : 0;
    qel__v_ptr(ctx, "/accessors/%u/sparse/indices/bufferView", i);
    if (qel__v_ref(ctx, sp.indices.buffer_view, nviews)) {
        qel__v_use(ctx, VK_BUFFER_VIEW, sp.indices.buffer_view);
        // Registers the index view under VV_OTHER, a use that is neither vertex nor index data.
        qel__v_use_view(ctx, sp.indices.buffer_view, VV_OTHER);
        const qel_buffer_view& v = m->buffer_views[sp.indices.buffer_view];
        const int32_t z = qel_component_size(ict);
        uint64_t len;
        // Indices are packed, so n entries need n * z bytes. Three unsigned shorts at offset 2
        // need the view to be at least 2 + 3 * 2 = 8 bytes long. A component type without a size
        // is skipped, having been reported above.
        if (z > 0 && (!qel__mul_u64(n, static_cast<uint64_t>(z), &len) ||
                      !in_view(sp.indices.byte_offset, len, v.byte_length))) {
            qel__v_at(ctx, V_ACCESSOR_TOO_LONG, "Accessor does not fit referenced bufferView.",
                      "/accessors/%u/sparse/indices", i);
        }
    }
    qel__v_ptr(ctx, "/accessors/%u/sparse/values/bufferView", i);
    if (qel__v_ref(ctx, sp.values.buffer_view, nviews)) {
        qel__v_use(ctx, VK_BUFFER_VIEW, sp.values.buffer_view);
        const qel_buffer_view& v = m->buffer_views[sp.values.buffer_view];
        uint64_t len;
        // Replacement values have the same padded layout as base elements, so their length is n *
        // e. With e at 0 the element layout is unknown and no length can be worked out.
        if (e != 0 &&
            (!qel__mul_u64(n, e, &len) || !in_view(sp.values.byte_offset, len, v.byte_length))) {
            qel__v_at(ctx, V_ACCESSOR_TOO_LONG, "Accessor does not fit referenced bufferView.",
                      "/accessors/%u/sparse/values", i);
        }
    }
}

// Sparse index order, read from the loaded bytes.
void check_sparse_data(qel__vctx* ctx, uint32_t i, const qel_accessor& a) {
    // Reads the indices straight from the loaded bytes instead of through qel__v_data_open, which
    // cuts the list at the first bad entry without reporting it. This pass finds that same entry
    // and says what is wrong with it.
    const qel_accessor_sparse& sp = a.sparse;
    const int32_t ict = sp.indices.component_type;
    if (sp.count < 1 || (ict != 5121 && ict != 5123 && ict != 5125) || !ctx->o->check_data) return;
    uint64_t len = 0;
    const uint8_t* ib = view_bytes(ctx->m, sp.indices.buffer_view, &len);
    const uint32_t z = static_cast<uint32_t>(qel_component_size(ict));
    const uint64_t n = static_cast<uint64_t>(sp.count);
    // The whole index array has to be loaded before the loop reads from it. Arrays that do not fit
    // their view are reported by check_sparse.
    if (!ib || !in_view(sp.indices.byte_offset, n * z, len)) return;
    const uint8_t* q = ib + sp.indices.byte_offset;
    uint64_t prev = 0;
    for (uint64_t s = 0; s < n; ++s, q += z) {
        const uint64_t v = z == 1 ? q[0] : (z == 2 ? qel__load_u16le(q) : qel__load_u32le(q));
        // Order is tested before range, so an entry with both faults is reported as out of order.
        // For 1, 4, 4 the report names entry 2 with 4 <= 4. Both branches return, which limits the
        // accessor to one finding here.
        if (s != 0 && v <= prev) {
            qel__v_ptr(ctx, "/accessors/%u/sparse", i);
            qel__v_issue(ctx, V_ACCESSOR_SPARSE_INDICES_NON_INCREASING,
                         "Accessor sparse indices element at index %llu is less than or equal to "
                         "previous: %llu <= %llu.",
                         static_cast<unsigned long long>(s), static_cast<unsigned long long>(v),
                         static_cast<unsigned long long>(prev));
            return;
        }
        if (v >= a.count) {
            qel__v_ptr(ctx, "/accessors/%u/sparse", i);
            qel__v_issue(ctx, V_ACCESSOR_SPARSE_INDEX_OOB,
                         "Accessor sparse indices element at index %llu is greater than or equal "
                         "to the number of accessor elements: %llu >= %llu.",
                         static_cast<unsigned long long>(s), static_cast<unsigned long long>(v),
                         static_cast<unsigned long long>(a.count));
            return;
        }
        prev = v;
    }
}

// Component c of element e, for the scan below.
template <int CT> inline double load_component(const uint8_t* p) {
    // CT is a compile-time constant, so the type choice disappears from the scanning loops. The
    // float is copied in host byte order, which is right because the scans run only when d.fast is
    // set, and that happens on little-endian hosts alone.
    if constexpr (CT == 5126) {
        float f;
        qel__memcpy(&f, p, 4);
        return f;
    } else if constexpr (CT == 5120) {
        return static_cast<int8_t>(p[0]);
    } else if constexpr (CT == 5121) {
        return p[0];
    } else if constexpr (CT == 5122) {
        return static_cast<int16_t>(static_cast<uint16_t>(qel__load_u16le(p)));
    } else if constexpr (CT == 5123) {
        return qel__load_u16le(p);
    } else {
        return qel__load_u32le(p);
    }
}

// Extremes and out-of-bound counts of a plain accessor in one branch-free pass; returns
// false when a float is not finite (the caller then takes the element-wise path, which
// says where).
template <int CT>
bool scan_plain(const qel__vdata& d, const double* dmin, const double* dmax, double* lo, double* hi,
                uint64_t* below, uint64_t* above) {
    constexpr uint32_t cs = CT == 5120 || CT == 5121 ? 1 : (CT == 5122 || CT == 5123 ? 2 : 4);
    const uint32_t k = d.k;
    if constexpr (CT != 5126) {
        // Integers compared as integers: v < min is v < ceil(min), v > max is v > floor(max);
        // NaN or far-off bounds become limits no component value reaches.
        constexpr int64_t kFar = int64_t{1} << 40;
        // Converts the bounds once per component so that the loop compares integers. 2^40 lies
        // beyond every 32-bit component value, so -kFar and kFar act as unlimited bounds.
        for (uint32_t c = 0; c < k; ++c) {
            int64_t mn = -kFar, mx = kFar;
            // A minimum of 2.5 truncates to 2, which is below 2.5, and is raised to 3: a 2 counts
            // as below, a 3 does not. For -2.5 truncation gives -2, already the ceiling. The
            // comparison of dmin[c] with itself fails for NaN, and the 1e12 limits keep the cast
            // within 64 bits.
            if (dmin[c] == dmin[c] && dmin[c] > -1e12) {
                mn = dmin[c] < 1e12 ? static_cast<int64_t>(dmin[c]) : kFar;
                if (dmin[c] < 1e12 && static_cast<double>(mn) < dmin[c]) ++mn;
            }
            // The mirror image for the maximum: 2.5 becomes 2, and -2.5 truncates to -2, which is
            // too high, and is lowered to -3.
            if (dmax[c] == dmax[c] && dmax[c] < 1e12) {
                mx = dmax[c] > -1e12 ? static_cast<int64_t>(dmax[c]) : -kFar;
                if (dmax[c] > -1e12 && static_cast<double>(mx) > dmax[c]) --mx;
            }
            const uint8_t* p = d.base + c * cs;
            // The extremes start from element 0, which is read before the loop looks at the count,
            // so the caller must have made sure that the accessor is not empty.
            int64_t l = static_cast<int64_t>(load_component<CT>(p)), h = l;
            uint64_t b = 0, u = 0;
            for (uint64_t e = 0; e < d.count; ++e, p += d.stride) {
                const int64_t v = static_cast<int64_t>(load_component<CT>(p));
                l = v < l ? v : l;
                h = v > h ? v : h;
                // Adding the comparison result, 0 or 1, counts without a branch.
                b += v < mn;
                u += v > mx;
            }
            lo[c] = static_cast<double>(l);
            hi[c] = static_cast<double>(h);
            below[c] = b;
            above[c] = u;
        }
        return true;
    }
    bool finite = true;
    for (uint32_t c = 0; c < k; ++c) {
        const uint8_t* p = d.base + c * cs;
        double l = load_component<CT>(p), h = l;
        uint64_t b = 0, u = 0;
        const double mn = dmin[c], mx = dmax[c];
        for (uint64_t e = 0; e < d.count; ++e, p += d.stride) {
            const double v = load_component<CT>(p);
            // Subtracting an infinity or a NaN from itself gives NaN, so the difference equals 0
            // for finite values alone.
            if (CT == 5126) finite &= (v - v == 0);
            l = v < l ? v : l;
            h = v > h ? v : h;
            b += v < mn;
            u += v > mx;
        }
        lo[c] = l;
        hi[c] = h;
        below[c] = b;
        above[c] = u;
    }
    return finite;
}

// Floats compared as integers: the bits of a finite float, sign folded, order like the
// values (with -0 taken as +0), which keeps the loop free of floating-point compares.
inline int32_t float_key(uint32_t u) {
    // Negative floats have larger bits the further they lie from zero, so their lower 31 bits are
    // inverted. -1 (BF800000) becomes C07FFFFF and -2 (C0000000) becomes BFFFFFFF, which is
    // smaller as a signed integer, as it should be. Positive values pass unchanged. Without the
    // first step, -0 would get key -1 and sort below +0.
    int32_t k = static_cast<int32_t>(u == 0x80000000u ? 0u : u);
    return k ^ static_cast<int32_t>(static_cast<uint32_t>(k >> 31) & 0x7FFFFFFFu);
}

// Undoes float_key. The inversion leaves the sign bit alone, so applying it a second time restores
// the bits; a -0 comes back as +0, since both share key 0.
inline double key_value(int32_t k) {
    const int32_t b = k ^ static_cast<int32_t>(static_cast<uint32_t>(k >> 31) & 0x7FFFFFFFu);
    float f;
    qel__memcpy(&f, &b, 4);
    return f;
}

// Declared bound as a key; absent bounds (infinities) become the widest keys.
int32_t bound_key(double v, bool lower) {
    // The limit is the largest finite float; a value past it cannot be converted with defined
    // behaviour. Finite floats reach keys up to 7F7FFFFF, so 7FFFFFFF lies above them all, and
    // 80000000 likewise lies below.
    if (v > 3.4028234663852886e38) return 0x7FFFFFFF;
    if (v < -3.4028234663852886e38)
        return lower ? static_cast<int32_t>(0x80000000u) : static_cast<int32_t>(0x80000000u);
    const float f = static_cast<float>(v);
    uint32_t u;
    qel__memcpy(&u, &f, 4);
    return float_key(u);
}

// One pass over the elements with all K components side by side (K known at compile
// time, so the component loop unrolls and each element is touched once).
template <uint32_t K>
bool scan_floats_k(const qel__vdata& d, const int32_t* kmin, const int32_t* kmax, int32_t* lo,
                   int32_t* hi, uint64_t* below, uint64_t* above) {
    // The extremes are seeded from element 0, so the accessor must not be empty. They are kept as
    // keys and turned back into floats by scan_floats after the pass.
    int32_t l[K], h[K];
    uint32_t bad = 0;
    for (uint32_t c = 0; c < K; ++c) {
        uint32_t u0;
        qel__memcpy(&u0, d.base + 4 * c, 4);
        l[c] = h[c] = float_key(u0);
    }
    const uint8_t* p = d.base;
    for (uint64_t e = 0; e < d.count; ++e, p += d.stride) {
        // Unrolled, the per-component state stays in registers.
#pragma GCC unroll 4
        for (uint32_t c = 0; c < K; ++c) {
            uint32_t u;
            qel__memcpy(&u, p + 4 * c, 4);
            // An exponent field of all ones means infinity or NaN. The flag is only collected
            // here, which keeps the loop free of exits; the extremes may be meaningless then, and
            // the caller drops them on false.
            bad |= static_cast<uint32_t>((u & 0x7F800000u) == 0x7F800000u);
            const int32_t k = float_key(u);
            l[c] = k < l[c] ? k : l[c];
            h[c] = k > h[c] ? k : h[c];
        }
    }
    for (uint32_t c = 0; c < K; ++c) {
        lo[c] = l[c];
        hi[c] = h[c];
        below[c] = above[c] = 0;
        // Elements beyond a declared bound are counted only when there are some.
        if (l[c] >= kmin[c] && h[c] <= kmax[c]) continue;
        // The second pass rereads one component and runs just for those whose extremes crossed a
        // bound. Data that keeps its declared bounds is read once.
        p = d.base + 4 * c;
        for (uint64_t e = 0; e < d.count; ++e, p += d.stride) {
            uint32_t u;
            qel__memcpy(&u, p, 4);
            const int32_t k = float_key(u);
            below[c] += k < kmin[c];
            above[c] += k > kmax[c];
        }
    }
    return bad == 0;
}

// Translates bounds to keys, picks the loop built for the component count and translates the
// extremes back. A false means that nothing in lo and hi may be used and the caller has to walk
// the elements. The bounds come already rounded to single precision from check_bounds.
bool scan_floats(const qel__vdata& d, const double* dmin, const double* dmax, double* lo,
                 double* hi, uint64_t* below, uint64_t* above) {
    int32_t kmin[16], kmax[16], l[16], h[16];
    for (uint32_t c = 0; c < d.k; ++c) {
        if (dmin[c] != dmin[c] || dmax[c] != dmax[c]) return false; // NaN bounds: element-wise
        kmin[c] = bound_key(dmin[c], true);
        kmax[c] = bound_key(dmax[c], false);
    }
    bool ok = false;
    switch (d.k) {
    case 1:
        ok = scan_floats_k<1>(d, kmin, kmax, l, h, below, above);
        break;
    case 2:
        ok = scan_floats_k<2>(d, kmin, kmax, l, h, below, above);
        break;
    case 3:
        ok = scan_floats_k<3>(d, kmin, kmax, l, h, below, above);
        break;
    case 4:
        ok = scan_floats_k<4>(d, kmin, kmax, l, h, below, above);
        break;
    default:
        return false; // matrices and the like: element-wise
    }
    if (!ok) return false;
    for (uint32_t c = 0; c < d.k; ++c) {
        lo[c] = key_value(l[c]);
        hi[c] = key_value(h[c]);
    }
    return true;
}

// Chooses the scan for the component type of an accessor with any stride. Callers must have
// checked d.fast and a count above 0, because the scans read element 0 and apply neither sparse
// replacements nor column padding.
bool scan_any(const qel__vdata& d, const double* dmin, const double* dmax, double* lo, double* hi,
              uint64_t* below, uint64_t* above) {
    switch (d.ct) {
    case 5120:
        return scan_plain<5120>(d, dmin, dmax, lo, hi, below, above);
    case 5121:
        return scan_plain<5121>(d, dmin, dmax, lo, hi, below, above);
    case 5122:
        return scan_plain<5122>(d, dmin, dmax, lo, hi, below, above);
    case 5123:
        return scan_plain<5123>(d, dmin, dmax, lo, hi, below, above);
    case 5125:
        return scan_plain<5125>(d, dmin, dmax, lo, hi, below, above);
    default:
        return scan_floats(d, dmin, dmax, lo, hi, below, above);
    }
}

#if QEL_V_LANES
// Minimum and maximum of each component of a tightly packed accessor of up to four
// components, its count * k components read as one flat array (see validate_lanes.h);
// false when a float is not finite.
template <typename T> bool scan_packed(const qel__vdata& d, T* lo, T* hi) {
    using namespace qel_v_lanes;
    using S = typename Scanned<T>::type;
    using V = typename Lanes<S>::vec;
    // Converting 0.5 to an integer type gives 0, so this tells floats from integers without a type
    // list.
    constexpr bool kFloat = static_cast<T>(0.5) != 0;
    // Flipping the top bit turns unsigned order into signed order: for 16 bits, 0001 becomes 8001
    // (-32767) and FFFF becomes 7FFF (32767). Types wider than a byte can then use signed lane
    // comparisons. Bytes, signed types and floats are left as they are.
    constexpr bool kFlip = sizeof(S) > 1 && static_cast<T>(-1) > 0 && !kFloat;
    constexpr uint32_t n = Lanes<S>::n;
    const uint32_t k = d.k;
    const uint64_t total = d.count * k;
    const V flip = splat<S>(kFlip ? lowest<S>() : 0);
    auto flipped = [&](V v) {
        if constexpr (kFlip) {
            return v ^ flip;
        } else {
            return v;
        }
    };
    auto get = [&](const uint8_t* q) { return flipped(load<S>(q)); };
    // Three vectors a step, each with its own extremes (kept in registers).
    V mn0 = splat<S>(highest<S>()), mn1 = mn0, mn2 = mn0;
    V mx0 = splat<S>(lowest<S>()), mx1 = mx0, mx2 = mx0;
    // Floats are also summed: a NaN anywhere makes the sums NaN for good. (Infinities show
    // in the extremes; a sum that overflows only sends the accessor to the scalar scans.)
    V sum0 = {}, sum1 = {}, sum2 = {};
    const uint8_t* p = d.base;
    uint64_t i = 0;
    for (; i + 3 * n <= total; i += 3 * n, p += 48) {
        const V x0 = get(p), x1 = get(p + 16), x2 = get(p + 32);
        mn0 = lane_min(mn0, x0);
        mn1 = lane_min(mn1, x1);
        mn2 = lane_min(mn2, x2);
        mx0 = lane_max(mx0, x0);
        mx1 = lane_max(mx1, x1);
        mx2 = lane_max(mx2, x2);
        if constexpr (kFloat) {
            sum0 += x0;
            sum1 += x1;
            sum2 += x2;
        }
    }
    // Starting from the opposite ends of the range lets the first real value replace them, even in
    // an accessor too short for one vector step.
    for (uint32_t c = 0; c < k; ++c) {
        lo[c] = highest<T>();
        hi[c] = lowest<T>();
    }
    // The extremes were gathered on flipped values, so the flip is applied again to get the data's
    // own values back.
    const V mn[3] = {flipped(mn0), flipped(mn1), flipped(mn2)};
    const V mx[3] = {flipped(mx0), flipped(mx1), flipped(mx2)};
    for (uint32_t v = 0; v < 3 && i != 0; ++v) {
        for (uint32_t j = 0; j < n; ++j) {
            // Maps a lane to its component by its place in the step. With four float lanes and k =
            // 3, lane 0 of the second vector is place 4, hence component 1. This holds for every
            // step because a step of 3 * n places is a multiple of k for k from 1 to 4; a larger k
            // would break it.
            const uint32_t c = (v * n + j) % k;
            const T l = static_cast<T>(mn[v][j]), h = static_cast<T>(mx[v][j]);
            lo[c] = l < lo[c] ? l : lo[c];
            hi[c] = h > hi[c] ? h : hi[c];
        }
    }
    // 3 * n is a multiple of k, so the rest starts at component 0.
    bool bad = false;
    if constexpr (kFloat) {
        const V sum = sum0 + sum1 + sum2;
        // A sum that is NaN or infinite differs from itself by NaN, which compares unequal to 0.
        // Lane comparisons alone could let a NaN slip by without a trace in the extremes.
        bad = any((sum - sum) != 0);
    }
    for (uint32_t c = 0; i < total; ++i, p += sizeof(T)) {
        T x;
        qel__memcpy(&x, p, sizeof x);
        // The leftover values are not part of the sums, so NaN is looked for here directly.
        if constexpr (kFloat) bad |= x != x;
        lo[c] = x < lo[c] ? x : lo[c];
        hi[c] = x > hi[c] ? x : hi[c];
        c = c + 1 == k ? 0 : c + 1;
    }
    if constexpr (kFloat) {
        // An infinity must end up as the minimum or maximum of its component, so testing the
        // extremes covers the vector part and the leftovers alike.
        for (uint32_t c = 0; c < k; ++c)
            bad |= !(lo[c] - lo[c] == 0) || !(hi[c] - hi[c] == 0); // infinities
    }
    return !bad;
}

// Elements of component c below mn and above mx (both as the data's type holds them).
template <int CT>
void count_outside(const qel__vdata& d, uint32_t c, double mn, double mx, uint64_t* below,
                   uint64_t* above) {
    // Walks a single component by the element stride. Values equal to a bound are inside, and a
    // NaN bound compares false with everything and so counts nothing.
    const uint8_t* p = d.base + c * d.cs;
    uint64_t b = 0, u = 0;
    for (uint64_t e = 0; e < d.count; ++e, p += d.stride) {
        const double v = load_component<CT>(p);
        b += v < mn;
        u += v > mx;
    }
    *below = b;
    *above = u;
}

// Runs the flat scan in the data's own type T and hands the results on as doubles. On false none
// of the outputs has been written, so the next scan starts clean. The arrays of four depend on the
// limit scan_packed_any puts on d.k.
template <int CT, typename T>
bool scan_packed_as(const qel__vdata& d, const double* dmin, const double* dmax, double* lo,
                    double* hi, uint64_t* below, uint64_t* above) {
    T l[4], h[4];
    if (!scan_packed<T>(d, l, h)) return false;
    for (uint32_t c = 0; c < d.k; ++c) {
        // Zeros of either sign count as one value, reported as +0.
        lo[c] = l[c] == 0 ? 0.0 : static_cast<double>(l[c]);
        hi[c] = h[c] == 0 ? 0.0 : static_cast<double>(h[c]);
        below[c] = above[c] = 0;
        // Elements beyond a declared bound are counted only when there are some.
        if (lo[c] < dmin[c] || hi[c] > dmax[c])
            count_outside<CT>(d, c, dmin[c], dmax[c], &below[c], &above[c]);
    }
    return true;
}

// Tightly packed accessors of up to four components: one flat scan over all of them.
bool scan_packed_any(const qel__vdata& d, const double* dmin, const double* dmax, double* lo,
                     double* hi, uint64_t* below, uint64_t* above) {
    // False here means "not suited", not "bad data"; check_bounds goes on to scan_any, which can
    // follow a stride.
    if (d.k > 4 || d.stride != static_cast<uint64_t>(d.k) * d.cs) return false;
    switch (d.ct) {
    case 5120:
        return scan_packed_as<5120, int8_t>(d, dmin, dmax, lo, hi, below, above);
    case 5121:
        return scan_packed_as<5121, uint8_t>(d, dmin, dmax, lo, hi, below, above);
    case 5122:
        return scan_packed_as<5122, int16_t>(d, dmin, dmax, lo, hi, below, above);
    case 5123:
        return scan_packed_as<5123, uint16_t>(d, dmin, dmax, lo, hi, below, above);
    case 5125:
        return scan_packed_as<5125, uint32_t>(d, dmin, dmax, lo, hi, below, above);
    default:
        for (uint32_t c = 0; c < d.k; ++c)
            if (dmin[c] != dmin[c] || dmax[c] != dmax[c]) return false; // element-wise
        return scan_packed_as<5126, float>(d, dmin, dmax, lo, hi, below, above);
    }
}
#endif

// A declared bound as single precision holds it; beyond the float range it is an
// infinity (a plain conversion would be undefined there).
double as_f32(double v) {
    if (v > 3.4028234663852886e38) return __builtin_huge_val();
    if (v < -3.4028234663852886e38) return -__builtin_huge_val();
    // Data stored as floats must be compared with a bound rounded in the same way. A declared 0.1
    // is not equal to the float nearest to 0.1, so without the rounding a correct minimum would be
    // reported as a mismatch. NaN is passed through.
    return v == v ? static_cast<double>(static_cast<float>(v)) : v;
}

// min/max against the data, and floats that are not finite.
void check_bounds(qel__vctx* ctx, uint32_t i, const qel_accessor& a) {
    qel__vdata d;
    // Data that is not loaded, does not fit or exceeds the walk budget is left unchecked. Opening
    // charges the budget, even if the function then finds nothing to compare.
    if (!qel__v_data_open(ctx, &a, &d)) return;
    double lo[16], hi[16], el[16];
    uint64_t below[16] = {}, above[16] = {};
    const uint32_t k = d.k;
    // A bounds array of the wrong length is treated as absent, since indexing it by component
    // could run past its end. qel__v_accessors reports the length.
    const bool has_min = a.min_values && a.min_values_count == k;
    const bool has_max = a.max_values && a.max_values_count == k;
    const bool is_float = a.component_type == 5126;
    // Declared bounds as the data's own type holds them (floats are single precision).
    double dmin[16], dmax[16];
    for (uint32_t c = 0; c < k; ++c) {
        // Absent bounds never count an element out of bounds.
        dmin[c] = has_min ? (is_float ? as_f32(a.min_values[c]) : a.min_values[c])
                          : -__builtin_huge_val();
        dmax[c] =
            has_max ? (is_float ? as_f32(a.max_values[c]) : a.max_values[c]) : __builtin_huge_val();
    }
    bool bad_float = false;
    // Without declared bounds a scan would look for nothing but non-finite floats.
    // Integers without declared bounds have nothing to check.
    if (!has_min && !has_max && !is_float) return;
    bool scanned = false;
#if QEL_V_LANES
    // The quickest method is tried first: the flat scan, then the strided scans, then the element
    // walk, which copes with sparse data, matrices and missing base data. Each one runs only if
    // those before it gave no result.
    scanned = d.fast && d.count > 0 && scan_packed_any(d, dmin, dmax, lo, hi, below, above);
#endif
    scanned = scanned || (d.fast && d.count > 0 && scan_any(d, dmin, dmax, lo, hi, below, above));
    // A scan that met a non-finite float may have left counts behind. The walk meets the same
    // float and sets bad_float, and the function returns before the counts are used.
    for (uint64_t e = 0; e < d.count && !scanned && (has_min || has_max || is_float); ++e) {
        qel__v_data_get(&d, e, el);
        for (uint32_t c = 0; c < k; ++c) {
            const double v = el[c];
            if (is_float && !(v - v == 0)) { // infinities and NaN
                if (!bad_float) {
                    qel__v_ptr(ctx, "/accessors/%u", i);
                    // The index in the message counts components, not elements: component 1 of
                    // element 2 in a VEC3 accessor is 2 * 3 + 1 = 7. Only the first non-finite
                    // value is reported.
                    qel__v_issue(
                        ctx, V_ACCESSOR_INVALID_FLOAT, "Accessor element at index %llu is %s.",
                        static_cast<unsigned long long>(e * k + c), v != v ? "NaN" : "Infinity");
                }
                bad_float = true;
                continue;
            }
            if (e == 0 || v < lo[c]) lo[c] = v;
            if (e == 0 || v > hi[c]) hi[c] = v;
            if (v < dmin[c]) ++below[c];
            if (v > dmax[c]) ++above[c];
        }
    }
    // An empty accessor has no extremes, and non-finite values make them meaningless, so declared
    // bounds are not judged in either case.
    if (d.count == 0 || bad_float) return;
    // Pointers are set only for components with a finding.
    for (uint32_t c = 0; c < k; ++c) {
        // A declared minimum of 0 with an actual -1 gives two findings, one for the elements below
        // it and one for the mismatch. A declared -5 with an actual -1 gives the mismatch alone:
        // the bound has to be exact, not merely wide enough.
        if (has_min && (below[c] || lo[c] != dmin[c])) {
            qel__v_ptr(ctx, "/accessors/%u/min/%u", i, c);
            if (below[c]) {
                qel__v_issue(
                    ctx, V_ACCESSOR_ELEMENT_OUT_OF_MIN_BOUND,
                    "Accessor contains %llu element(s) less than declared minimum value %.9g.",
                    static_cast<unsigned long long>(below[c]), a.min_values[c]);
            }
            if (lo[c] != dmin[c]) {
                qel__v_issue(
                    ctx, V_ACCESSOR_MIN_MISMATCH,
                    "Declared minimum value for this component (%.9g) does not match actual "
                    "minimum (%.9g).",
                    a.min_values[c], lo[c]);
            }
        }
        // The same two findings for the maximum. The messages print the bound as declared, while
        // the comparison uses its single-precision form for float data.
        if (has_max && (above[c] || hi[c] != dmax[c])) {
            qel__v_ptr(ctx, "/accessors/%u/max/%u", i, c);
            if (above[c]) {
                qel__v_issue(
                    ctx, V_ACCESSOR_ELEMENT_OUT_OF_MAX_BOUND,
                    "Accessor contains %llu element(s) greater than declared maximum value %.9g.",
                    static_cast<unsigned long long>(above[c]), a.max_values[c]);
            }
            if (hi[c] != dmax[c]) {
                qel__v_issue(
                    ctx, V_ACCESSOR_MAX_MISMATCH,
                    "Declared maximum value for this component (%.9g) does not match actual "
                    "maximum (%.9g).",
                    a.max_values[c], hi[c]);
            }
        }
    }
}

} // namespace

// Checks the properties of each accessor, then its fit in the buffer view, then its sparse part,
// and last the data itself. A finding does not stop the later checks; instead cs, k and e turn
// non-positive for unknown types, and checks depending on them are skipped.
void qel__v_accessors(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const uint32_t nviews = m->buffer_views ? m->buffer_views_count : 0;
    for (uint32_t i = 0; i < m->accessors_count && m->accessors; ++i) {
        const qel_accessor& a = m->accessors[i];
        const int32_t ct = a.component_type;
        // A negative result stands for a missing type. Checks that need the component count ask
        // for k > 0.
        const int32_t k = qel_num_components(a.type);
        if (ct == -1) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'componentType' must be defined.",
                      "/accessors/%u", i);
        } else if (!qel__is_component_type(ct)) {
            qel__v_ptr(ctx, "/accessors/%u/componentType", i);
            qel__v_issue(
                ctx, V_VALUE_NOT_IN_LIST,
                "Invalid value '%d'. Valid values are ('5120', '5121', '5122', '5123', '5125', "
                "'5126').",
                ct);
        }
        if (k < 0)
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'type' must be defined.",
                      "/accessors/%u", i);
        if (a.count < 1) {
            qel__v_ptr(ctx, "/accessors/%u/count", i);
            qel__v_issue(ctx, V_VALUE_NOT_IN_RANGE, "Value %llu is out of range.",
                         static_cast<unsigned long long>(a.count));
        }
        if (a.normalized && (ct == 5126 || ct == 5125)) {
            qel__v_at(ctx, V_ACCESSOR_NORMALIZED_INVALID,
                      "Only (u)byte and (u)short accessors can be normalized.",
                      "/accessors/%u/normalized", i);
        }
        // Bounds need one number per component, so a VEC3 takes three. check_bounds ignores an
        // array that fails this test.
        if (k > 0 && a.min_values && a.min_values_count != static_cast<uint32_t>(k)) {
            qel__v_ptr(ctx, "/accessors/%u/min", i);
            qel__v_issue(ctx, V_ARRAY_LENGTH_NOT_IN_LIST,
                         "Invalid array length %u. Valid lengths are: ('%d').", a.min_values_count,
                         k);
        }
        if (k > 0 && a.max_values && a.max_values_count != static_cast<uint32_t>(k)) {
            qel__v_ptr(ctx, "/accessors/%u/max", i);
            qel__v_issue(ctx, V_ARRAY_LENGTH_NOT_IN_LIST,
                         "Invalid array length %u. Valid lengths are: ('%d').", a.max_values_count,
                         k);
        }
        // Unknown component types get -1, which turns off the alignment tests below and keeps the
        // modulo from dividing by zero.
        const int32_t cs = qel__is_component_type(ct) ? qel_component_size(ct) : -1;
        const uint64_t e = element_size(ct, a.type, nullptr, nullptr);
        if (cs > 0 && a.byte_offset % static_cast<uint64_t>(cs) != 0) {
            qel__v_ptr(ctx, "/accessors/%u/byteOffset", i);
            qel__v_issue(ctx, V_ACCESSOR_OFFSET_ALIGNMENT,
                         "Offset %llu is not a multiple of componentType length %d.",
                         static_cast<unsigned long long>(a.byte_offset), cs);
        }
        // An offset counts from the start of a view, so it has nothing to refer to without one.
        if (a.buffer_view == -1 && a.byte_offset != 0) {
            qel__v_at(ctx, V_UNSATISFIED_DEPENDENCY,
                      "Dependency failed. 'bufferView' must be defined.",
                      "/accessors/%u/byteOffset", i);
        }
        // The pointer only matters for a reference qel__v_ref reports.
        if (a.buffer_view < -1 || a.buffer_view >= static_cast<int64_t>(nviews))
            qel__v_ptr(ctx, "/accessors/%u/bufferView", i);
        if (qel__v_ref(ctx, a.buffer_view, nviews)) {
            qel__v_use(ctx, VK_BUFFER_VIEW, a.buffer_view);
            const qel_buffer_view& v = m->buffer_views[a.buffer_view];
            uint64_t total;
            // Tests the position within the buffer, which can be off although the accessor's own
            // offset is aligned: floats at offset 4 in a view starting at 2 begin at byte 6, not a
            // multiple of 4.
            if (cs > 0 && qel__add_u64(a.byte_offset, v.byte_offset, &total) &&
                total % static_cast<uint64_t>(cs) != 0) {
                qel__v_ptr(ctx, "/accessors/%u", i);
                qel__v_issue(
                    ctx, V_ACCESSOR_TOTAL_OFFSET_ALIGNMENT,
                    "Accessor's total byteOffset %llu isn't a multiple of componentType length %d.",
                    static_cast<unsigned long long>(total), cs);
            }
            if (e != 0) {
                const uint64_t stride = v.byte_stride ? v.byte_stride : e;
                uint64_t span = 0;
                // With a stride shorter than the element the length calculation has no sensible
                // meaning, so the fit is tested only in the other branch.
                if (v.byte_stride != 0 && v.byte_stride < e) {
                    qel__v_ptr(ctx, "/accessors/%u", i);
                    qel__v_issue(
                        ctx, V_ACCESSOR_SMALL_BYTESTRIDE,
                        "Referenced bufferView's byteStride value %u is less than accessor "
                        "element's length %llu.",
                        v.byte_stride, static_cast<unsigned long long>(e));
                } else if (a.count != 0 && (!qel__mul_u64(a.count - 1, stride, &span) ||
                                            !qel__add_u64(span, e, &span) ||
                                            !in_view(a.byte_offset, span, v.byte_length))) {
                    qel__v_ptr(ctx, "/accessors/%u", i);
                    qel__v_issue(ctx, V_ACCESSOR_TOO_LONG,
                                 "Accessor (offset: %llu, length: %llu) does not fit referenced "
                                 "bufferView [%d] length %llu.",
                                 static_cast<unsigned long long>(a.byte_offset),
                                 static_cast<unsigned long long>(span), a.buffer_view,
                                 static_cast<unsigned long long>(v.byte_length));
                }
                // Components of 4 bytes are covered by the component alignment tests, so this
                // matters for 1- and 2-byte ones, whose columns are padded to 4 bytes and should
                // start on such a boundary. The stride is included because it places every element
                // after the first.
                if (is_matrix(a.type) && (cs == 1 || cs == 2) &&
                    ((a.byte_offset % 4) != 0 || (stride % 4) != 0)) {
                    qel__v_at(ctx, V_ACCESSOR_MATRIX_ALIGNMENT,
                              "Matrix accessors must be aligned to 4-byte boundaries.",
                              "/accessors/%u", i);
                }
            }
        }
        if (a.sparse.is_sparse) {
            // The declared ranges come first, then the order of the loaded indices. Both precede
            // check_bounds, whose extremes already include the replaced elements.
            check_sparse(ctx, i, a, e);
            check_sparse_data(ctx, i, a);
        }
        // check_bounds keeps its per-component results in arrays of 16, so a larger component
        // count must not reach it; a MAT4 fills them exactly.
        if (e != 0 && k <= 16) check_bounds(ctx, i, a);
    }
}
