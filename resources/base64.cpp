// Base64 in both directions: the decoder used for buffer data URIs and the
// encoder used when buffers are embedded on output.
//
// The decoder has to accept sloppy input (whitespace, line breaks, stray
// characters are skipped) and still be fast on the common, clean payload.
// It therefore runs a table-driven loop over groups of four characters while
// the bit stream is aligned to a group boundary, and drops to a one-character
// step only around characters that are not part of the alphabet. Both paths
// produce exactly the bytes of the plain "shift six bits in, emit eight bits
// out" definition.
#include "qel_resources.h"

namespace {

constexpr uint32_t kBad = 0x80000000u;

constexpr int32_t alphabet_value(unsigned c) {
    return (c >= 'A' && c <= 'Z')   ? static_cast<int32_t>(c - 'A')
           : (c >= 'a' && c <= 'z') ? static_cast<int32_t>(c - 'a' + 26)
           : (c >= '0' && c <= '9') ? static_cast<int32_t>(c - '0' + 52)
           : (c == '+')             ? 62
           : (c == '/')             ? 63
                                    : -1;
}

// One table per position inside a group: the character's six bits already
// shifted into place of the 24-bit group, or kBad. OR-ing the four entries
// gives the group and, in bit 31, whether any character was outside the
// alphabet.
struct DecodeTables {
    uint32_t pos[4][256];
};

constexpr DecodeTables make_decode_tables() {
    DecodeTables t{};
    for (unsigned c = 0; c < 256; ++c) {
        const int32_t v = alphabet_value(c);
        for (unsigned p = 0; p < 4; ++p) {
            t.pos[p][c] = v < 0 ? kBad : static_cast<uint32_t>(v) << (18 - 6 * p);
        }
    }
    return t;
}

constexpr DecodeTables kDecode = make_decode_tables();

constexpr char kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline uint32_t group_of(const unsigned char* s) {
    return kDecode.pos[0][s[0]] | kDecode.pos[1][s[1]] | kDecode.pos[2][s[2]] |
           kDecode.pos[3][s[3]];
}

inline void put_group(uint8_t* out, uint32_t g) {
    out[0] = static_cast<uint8_t>(g >> 16);
    out[1] = static_cast<uint8_t>(g >> 8);
    out[2] = static_cast<uint8_t>(g);
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) &&                        \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Sixteen characters at once in the compiler's portable vector types (SSE2 on
// x86-64, which every such machine has): the alphabet test by byte ranges, the
// six-bit values by one added offset per range, the 24-bit groups by shifts
// within 16- and 32-bit lanes, and the twelve bytes by two stores.
using u8x16 = uint8_t __attribute__((vector_size(16)));
using i8x16 = int8_t __attribute__((vector_size(16)));
using u16x8 = uint16_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));
using u64x2 = uint64_t __attribute__((vector_size(16)));

inline uint64_t byte_reversed(uint64_t x) {
    return __builtin_bswap64(x);
}

// All ones in the bytes from lo to lo + n - 1: moved so that the range starts
// at -128, one signed comparison tests both ends (bytes from 0x80 up included).
inline i8x16 in_range(u8x16 c, uint8_t lo, int n) {
    const i8x16 t = reinterpret_cast<i8x16>(c + static_cast<uint8_t>(0x80 - lo));
    return t < static_cast<int8_t>(-128 + n);
}

// The six-bit values of s[0..15] in place of the characters, and in *bad all ones in
// the bytes that are not alphabet characters.
inline u8x16 values16(const unsigned char* s, u64x2* bad) {
    u8x16 c;
    qel__memcpy(&c, s, sizeof c);
    const i8x16 upper = in_range(c, 'A', 26);
    const i8x16 lower = in_range(c, 'a', 26);
    const i8x16 digit = in_range(c, '0', 10);
    const i8x16 plus = reinterpret_cast<i8x16>(c) == '+';
    const i8x16 slash = reinterpret_cast<i8x16>(c) == '/';
    // value - character: 'A' -> 0, 'a' -> 26, '0' -> 52, '+' -> 62, '/' -> 63. No
    // offset is 0, so a byte whose offset is 0 is outside the alphabet.
    const i8x16 offset = (upper & -65) | (lower & -71) | (digit & 4) | (plus & 19) | (slash & 16);
    *bad = reinterpret_cast<u64x2>(offset == 0);
    return c + reinterpret_cast<u8x16>(offset);
}

// The twelve bytes of sixteen six-bit values into out[0..11]; out[12] and out[13] are
// written too, with bytes the next block overwrites.
inline void put_block16(u8x16 values, uint8_t* out) {
    const u16x8 v = reinterpret_cast<u16x8>(values);
    const u16x8 pairs = ((v & 0x3F) << 6) | (v >> 8); // lane: first << 6 | second
    const u32x4 w = reinterpret_cast<u32x4>(pairs);
    const u32x4 g = ((w & 0xFFFF) << 12) | (w >> 16); // one 24-bit group per lane
    // Two groups per 64-bit word, first group in the top bytes, then byte-reversed: six
    // bytes in output order, and two stores of eight that overlap by two.
    const u64x2 q = reinterpret_cast<u64x2>(g);
    const u64x2 x = (q << 40) | ((q >> 32) << 16);
    const uint64_t w0 = byte_reversed(x[0]);
    const uint64_t w1 = byte_reversed(x[1]);
    qel__memcpy(out, &w0, sizeof w0);
    qel__memcpy(out + 6, &w1, sizeof w1);
}

