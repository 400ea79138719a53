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
            put(hex::Digit(value >> (4 * i)));
    }

    // STX, station, two command characters.
    void begin(qint32 station, const char *command)
    {
        *m_p++ = STX;
        hex(quint32(station), 2);
        put(command[0]);
        put(command[1]);
    }

    // ETX and the checksum of everything after the STX.
    void end()
    {
        put(ETX);
        const quint32 sum = m_sum;
        *m_p++ = hex::Digit(sum >> 4);
        *m_p++ = hex::Digit(sum);
        if (m_out.size() != int(m_p - m_begin))
            m_out.resize(int(m_p - m_begin));
    }

private:
    // A byte after the STX: written and added to the checksum.
    void put(char c)
    {
        *m_p++ = c;
        m_sum += quint8(c);
    }

    QByteArray &m_out;
    char *m_begin;
    char *m_p;
    quint32 m_sum = 0;
};

}  // namespace frame

#endif
