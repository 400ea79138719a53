// SPDX-License-Identifier: MIT
#include "UartModel.h"

namespace {

// The sender's bits, one per bit time, as they go on the line.
std::vector<bool> lineBits(const QByteArray &sent, const LineFraming &f)
{
    std::vector<bool> bits;
    bits.reserve(std::size_t(sent.size()) * std::size_t(f.bitsPerByte()));
    for (char c : sent) {
        const unsigned byte = quint8(c);
        bits.push_back(false);
        int ones = 0;
        for (int b = 0; b < f.dataBits; ++b) {
            const bool on = (byte >> b) & 1u;
            ones += on;
            bits.push_back(on);
        }
        if (f.parity != 'N')
            bits.push_back(f.parity == 'E' ? (ones % 2) != 0 : (ones % 2) == 0);
        for (int s = 0; s < f.stopBits; ++s)
            bits.push_back(true);
    }
    return bits;
}

}  // namespace

QString framingText(const LineFraming &f)
{
    return QStringLiteral("%1 %2%3%4").arg(f.baud).arg(f.dataBits).arg(QLatin1Char(f.parity)).arg(f.stopBits);
}

std::vector<UartChar> uartCarry(const QByteArray &sent, const LineFraming &from, const LineFraming &to)
{
    std::vector<UartChar> out;
    if (from.baud <= 0 || to.baud <= 0)
        return out;
    const std::vector<bool> bits = lineBits(sent, from);
    // Time in units of 1 / (2 x from.baud x to.baud) s: a sent bit lasts
    // 2 x to.baud units, a received one 2 x from.baud, half of it from.baud.
    const qint64 sentBit = 2 * qint64(to.baud);
    const qint64 takenBit = 2 * qint64(from.baud);
    const qint64 half = from.baud;
    const qint64 end = qint64(bits.size()) * sentBit;
    const auto level = [&](qint64 t) { return t >= end || bits[std::size_t(t / sentBit)]; };

    qint64 pos = 0;
    while (pos < end) {
        // The next low at or after pos.
        qint64 start = pos;
        if (level(pos)) {
            std::size_t k = std::size_t(pos / sentBit) + 1;
            while (k < bits.size() && bits[k])
                ++k;
            if (k >= bits.size())
                break;
            start = qint64(k) * sentBit;
        }
        if (level(start + half)) {  // too short to be a start bit
            pos = start + half;
            continue;
        }
        const auto sample = [&](int bit) { return level(start + bit * takenBit + half); };
        UartChar c;
        int ones = 0;
        for (int b = 0; b < to.dataBits; ++b) {
            if (sample(1 + b)) {
                c.value = quint8(c.value | (1u << b));
                ++ones;
            }
        }
        int next = 1 + to.dataBits;
        if (to.parity != 'N') {
            const bool parity = sample(next++);
            const bool expected = to.parity == 'E' ? (ones % 2) != 0 : (ones % 2) == 0;
            c.error = parity != expected;
        }
        if (!sample(next))
            c.error = true;
        out.push_back(c);
        pos = start + next * takenBit + half;
    }
    return out;
}

QByteArray ttyDelivers(const std::vector<UartChar> &chars, ErrorChars rule)
{
    QByteArray out;
    for (const UartChar &c : chars) {
        if (!c.error || rule == ErrorChars::AsTaken) {
            out.append(char(c.value));
        } else if (rule == ErrorChars::Marked) {
            out.append('\xFF');
            out.append('\0');
            out.append(char(c.value));
        } else if (rule == ErrorChars::Zero) {
            out.append('\0');
        }
    }
    return out;
}

QByteArray plcReceives(const std::vector<UartChar> &chars)
{
    QByteArray out;
    out.reserve(int(chars.size()));
    for (const UartChar &c : chars)
        out.append(char(c.error ? ReceiveErrorMark : c.value));
    return out;
}
