// accessor_read.cpp: turning accessors into numbers (single elements, whole accessors,
// primitive indices) with glTF's conversion, matrix padding and sparse rules, checking
// every byte range against the bytes actually loaded so that no model, however built, can
// make a read leave its buffer. How a read is checked: accessor_read.h.
#include "accessor_read.h"

#include "qel_internal.h"

namespace {

// Shape of one element: `cols` columns of `rows` components; matrix columns start on
// 4-byte boundaries (MAT2 of 1-byte, MAT3 of 1- and 2-byte components get padding).
struct Layout {
    int32_t ct;          // component type
    uint32_t cs;         // component size
    uint32_t k;          // components per element
    uint32_t rows;       // components per column
    uint32_t cols;       // columns (1 for scalars and vectors)
    uint32_t col_stride; // bytes from one column to the next
    uint64_t elem_size;  // bytes of one element, padding included
};

// Both tests come before the first write, so a false return leaves the layout untouched. A
// negative component count means that the element type is unknown.
bool make_layout(int32_t ct, int32_t type, Layout* l) {
    if (!qel__is_component_type(ct)) return false;
    const int32_t k = qel_num_components(type);
    if (k < 0) return false;
    l->ct = ct;
    l->cs = static_cast<uint32_t>(qel_component_size(ct));
    l->k = static_cast<uint32_t>(k);
    if (type == QEL_TYPE_MAT2 || type == QEL_TYPE_MAT3 || type == QEL_TYPE_MAT4) {
        l->rows = type == QEL_TYPE_MAT2 ? 2 : (type == QEL_TYPE_MAT3 ? 3 : 4);
        l->cols = l->rows;
        // Rounds a column up to a multiple of 4. MAT3 of 2-byte components has 6-byte columns that
        // take 8, making the element 24 bytes instead of 18; MAT3 of floats has 12-byte columns
        // and gets no padding.
        l->col_stride = (l->rows * l->cs + 3u) & ~3u;
    } else {
        l->rows = l->k;
        l->cols = 1;
        // Vectors are not rounded up: three 2-byte components take 6 bytes. Wider spacing between
        // elements comes from the buffer view's stride instead.
        l->col_stride = l->k * l->cs;
    }
    l->elem_size = static_cast<uint64_t>(l->cols) * l->col_stride;
    return true;
}

// Bytes of buffer view `index`, checked against its buffer's loaded bytes.
qel_error_code resolve_view(const qel_model* m, int32_t index, const uint8_t** base,
                            uint64_t* length) {
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (index < 0 || static_cast<uint32_t>(index) >= m->buffer_views_count || !m->buffer_views)
        return QEL_ERR_INVALID_INDEX;
    const qel_buffer_view& v = m->buffer_views[index];
    if (v.buffer < 0 || static_cast<uint32_t>(v.buffer) >= m->buffers_count || !m->buffers)
        return QEL_ERR_INVALID_INDEX;
    const qel_buffer& b = m->buffers[v.buffer];
    uint64_t end;
    // The end is compared with the bytes actually loaded. The checked addition matters because an
    // offset near 2^64 could wrap to a small end and pass.
    if (!qel__add_u64(v.byte_offset, v.byte_length, &end) || end > b.data.count)
        return QEL_ERR_BUFFER_SIZE_MISMATCH;
    // A view of zero bytes over a buffer without data is allowed and yields a null base with
    // length 0.
    if (v.byte_length != 0 && !b.data.data) return QEL_ERR_BUFFER_SIZE_MISMATCH;
    *base = b.data.data ? b.data.data + v.byte_offset : nullptr;
    *length = v.byte_length;
    return QEL_OK;
}

// Checks that [offset, offset + size) lies in a view of `length` bytes.
bool in_view(uint64_t offset, uint64_t size, uint64_t length) {
    uint64_t end;
    // With length 20, offset 8 and size 12 just fit; offset 9 does not. A sum that overflows
    // counts as outside.
    return qel__add_u64(offset, size, &end) && end <= length;
}

// An accessor whose every byte range has been checked.
struct Prepared {
    Layout l;
    bool normalized;
    uint64_t count;
    const uint8_t* data; // first element; null when the accessor has no buffer view
    // Bytes from one element to the next: the view's own stride if it gives one, otherwise
    // elem_size.
    uint64_t stride;
    // When this is 0 the sparse fields below may never have been set, so readers must test it
    // before touching them.
    uint64_t sparse_count;
    const uint8_t* sparse_indices; // sparse_count indices of sparse_index_size bytes
    uint32_t sparse_index_size;
    const uint8_t* sparse_values; // sparse_count elements of l.elem_size bytes
};

// Relies on the layout and count already being in p, which is why prepare calls it last.
qel_error_code prepare_sparse(const qel_model* m, const qel_accessor* a, Prepared* p) {
    // Cleared first so that the early returns leave p describing an accessor without
    // substitutions.
    p->sparse_count = 0;
    if (!a->sparse.is_sparse) return QEL_OK;
    const qel_accessor_sparse& s = a->sparse;
    // Sparse indices have to be distinct and below the accessor's count, so there cannot be more
    // of them than elements.
    if (s.count < 0 || static_cast<uint64_t>(s.count) > p->count) return QEL_ERR_INVALID_ACCESSOR;
    if (s.count == 0) return QEL_OK;
    const int32_t ict = s.indices.component_type;
    // Indices must be unsigned: 1, 2 or 4 bytes, the three sizes sparse_index_at can read.
    if (ict != 5121 && ict != 5123 && ict != 5125) return QEL_ERR_INVALID_ACCESSOR;
    if (s.indices.buffer_view == -1 || s.values.buffer_view == -1) return QEL_ERR_INVALID_ACCESSOR;
    const uint64_t n = static_cast<uint64_t>(s.count);
    p->sparse_index_size = static_cast<uint32_t>(qel_component_size(ict));

    const uint8_t* base;
    uint64_t length;
    qel_error_code rc = resolve_view(m, s.indices.buffer_view, &base, &length);
    if (rc != QEL_OK) return rc;
    if (!in_view(s.indices.byte_offset, n * p->sparse_index_size, length))
        return QEL_ERR_INVALID_ACCESSOR;
    p->sparse_indices = base + s.indices.byte_offset;

    rc = resolve_view(m, s.values.buffer_view, &base, &length);
    if (rc != QEL_OK) return rc;
    uint64_t bytes;
    // Substitute values are packed at elem_size with no stride, so n * elem_size is their full
    // extent. The product is checked because a wrapped one could look small enough to fit.
    if (!qel__mul_u64(n, p->l.elem_size, &bytes) || !in_view(s.values.byte_offset, bytes, length))
        return QEL_ERR_INVALID_ACCESSOR;
    p->sparse_values = base + s.values.byte_offset;
    // Set only after both ranges have passed, so a nonzero count means that the two pointers are
    // usable.
    p->sparse_count = n;
    return QEL_OK;
}

// The readers below all go through here first and may use p only on QEL_OK. Afterwards they can
// compute addresses from index, stride and element size without further range checks, provided the
// index is below count.
qel_error_code prepare(const qel_model* m, const qel_accessor* a, Prepared* p) {
    if (!m || !a) return QEL_ERR_INVALID_VALUE;
    if (!make_layout(a->component_type, a->type, &p->l)) return QEL_ERR_INVALID_ACCESSOR;
    p->normalized = a->normalized != 0;
    p->count = a->count;
    p->data = nullptr;
    p->stride = p->l.elem_size;
    // -1 means no buffer view, and such an accessor reads as zeros; lower values are errors.
    if (a->buffer_view < -1) return QEL_ERR_INVALID_INDEX;
    if (a->buffer_view >= 0) {
        const uint8_t* base;
        uint64_t length;
        const qel_error_code rc = resolve_view(m, a->buffer_view, &base, &length);
        if (rc != QEL_OK) return rc;
        const uint32_t bv_stride = m->buffer_views[a->buffer_view].byte_stride;
        if (bv_stride != 0) {
            // A smaller stride would make elements overlap. For a VEC3 of floats, 12 bytes, a
            // stride of 8 is refused and 16 is used.
            if (bv_stride < p->l.elem_size) return QEL_ERR_INVALID_ACCESSOR;
            p->stride = bv_stride;
        }
        // An empty accessor is kept out because count - 1 would wrap around; its data pointer
        // stays null.
        if (p->count != 0) {
            uint64_t span;
            // The last element needs its own bytes but not the gap after it. Three 12-byte
            // elements at stride 16 span 2 * 16 + 12 = 44 bytes, not 48, so a view ending right
            // after the last element is accepted.
            if (!qel__mul_u64(p->count - 1, p->stride, &span) ||
                !qel__add_u64(span, p->l.elem_size, &span) ||
                !in_view(a->byte_offset, span, length))
                return QEL_ERR_INVALID_ACCESSOR;
            p->data = base + a->byte_offset;
        } else if (a->byte_offset > length) {
            return QEL_ERR_INVALID_ACCESSOR;
        }
    }
    return prepare_sparse(m, a, p);
}

// ---- component conversion -----------------------------------------------------------

// glTF's normalisation: unsigned c / (2^n - 1); signed max(c / (2^(n-1) - 1), -1).
template <int CT> inline double component_double(const uint8_t* q, bool normalized) {
    if constexpr (CT == 5126) {
        (void)normalized;
        return static_cast<double>(qel__load_f32le(q));
    } else if constexpr (CT == 5120) {
        const double c = static_cast<int8_t>(q[0]);
        if (!normalized) return c;
        const double v = c / 127.0;
        // The signed range has one more negative value than positive ones: -128 / 127 is about
        // -1.008 and is brought back to -1.
        return v < -1.0 ? -1.0 : v;
    } else if constexpr (CT == 5121) {
        const double c = q[0];
        return normalized ? c / 255.0 : c;
    } else if constexpr (CT == 5122) {
        // The bits are read as unsigned and then reinterpreted, so 0xFFFF becomes -1.
        const double c = static_cast<int16_t>(static_cast<uint16_t>(qel__load_u16le(q)));
        if (!normalized) return c;
        const double v = c / 32767.0;
        return v < -1.0 ? -1.0 : v;
    } else if constexpr (CT == 5123) {
        const double c = qel__load_u16le(q);
        return normalized ? c / 65535.0 : c;
    } else {
        static_assert(CT == 5125, "unsupported component type");
        const double c = qel__load_u32le(q);
        return normalized ? c / 4294967295.0 : c;
    }
}

template <int CT, typename Out> inline Out component(const uint8_t* q, bool normalized) {
    if constexpr (CT == 5126 && sizeof(Out) == sizeof(float)) {
        (void)normalized;
        return qel__load_f32le(q); // floats as they are, no detour through double
    } else {
        // The division is done in double and narrowed once at the end, so float output is rounded
        // from the double result.
        return static_cast<Out>(component_double<CT>(q, normalized));
    }
}

template <int CT, typename Out>
inline void element(const uint8_t* e, const Layout& l, bool normalized, Out* out) {
    constexpr uint32_t cs = CT == 5120 || CT == 5121 ? 1 : (CT == 5122 || CT == 5123 ? 2 : 4);
    for (uint32_t c = 0; c < l.cols; ++c) {
        // Columns start at col_stride, so padding is skipped while the output is packed. A MAT3 of
        // bytes is read from offsets 0, 4 and 8 and gives nine consecutive numbers, column by
        // column. The output needs room for rows * cols of them.
        const uint8_t* col = e + static_cast<size_t>(c) * l.col_stride;
        for (uint32_t r = 0; r < l.rows; ++r)
            *out++ = component<CT, Out>(col + r * cs, normalized);
    }
}

template <typename Out>
void element_any(const uint8_t* e, const Layout& l, bool normalized, Out* out) {
    switch (l.ct) {
    case 5120:
        element<5120>(e, l, normalized, out);
        break;
    case 5121:
        element<5121>(e, l, normalized, out);
        break;
    case 5122:
        element<5122>(e, l, normalized, out);
        break;
    case 5123:
        element<5123>(e, l, normalized, out);
        break;
    case 5125:
        element<5125>(e, l, normalized, out);
        break;
    // Floats take the default branch, which relies on make_layout having refused unknown component
    // types.
    default:
        element<5126>(e, l, normalized, out);
        break;
    }
}

uint64_t sparse_index_at(const Prepared& p, uint64_t s) {
    const uint8_t* q = p.sparse_indices + s * p.sparse_index_size;
    switch (p.sparse_index_size) {
    case 1:
        return q[0];
    case 2:
        return qel__load_u16le(q);
    default:
        return qel__load_u32le(q);
    }
}

// Finds element `index` among the sparse indices. The whole list is checked on the way
// (strictly increasing, each below count): a disordered list is an error whatever index is
// asked for, at O(sparse count) per read; whole-accessor reads check it once.
qel_error_code find_sparse(const Prepared& p, uint64_t index, const uint8_t** value) {
    *value = nullptr;
    uint64_t prev = 0;
    for (uint64_t s = 0; s < p.sparse_count; ++s) {
        const uint64_t v = sparse_index_at(p, s);
        // Tests s != 0 because prev starts at 0 and 0 is a valid first index. The list 0, 3, 3
        // fails at its third entry.
        if (v >= p.count || (s != 0 && v <= prev)) return QEL_ERR_INVALID_INDEX;
        // There is no early exit on a match, since the entries after it still have to be checked.
        if (v == index) *value = p.sparse_values + s * p.l.elem_size;
        prev = v;
    }
    return QEL_OK;
}

template <typename Out>
qel_error_code read_element(const qel_model* m, const qel_accessor* a, uint64_t index, Out* out,
                            uint32_t out_count) {
    Prepared p;
    qel_error_code rc = prepare(m, a, &p);
    if (rc != QEL_OK) return rc;
    // Can only be tested after prepare, which determines the component count. The output is
    // written after the last check, so a failed read leaves it untouched.
    if (!out || out_count < p.l.k) return QEL_ERR_INVALID_VALUE;
    if (index >= p.count) return QEL_ERR_INVALID_INDEX;
    const uint8_t* src = p.data ? p.data + index * p.stride : nullptr;
    if (p.sparse_count != 0) {
        const uint8_t* substitute;
        rc = find_sparse(p, index, &substitute);
        if (rc != QEL_OK) return rc;
        // A substitute takes precedence over the base element, and is also used when there is no
        // base data.
        if (substitute) src = substitute;
    }
    if (src) {
        element_any(src, p.l, p.normalized, out);
    } else {
        for (uint32_t i = 0; i < p.l.k; ++i)
            out[i] = 0;
    }
    return QEL_OK;
}

// ---- whole accessors ----------------------------------------------------------------

template <int CT> void unpack_run(const Prepared& p, float* out) {
    const uint32_t k = p.l.k;
    const uint8_t* src = p.data;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Tightly packed floats are already the output: one copy.
    if (CT == 5126 && p.l.cols == 1 && p.stride == static_cast<uint64_t>(k) * 4) {
        qel__memcpy(out, src, static_cast<size_t>(p.count * k * 4));
        return;
    }
#endif
    // Scalars and vectors have one column without padding, so a flat loop over the components is
    // enough.
    if (p.l.cols == 1) {
        constexpr uint32_t cs = CT == 5120 || CT == 5121 ? 1 : (CT == 5122 || CT == 5123 ? 2 : 4);
        for (uint64_t i = 0; i < p.count; ++i, src += p.stride, out += k) {
            for (uint32_t c = 0; c < k; ++c)
                out[c] = component<CT, float>(src + c * cs, p.normalized);
        }
        return;
    }
    for (uint64_t i = 0; i < p.count; ++i, src += p.stride, out += k) {
        element<CT, float>(src, p.l, p.normalized, out);
    }
}

// Fills all count * k floats without checking anything; the caller has already made sure that the
// product does not overflow and that the output is large enough.
void unpack_base(const Prepared& p, float* out) {
    if (!p.data) {
        const uint64_t n = p.count * p.l.k;
        for (uint64_t i = 0; i < n; ++i)
            out[i] = 0.0f;
        return;
    }
    switch (p.l.ct) {
    case 5120:
        unpack_run<5120>(p, out);
        break;
    case 5121:
        unpack_run<5121>(p, out);
        break;
    case 5122:
        unpack_run<5122>(p, out);
        break;
    case 5123:
        unpack_run<5123>(p, out);
        break;
    case 5125:
        unpack_run<5125>(p, out);
        break;
    default:
        unpack_run<5126>(p, out);
        break;
    }
}

} // namespace

