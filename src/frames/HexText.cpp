// SPDX-License-Identifier: MIT
#include "frames/HexText.h"

#include <QtEndian>

#include <climits>
#include <type_traits>

// A reply's data is its longest loop: its characters are decoded and added
// to the checksum in one pass, a machine word at a time in plain integer
// arithmetic. Where the CPU has them at its baseline, byte-wise instructions
// take the place of some of that arithmetic, here and nowhere else: SSE2 on
// x86-64 (32 characters a step, then 16), the ARMv6 SIMD instructions of
// 32-bit ARM (armhf has no vector unit at its baseline). The unit tests check every
// path against the rule, written there byte by byte, over all inputs, and
// build this file once more without the CPU's instructions
// (ZENTOR_HEX_PORTABLE) to check the plain path too.
#if !defined(ZENTOR_HEX_PORTABLE) && defined(__SSE2__)
#define HEX_SSE2 1
#include <emmintrin.h>
#endif
#if !defined(ZENTOR_HEX_PORTABLE) && defined(__ARM_FEATURE_SIMD32)
#define HEX_ARM_SIMD32 1
#include <arm_acle.h>
#endif

namespace hex {

namespace {

// The rule for one character.
constexpr quint8 CharValue(quint8 c)
{
    if (c >= 0x30 && c <= 0x3F)
        return c & 0x0F;
    if (c >= 0x41)
        return quint8((c - 0x37) % 16);
    return 0;
}

inline quint8 PairValue(const quint8 *c) { return quint8(CharValue(c[0]) << 4 | CharValue(c[1])); }

// Characters a step: a register's width.
using Word = std::conditional<sizeof(void *) >= 8, quint64, quint32>::type;
constexpr int kChars = int(sizeof(Word));
constexpr int kBytes = kChars / 2;

// b in every byte of a word, v in every 16-bit lane.
constexpr Word Bytes(quint8 b) { return Word(~Word(0)) / 0xFF * b; }
constexpr Word Lanes(quint16 v) { return Word(~Word(0)) / 0xFFFF * v; }

#if defined(HEX_ARM_SIMD32)
// The rule for every character, each in its byte: c - "0" (at least 0) is
// the value up to "?" and, mod 16, for "@"; from "A" (the bytes' GE flags
// of c - "A") it is 9 more, mod 16.
inline Word Values(Word c)
{
    const Word t = __uqsub8(c, Bytes(0x30));
    __usub8(c, Bytes(0x41));
    return (t + __sel(Bytes(9), 0)) & Bytes(0x0F);
}
// Values is the rule for every character.
inline Word Taken(Word) { return Bytes(0x80); }

// The sum of a word's bytes in one instruction, any number of words.
class WordSum
{
public:
    static constexpr int kMostWords = INT_MAX;
    void add(Word w) { m_total = __usada8(w, 0, m_total); }
    quint32 total() const { return m_total; }

private:
    quint32 m_total = 0;
};
#else
// The rule for characters from "0" to 0x7F, each in its byte: up to "@"
// the low four bits, from "A" (bit 7 of c + 0x3F) on (c + 9) mod 16. No
// addition leaves its byte for those characters.
inline Word Values(Word c)
{
    const Word fromA = ((c + Bytes(0x3F)) >> 7) & Bytes(0x01);
    return (c + fromA * 9) & Bytes(0x0F);
}
// Bit 7 of each byte set when Values took its character, from "0" (0x30) to
// 0x7F. A carry out of a byte comes only from a character of 0xB0 or more,
// whose own bit 7 is then clear.
inline Word Taken(Word c) { return (c + Bytes(0x50)) & ~c; }

// The sum of the bytes of up to 128 words: `all` adds whole words, `even`
// their even bytes alone in 16-bit lanes (at most 255 a word: 128 words
// cannot overflow a lane); all - even then holds the odd bytes' sums, lane
// by lane eight bits up. Only the low eight bits of each lane's sum matter.
class WordSum
{
public:
    static constexpr int kMostWords = 128;
    void add(Word w)
    {
        m_all += w;
        m_even += w & Lanes(0x00FF);
    }
    quint32 total() const
    {
        const Word odd = m_all - m_even;
        quint32 t = 0;
        for (int s = 0; s < 8 * kChars; s += 16)
            t += quint32(m_even >> s) + quint32(odd >> (s + 8));
        return t;
    }

private:
    Word m_all = 0;
    Word m_even = 0;
};
#endif

// The bytes of a word's values, value 2k high and 2k + 1 low: times 0x1001
// each 16-bit lane's two values meet in its high byte (four bits each, no
// carry), from where they are stored.
inline void StoreBytes(Word values, quint8 *to)
{
    const Word m = values * 0x1001;
    for (int k = 0; k < kBytes; ++k)
        to[k] = quint8(m >> (16 * k + 8));
}

#if defined(HEX_SSE2)
// The rule for 16 characters: t = c - "0" (at least 0) is the value up to
// "?" and, mod 16, for "@"; from "A" (t above 0x10) it is 9 more, mod 16.
inline __m128i Values16(__m128i c)
{
    const __m128i t = _mm_subs_epu8(c, _mm_set1_epi8(0x30));
    const __m128i notLetter = _mm_cmpeq_epi8(_mm_subs_epu8(t, _mm_set1_epi8(0x10)), _mm_setzero_si128());
    return _mm_and_si128(_mm_add_epi8(t, _mm_andnot_si128(notLetter, _mm_set1_epi8(9))), _mm_set1_epi8(0x0F));
}

// 16 characters: their 8 bytes, each in the low half of a 16-bit lane, and
// their sum added to sums.
inline __m128i DecodeAndSum16(const quint8 *c, __m128i &sums)
{
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(w, _mm_setzero_si128()));
    const __m128i v = Values16(w);
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), _mm_set1_epi16(0xFF));
}
#endif

}  // namespace

quint8 DecodeAndSum(const char *chars, int n, quint8 *to)
{
    const quint8 *c = reinterpret_cast<const quint8 *>(chars);
    quint32 sum = 0;
    int i = 0;
#if defined(HEX_SSE2)
    __m128i sums = _mm_setzero_si128();
    // 32 characters a step, their 16 bytes in one store; then 16.
    for (; n - i >= 16; i += 16, c += 32) {
        const __m128i low = DecodeAndSum16(c, sums);
        const __m128i high = DecodeAndSum16(c + 16, sums);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(low, high));
    }
    for (; n - i >= 8; i += 8, c += 16) {
        const __m128i bytes = DecodeAndSum16(c, sums);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(bytes, bytes));
    }
    sum = quint32(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
    const int wordsFrom = i;
    Word taken = ~Word(0);
    while (n - i >= kBytes) {
        const int words = qMin((n - i) / kBytes, WordSum::kMostWords);
        WordSum s;
        for (int k = 0; k < words; ++k, i += kBytes, c += kChars) {
            const Word w = qFromLittleEndian<Word>(c);
            s.add(w);
            taken &= Taken(w);
            StoreBytes(Values(w), to + i);
        }
        sum += s.total();
    }
    // A word with a character Values does not take: its bytes by the rule.
    if ((taken & Bytes(0x80)) != Bytes(0x80)) {
        for (int k = wordsFrom; k < i; ++k)
            to[k] = PairValue(reinterpret_cast<const quint8 *>(chars) + 2 * k);
    }
    for (; i < n; ++i, c += 2) {
        sum += quint32(c[0]) + c[1];
        to[i] = PairValue(c);
    }
    return quint8(sum);
}

}  // namespace hex
