// validate_meshes.cpp: the validation rules of meshes and primitives: attribute semantics
// and their accessor formats, equal counts, indices, morph targets, the texture coordinates
// and tangents the material needs, and the per-semantic data rules (unit normals, tangent
// signs, clamped colours, normalised weights, distinct joints).
#include "qel_validate.h"
#include "validate_lanes.h"

namespace {

// A semantic name split into its kind and set number.
enum Semantic {
    S_POSITION,
    S_NORMAL,
    S_TANGENT,
    // The four numbered kinds must stay together and in this order: check_primitive subtracts
    // S_TEXCOORD from the kind to index the arrays of SetInfo and the names in kGroup, so S_JOINTS
    // becomes 2.
    S_TEXCOORD,
    S_COLOR,
    S_JOINTS,
    S_WEIGHTS,
    // Given to names that start with an underscore. format_ok accepts every format for it, and for
    // S_INVALID too.
    S_CUSTOM,
    S_INVALID
};

struct Parsed {
    Semantic kind;
    int32_t set; // n of TEXCOORD_n ...; -1 for the unnumbered ones
};

// The length is compared first, so memcmp does not read past the end of a short name.
bool starts_with(qel_str s, const char* p, uint32_t n) {
    return s.len >= n && qel__memcmp(s.data, p, n) == 0;
}

// Exact names are tried first, then the underscore, then the numbered prefixes. "TEXCOORD_1" gives
// {S_TEXCOORD, 1}. "TEXCOORD_" has no digits and "TEXCOORD_01" has a leading zero, so both end as
// S_INVALID, while "TEXCOORD_0" is fine because its zero is the only digit.
Parsed parse_semantic(qel_str s) {
    if (qel_str_equals_cstr(s, "POSITION")) return {S_POSITION, -1};
    if (qel_str_equals_cstr(s, "NORMAL")) return {S_NORMAL, -1};
    if (qel_str_equals_cstr(s, "TANGENT")) return {S_TANGENT, -1};
    if (s.len > 0 && s.data[0] == '_') return {S_CUSTOM, -1};
    static const struct {
        const char* prefix;
        uint32_t n;
        Semantic kind;
    } kSets[] = {{"TEXCOORD_", 9, S_TEXCOORD},
                 {"COLOR_", 6, S_COLOR},
                 {"JOINTS_", 7, S_JOINTS},
                 {"WEIGHTS_", 8, S_WEIGHTS}};
    for (const auto& k : kSets) {
        if (!starts_with(s, k.prefix, k.n) || s.len == k.n) continue;
        int64_t v = 0;
        for (uint32_t i = k.n; i < s.len; ++i) {
            if (s.data[i] < '0' || s.data[i] > '9' ||
                (i == k.n && s.data[i] == '0' && s.len > k.n + 1))
                return {S_INVALID, -1};
            // Digits stop being added once v has reached 100000, which bounds it at 999999 and
            // keeps the cast below in range. The number in "COLOR_1234567" is therefore kept as
            // 123456. The remaining characters are still tested for being digits.
            if (v < 100000) v = v * 10 + (s.data[i] - '0');
        }
        return {k.kind, static_cast<int32_t>(v)};
    }
    return {S_INVALID, -1};
}

// Accessor format as the messages name it: "{VEC3, FLOAT}", "{VEC2, UNSIGNED_BYTE normalized}".
struct Format {
    // A fixed buffer returned by value, so no allocation is needed. Callers pass format_of(a).text
    // straight into a report call, which works because the temporary lives until the end of that
    // full expression.
    char text[64];
};

Format format_of(const qel_accessor& a) {
    Format f;
    const char* t = qel__v_type_name(a.type);
    const char* c = qel__v_ctype_name(a.component_type);
    uint32_t n = 0;
    auto put = [&](const char* s) {
        // Stops one byte short of the buffer, which leaves room for the terminator below; a longer
        // text is cut, not overrun.
        while (*s && n + 1 < sizeof f.text)
            f.text[n++] = *s++;
    };
    put("{");
    put(t);
    put(", ");
    put(c);
    if (a.normalized) put(" normalized");
    put("}");
    f.text[n] = '\0';
    return f;
}

// Whether the accessor's format is allowed for the semantic (quantized: KHR_mesh_quantization).
bool format_ok(Semantic s, const qel_accessor& a, bool quantized, bool target) {
    const int32_t ct = a.component_type, t = a.type;
    const bool n = a.normalized != 0;
    const bool f = ct == 5126;
    switch (s) {
    // Floats are accepted with or without quantization. The quantized integer formats depend on
    // the use: a base attribute may have any of the four codes, a morph target only 5120 and 5122.
    case S_POSITION:
        if (t != QEL_TYPE_VEC3) return false;
        if (f) return true;
        if (!quantized) return false;
        return target ? (ct == 5120 || ct == 5122)
                      : (ct == 5120 || ct == 5121 || ct == 5122 || ct == 5123);
    case S_NORMAL:
        if (t != QEL_TYPE_VEC3) return false;
        // Integer normals need both the extension and the normalized flag, unlike positions, for
        // which the flag is not looked at.
        return f || (quantized && n && (ct == 5120 || ct == 5122));
    case S_TANGENT:
        // The fourth component of a tangent is its sign, which a morph target does not carry, so
        // there the type has to be VEC3.
        if (t != (target ? QEL_TYPE_VEC3 : QEL_TYPE_VEC4)) return false;
        return f || (quantized && n && (ct == 5120 || ct == 5122));
    case S_TEXCOORD:
        if (t != QEL_TYPE_VEC2) return false;
        // Normalized 5121 and 5123 are accepted without the extension, and for targets as well, so
        // the quantized cases below only have to add the remaining combinations.
        if (f || (n && (ct == 5121 || ct == 5123))) return true;
        if (!quantized) return false;
        return target ? (ct == 5120 || ct == 5122)
                      : (ct == 5120 || (ct == 5121 && !n) || ct == 5122 || (ct == 5123 && !n));
    case S_COLOR:
        if (t != QEL_TYPE_VEC3 && t != QEL_TYPE_VEC4) return false;
        return f || (n && (ct == 5121 || ct == 5123));
    case S_JOINTS:
        // Joints are indices, so a normalized accessor is refused whatever its component type.
        return t == QEL_TYPE_VEC4 && !n && (ct == 5121 || ct == 5123);
    case S_WEIGHTS:
        return t == QEL_TYPE_VEC4 && (f || (n && (ct == 5121 || ct == 5123)));
    default:
        return true;
    }
}

// The report puts the whole text between one pair of quotes, as ('%s'). An entry that lists
// several formats therefore contains the inner quotes and commas itself and leaves out the
// outermost ones.
const char* allowed_text(Semantic s) {
    switch (s) {
    case S_POSITION:
        return "{VEC3, FLOAT}";
    case S_NORMAL:
        return "{VEC3, FLOAT}";
    case S_TANGENT:
        return "{VEC4, FLOAT}";
    case S_TEXCOORD:
        return "{VEC2, FLOAT}', '{VEC2, UNSIGNED_BYTE normalized}', '{VEC2, UNSIGNED_SHORT "
               "normalized}";
    case S_COLOR:
        return "{VEC3, FLOAT}', '{VEC4, FLOAT}', '{VEC3, UNSIGNED_BYTE normalized}', ...";
    case S_JOINTS:
        return "{VEC4, UNSIGNED_BYTE}', '{VEC4, UNSIGNED_SHORT}";
    case S_WEIGHTS:
        return "{VEC4, FLOAT}', '{VEC4, UNSIGNED_BYTE normalized}', '{VEC4, UNSIGNED_SHORT "
               "normalized}";
    default:
        return "";
    }
}

// Normalised value of a raw component, as the data rules of semantics use it.
double unit(double raw, const qel_accessor& a) {
    return qel__v_component(raw, a.component_type, a.normalized != 0);
}

// Newton's iteration for the root, used for the length shown in a report. It starts at x or 1,
// whichever is larger, so not below the root, and ends when a step changes nothing or after 60
// steps. For x = 4 the values run 4, 2.5, 2.05, 2.0006 and on towards 2.
double sqrt_approx(double x) {
    if (x <= 0) return 0;
    double r = x > 1 ? x : 1;
    for (int i = 0; i < 60; ++i) {
        const double n = 0.5 * (r + x / r);
        if (n == r) break;
        r = n;
    }
    return r;
}

// Unit length within the threshold, compared on the squared length (no root per vertex).
constexpr double kUnitThreshold = 0.00674;
// The limits are squared to match the squared length: about 0.98657 here and 1.01353 below. A
// vector of length 1.005 has the square 1.010025 and passes; one of length 1.01 has 1.0201 and
// does not.
constexpr double kUnitLo = (1 - kUnitThreshold) * (1 - kUnitThreshold);
constexpr double kUnitHi = (1 + kUnitThreshold) * (1 + kUnitThreshold);

#if QEL_V_LANES && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define QEL_V_SHUFFLE 1
// Plain packed float VEC3 (normals) or VEC4 (tangents with their sign) data four elements
// at a time: the squared lengths in single precision against limits moved inwards by far
// more than its rounding error, so that an element passing here passes the exact test
// below. Returns the first element of the first group of four that needs the exact test
// (or where fewer than four are left).
constexpr float kUnitLoF = static_cast<float>(kUnitLo * (1 + 1e-5));
constexpr float kUnitHiF = static_cast<float>(kUnitHi * (1 - 1e-5));

// K is the number of floats per element, and the data must be packed at 4 * K bytes, since the
// pointer moves on by 16 * K bytes for four elements. With fewer than four elements left the loop
// does not start and e comes back unchanged.
template <uint32_t K> uint64_t unit_groups_packed(const uint8_t* base, uint64_t count, uint64_t e) {
    using namespace qel_v_lanes;
    using V = Lanes<float>::vec;
    const V lo = splat<float>(kUnitLoF), hi = splat<float>(kUnitHiF);
    for (const uint8_t* p = base + e * 4 * K; e + 4 <= count; e += 4, p += 16 * K) {
        V x, y, z;
        // Comparing a zero mask with 0 sets every lane. VEC3 data has no sign to test, so its
        // groups start out as passing; the VEC4 branch replaces the value with the result of the
        // sign test.
        auto in = Lanes<float>::mask{} == 0;
        if constexpr (K == 3) {
            // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3, regrouped by coordinate.
            const V a = load<float>(p), b = load<float>(p + 16), c = load<float>(p + 32);
            // Two shuffles per coordinate, as three source vectors are involved. For x the inner
            // one picks x0 x1 x2 y2 from a and b, and the outer one keeps the first three and
            // takes lane 1 of c, which is x3. The y and z lines follow the same scheme, with
            // filler lanes that the outer shuffle drops.
            x = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 7), c, 0, 1, 2, 5);
            y = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 7), c, 0, 1, 2, 6);
            z = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 5, 5), c, 0, 1, 4, 7);
        } else {
            // One element a vector, transposed.
            const V a = load<float>(p), b = load<float>(p + 16), c = load<float>(p + 32),
                    d = load<float>(p + 48);
            // Interleaving a and b gives x0 x1 y0 y1, and c and d give x2 x3 y2 y3. The pairs are
            // then joined into x and y. The upper halves yield z and w in the same way.
            const V ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
            const V cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
            const V ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
            const V cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
            x = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
            y = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
            z = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
            const V w = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
            in = (w == 1.0f) | (w == -1.0f);
        }
        const V len2 = x * x + y * y + z * z;
        in &= (len2 >= lo) & (len2 <= hi);
        // One failing lane ends the scan with e still at the start of its group, so the caller can
        // test these four elements exactly. A NaN fails the comparisons and stops the scan as
        // well.
        if (any(~in)) break;
    }
    return e;
}
#endif
#endif

