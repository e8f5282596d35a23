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
QEL_V_LANE_TYPES(int32_t, int32_t)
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

// Lane-wise minimum and maximum, in the operand order of minps and maxps so that the
// accumulator is updated in place. A NaN in x can take a float lane's place (and be
// dropped again by the next value): callers that read floats find NaNs by other means.
template <typename V> inline V lane_min(V acc, V x) {
    return acc < x ? acc : x;
}
template <typename V> inline V lane_max(V acc, V x) {
    return acc > x ? acc : x;
}

// The largest and smallest value of a component type, where the minimum and maximum
// scans start (floats: the infinities).
template <typename T> constexpr T highest() {
    if constexpr (static_cast<T>(0.5) != 0) {
        return __builtin_huge_valf();
    } else if constexpr (static_cast<T>(-1) < 0) {
        return static_cast<T>((uint64_t{1} << (8 * sizeof(T) - 1)) - 1);
    } else {
        return static_cast<T>(~static_cast<T>(0));
    }
}
template <typename T> constexpr T lowest() {
    if constexpr (static_cast<T>(0.5) != 0) {
        return -__builtin_huge_valf();
    } else if constexpr (static_cast<T>(-1) < 0) {
        return static_cast<T>(-highest<T>() - 1);
    } else {
        return 0;
    }
}

// Unsigned shorts and ints are compared in lanes as signed ones with the top bit flipped,
// which keeps their order: SSE2 has signed minima and maxima of shorts and signed
// comparisons of ints only.
template <typename T> struct Scanned { using type = T; };
template <> struct Scanned<uint16_t> { using type = int16_t; };
template <> struct Scanned<uint32_t> { using type = int32_t; };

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
