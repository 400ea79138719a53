// SPDX-License-Identifier: MIT
// The request framing shared by every builder: STX, two station digits, the
// command, its fields, ETX and the checksum, all numbers as upper-case
// hexadecimal text.
#ifndef FRAME_FORMAT_H
#define FRAME_FORMAT_H

#include "frames/HexText.h"

#include <QByteArray>

namespace frame {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;

// Writes one request into a byte array: STX, station, command, fields, ETX
// and checksum. The array is sized for the largest frame and cut at the end;
// a reused frame's array that has the size already is written in place.
class Writer
{
public:
    Writer(QByteArray &out, int capacity) : m_out(out)
    {
        if (out.size() != capacity)
            out.resize(capacity);
        m_begin = out.data();
        m_p = m_begin;
    }

    // The low 4 x digits bits of value, most significant digit first.
    void hex(quint32 value, int digits)
    {
        for (int i = digits - 1; i >= 0; --i)
            *m_p++ = hex::Digit(value >> (4 * i));
    }

    // STX, station, two command characters.
    void begin(qint32 station, const char *command)
    {
        *m_p++ = STX;
        hex(quint32(station), 2);
        *m_p++ = command[0];
        *m_p++ = command[1];
    }

    // ETX and the checksum of everything after the STX.
    void end()
    {
        *m_p++ = ETX;
        hex(hex::Checksum(m_begin, 1, int(m_p - m_begin) - 1), 2);
        if (m_out.size() != int(m_p - m_begin))
            m_out.resize(int(m_p - m_begin));
    }

private:
    QByteArray &m_out;
    char *m_begin;
    char *m_p;
};

}  // namespace frame

#endif