// Data rules run once per accessor however many primitives share it: bit `bit` of the
// accessor's mark says it was done.
bool first_time(qel__vctx* ctx, int32_t ai, uint8_t bit) {
    // Without a mark array nothing can be remembered, so each call answers true and the rules run
    // again for every use. The callers use separate bits of the same byte: 8 for attribute data,
    // 16 for indices and 32 for skinning.
    uint8_t* mark = ctx->used[VK_ACCESSOR] ? &ctx->used[VK_ACCESSOR][ai] : nullptr;
    if (!mark) return true;
    if (*mark & bit) return false;
    *mark |= bit;
    return true;
}

// Data rules of one attribute accessor, by semantic, reported at the attribute (ctx->ptr)
// for every element that breaks them. A clean accessor is walked once however many
// primitives share it; one with findings again for each further attribute naming it, so
// that each of them carries the findings.
void check_attribute_data(qel__vctx* ctx, Semantic s, int32_t ai) {
    const qel_accessor* a = qel__v_accessor(ctx, ai);
    // Other semantics leave before first_time is called, so they do not set the mark for the
    // attribute data.
    if (!a || (s != S_NORMAL && s != S_TANGENT && s != S_COLOR)) return;
    uint8_t* found = ctx->acc_found ? &ctx->acc_found[ai] : nullptr;
    // On a later visit the accessor is walked again only if an earlier walk left VF_ATTRIBUTE.
    // Without an acc_found array later visits are skipped, since nothing tells whether there were
    // findings.
    if (!first_time(ctx, ai, 8) && !(found && (*found & VF_ATTRIBUTE))) return;
    qel__vdata d;
    if (!qel__v_data_open(ctx, a, &d)) return;
    // Truncated findings are added to the counted ones, so that a finding that went only into
    // truncated still shows as a difference at the end. The sum is formed in 64 bits so that it
    // cannot wrap.
    const uint64_t before = uint64_t{ctx->r->count} + ctx->r->truncated;
    uint64_t e = 0;
    // Plain float normals and tangents: a tight pass that stops at the first element the
    // general loop below must look at (and report).
    if (d.fast && d.ct == 5126 && s != S_COLOR && d.k >= 3) {
        const uint8_t* p = d.base;
        // Decides whether the sign is tested and how many bytes are read: 16 with the sign, 12
        // without.
        const bool signed_w = s == S_TANGENT && d.k == 4;
#if QEL_V_SHUFFLE
        // Packed normals and tangents (with their sign) go four at a time where they can.
        const uint32_t packed = d.stride == 4ull * d.k && (d.k == 3 || signed_w) ? d.k : 0;
#endif
        for (; e < d.count; ++e, p += d.stride) {
#if QEL_V_SHUFFLE
            // The group scan is tried only at multiples of four. If it stops at element 8 because
            // of element 9, then 8 to 11 go through the exact test one by one, and the scan
            // resumes at 12 if they pass. Without this condition the same group would be scanned
            // again for each of its elements.
            if (packed && (e & 3) == 0) {
                const uint64_t f = packed == 3 ? unit_groups_packed<3>(d.base, d.count, e)
                                               : unit_groups_packed<4>(d.base, d.count, e);
                // The pointer has to follow e, as the loop header advances both by a single
                // element only.
                p += (f - e) * d.stride;
                e = f;
                if (e == d.count) break;
            }
#endif
            float v[4];
            // Copied rather than read through a float pointer, since nothing here establishes that
            // the data is aligned for floats.
            qel__memcpy(v, p, signed_w ? 16 : 12);
            const double len2 = static_cast<double>(v[0]) * v[0] +
                                static_cast<double>(v[1]) * v[1] + static_cast<double>(v[2]) * v[2];
            // Leaves e at the first element that breaks a rule. The general loop below starts from
            // there, so the elements already passed are not read again.
            if (len2 < kUnitLo || len2 > kUnitHi || (signed_w && v[3] != 1.0f && v[3] != -1.0f))
                break;
        }
        // Nothing was found, so the accessor keeps its mark without VF_ATTRIBUTE and later
        // primitives skip it.
        if (e == d.count) return;
    }
    double el[16];
    for (; e < d.count; ++e) {
        qel__v_data_get(&d, e, el);
        // The index in the message counts components, not elements: component 1 of element 2 in
        // VEC3 data is 2 * 3 + 1 = 7. Each component outside the range is a finding of its own.
        if (s == S_COLOR) {
            for (uint32_t c = 0; c < d.k; ++c) {
                const double v = unit(el[c], *a);
                if (v < 0 || v > 1) {
                    qel__v_issue(ctx, V_ACCESSOR_NON_CLAMPED,
                                 "Accessor element at index %llu is not clamped to 0..1 range: %g.",
                                 static_cast<unsigned long long>(e * d.k + c), v);
                }
            }
            continue;
        }
        const double x = unit(el[0], *a), y = unit(el[1], *a), z = unit(el[2], *a);
        const double len2 = x * x + y * y + z * z;
        if (len2 < kUnitLo || len2 > kUnitHi) {
            // The root is taken only here, for the message; the decision was made on the squared
            // length.
            const double len = sqrt_approx(len2);
            qel__v_issue(ctx, V_ACCESSOR_VECTOR3_NON_UNIT,
                         "Vector3 at accessor indices %llu..%llu is not of unit length: %g.",
                         static_cast<unsigned long long>(e * d.k),
                         static_cast<unsigned long long>(e * d.k + 2), len);
        }
        if (s == S_TANGENT && d.k == 4) {
            const double w = unit(el[3], *a);
            // Compared exactly, after normalization, so a sign of 0.999 is refused. This test is
            // separate from the length test, and one tangent can break both.
            if (w != 1.0 && w != -1.0) {
                qel__v_issue(ctx, V_ACCESSOR_INVALID_SIGN,
                             "Vector3 with sign at accessor indices %llu..%llu has invalid w "
                             "component: %g. Must be 1.0 or -1.0.",
                             static_cast<unsigned long long>(e * 4),
                             static_cast<unsigned long long>(e * 4 + 3), w);
            }
        }
    }
    // Records that this walk added findings, which is what lets the next attribute naming the
    // accessor pass the test at the top and report them again.
    if (found && uint64_t{ctx->r->count} + ctx->r->truncated != before) *found |= VF_ATTRIBUTE;
}

