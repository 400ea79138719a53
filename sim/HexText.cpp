// SPDX-License-Identifier: MIT
#include "HexText.h"

namespace hextext {

int value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void append(QByteArray &out, unsigned v, int digits)
{
    const int at = out.size();
    out.resize(at + digits);
    char *p = out.data() + at;
    // For v = 0x1C and two digits the shifts are 4 and 0, giving '1' and then 'C'.
    for (int i = digits - 1; i >= 0; --i)
        *p++ = digit(v >> (4 * i));
}

bool read(const QByteArray &text, int pos, int digits, unsigned *out)
{
    if (pos < 0 || pos + digits > text.size())
        return false;
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = value(text.at(pos + i));
        if (d < 0)
            return false;
        // "1C" makes v 1, then 16 + 12 = 28.
        v = (v << 4) | unsigned(d);
    }
    *out = v;
    return true;
}

quint8 sum(const QByteArray &bytes, int first, int last)
{
    unsigned total = 0;
    for (int i = first; i <= last; ++i)
        total += quint8(bytes.at(i));
    return quint8(total);
}

}  // namespace hextext
