// index_unpack.cpp: whole index accessors into caller arrays of 16- or 32-bit indices, with
// their sparse substitutions, in tight per-component-type loops.
#include "accessor_read.h"
#include "qel_internal.h"

namespace {

template <uint32_t Size> inline uint32_t load(const uint8_t* p) {
    if constexpr (Size == 1) {
        return p[0];
    } else if constexpr (Size == 2) {
        return qel__load_u16le(p);
    } else {
        return qel__load_u32le(p);
    }
}

inline uint32_t load_any(const uint8_t* p, uint32_t size) {
    return size == 1 ? load<1>(p) : (size == 2 ? load<2>(p) : load<4>(p));
}

// Converts `count` indices at `stride` bytes apart. Only a narrowing copy (32-bit values
// into 16-bit storage) needs the range: it returns the largest value seen, so the check is
// made once after the loop instead of a branch per element; other copies return 0.
template <uint32_t Size, typename Out, uint64_t Stride>
uint32_t convert(const uint8_t* src, uint64_t stride, uint64_t count, Out* out) {
    constexpr bool narrowing = Size > sizeof(Out);
    const uint64_t step = Stride ? Stride : stride;
    uint32_t max = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = load<Size>(src + i * step);
        if constexpr (narrowing) max = v > max ? v : max;
        out[i] = static_cast<Out>(v);
    }
    return max;
}

template <uint32_t Size, typename Out>
uint32_t copy_run(const uint8_t* src, uint64_t stride, uint64_t count, Out* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Tightly packed indices of the output's own width are already the output: one copy.
    if (Size == sizeof(Out) && stride == Size) {
        qel__memcpy(out, src, static_cast<size_t>(count) * Size);
        return 0;
    }
#endif
    // A stride known at compile time lets the packed loop be vectorised.
    if (stride == Size) return convert<Size, Out, Size>(src, stride, count, out);
    return convert<Size, Out, 0>(src, stride, count, out);
}

template <typename Out>
qel_error_code unpack(const qel_model* m, const qel_accessor* a, Out* out, uint64_t out_count) {
    qel__index_source src;
    const qel_error_code rc = qel__accessor_index_source(m, a, &src);
    if (rc != QEL_OK) return rc;
    if (!out || out_count < src.count) return QEL_ERR_INVALID_VALUE;
    constexpr uint32_t kLimit = sizeof(Out) == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t max = 0;
    if (!src.data) {
        for (uint64_t i = 0; i < src.count; ++i)
            out[i] = 0;
    } else if (src.size == 1) {
        max = copy_run<1>(src.data, src.stride, src.count, out);
    } else if (src.size == 2) {
        max = copy_run<2>(src.data, src.stride, src.count, out);
    } else {
        max = copy_run<4>(src.data, src.stride, src.count, out);
    }
    if (max > kLimit) return QEL_ERR_INVALID_VALUE;
    uint64_t prev = 0;
    for (uint64_t s = 0; s < src.sparse_count; ++s) {
        const uint64_t at =
            load_any(src.sparse_indices + s * src.sparse_index_size, src.sparse_index_size);
        if (at >= src.count || (s != 0 && at <= prev)) return QEL_ERR_INVALID_INDEX;
        const uint32_t v = load_any(src.sparse_values + s * src.size, src.size);
        if (v > kLimit) return QEL_ERR_INVALID_VALUE;
        out[at] = static_cast<Out>(v);
        prev = at;
    }
    return QEL_OK;
}

} // namespace

extern "C" {

QEL_API qel_error_code qel_accessor_unpack_indices_u32(const qel_model* model,
                                                       const qel_accessor* accessor, uint32_t* out,
                                                       uint64_t out_count) {
    return unpack(model, accessor, out, out_count);
}

QEL_API qel_error_code qel_accessor_unpack_indices_u16(const qel_model* model,
                                                       const qel_accessor* accessor, uint16_t* out,
                                                       uint64_t out_count) {
    return unpack(model, accessor, out, out_count);
}

} // extern "C"