// Four components of a plain little-endian element as doubles (ct 5121, 5123 or 5126).
inline void load4(const uint8_t* p, int32_t ct, double* out) {
    // Values come out raw: a normalized weight is not divided here, the caller does that. Bytes,
    // shorts and floats are all held exactly by a double, so later comparisons lose nothing.
    if (ct == 5121) {
        for (uint32_t c = 0; c < 4; ++c)
            out[c] = p[c];
    } else if (ct == 5123) {
        for (uint32_t c = 0; c < 4; ++c)
            out[c] = qel__load_u16le(p + 2 * c);
    } else {
        for (uint32_t c = 0; c < 4; ++c)
            out[c] = qel__load_f32le(p + 4 * c);
    }
}

// The weights of one vertex summing to 1 within the tolerance of check_skinning_data, in
// its order and arithmetic.
inline bool sum_ok(const double* wv, uint32_t nonzero, bool float_weights) {
    double sum = 0;
    for (uint32_t c = 0; c < 4; ++c)
        sum += wv[c];
    // Each nonzero weight allows 2e-7, counting at least one, and integer weights allow another
    // 1e-6 for their coarse steps. Four float weights thus get 8e-7, so a sum of 1.000001 fails.
    // Three nonzero byte weights get 1.6e-6: 85, 85 and 85 over 255 pass, while 84, 85 and 85 give
    // about 0.996 and fail.
    const double tol = 2e-7 * (nonzero ? nonzero : 1) + 1e-6 * (float_weights ? 0 : 1);
    // Written as the negation of the reporting test. A NaN sum makes both comparisons false and
    // counts as fine here, just as the reporting loop stays silent about it.
    return !(sum - 1 > tol || 1 - sum > tol);
}

// Whether one vertex of one set passes every rule of check_skinning_data: the same tests
// in the same arithmetic, without the reporting.
[[maybe_unused]] inline bool clean_vertex(const double* jv, const double* wv, bool float_weights) {
    uint32_t nonzero = 0;
    bool bad = false;
    for (uint32_t c = 0; c < 4; ++c) {
        bad |= wv[c] < 0;
        if (wv[c] != 0) {
            ++nonzero;
            // Compares influence c with the earlier ones only, which covers each pair once. A
            // joint that repeats counts only if both of its weights are nonzero.
            for (uint32_t p = 0; p < c; ++p)
                bad |= wv[p] != 0 && jv[p] == jv[c];
        } else {
            bad |= jv[c] != 0;
        }
    }
    return !bad && sum_ok(wv, nonzero, float_weights);
}

#if QEL_V_SHUFFLE
// The rules of one vertex that need no sum, its four influences in four lanes: no negative
// weight, no joint twice among the weighted ones, no unweighted joint other than 0. Joints
// are bytes or shorts, weights floats or unsigned bytes or shorts (compared raw: a
// normalised weight is 0 exactly when its integer is). *nonzero: the weighted influences.
inline bool clean_influences(const uint8_t* jp, int32_t jct, const uint8_t* wp, int32_t wct,
                             uint32_t* nonzero) {
    using namespace qel_v_lanes;
    using I = Lanes<int32_t>::vec;
    // neg starts at zero and is filled in for float weights only, since unsigned bytes and shorts
    // cannot be negative.
    I j, nz, neg = {};
    if (jct == 5121) {
        // Bytes and shorts are both widened to 32-bit lanes, so that one set of comparisons below
        // serves either kind.
        j = I{jp[0], jp[1], jp[2], jp[3]};
    } else {
        j = I{static_cast<int32_t>(qel__load_u16le(jp)),
              static_cast<int32_t>(qel__load_u16le(jp + 2)),
              static_cast<int32_t>(qel__load_u16le(jp + 4)),
              static_cast<int32_t>(qel__load_u16le(jp + 6))};
    }
    if (wct == 5126) {
        const Lanes<float>::vec w = load<float>(wp);
        nz = w != 0.0f; // NaN counts as weighted, as in the element-wise loop
        neg = w < 0.0f;
    } else if (wct == 5121) {
        nz = I{wp[0], wp[1], wp[2], wp[3]} != 0;
    } else {
        nz = I{static_cast<int32_t>(qel__load_u16le(wp)),
               static_cast<int32_t>(qel__load_u16le(wp + 2)),
               static_cast<int32_t>(qel__load_u16le(wp + 4)),
               static_cast<int32_t>(qel__load_u16le(wp + 6))} != 0;
    }
    // Each pair once or twice: lanes against the next lane and against the one after.
    const I j1 = __builtin_shufflevector(j, j, 1, 2, 3, 0);
    // Shifting by one lane compares the pairs 0-1, 1-2, 2-3 and 3-0; shifting by two adds 0-2 and
    // 1-3. Together these are the six pairs of four influences.
    const I j2 = __builtin_shufflevector(j, j, 2, 3, 0, 1);
    const I nz1 = __builtin_shufflevector(nz, nz, 1, 2, 3, 0);
    const I nz2 = __builtin_shufflevector(nz, nz, 2, 3, 0, 1);
    // A set lane is -1, all bits on, so the masks combine with plain bit operations, and a pair
    // counts only where both lanes are weighted. For the same reason the negated sum of nz below
    // is the number of weighted influences: three set lanes add up to -3 and give 3.
    const I bad = neg | ((j == j1) & nz & nz1) | ((j == j2) & nz & nz2) | (~nz & (j != 0));
    *nonzero = static_cast<uint32_t>(-(nz[0] + nz[1] + nz[2] + nz[3]));
    return !any(bad);
}
#endif

