// SPDX-License-Identifier: MIT
#include "frames/HexText.h"

#include <cstring>

// The two loops every reply runs through, its checksum and its data, have a
// vector path where the CPU has one at its baseline: SSE2 on x86-64, the
// 32-bit SIMD instructions of ARMv6 and later (armhf). Each is checked
// against the plain rule over all inputs by the unit tests; the plain code
// below serves everywhere else.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#endif

namespace hex {

namespace {

constexpr quint8 CharValue(quint8 c)
{
    if (c >= 0x30 && c <= 0x3F)
        return c & 0x0F;
    if (c >= 0x41)
        return quint8((c - 0x37) % 16);
    return 0;
}

// One load per character instead of the comparisons.
struct CharValues
{
    quint8 of[256];
    constexpr CharValues() : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = CharValue(quint8(c));
    }
};
constexpr CharValues kCharValues;

#if defined(__SSE2__)
// CharValue of 16 characters: t = c - 0x30, at least 0, is the value of "0"
// to "?", 0 below them and, modulo 16, for "@"; from "A" on the value is
// (t + 9) mod 16.
inline __m128i Values16(__m128i c)
{
    const __m128i t = _mm_subs_epu8(c, _mm_set1_epi8(0x30));
    const __m128i notLetter = _mm_cmpeq_epi8(_mm_subs_epu8(t, _mm_set1_epi8(0x10)), _mm_setzero_si128());
    const __m128i letterOffset = _mm_andnot_si128(notLetter, _mm_set1_epi8(9));
    return _mm_and_si128(_mm_add_epi8(t, letterOffset), _mm_set1_epi8(0x0F));
}

// The bytes of 8 pairs of values: first value high, second low.
inline __m128i PairBytes(__m128i values)
{
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8)), _mm_set1_epi16(0xFF));
}
#endif

}  // namespace

quint8 Checksum(const char *bytes, int from, int to)
{
    const char *p = bytes + from;
    int left = to >= from ? to - from + 1 : 0;
    quint32 total = 0;
#if defined(__SSE2__)
    // Sums of 8 bytes each, 16 bytes a step.
    __m128i sums = _mm_setzero_si128();
    for (; left >= 16; p += 16, left -= 16)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                                _mm_setzero_si128()));
    total = quint32(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#elif defined(__ARM_FEATURE_SIMD32)
    // The four bytes of a word added in one instruction.
    for (; left >= 4; p += 4, left -= 4) {
        quint32 w;
        std::memcpy(&w, p, 4);
        total = __usada8(w, 0, total);
    }
#else
    // Four bytes a step: `all` adds whole words, `even` their bytes 0 and 2
    // alone, in two 16-bit lanes; all - even is then the sum of bytes 1 and
    // 3 in their places, of which only the low eight bits of each matter. A
    // lane takes at most 255 a word: the sums are emptied every 128 words,
    // before a lane can overflow into the next.
    while (left >= 4) {
        const int words = qMin(left / 4, 128);
        quint32 all = 0;
        quint32 even = 0;
        for (int k = 0; k < words; ++k) {
            quint32 w;
            std::memcpy(&w, p + 4 * k, 4);
            all += w;
            even += w & 0x00FF00FFu;
        }
        const quint32 odd = all - even;
        total += (even & 0xFFFFu) + (even >> 16) + ((odd >> 8) & 0xFFFFu) + (odd >> 24);
        p += 4 * words;
        left -= 4 * words;
    }
#endif
    for (; left > 0; --left)
        total += quint8(*p++);
    return quint8(total);
}

void DecodeBytes(const char *chars, int n, quint8 *to)
{
    const quint8 *c = reinterpret_cast<const quint8 *>(chars);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16, c += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i),
                         _mm_packus_epi16(PairBytes(Values16(first)), PairBytes(Values16(second))));
    }
#endif
    const quint8 *value = kCharValues.of;
    // Four bytes a step: fewer loop tests on a CPU that does not unroll.
    for (; i + 4 <= n; i += 4, c += 8) {
        to[i] = quint8(value[c[0]] << 4 | value[c[1]]);
        to[i + 1] = quint8(value[c[2]] << 4 | value[c[3]]);
        to[i + 2] = quint8(value[c[4]] << 4 | value[c[5]]);
        to[i + 3] = quint8(value[c[6]] << 4 | value[c[7]]);
    }
    for (; i < n; ++i, c += 2)
        to[i] = quint8(value[c[0]] << 4 | value[c[1]]);
}

}  // namespace hex