// Decodes the leading clean sixteen-character blocks of s[0..31] into out[0..23] (and
// scratch up to two bytes past them): returns 32, 16 or 0, the characters decoded.
inline size_t decode_block32(const unsigned char* s, uint8_t* out) {
    u64x2 bad;
    const u8x16 v0 = values16(s, &bad);
    if ((bad[0] | bad[1]) != 0) return 0;
    const u8x16 v1 = values16(s + 16, &bad);
    put_block16(v0, out);
    if ((bad[0] | bad[1]) != 0) return 16;
    put_block16(v1, out + 12);
    return 32;
}

// The same for s[0..15], out[0..11] (scratch up to out[13]).
inline bool decode_block16(const unsigned char* s, uint8_t* out) {
    u64x2 bad;
    const u8x16 v = values16(s, &bad);
    if ((bad[0] | bad[1]) != 0) return false;
    put_block16(v, out);
    return true;
}
#if defined(__x86_64__) && !defined(QEL_FREESTANDING)
#define QEL_B64_WIDE 1
// The sixteen-character block's steps at twice the width, compiled for AVX2 and run only
// where qel__cpu_has_avx2 says so: decodes clean 32-character blocks while at least 36
// characters are left (room for the two scratch bytes, as decode_block32), and returns
// the characters decoded, a multiple of 32. Everything stays inside this one function, so
// no 32-byte vector crosses a call.
__attribute__((target("avx2"))) size_t decode_clean_wide(const unsigned char* s, size_t len,
                                                         uint8_t* out) {
    using w8 = uint8_t __attribute__((vector_size(32)));
    using wi8 = int8_t __attribute__((vector_size(32)));
    using w16 = uint16_t __attribute__((vector_size(32)));
    using w32 = uint32_t __attribute__((vector_size(32)));
    using w64 = uint64_t __attribute__((vector_size(32)));
    size_t i = 0, n = 0;
    while (len - i >= 36) {
        w8 c;
        qel__memcpy(&c, s + i, sizeof c);
        const wi8 upper = reinterpret_cast<wi8>(c + static_cast<uint8_t>(0x80 - 'A')) <
                          static_cast<int8_t>(-128 + 26);
        const wi8 lower = reinterpret_cast<wi8>(c + static_cast<uint8_t>(0x80 - 'a')) <
                          static_cast<int8_t>(-128 + 26);
        const wi8 digit = reinterpret_cast<wi8>(c + static_cast<uint8_t>(0x80 - '0')) <
                          static_cast<int8_t>(-128 + 10);
        const wi8 plus = reinterpret_cast<wi8>(c) == '+';
        const wi8 slash = reinterpret_cast<wi8>(c) == '/';
        const wi8 offset = (upper & -65) | (lower & -71) | (digit & 4) | (plus & 19) | (slash & 16);
        const w64 bad = reinterpret_cast<w64>(offset == 0);
        if ((bad[0] | bad[1] | bad[2] | bad[3]) != 0) break;
        const w16 v = reinterpret_cast<w16>(c + reinterpret_cast<w8>(offset));
        const w16 pairs = ((v & 0x3F) << 6) | (v >> 8);
        const w32 w = reinterpret_cast<w32>(pairs);
        const w32 g = ((w & 0xFFFF) << 12) | (w >> 16);
        const w64 q = reinterpret_cast<w64>(g);
        const w64 x = (q << 40) | ((q >> 32) << 16);
        for (int k = 0; k < 4; ++k) {
            const uint64_t word = byte_reversed(x[k]);
            qel__memcpy(out + n + 6 * k, &word, sizeof word);
        }
        i += 32;
        n += 24;
    }
    return i;
}
#endif
#else
inline size_t decode_block32(const unsigned char*, uint8_t*) {
    return 0;
}
inline bool decode_block16(const unsigned char*, uint8_t*) {
    return false;
}
#endif

} // namespace

int32_t qel__b64_decode_char(char c) {
    return alphabet_value(static_cast<unsigned char>(c));
}

size_t qel__b64_decoded_capacity(size_t len) {
    // floor(3 * len / 4) + 1, without forming 3 * len.
    return (len / 4) * 3 + ((len % 4) * 3) / 4 + 1;
}