// Weights summing to one and distinct joints, over all JOINTS_n / WEIGHTS_n sets together.
void check_skinning_data(qel__vctx* ctx, uint32_t mi, uint32_t pi, const int32_t* joints,
                         const int32_t* weights, uint32_t sets) {
    // Room for four sets, so sets must not exceed 4; check_primitive tests this before the call.
    qel__vdata jd[4], wd[4];
    const qel_accessor* wa[4];
    // Starts at the largest value and is lowered to the smallest count among the accessors, so
    // that unequal counts do not lead to reading past the shorter one.
    uint64_t count = ~static_cast<uint64_t>(0);
    for (uint32_t s = 0; s < sets; ++s) {
        const qel_accessor* j = qel__v_accessor(ctx, joints[s]);
        wa[s] = qel__v_accessor(ctx, weights[s]);
        // One accessor that cannot be opened, or lacks four components, ends the check for the
        // whole primitive, since the sum and the joint comparison need every set.
        if (!j || !wa[s] || !qel__v_data_open(ctx, j, &jd[s]) ||
            !qel__v_data_open(ctx, wa[s], &wd[s]) || jd[s].k != 4 || wd[s].k != 4)
            return;
        if (jd[s].count < count) count = jd[s].count;
        if (wd[s].count < count) count = wd[s].count;
    }
    // The test for zero sets comes first because joints[0] and the data views below mean something
    // only when there is at least one set. Marking after the data was opened keeps a failed
    // attempt from counting as done.
    if (sets == 0 || !first_time(ctx, joints[0], 32)) return;
    // Each flag limits its rule to one finding per call, the first in element order, so a broken
    // file does not produce one finding per vertex.
    bool neg = false, sum_bad = false, dup = false, zero_used = false;
    // One plain set of byte or short joints and float or (u)byte/(u)short weights: read
    // typed, and only vertices that break a rule go through the reporting below.
    const int32_t jct = jd[0].ct, wct = wd[0].ct;
    const bool typed = sets == 1 && jd[0].fast && wd[0].fast && (jct == 5121 || jct == 5123) &&
                       (wct == 5126 || wct == 5121 || wct == 5123);
    const bool float_weights = wa[0]->component_type == 5126;
    // The divisor that turns a raw weight into its value. It is 1 for floats and for integers that
    // are not normalized, and in that case the division below is skipped.
    const double scale = !wa[0]->normalized || wct == 5126 ? 1.0 : (wct == 5121 ? 255.0 : 65535.0);
    for (uint64_t e = 0; e < count; ++e) {
        double jv[16], wv[16];
        if (typed) {
            const uint8_t* jp = jd[0].base + e * jd[0].stride;
            const uint8_t* wp = wd[0].base + e * wd[0].stride;
            // Only the weights are needed as doubles up front, for the sum. With shuffles
            // available the joints are converted just for a vertex that failed, as the lane test
            // reads them straight from the data.
            load4(wp, wct, wv);
            if (scale != 1.0) {
                for (uint32_t c = 0; c < 4; ++c)
                    wv[c] = wv[c] / scale;
            }
#if QEL_V_SHUFFLE
            uint32_t weighted;
            // Zero weights and repeated joints are judged on the raw values and the sum on the
            // scaled ones. A vertex that passes both is done; any other one falls through to the
            // loop below, which finds out which rule it broke.
            if (clean_influences(jp, jct, wp, wct, &weighted) &&
                sum_ok(wv, weighted, float_weights))
                continue;
            load4(jp, jct, jv);
#else
            load4(jp, jct, jv);
            if (clean_vertex(jv, wv, float_weights)) continue;
#endif
        } else {
            // Sets are laid out one after the other, so that influence c belongs to set c / 4 and
            // component c % 4. Influence 5 is component 1 of JOINTS_1 and WEIGHTS_1, and the
            // messages below use this split.
            for (uint32_t s = 0; s < sets; ++s) {
                qel__v_data_get(&jd[s], e, jv + 4 * s);
                qel__v_data_get(&wd[s], e, wv + 4 * s);
                for (uint32_t c = 0; c < 4; ++c)
                    wv[4 * s + c] = unit(wv[4 * s + c], *wa[s]);
            }
        }
        double sum = 0;
        uint32_t nonzero = 0;
        const uint32_t n = sets * 4;
        for (uint32_t c = 0; c < n; ++c) {
            if (wv[c] < 0 && !neg) {
                neg = true;
                qel__v_ptr(ctx, "/meshes/%u/primitives/%u/attributes/WEIGHTS_%u", mi, pi, c / 4);
                qel__v_issue(ctx, V_ACCESSOR_WEIGHTS_NEGATIVE,
                             "Weights accessor element at index %llu (component index %u) has "
                             "negative value %g.",
                             static_cast<unsigned long long>(e), c % 4, wv[c]);
            }
            // The sum runs over the influences of every set, so two sets that add up to 0.6 and
            // 0.4 are fine together.
            sum += wv[c];
            if (wv[c] != 0) {
                ++nonzero;
                // The search ends at the first repeated joint and is not entered again afterwards.
                // Comparing across sets is intended: a joint in JOINTS_0 and again in JOINTS_1 is
                // found too.
                for (uint32_t p = 0; p < c && !dup; ++p) {
                    if (wv[p] != 0 && jv[p] == jv[c]) {
                        dup = true;
                        qel__v_ptr(ctx, "/meshes/%u/primitives/%u/attributes/JOINTS_%u", mi, pi,
                                   c / 4);
                        qel__v_issue(ctx, V_ACCESSOR_JOINTS_INDEX_DUPLICATE,
                                     "Joints accessor element at index %llu (component index %u) "
                                     "has value %g that is "
                                     "already in use for the vertex.",
                                     static_cast<unsigned long long>(e), c % 4, jv[c]);
                    }
                }
            } else if (jv[c] != 0 && !zero_used) {
                // Reached only for a weight of exactly 0, with a joint other than 0. The finding
                // is placed at the joints attribute, not at the weights.
                zero_used = true;
                qel__v_ptr(ctx, "/meshes/%u/primitives/%u/attributes/JOINTS_%u", mi, pi, c / 4);
                qel__v_issue(ctx, V_ACCESSOR_JOINTS_USED_ZERO_WEIGHT,
                             "Joints accessor element at index %llu (component index %u) is used "
                             "with zero weight "
                             "but has non-zero value (%g).",
                             static_cast<unsigned long long>(e), c % 4, jv[c]);
            }
        }
        // Must stay the same formula as in sum_ok. If that one were stricter, vertices would
        // merely take the slow way; if it were looser, bad sums would be skipped before getting
        // here.
        const double tol =
            2e-7 * (nonzero ? nonzero : 1) + 1e-6 * (wa[0]->component_type == 5126 ? 0 : 1);
        if (!sum_bad && (sum - 1 > tol || 1 - sum > tol)) {
            sum_bad = true;
            qel__v_ptr(ctx, "/meshes/%u/primitives/%u/attributes/WEIGHTS_0", mi, pi);
            qel__v_issue(
                ctx, V_ACCESSOR_WEIGHTS_NON_NORMALIZED,
                "Weights accessor elements (at indices %llu..%llu) have non-normalized sum: %g.",
                static_cast<unsigned long long>(e * 4), static_cast<unsigned long long>(e * 4 + 3),
                sum);
        }
    }
}

// Tightly packed element size (no matrix padding: attributes are never matrices).
uint64_t elem_size_of(const qel_accessor& a) {
    // An unknown type or component size falls back to 4, a multiple of 4, so the alignment rule in
    // check_primitive adds no stride finding for it. Three components of 2 bytes give 6, which
    // that rule does report.
    const int32_t k = qel_num_components(a.type), cs = qel_component_size(a.component_type);
    return k > 0 && cs > 0 ? static_cast<uint64_t>(k) * static_cast<uint64_t>(cs) : 4;
}

// Indices within the vertex count, no restart values, and the count fitting the mode.
// Largest index, whether the restart value occurs, and degenerate triangles, in one tight
// pass over plain index data; the element-wise pass below runs only to say where a
// problem is.
template <typename T>
void scan_indices(const qel__vdata& d, bool triangles, uint64_t* max, bool* restart,
                  uint64_t* degenerate) {
    const uint8_t* p = d.base;
    T hi = 0;
    bool rst = false;
    // The complement is cast back because ~ works on int for the narrow types: for a byte it gives
    // -1, and the cast turns that into 255.
    const T kRestart = static_cast<T>(~static_cast<T>(0));
    uint64_t deg = 0;
    for (uint64_t e = 0; e < d.count; ++e, p += d.stride) {
        T v;
        qel__memcpy(&v, p, sizeof v);
        hi = v > hi ? v : hi;
        rst |= v == kRestart;
    }
    if (triangles) {
        p = d.base;
        // The bound e + 2 < count leaves out one or two indices at the end that form no whole
        // triangle. With 7 indices the loop visits 0 and 3 only.
        for (uint64_t e = 0; e + 2 < d.count; e += 3, p += 3 * d.stride) {
            T a, b, c;
            qel__memcpy(&a, p, sizeof a);
            qel__memcpy(&b, p + d.stride, sizeof b);
            qel__memcpy(&c, p + 2 * d.stride, sizeof c);
            // Combined with | so that a triangle adds exactly 1 even if all three corners are the
            // same, and without a branch per comparison.
            deg += (a == b) | (b == c) | (a == c);
        }
    }
    *max = hi;
    *restart = rst;
    *degenerate = deg;
}

#if QEL_V_LANES
// The same for tightly packed indices, three vectors a step: the largest index lane-wise
// and, for triangles, each lane that starts a triangle (its position a multiple of 3)
// compared with the two indices after it, read one and two places further on.
template <typename T, bool kTriangles>
void scan_indices_packed(const qel__vdata& d, uint64_t* max, bool* restart, uint64_t* degenerate) {
    using namespace qel_v_lanes;
    using V = typename Lanes<T>::vec;
    using M = typename Lanes<T>::mask;
    constexpr uint32_t n = Lanes<T>::n;
    // The corner comparisons load vectors that start one and two indices later, so the triangle
    // variant needs two more indices after the step to stay inside the data.
    constexpr uint64_t kAhead = kTriangles ? 2 : 0; // indices read beyond the step
    // Per-lane counts are negative (a set mask is -1) and folded before they could wrap.
    constexpr uint32_t kFold = sizeof(T) == 1 ? 127 : 32767;
    // Over one step of three vectors each lane position starts a triangle exactly once, because
    // the lane count is a power of two and so no multiple of 3. A lane of deg therefore falls by
    // at most 1 per step, and 127 steps keep a byte lane at -127 or above.
    M starts[3];
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t j = 0; j < n; ++j)
            starts[v][j] = (v * n + j) % 3 == 0 ? -1 : 0;
    V hi = splat<T>(0);
    M deg = {};
    uint64_t total = 0, i = 0;
    uint32_t steps = 0;
    const uint8_t* p = d.base;
    // Three vectors of 16 bytes make a step of 48 bytes and 3 * n indices, so i stays a multiple
    // of 3 and the pattern in starts fits each step. For 16-bit indices that is 24 indices a step,
    // and with triangles 26 must be left.
    for (; i + 3 * n + kAhead <= d.count; i += 3 * n, p += 48) {
        for (uint32_t v = 0; v < 3; ++v) {
            const V a = load<T>(p + 16 * v);
            hi = lane_max(hi, a);
            if constexpr (kTriangles) {
                const V b = load<T>(p + 16 * v + sizeof(T));
                const V c = load<T>(p + 16 * v + 2 * sizeof(T));
                // The mask keeps only lanes at the start of a triangle. The others compare corners
                // of two neighbouring triangles and would count pairs that do not matter.
                deg += ((a == b) | (b == c) | (a == c)) & starts[v];
            }
        }
        if (kTriangles && ++steps == kFold) {
            // The lanes hold negative counts, so each is widened to 64 bits and negated before it
            // goes into the total, after which the counters start from zero again.
            for (uint32_t j = 0; j < n; ++j)
                total += static_cast<uint64_t>(-static_cast<int64_t>(deg[j]));
            deg = M{};
            steps = 0;
        }
    }
    T top = 0;
    // Folds the lanes of both results: the largest index of each lane into top, and the counts
    // left since the last fold into total.
    for (uint32_t j = 0; j < n; ++j) {
        top = hi[j] > top ? hi[j] : top;
        total += static_cast<uint64_t>(-static_cast<int64_t>(deg[j]));
    }
    // The rest, from a multiple of 3.
    for (uint64_t e = i; e < d.count; ++e, p += sizeof(T)) {
        T v;
        qel__memcpy(&v, p, sizeof v);
        top = v > top ? v : top;
    }
    if constexpr (kTriangles) {
        // The loop above moved p to the end of the data, so it is set back to index i, where the
        // vector steps stopped.
        p = d.base + i * sizeof(T);
        for (uint64_t e = i; e + 2 < d.count; e += 3, p += 3 * sizeof(T)) {
            T a, b, c;
            qel__memcpy(&a, p, sizeof a);
            qel__memcpy(&b, p + sizeof(T), sizeof b);
            qel__memcpy(&c, p + 2 * sizeof(T), sizeof c);
            total += (a == b) | (b == c) | (a == c);
        }
    }
    *max = top;
    *restart = top == static_cast<T>(~static_cast<T>(0)); // the largest value T holds
    *degenerate = total;
}

