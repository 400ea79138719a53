// SPDX-License-Identifier: MIT
// The hexadecimal text of the line: every number in a request and a reply is
// upper-case hexadecimal digits, and both end with the checksum of their
// bytes. Framing, reply checking and reply storing all use this one unit.
#ifndef HEX_TEXT_H
#define HEX_TEXT_H

#include <QtGlobal>

namespace hex {

// Upper-case digit of the low four bits of v.
inline char Digit(quint32 v) { return "0123456789ABCDEF"[v & 0xF]; }

// Sum of bytes[from] to bytes[to] modulo 256 (nothing when to < from): the
// few bytes around a reply's data, and requests.
inline quint8 Checksum(const char *bytes, int from, int to)
{
    quint32 total = 0;
    for (int i = from; i <= to; ++i)
        total += quint8(bytes[i]);
    return quint8(total);
}

// Byte i of `to` from characters 2i (high four bits) and 2i + 1 (low), for
// i below n, and the sum of those 2n characters modulo 256: a reply's data
// is decoded in the pass that adds it to the checksum. No character is
// refused: a reply that passed its checksum is decoded as it stands, "0" to
// "?" as their low four bits, "A" and every character after it as
// (character - 0x37) mod 16, anything else as 0.
quint8 DecodeAndSum(const char *chars, int n, quint8 *to);

// The same decoding where the sum is not needed.
inline void DecodeBytes(const char *chars, int n, quint8 *to) { DecodeAndSum(chars, n, to); }

}  // namespace hex

#endif
