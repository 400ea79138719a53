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

// Appends the low 4 x digits bits of value, most significant digit first.
inline void AppendHex(QByteArray &out, quint32 value, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
        out.append(HexDigit(value >> (4 * i)));
}

// Sum of bytes [from, to] modulo 256.
inline quint8 Checksum(const char *bytes, int from, int to)
{
    quint32 sum = 0;
    for (int i = from; i <= to; ++i)
        sum += quint8(bytes[i]);
    return quint8(sum);
}

// Starts a request: STX, station, two command characters.
inline void Begin(QByteArray &out, qint32 station, const char *command)
{
    out.append(STX);
    AppendHex(out, quint32(station), 2);
    out.append(command, 2);
}

// Ends a request: ETX and the checksum of everything after the STX.
inline void End(QByteArray &out)
{
    out.append(ETX);
    AppendHex(out, Checksum(out.constData(), 1, out.size() - 1), 2);
}

}  // namespace frame

#endif
