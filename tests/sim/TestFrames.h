// SPDX-License-Identifier: MIT
// Frames built the long way, apart from the code under test, so a shared
// mistake cannot make both sides agree.
#ifndef SIM_TEST_FRAMES_H
#define SIM_TEST_FRAMES_H

#include <QByteArray>

#include <cstdio>
#include <string>

namespace testframes {

inline QByteArray withSum(char lead, const QByteArray &text)
{
    QByteArray out(1, lead);
    out += text;
    out += '\x03';
    unsigned sum = 0;
    for (int i = 1; i < out.size(); ++i)
        sum += static_cast<unsigned char>(out[i]);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum % 256);
    return out + QByteArray(digits, 2);
}

// STX, text (station, command, fields), ETX, checksum.
inline QByteArray request(const QByteArray &text) { return withSum('\x02', text); }

// ACK, header and data, ETX, checksum.
inline QByteArray reply(const QByteArray &text) { return withSum('\x06', text); }

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// For failure messages: "06 30 31 ...".
inline std::string hex(const QByteArray &data)
{
    return data.toHex(' ').toUpper().toStdString();
}

}  // namespace testframes

#endif
