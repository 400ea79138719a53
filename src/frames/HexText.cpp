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
    // Four bytes a step: the even and the odd bytes of each word are added
    // in two 16-bit lanes each. A lane takes 255 twice a word, so it is
    // emptied into the total every 128 words, before it can overflow; the
    // total needs only its low eight bits.
    const char *p = bytes + from;
    qint64 left = to >= from ? qint64(to) - from + 1 : 0;
    quint32 total = 0;
    while (left >= 4) {
        quint32 lanes = 0;
        for (int words = 0; words < 128 && left >= 4; ++words, p += 4, left -= 4) {
            quint32 w;
            std::memcpy(&w, p, 4);
            lanes += (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu);
        }
        total += (lanes & 0xFFFFu) + (lanes >> 16);
    }
    for (; left > 0; --left)
        total += quint8(*p++);
    return quint8(total);
}

void DecodeBytes(const char *chars, qint64 n, quint8 *to)
{
    const quint8 *c = reinterpret_cast<const quint8 *>(chars);
    for (qint64 i = 0; i < n; ++i)
        to[i] = quint8(kCharValues.of[c[2 * i]] << 4 | kCharValues.of[c[2 * i + 1]]);
}

}  // namespace hex
