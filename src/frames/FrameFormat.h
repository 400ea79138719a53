// The request framing shared by every builder: STX, two station digits, the
// command, its fields, ETX and the checksum, all numbers as upper-case
// hexadecimal text.
#ifndef FRAME_FORMAT_H
#define FRAME_FORMAT_H

#include <QByteArray>
#include <QtGlobal>

namespace frame {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;

// Upper-case digit of the low four bits of v.
inline char HexDigit(quint32 v) { return "0123456789ABCDEF"[v & 0xF]; }

// Sum of bytes [from, to] modulo 256, kept in eight bits so the compiler
// adds whole vectors of bytes.
inline quint8 Checksum(const char *bytes, int from, int to)
{
    quint8 sum = 0;
    for (int i = from; i <= to; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    return sum;
}

// Writes one request into a byte array: STX, station, command, fields, ETX
// and checksum. The array is sized once, up front, and cut at the end, so
// no character costs a library call.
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

    // Appends the low 4 x digits bits of value, most significant digit first.
    void hex(quint32 value, int digits)
    {
        for (int i = digits - 1; i >= 0; --i)
            *m_p++ = HexDigit(value >> (4 * i));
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
        hex(Checksum(m_begin, 1, int(m_p - m_begin) - 1), 2);
        if (m_p - m_begin != m_out.size())
            m_out.resize(int(m_p - m_begin));
    }

private:
    QByteArray &m_out;
    char *m_begin;
    char *m_p;
};

}  // namespace frame

#endif