template <typename T>
void scan_indices_any(const qel__vdata& d, bool triangles, uint64_t* max, bool* restart,
                      uint64_t* degenerate) {
    // The vector version assumes that indices follow each other without gaps, so other strides
    // take the scalar scan.
    if (d.stride != sizeof(T)) {
        scan_indices<T>(d, triangles, max, restart, degenerate);
    } else if (triangles) {
        scan_indices_packed<T, true>(d, max, restart, degenerate);
    } else {
        scan_indices_packed<T, false>(d, max, restart, degenerate);
    }
}
#else
template <typename T>
void scan_indices_any(const qel__vdata& d, bool triangles, uint64_t* max, bool* restart,
                      uint64_t* degenerate) {
    scan_indices<T>(d, triangles, max, restart, degenerate);
}
#endif

// Runs the fast scan first and settles most of the matter there. The element loop after it is for
// data the scan cannot read, or for finding the position of an index that is out of range or a
// restart value.
void check_indices_data(qel__vctx* ctx, uint32_t mi, uint32_t pi, const qel_accessor& ia,
                        uint64_t vertices, int32_t mode) {
    qel__vdata d;
    // The difference gives the accessor's number only if ia is an element of the model's own
    // array, not a copy, so it must be passed by reference all the way.
    const int32_t ai = static_cast<int32_t>(&ia - ctx->m->accessors);
    if (!first_time(ctx, ai, 16) || !qel__v_data_open(ctx, &ia, &d) || d.k != 1) return;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The scans copy indices in the byte order of the machine, hence the condition around this
    // block. Elsewhere the loop below reads them through qel__v_data_get.
    if (d.fast && d.count > 0) {
        uint64_t max = 0, deg = 0;
        bool rst = false;
        if (d.ct == 5121) scan_indices_any<uint8_t>(d, mode == 4, &max, &rst, &deg);
        if (d.ct == 5123) scan_indices_any<uint16_t>(d, mode == 4, &max, &rst, &deg);
        if (d.ct == 5125) scan_indices_any<uint32_t>(d, mode == 4, &max, &rst, &deg);
        // With no restart value and the largest index below the vertex count, degenerate triangles
        // are all that is left to report. Otherwise the counts of the scan are dropped and the
        // loop below computes them again while it looks for the position.
        if (!rst && max < vertices) {
            if (deg) {
                qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
                qel__v_issue(ctx, V_ACCESSOR_INDEX_TRIANGLE_DEGENERATE,
                             "Indices accessor contains %llu degenerate triangles (out of %llu).",
                             static_cast<unsigned long long>(deg),
                             static_cast<unsigned long long>(d.count / 3));
            }
            return;
        }
    }
#endif
    // The largest value of the component type. A double holds each of the three exactly, so the
    // comparison below is exact.
    const double restart =
        ia.component_type == 5121 ? 255.0 : (ia.component_type == 5123 ? 65535.0 : 4294967295.0);
    bool oob = false, rst = false;
    uint64_t degenerate = 0;
    double tri[3];
    uint32_t corner = 0;
    for (uint64_t e = 0; e < d.count; ++e) {
        double v;
        qel__v_data_get(&d, e, &v);
        if (v == restart) {
            // A restart value is also beyond any vertex count the format can address.
            if (!rst) {
                qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
                qel__v_issue(
                    ctx, V_ACCESSOR_INDEX_PRIMITIVE_RESTART,
                    "Indices accessor contains primitive restart value (%.0f) at index %llu.", v,
                    static_cast<unsigned long long>(e));
            }
            rst = true;
        }
        // A restart value gets here as well: with 100 vertices a byte index of 255 is reported
        // first as a restart value and then as out of range. An index of 100 is out of range too,
        // while 99 is the last one that passes.
        if (v >= static_cast<double>(vertices)) {
            if (!oob) {
                qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
                // The limit in the message falls back to 0 when there are no vertices, as
                // subtracting 1 from an unsigned 0 would wrap to a huge number.
                qel__v_issue(ctx, V_ACCESSOR_INDEX_OOB,
                             "Indices accessor element at index %llu has value %.0f that is "
                             "greater than the maximum "
                             "vertex index available (%llu).",
                             static_cast<unsigned long long>(e), v,
                             static_cast<unsigned long long>(vertices ? vertices - 1 : 0));
            }
            oob = true;
        }
        if (mode == 4) {
            // Collects three corners before comparing. One or two indices left over at the end are
            // never compared, which agrees with the d.count / 3 in the message.
            tri[corner] = v;
            if (++corner == 3) {
                corner = 0;
                degenerate += tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2];
            }
        }
    }
    if (degenerate) {
        qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
        qel__v_issue(ctx, V_ACCESSOR_INDEX_TRIANGLE_DEGENERATE,
                     "Indices accessor contains %llu degenerate triangles (out of %llu).",
                     static_cast<unsigned long long>(degenerate),
                     static_cast<unsigned long long>(d.count / 3));
    }
}

// Seven indices do not fit mode 4, since 7 % 3 is 1, but they fit mode 5, which needs only three
// or more. The caller leaves out modes outside 0 to 6, so the default case is left with mode 0
// there.
bool mode_fits(int32_t mode, uint64_t n) {
    switch (mode) {
    case 1:
        return n >= 2 && n % 2 == 0;
    case 2:
    case 3:
        return n >= 2;
    case 4:
        return n >= 3 && n % 3 == 0;
    case 5:
    case 6:
        return n >= 3;
    default:
        return n >= 1;
    }
}

const char* mode_name(int32_t mode) {
    static const char* const kNames[] = {"POINTS",    "LINES",          "LINE_LOOP",   "LINE_STRIP",
                                         "TRIANGLES", "TRIANGLE_STRIP", "TRIANGLE_FAN"};
    return mode >= 0 && mode <= 6 ? kNames[mode] : "?";
}

