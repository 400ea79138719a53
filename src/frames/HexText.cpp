// SPDX-License-Identifier: MIT
#include "frames/HexText.h"

#include <cstring>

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

// One load per character instead of the comparisons: a panel's CPU has cheap
// loads and shifts, and no vector unit to count on.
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

}  // namespace

quint8 Checksum(const char *bytes, int from, int to)
{
    // Four bytes a step. `all` adds whole words, `even` their bytes 0 and 2
    // alone, in two 16-bit lanes; all - even is then the sum of bytes 1 and
    // 3 in their places, of which only the low eight bits of each matter.
    // A lane takes at most 255 a word: the sums are emptied every 128
    // words, before a lane can overflow into the next.
    const char *p = bytes + from;
    int left = to >= from ? to - from + 1 : 0;
    quint32 total = 0;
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
    for (; left > 0; --left)
        total += quint8(*p++);
    return quint8(total);
}

void DecodeBytes(const char *chars, int n, quint8 *to)
{
    const quint8 *c = reinterpret_cast<const quint8 *>(chars);
    const quint8 *value = kCharValues.of;
    int i = 0;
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
