// validate_lanes.h: sixteen-byte lanes for the data scans of the validation pass
// (validate_accessors.cpp, validate_meshes.cpp). Never installed.
//
// The scans read tightly packed accessor data as one flat array of components. Three
// sixteen-byte vectors hold 12, 24 or 48 components, a multiple of every vector width
// from 1 to 4, so lane j of vector v always holds component (v * lanes + j) % k of some
// element and per-lane minima and maxima fold into per-component ones at the end.
// The compilers' portable vector types (SSE2 on x86-64) need no intrinsics header;
// elsewhere QEL_V_LANES is 0 and the scalar loops of the callers do the work.
#ifndef QEL_VALIDATE_LANES_H
#define QEL_VALIDATE_LANES_H

#include <cstdint>

#include "qel_internal.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) &&                        \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QEL_V_LANES 1

namespace qel_v_lanes {

// The vector of T and the lane mask a comparison of two of them gives.
template <typename T> struct Lanes;
#define QEL_V_LANE_TYPES(T, M)                                                                     \
    template <> struct Lanes<T> {                                                                  \
        using vec = T __attribute__((vector_size(16)));                                            \
        using mask = M __attribute__((vector_size(16)));                                           \
        static constexpr uint32_t n = 16 / sizeof(T);                                              \
    };
QEL_V_LANE_TYPES(float, int32_t)
QEL_V_LANE_TYPES(int8_t, int8_t)
QEL_V_LANE_TYPES(uint8_t, int8_t)
QEL_V_LANE_TYPES(int16_t, int16_t)
QEL_V_LANE_TYPES(uint16_t, int16_t)
QEL_V_LANE_TYPES(uint32_t, int32_t)
#undef QEL_V_LANE_TYPES

template <typename T> inline typename Lanes<T>::vec load(const uint8_t* p) {
    typename Lanes<T>::vec v;
    qel__memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline typename Lanes<T>::vec splat(T x) {
    typename Lanes<T>::vec v;
    for (uint32_t j = 0; j < Lanes<T>::n; ++j)
        v[j] = x;
    return v;
}

// Lane-wise minimum and maximum (minps, pminub ... where there is one); a NaN in x
// never replaces what the lane holds.
template <typename V> inline V lane_min(V acc, V x) {
    return x < acc ? x : acc;
}
template <typename V> inline V lane_max(V acc, V x) {
    return x > acc ? x : acc;
}

// 1 when any lane of the mask is set.
template <typename M> inline bool any(M m) {
    uint64_t w[2];
    qel__memcpy(w, &m, sizeof w);
    return (w[0] | w[1]) != 0;
}

} // namespace qel_v_lanes

#else
#define QEL_V_LANES 0
#endif

#endif // QEL_VALIDATE_LANES_H