// Texture coordinate sets a material reads; bit n for TEXCOORD_n (sets above 31 saturate).
uint32_t material_texcoords(const qel_material& mt, bool* normal_map, bool* tangents) {
    uint32_t mask = 0;
    auto add = [&](int32_t index, int32_t tc) {
        // A texture that is not given or a negative set adds nothing. The cap at 31 keeps the
        // shift inside the 32 bits of the mask, where a larger shift would be undefined.
        if (index >= 0 && tc >= 0) mask |= 1u << (tc < 31 ? tc : 31);
    };
    // A KHR_texture_transform texCoord is read as well as the reference's own.
    auto add_transform = [&](int32_t index, const qel_value* tt) {
        // The set number is a double from the value tree, so it is narrowed before the cast: below
        // 0 becomes -1, which add ignores, and 64 or more becomes 31. Values from 32 to 63 are
        // cast and then capped by add.
        double tc;
        if (tt && qel__v_member_number(tt, "texCoord", &tc))
            add(index, tc >= 0 && tc < 64 ? static_cast<int32_t>(tc) : tc < 0 ? -1 : 31);
    };
    auto add_ref = [&](int32_t index, int32_t tc, const qel_extras_ext& ext) {
        // Both sets go into the mask. With texCoord 0 on the reference and 1 in its transform, the
        // material needs TEXCOORD_0 and TEXCOORD_1.
        add(index, tc);
        const qel_extension* tt = qel__v_ext_find(&ext, "KHR_texture_transform");
        if (tt) add_transform(index, &tt->value);
    };
    add_ref(mt.pbr_metallic_roughness.base_color_texture.index,
            mt.pbr_metallic_roughness.base_color_texture.tex_coord,
            mt.pbr_metallic_roughness.base_color_texture.ext);
    add_ref(mt.pbr_metallic_roughness.metallic_roughness_texture.index,
            mt.pbr_metallic_roughness.metallic_roughness_texture.tex_coord,
            mt.pbr_metallic_roughness.metallic_roughness_texture.ext);
    add_ref(mt.normal_texture.index, mt.normal_texture.tex_coord, mt.normal_texture.ext);
    add_ref(mt.occlusion_texture.index, mt.occlusion_texture.tex_coord, mt.occlusion_texture.ext);
    add_ref(mt.emissive_texture.index, mt.emissive_texture.tex_coord, mt.emissive_texture.ext);
    // Texture references inside material extensions ("clearcoatTexture": {"index", "texCoord"}).
    for (uint32_t x = 0; x < mt.ext.extensions_count && mt.ext.extensions; ++x) {
        const qel_value& v = mt.ext.extensions[x].value;
        if (v.type != QEL_VALUE_OBJECT || !v.object_data) continue;
        for (uint32_t k = 0; k < v.object_count; ++k) {
            const qel_value& t = v.object_data[k].value;
            // A member counts as a texture reference if it is an object with a numeric "index",
            // whatever its name, so extensions need no list here. tc starts at 0 because
            // "texCoord" may be left out, and the result of its lookup is ignored for the same
            // reason.
            double idx, tc = 0;
            if (t.type == QEL_VALUE_OBJECT && qel__v_member_number(&t, "index", &idx)) {
                qel__v_member_number(&t, "texCoord", &tc);
                // A negative set is a range error of its own and needs no attribute.
                add(idx >= 0 ? 0 : -1, tc >= 0 && tc < 64 ? static_cast<int32_t>(tc)
                                       : tc < 0           ? -1
                                                          : 31);
                add_transform(idx >= 0 ? 0 : -1, qel__v_member(qel__v_member(&t, "extensions"),
                                                               "KHR_texture_transform"));
            }
        }
    }
    *normal_map = mt.normal_texture.index >= 0;
    // Anisotropy and clearcoat normal textures read the tangents as well.
    const qel_extension* an = qel__v_ext_find(&mt.ext, "KHR_materials_anisotropy");
    const qel_extension* cc = qel__v_ext_find(&mt.ext, "KHR_materials_clearcoat");
    // These two textures affect only *tangents, not *normal_map. check_primitive uses the wider
    // flag to decide whether tangents are unused, and the narrower one to report that they are
    // missing.
    const qel_value* at = an ? qel__v_member(&an->value, "anisotropyTexture") : nullptr;
    const qel_value* cn = cc ? qel__v_member(&cc->value, "clearcoatNormalTexture") : nullptr;
    *tangents =
        *normal_map || (at && at->type == QEL_VALUE_OBJECT) || (cn && cn->type == QEL_VALUE_OBJECT);
    return mask;
}

// Position of the attribute named `name`, or -1 (the fallback when no order could be had).
int64_t linear_find(const qel_primitive& p, qel_str name) {
    // The result is 64 bits wide so that each 32-bit position fits beside the -1.
    for (uint32_t b = 0; b < p.attributes_count && p.attributes; ++b)
        if (qel_str_equals(p.attributes[b].key, name)) return b;
    return -1;
}

// ctx->ptr set to "/meshes/<mi>/primitives/<pi>/attributes/<name>", or to
// ".../targets/<t>/<name>" for t >= 0, written out directly: the name makes it a pointer
// qel__v_ptr would format through printf at once, for every attribute of every primitive.
void attribute_ptr(qel__vctx* ctx, uint32_t mi, uint32_t pi, int64_t t, const qel__vseg& seg) {
    // For mesh 0, primitive 2 and target 1 the result is
    // "/meshes/0/primitives/2/targets/1/POSITION". The lambdas move the one output position
    // forward, so the calls below have to follow the order of the path.
    char* out = ctx->ptr;
    auto put = [&](const char* s) {
        while (*s)
            *out++ = *s++;
    };
    auto put_u32 = [&](uint32_t v) {
        // Ten digits are enough for the largest 32-bit value, 4294967295. They are produced from
        // the last to the first and written out in reverse; the do loop makes sure that 0 yields
        // one digit.
        char digits[10];
        uint32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            *out++ = digits[--n];
    };
    // At most 60 bytes before the name, which qel__v_seg cuts at 255: within the 512.
    put("/meshes/");
    put_u32(mi);
    put("/primitives/");
    put_u32(pi);
    if (t < 0) {
        put("/attributes/");
    } else {
        put("/targets/");
        put_u32(static_cast<uint32_t>(t));
        put("/");
    }
    put(seg.text);
    *out = '\0';
    // The text is complete at this point, so no format may remain to be applied to it.
    ctx->ptr_fmt = nullptr;
}

// Filled while check_primitive walks the attributes. The counts include every set, the masks only
// sets below 32, and the accessor numbers only joints and weights sets below 4, with -1 where none
// was seen.
struct SetInfo {
    uint32_t mask[4]; // TEXCOORD, COLOR, JOINTS, WEIGHTS sets present (bit n, n < 32)
    uint32_t count[4];
    int32_t joints[4];
    int32_t weights[4];
};

