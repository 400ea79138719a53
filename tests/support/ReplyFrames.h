// SPDX-License-Identifier: MIT
// The PLC's framing as the tests, benchmarks and fuzz targets build it: one
// builder of replies and checksums, written apart from the driver's own so
// that a fault in the driver's framing cannot hide in both.
#ifndef REPLY_FRAMES_H
#define REPLY_FRAMES_H

#include <QByteArray>

namespace support {

// Upper-case hexadecimal digit of the low four bits of v.
inline char Digit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// The frame with the two checksum digits appended: the sum of its bytes from
// `from` to its end, modulo 256.
inline QByteArray WithChecksum(QByteArray frame, int from = 1)
{
    unsigned sum = 0;
    for (int i = from; i < frame.size(); ++i)
        sum += static_cast<unsigned char>(frame.at(i));
    frame.append(Digit(sum >> 4));
    frame.append(Digit(sum));
    return frame;
}

// A well-formed reply: ACK, six header characters (cut or padded with '0'
// to six), the data characters, ETX and the checksum.
inline QByteArray Reply(const QByteArray &data, const QByteArray &header = QByteArray("015100"))
{
    QByteArray r;
    r.reserve(10 + data.size());
    r.append(char(0x06));
    r.append(header.leftJustified(6, '0', true));
    r.append(data);
    r.append(char(0x03));
    return WithChecksum(r);
}

// The 10-byte acknowledgement of a write.
inline QByteArray Ack() { return Reply(QByteArray()); }

// Data characters of bytes, high digit first, as the PLC sends them.
inline QByteArray HexChars(const QByteArray &bytes)
{
    QByteArray d;
    d.reserve(2 * bytes.size());
    for (char b : bytes) {
        d.append(Digit(static_cast<unsigned char>(b) >> 4));
        d.append(Digit(static_cast<unsigned char>(b)));
    }
    return d;
}

}  // namespace support

#endif