namespace {

// The decoding loop; use_wide only where qel__cpu_has_avx2.
size_t decode_raw(const char* input, size_t len, uint8_t* out, bool use_wide) {
#ifndef QEL_B64_WIDE
    (void)use_wide;
#endif
    const unsigned char* s = reinterpret_cast<const unsigned char*>(input);
    size_t i = 0;
    size_t n = 0;
    uint32_t acc = 0;
    unsigned pending = 0;
    while (i < len) {
        if (pending == 0) {
            // A character to skip starts no block (line breaks: no block tried at each).
            if (kDecode.pos[3][s[i]] & kBad) {
                ++i;
                continue;
            }
            // Aligned: take whole groups as long as they are clean. A block writes two
            // scratch bytes past its output; with 36 (20) characters left the output
            // (qel__b64_decoded_capacity(len) bytes) has room for them.
            size_t step = 32;
#ifdef QEL_B64_WIDE
            if (use_wide && len - i >= 36) {
                const size_t wide_step = decode_clean_wide(s + i, len - i, out + n);
                i += wide_step;
                n += wide_step / 4 * 3;
            }
#endif
            while (step == 32 && len - i >= 36) {
                step = decode_block32(s + i, out + n);
                i += step;
                n += step / 4 * 3;
            }
            // (A block that stopped short holds a character outside the alphabet.)
            while (step == 32 && len - i >= 20 && decode_block16(s + i, out + n)) {
                i += 16;
                n += 12;
            }
            while (len - i >= 8) {
                const uint32_t g0 = group_of(s + i);
                const uint32_t g1 = group_of(s + i + 4);
                if ((g0 | g1) & kBad) break;
                put_group(out + n, g0);
                put_group(out + n + 3, g1);
                i += 8;
                n += 6;
            }
            if (len - i >= 4) {
                const uint32_t g = group_of(s + i);
                if (!(g & kBad)) {
                    put_group(out + n, g);
                    i += 4;
                    n += 3;
                    continue;
                }
            }
            if (i == len) break;
        }
        // One character at a time until the stream is aligned again.
        const uint32_t v = kDecode.pos[3][s[i++]];
        if (v & kBad) continue;
        acc = (acc << 6) | v;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out[n++] = static_cast<uint8_t>(acc >> pending);
            acc &= (1u << pending) - 1u;
        }
    }
    return n;
}

} // namespace

// Shortest text worth asking the processor about. Under a hypervisor cpuid and xgetbv trap:
// the question costs about 14 us on a KVM guest, as long as decoding 65 KB of text, while
// the wide path saves about 0.06 ns per character, so it pays only from about 250 KB.
constexpr size_t wide_min_text = static_cast<size_t>(1) << 20;

size_t qel__b64_decode_raw(const char* input, size_t len, uint8_t* out) {
    // The processor is asked once per call, and only for a text long enough to pay for it.
    return decode_raw(input, len, out, len >= wide_min_text && qel__cpu_has_avx2());
}

size_t qel__b64_decode_raw_as(const char* input, size_t len, uint8_t* out, int32_t wide) {
    return decode_raw(input, len, out, wide && qel__cpu_has_avx2());
}

uint8_t* qel__b64_decode(const char* input, size_t input_len, size_t* out_len, qel_arena* arena) {
    if (out_len) *out_len = 0;
    if (!input || input_len == 0) return nullptr;
    size_t len = input_len;
    while (len > 0 && input[len - 1] == '=')
        --len;
    uint8_t* out = static_cast<uint8_t*>(qel__arena_alloc(arena, qel__b64_decoded_capacity(len)));
    if (!out) return nullptr;
    const size_t n = qel__b64_decode_raw(input, len, out);
    if (out_len) *out_len = n;
    return out;
}

int32_t qel__b64_encoded_size(size_t input_len, size_t* out_len) {
    const size_t groups = input_len / 3 + (input_len % 3 != 0 ? 1 : 0);
    if (groups > (SIZE_MAX - 1) / 4) return 0;
    *out_len = groups * 4;
    return 1;
}

void qel__b64_encode_raw(const uint8_t* input, size_t input_len, char* out) {
    size_t i = 0;
    size_t o = 0;
    for (; input_len - i >= 3; i += 3, o += 4) {
        const uint32_t g = (static_cast<uint32_t>(input[i]) << 16) |
                           (static_cast<uint32_t>(input[i + 1]) << 8) | input[i + 2];
        out[o] = kAlphabet[g >> 18];
        out[o + 1] = kAlphabet[(g >> 12) & 63];
        out[o + 2] = kAlphabet[(g >> 6) & 63];
        out[o + 3] = kAlphabet[g & 63];
    }
    const size_t rest = input_len - i;
    if (rest != 0) {
        uint32_t g = static_cast<uint32_t>(input[i]) << 16;
        if (rest == 2) g |= static_cast<uint32_t>(input[i + 1]) << 8;
        out[o] = kAlphabet[g >> 18];
        out[o + 1] = kAlphabet[(g >> 12) & 63];
        out[o + 2] = rest == 2 ? kAlphabet[(g >> 6) & 63] : '=';
        out[o + 3] = '=';
    }
}

char* qel__b64_encode(const uint8_t* input, size_t input_len, size_t* out_len) {
    if (out_len) *out_len = 0;
    size_t text_len = 0;
    if (!qel__b64_encoded_size(input_len, &text_len)) return nullptr;
    char* out = static_cast<char*>(qel__heap_alloc(text_len + 1));
    if (!out) return nullptr;
    qel__b64_encode_raw(input, input_len, out);
    out[text_len] = '\0';
    if (out_len) *out_len = text_len;
    return out;
}