// Goes through the attributes first, because the later steps depend on what they yield: the set
// masks, the vertex count, and whether normals and tangents exist. Set numbering, skinning,
// indices, the drawing mode, the material and the morph targets then follow.
void check_primitive(qel__vctx* ctx, uint32_t mi, uint32_t pi, const qel_primitive& p,
                     bool quantized) {
    const qel_model* m = ctx->m;
    const uint32_t nacc = m->accessors ? m->accessors_count : 0;
    SetInfo sets;
    qel__zero(&sets);
    for (int i = 0; i < 4; ++i)
        sets.joints[i] = sets.weights[i] = -1;
    bool has_pos = false, has_normal = false, has_tangent = false;
    uint64_t vertices = 0;
    // Kept apart from vertices, since an accessor with a count of 0 would otherwise look as if no
    // count had been taken yet.
    bool have_count = false;
    if (p.mode < 0 || p.mode > 6) {
        qel__v_ptr(ctx, "/meshes/%u/primitives/%u/mode", mi, pi);
        qel__v_issue(ctx, V_VALUE_NOT_IN_LIST,
                     "Invalid value '%d'. Valid values are ('0', '1', '2', '3', '4', '5', '6').",
                     p.mode);
    }
    if (p.attributes_count == 0 || !p.attributes) {
        qel__v_at(ctx, V_EMPTY_ENTITY, "Entity cannot be empty.",
                  "/meshes/%u/primitives/%u/attributes", mi, pi);
    }
    for (uint32_t i = 0; i < p.attributes_count && p.attributes; ++i) {
        const qel_str name = p.attributes[i].key;
        const int32_t ai = p.attributes[i].value;
        const qel__vseg seg = qel__v_seg(name);
        const Parsed sem = parse_semantic(name);
        if (sem.kind == S_INVALID) {
            qel__v_at(ctx, V_MESH_PRIMITIVE_INVALID_ATTRIBUTE, "Invalid attribute name.",
                      "/meshes/%u/primitives/%u/attributes/%s", mi, pi, seg.text);
        }
        if (sem.kind == S_POSITION) has_pos = true;
        if (sem.kind == S_NORMAL) has_normal = true;
        if (sem.kind == S_TANGENT) has_tangent = true;
        if (sem.kind >= S_TEXCOORD && sem.kind <= S_WEIGHTS) {
            const int g = sem.kind - S_TEXCOORD;
            ++sets.count[g];
            // A set of 32 or more is counted but has no bit, so the comparison of count and mask
            // further down reports it as a gap.
            if (sem.set < 32) sets.mask[g] |= 1u << sem.set;
            if (sem.kind == S_JOINTS && sem.set < 4) sets.joints[sem.set] = ai;
            if (sem.kind == S_WEIGHTS && sem.set < 4) sets.weights[sem.set] = ai;
        }
        // Set after the name was judged, so that the findings on the accessor below are placed at
        // this attribute without each of them repeating the path.
        attribute_ptr(ctx, mi, pi, -1, seg);
        if (!qel__v_ref(ctx, ai, nacc)) continue;
        qel__v_use_accessor(ctx, ai, VU_ATTRIBUTE, VV_VERTEX);
        const qel_accessor& a = m->accessors[ai];
        // The test for unsigned int is the else branch, because format_ok refuses 5125 for each
        // standard semantic already. That leaves it to custom and invalid names, which have no
        // format rule of their own.
        if (sem.kind != S_INVALID && sem.kind != S_CUSTOM &&
            !format_ok(sem.kind, a, quantized, false)) {
            qel__v_issue(
                ctx, V_MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_INVALID_FORMAT,
                "Invalid accessor format '%s' for this attribute semantic. Must be one of ('%s').",
                format_of(a).text, allowed_text(sem.kind));
        } else if (a.component_type == 5125) {
            qel__v_issue(ctx, V_MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_UNSIGNED_INT,
                         "Mesh attributes cannot use UNSIGNED_INT component type.");
        }
        if (sem.kind == S_POSITION && (!a.min_values || !a.max_values)) {
            qel__v_issue(
                ctx, V_MESH_PRIMITIVE_POSITION_ACCESSOR_WITHOUT_BOUNDS,
                "accessor.min and accessor.max must be defined for POSITION attribute accessor.");
        }
        const qel_buffer_view* v = qel__v_view_of(ctx, &a);
        if (v) {
            // A second accessor read as a vertex attribute from a view without a stride
            // (the first one alone may be tightly packed).
            uint32_t* first = ctx->view_attr ? &ctx->view_attr[a.buffer_view] : nullptr;
            // The accessor number is stored plus one, so that 0 can mean that no accessor has used
            // the view yet. If accessor 4 comes first, 5 is stored. Using 4 again raises nothing,
            // but accessor 6 gives 7 and is reported when the view has no stride. The array
            // belongs to ctx, so this works across primitives and meshes.
            if (first && *first == 0) *first = static_cast<uint32_t>(ai) + 1;
            if (v->byte_stride == 0 && first && *first != static_cast<uint32_t>(ai) + 1) {
                qel__v_issue(ctx, V_MESH_PRIMITIVE_ACCESSOR_WITHOUT_BYTESTRIDE,
                             "bufferView.byteStride must be defined when two or more accessors use "
                             "the same buffer view.");
            }
            // Each element starts on a 4-byte boundary: offsets and the effective stride.
            const uint64_t stride = v->byte_stride ? v->byte_stride : elem_size_of(a);
            // Without a stride the packed element size is used instead. Three components of 2
            // bytes give 6, and 6 % 4 is 2, so such data is reported even at an aligned offset.
            if ((a.byte_offset + v->byte_offset) % 4 != 0 || stride % 4 != 0) {
                qel__v_issue(ctx, V_MESH_PRIMITIVE_ACCESSOR_UNALIGNED,
                             "Vertex attribute data must be aligned to 4-byte boundaries.");
            }
        }
        // The first attribute whose accessor resolves sets the vertex count, and the later ones
        // are measured against it. The same number limits the indices below.
        if (!have_count) {
            vertices = a.count;
            have_count = true;
        } else if (a.count != vertices) {
            qel__v_issue(ctx, V_MESH_PRIMITIVE_UNEQUAL_ACCESSOR_COUNT,
                         "All accessors of the same primitive must have the same count.");
        }
        // The format is tested again so that the data rules see only component types and sizes
        // they are written for.
        if (format_ok(sem.kind, a, quantized, false)) check_attribute_data(ctx, sem.kind, ai);
    }
    if (p.attributes_count && !has_pos && ctx->o->include_infos >= 0) {
        qel__v_at(ctx, V_MESH_PRIMITIVE_NO_POSITION, "No POSITION attribute found.",
                  "/meshes/%u/primitives/%u/attributes", mi, pi);
    }
    if (has_tangent && !has_normal) {
        qel__v_at(ctx, V_MESH_PRIMITIVE_TANGENT_WITHOUT_NORMAL,
                  "TANGENT attribute without NORMAL found.",
                  "/meshes/%u/primitives/%u/attributes/TANGENT", mi, pi);
    }
    static const char* const kGroup[] = {"TEXCOORD", "COLOR", "JOINTS", "WEIGHTS"};
    for (int g = 0; g < 4; ++g) {
        const uint32_t n = sets.count[g];
        // With n sets the lowest n bits have to be present. TEXCOORD_0 and TEXCOORD_2 give n = 2
        // and want 3, but the mask is 5, so the gap is reported. A shift by 32 would be undefined,
        // hence the separate case.
        const uint32_t want = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        if (n != 0 && sets.mask[g] != want) {
            qel__v_ptr(ctx, "/meshes/%u/primitives/%u/attributes", mi, pi);
            qel__v_issue(
                ctx, V_MESH_PRIMITIVE_INDEXED_SEMANTIC_CONTINUITY,
                "Indices for indexed attribute semantic '%s' must start with 0 and be continuous.",
                kGroup[g]);
        }
    }
    if (sets.count[2] != sets.count[3]) {
        qel__v_ptr(ctx, "/meshes/%u/primitives/%u/attributes", mi, pi);
        qel__v_issue(
            ctx, V_MESH_PRIMITIVE_JOINTS_WEIGHTS_MISMATCH,
            "Number of JOINTS attribute semantics (%u) does not match the number of WEIGHTS (%u).",
            sets.count[2], sets.count[3]);
    } else if (sets.count[2] > 0 && sets.count[2] <= 4) {
        // Called only with equal numbers of joints and weights sets, and at most four of them,
        // which is what the arrays in SetInfo and in the callee hold.
        check_skinning_data(ctx, mi, pi, sets.joints, sets.weights, sets.count[2]);
    }

    // Indices.
    qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
    // Without usable indices the vertices themselves are drawn, so the mode is judged by their
    // number; otherwise the index count takes over.
    uint64_t drawn = vertices;
    if (qel__v_ref(ctx, p.indices, nacc)) {
        qel__v_use_accessor(ctx, p.indices, VU_INDICES, VV_INDEX);
        const qel_accessor& ia = m->accessors[p.indices];
        drawn = ia.count;
        if (ia.type != QEL_TYPE_SCALAR || ia.normalized ||
            (ia.component_type != 5121 && ia.component_type != 5123 && ia.component_type != 5125)) {
            qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
            qel__v_issue(ctx, V_MESH_PRIMITIVE_INDICES_ACCESSOR_INVALID_FORMAT,
                         "Invalid indices accessor format '%s'. Must be one of ('{SCALAR, "
                         "UNSIGNED_BYTE}', '{SCALAR, "
                         "UNSIGNED_SHORT}', '{SCALAR, UNSIGNED_INT}').",
                         format_of(ia).text);
        } else {
            const qel_buffer_view* v = qel__v_view_of(ctx, &ia);
            if (v && v->byte_stride != 0) {
                qel__v_ptr(ctx, "/meshes/%u/primitives/%u/indices", mi, pi);
                qel__v_issue(ctx, V_MESH_PRIMITIVE_INDICES_ACCESSOR_WITH_BYTESTRIDE,
                             "bufferView.byteStride must not be defined for indices accessor.");
            }
            // Needs a vertex count to compare with. If no attribute resolved, each index would
            // look out of range.
            if (have_count) check_indices_data(ctx, mi, pi, ia, vertices, p.mode);
        }
    }
    // An invalid mode was reported at the top, and without a vertex count there is nothing to
    // judge, so both cases are left out.
    if (have_count && p.mode >= 0 && p.mode <= 6 && !mode_fits(p.mode, drawn)) {
        qel__v_ptr(ctx, "/meshes/%u/primitives/%u", mi, pi);
        qel__v_issue(
            ctx, V_MESH_PRIMITIVE_INCOMPATIBLE_MODE,
            "Number of vertices or indices (%llu) is not compatible with used drawing mode ('%s').",
            static_cast<unsigned long long>(drawn), mode_name(p.mode));
    }

    // Material: the texture coordinates and tangents it needs.
    qel__v_ptr(ctx, "/meshes/%u/primitives/%u/material", mi, pi);
    uint32_t needed = 0;
    bool normal_map = false, tangents = false;
    if (qel__v_ref(ctx, p.material, m->materials ? m->materials_count : 0)) {
        qel__v_use(ctx, VK_MATERIAL, p.material);
        // Once per material however many primitives use it.
        uint64_t* memo = ctx->material_memo ? &ctx->material_memo[p.material] : nullptr;
        // The memo holds the set mask in bits 0 to 31, normal_map in bit 32, a filled mark in bit
        // 33 and tangents in bit 34. The mark tells a material that needs nothing from one not
        // looked at yet. Bit 34 is only ever stored together with it, so testing the value shifted
        // by 33 is enough.
        if (memo && (*memo >> 33)) {
            needed = static_cast<uint32_t>(*memo);
            normal_map = ((*memo >> 32) & 1) != 0;
            tangents = ((*memo >> 34) & 1) != 0;
        } else {
            needed = material_texcoords(m->materials[p.material], &normal_map, &tangents);
            if (memo)
                *memo = needed | (static_cast<uint64_t>(normal_map) << 32) | (1ull << 33) |
                        (static_cast<uint64_t>(tangents) << 34);
        }
        const uint32_t missing = needed & ~sets.mask[0];
        if (missing) {
            uint32_t tc = 0;
            // Finds the lowest missing set, the only one reported. If the material needs sets 0
            // and 1 and the primitive has just 0, missing is 2 and tc becomes 1. The loop ends
            // because missing is not 0 here.
            while (!(missing & (1u << tc)))
                ++tc;
            qel__v_ptr(ctx, "/meshes/%u/primitives/%u/material", mi, pi);
            qel__v_issue(ctx, V_MESH_PRIMITIVE_TOO_FEW_TEXCOORDS,
                         "Material is incompatible with mesh primitive: Texture binding needs "
                         "'TEXCOORD_%u' attribute.",
                         tc);
        }
        if (normal_map && !has_tangent) {
            qel__v_at(ctx, V_MESH_PRIMITIVE_GENERATED_TANGENT_SPACE,
                      "Material requires a tangent space but the mesh primitive does not provide "
                      "it. Runtime-generated "
                      "tangent space may be non-portable across implementations.",
                      "/meshes/%u/primitives/%u/material", mi, pi);
        }
    }
    // The flag is still false when no material was resolved, so tangents on a primitive without
    // one are reported as well.
    if (has_tangent && !tangents) {
        qel__v_at(ctx, V_UNUSED_MESH_TANGENT,
                  "Tangents are not used because the material has no normal texture.",
                  "/meshes/%u/primitives/%u/attributes/TANGENT", mi, pi);
    }
    // needed is 0 without a material, so every coordinate set below 32 counts as unread then.
    // qel__v_wants in the loop condition saves the work when this finding is not wanted.
    const uint32_t unread = sets.mask[0] & ~needed; // sets the material does not read
    for (uint32_t tc = 0; tc < 32 && unread && qel__v_wants(ctx, V_UNUSED_OBJECT); ++tc) {
        if (unread & (1u << tc)) {
            qel__v_at(ctx, V_UNUSED_OBJECT, "This object may be unused.",
                      "/meshes/%u/primitives/%u/attributes/TEXCOORD_%u", mi, pi, tc);
        }
    }

    // Morph targets: their attributes are looked up among the base ones through a sorted
    // order, so that long lists cost n log n.
    bool sorted = false;
    if (p.targets_count && p.attributes_count && p.attributes) {
        if (ctx->attr_order_cap < p.attributes_count) {
            // The old buffer is freed before the new one is requested, as its contents are rebuilt
            // for each primitive anyway. It is kept in ctx and only grows, so most primitives can
            // reuse it. If the allocation fails the capacity becomes 0, and linear_find does the
            // lookups.
            qel__heap_free(ctx->attr_order);
            ctx->attr_order = static_cast<uint32_t*>(
                qel__heap_alloc(sizeof(uint32_t) * static_cast<size_t>(p.attributes_count)));
            ctx->attr_order_cap = ctx->attr_order ? p.attributes_count : 0;
        }
        if (ctx->attr_order) {
            // Sorts positions into attr_order and leaves the attributes in place, so a result of
            // qel__v_find_key can index p.attributes directly.
            qel__v_sort_keys(p.attributes, ctx->attr_order, p.attributes_count);
            sorted = true;
        }
    }
    for (uint32_t t = 0; t < p.targets_count && p.targets && p.target_attribute_counts; ++t) {
        const qel_str_int_pair* tp = p.targets[t];
        for (uint32_t i = 0; i < p.target_attribute_counts[t] && tp; ++i) {
            const qel_str name = tp[i].key;
            const qel__vseg seg = qel__v_seg(name);
            attribute_ptr(ctx, mi, pi, t, seg);
            const int32_t ai = tp[i].value;
            if (!qel__v_ref(ctx, ai, nacc)) continue;
            qel__v_use_accessor(ctx, ai, VU_ATTRIBUTE, VV_VERTEX);
            const qel_accessor& a = m->accessors[ai];
            const int64_t at =
                sorted ? qel__v_find_key(p.attributes, ctx->attr_order, p.attributes_count, name)
                       : linear_find(p, name);
            // Kept apart from base, which can also be null when the name exists but its accessor
            // does not resolve. That case is not a missing semantic, so no finding is raised for
            // it here.
            const bool named = at >= 0;
            const qel_accessor* base =
                named ? qel__v_accessor(ctx, p.attributes[static_cast<uint32_t>(at)].value)
                      : nullptr;
            if (!named) {
                qel__v_issue(ctx, V_MESH_PRIMITIVE_MORPH_TARGET_NO_BASE_ACCESSOR,
                             "The mesh primitive does not define this attribute semantic.");
            } else if (base && base->count != a.count) {
                qel__v_issue(ctx, V_MESH_PRIMITIVE_MORPH_TARGET_INVALID_ATTRIBUTE_COUNT,
                             "Base accessor has different count.");
            }
            const Parsed sem = parse_semantic(name);
            // Only these three semantics have their format tested in a target, each as VEC3. The
            // last argument selects the rules for targets in format_ok.
            if ((sem.kind == S_POSITION || sem.kind == S_NORMAL || sem.kind == S_TANGENT) &&
                !format_ok(sem.kind, a, quantized, true)) {
                qel__v_issue(ctx, V_MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_INVALID_FORMAT,
                             "Invalid accessor format '%s' for this attribute semantic. Must be "
                             "one of ('{VEC3, FLOAT}').",
                             format_of(a).text);
            }
            if (sem.kind == S_POSITION && (!a.min_values || !a.max_values)) {
                qel__v_issue(ctx, V_MESH_PRIMITIVE_POSITION_ACCESSOR_WITHOUT_BOUNDS,
                             "accessor.min and accessor.max must be defined for POSITION attribute "
                             "accessor.");
            }
        }
    }
}

} // namespace