extern "C" {

qel_error_code qel_accessor_read_float(const qel_model* model, const qel_accessor* accessor,
                                       uint64_t index, float* out, uint32_t out_count) {
    return read_element(model, accessor, index, out, out_count);
}

// Double output keeps 32-bit integers exact: 16777217 survives here but becomes 16777216 as a
// float.
qel_error_code qel_accessor_read_double(const qel_model* model, const qel_accessor* accessor,
                                        uint64_t index, double* out, uint32_t out_count) {
    return read_element(model, accessor, index, out, out_count);
}

// Returns the number of floats, so a call with a null output gives the size to allocate and a
// second call fills it. 0 means failure, but is also the result for an empty accessor. The sparse
// indices are examined only while filling, so the second call can fail after the first gave a
// size.
uint64_t qel_accessor_unpack_floats(const qel_model* model, const qel_accessor* accessor,
                                    float* out, uint64_t out_count) {
    Prepared p;
    if (prepare(model, accessor, &p) != QEL_OK) return 0;
    uint64_t total;
    // The element range was checked in bytes, so count * k cannot overflow once there is a
    // buffer view; an accessor without one could claim any count.
    if (!qel__mul_u64(p.count, p.l.k, &total)) return 0;
    if (!out) return total;
    if (out_count < total) return 0;
    // Where size_t has 32 bits the byte count might not fit, and the copy in unpack_run would be
    // cut short.
    if (total > static_cast<uint64_t>(static_cast<size_t>(-1)) / sizeof(float)) return 0;
    // The base elements go in first because the sparse values then overwrite some of them.
    unpack_base(p, out);
    uint64_t prev = 0;
    for (uint64_t s = 0; s < p.sparse_count; ++s) {
        const uint64_t v = sparse_index_at(p, s);
        // By now the output has been partly written, so after a return of 0 its contents must not
        // be used.
        if (v >= p.count || (s != 0 && v <= prev)) return 0;
        element_any(p.sparse_values + s * p.l.elem_size, p.l, p.normalized, out + v * p.l.k);
        prev = v;
    }
    return total;
}

qel_error_code qel_accessor_read_index(const qel_model* model, const qel_accessor* accessor,
                                       uint64_t index, uint32_t* out) {
    Prepared p;
    const qel_error_code rc = prepare(model, accessor, &p);
    if (rc != QEL_OK) return rc;
    // Indices have to be unsigned scalars. They are read as integers with no detour through
    // floating point, and the normalized flag plays no part.
    if (p.l.k != 1 || (p.l.ct != 5121 && p.l.ct != 5123 && p.l.ct != 5125))
        return QEL_ERR_INVALID_ACCESSOR;
    if (!out) return QEL_ERR_INVALID_VALUE;
    if (index >= p.count) return QEL_ERR_INVALID_INDEX;
    const uint8_t* src = p.data ? p.data + index * p.stride : nullptr;
    if (p.sparse_count != 0) {
        const uint8_t* substitute;
        const qel_error_code src_rc = find_sparse(p, index, &substitute);
        if (src_rc != QEL_OK) return src_rc;
        if (substitute) src = substitute;
    }
    if (!src) {
        *out = 0;
    } else if (p.l.ct == 5121) {
        *out = src[0];
    } else if (p.l.ct == 5123) {
        *out = qel__load_u16le(src);
    } else {
        *out = qel__load_u32le(src);
    }
    return QEL_OK;
}

} // extern "C"

// Hands the checked ranges to a caller that wants to walk many indices without preparing the
// accessor for each one. The pointers refer to the model's buffers and last no longer than those.
// Sparse indices have been checked here for their byte range, but not for order or for being below
// count.
qel_error_code qel__accessor_index_source(const qel_model* model, const qel_accessor* accessor,
                                          qel__index_source* out) {
    Prepared p;
    const qel_error_code rc = prepare(model, accessor, &p);
    if (rc != QEL_OK) return rc;
    if (p.l.k != 1 || (p.l.ct != 5121 && p.l.ct != 5123 && p.l.ct != 5125))
        return QEL_ERR_INVALID_ACCESSOR;
    out->data = p.data;
    out->stride = p.stride;
    out->count = p.count;
    out->size = p.l.cs;
    // Without substitutions the fields of p may be unset, so they are replaced by null and 0
    // instead of being copied.
    out->sparse_indices = p.sparse_count ? p.sparse_indices : nullptr;
    out->sparse_values = p.sparse_count ? p.sparse_values : nullptr;
    out->sparse_count = p.sparse_count;
    out->sparse_index_size = p.sparse_count ? p.sparse_index_size : 0;
    return QEL_OK;
}
