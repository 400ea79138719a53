// SPDX-License-Identifier: MIT
// Hexadecimal text as it travels on the line: upper-case ASCII digits, most
// significant first, and the one-byte sum that closes every frame.
#ifndef SIM_HEX_TEXT_H
#define SIM_HEX_TEXT_H

#include <QByteArray>
#include <QtGlobal>

namespace hextext {

// Upper-case digit for the low four bits of v.
inline char digit(unsigned v)
{
    return "0123456789ABCDEF"[v & 0xFu];
}

// Value of an upper-case hexadecimal digit, or -1. Lower-case letters are
// refused: the line protocol never carries them, so seeing one means the
// sender is broken.
int value(char c);

// Appends the low 4 x digits bits of v, high digit first.
void append(QByteArray &out, unsigned v, int digits);

// Reads `digits` hexadecimal digits at pos; false if any is not a digit or
// the text is too short.
bool read(const QByteArray &text, int pos, int digits, unsigned *out);

// Sum of the bytes at positions first to last inclusive, modulo 256.
quint8 sum(const QByteArray &bytes, int first, int last);

}  // namespace hextext

#endif
