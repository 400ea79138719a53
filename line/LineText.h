// SPDX-License-Identifier: MIT
// The line's text rules as the discipline needs them: upper-case hexadecimal
// digits, and the checksum, the sum of every byte after the first up to and
// including the ETX, modulo 256.
#ifndef ZENTOR_LINE_TEXT_H
#define ZENTOR_LINE_TEXT_H

#include <QtGlobal>

namespace zentor {
namespace line {

inline char hexDigit(unsigned v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

inline bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

inline quint8 checksum(const char *bytes, int size)
{
    unsigned sum = 0;
    for (int i = 0; i < size; ++i)
        sum += quint8(bytes[i]);
    return quint8(sum);
}

}  // namespace line
}  // namespace zentor

#endif