void qel__v_meshes(qel__vctx* ctx) {
    const qel_model* m = ctx->m;
    const bool quantized = qel__v_ext_declared(m, "KHR_mesh_quantization") != 0;
    for (uint32_t mi = 0; mi < m->meshes_count && m->meshes; ++mi) {
        const qel_mesh& mesh = m->meshes[mi];
        // Whether the mesh is skinned, once, for the node rules.
        if (ctx->mesh_flags) {
            // Bit 2 is set for each mesh looked at and bit 1 is added once an attribute name
            // starts with "JOINTS_", so the result is 2 without joints and 3 with them. Both loops
            // stop as soon as bit 1 is set.
            uint8_t f = 2;
            for (uint32_t pi = 0; pi < mesh.primitives_count && mesh.primitives && !(f & 1); ++pi) {
                const qel_primitive& pr = mesh.primitives[pi];
                for (uint32_t a = 0; a < pr.attributes_count && pr.attributes && !(f & 1); ++a) {
                    const qel_str k = pr.attributes[a].key;
                    if (k.len >= 7 && qel__memcmp(k.data, "JOINTS_", 7) == 0) f |= 1;
                }
            }
            ctx->mesh_flags[mi] = f;
        }
        if (mesh.primitives_count == 0 || !mesh.primitives) {
            qel__v_at(ctx, V_UNDEFINED_PROPERTY, "Property 'primitives' must be defined.",
                      "/meshes/%u", mi);
            // Skips the rest, which reads primitives[0] without another test.
            continue;
        }
        for (uint32_t pi = 0; pi < mesh.primitives_count; ++pi) {
            const qel_primitive& p = mesh.primitives[pi];
            check_primitive(ctx, mi, pi, p, quantized);
            // The first primitive is the measure for the others, so with target counts 2, 2 and 3
            // only the third is reported.
            if (p.targets_count != mesh.primitives[0].targets_count) {
                qel__v_at(ctx, V_MESH_PRIMITIVES_UNEQUAL_TARGETS_COUNT,
                          "All primitives must have the same number of morph targets.",
                          "/meshes/%u/primitives/%u/targets", mi, pi);
            }
        }
        if (mesh.weights && mesh.weights_count != mesh.primitives[0].targets_count) {
            qel__v_ptr(ctx, "/meshes/%u/weights", mi);
            qel__v_issue(
                ctx, V_MESH_INVALID_WEIGHTS_COUNT,
                "The length of weights array (%u) does not match the number of morph targets (%u).",
                mesh.weights_count, mesh.primitives[0].targets_count);
        }
    }
    // The sort buffer is shared by the primitives of all meshes and released once, here. Clearing
    // the pointer and the capacity together lets a later call start with a fresh allocation.
    qel__heap_free(ctx->attr_order);
    ctx->attr_order = nullptr;
    ctx->attr_order_cap = 0;
}
