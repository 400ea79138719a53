// SPDX-License-Identifier: MIT
#include "FaultPlan.h"

#include "HexText.h"
#include "LineBytes.h"

#include <utility>
#include <vector>

namespace {

const char *const Names[FaultTypeCount] = {
    "noreply", "nak", "checksum", "truncated", "extra", "flip", "delay",
};

// A hex digit other than c, chosen by r; the sum of the frame then changes by
// less than 256 and never by 0, so the stale checksum cannot match by chance.
char otherDigit(char c, quint64 r)
{
    const int current = hextext::value(c);
    int d = int(r % 15);
    if (current >= 0 && d >= current)
        ++d;
    return hextext::digit(unsigned(d));
}

}  // namespace

QString faultName(FaultType type)
{
    return QString::fromLatin1(Names[int(type)]);
}

std::optional<FaultType> faultFromName(const QString &name)
{
    for (int i = 0; i < FaultTypeCount; ++i) {
        if (name == QLatin1String(Names[i]))
            return FaultType(i);
    }
    return std::nullopt;
}

FaultSet allFaults()
{
    FaultSet all;
    for (int i = 0; i < FaultTypeCount; ++i)
        all.insert(FaultType(i));
    return all;
}

FaultPlan::FaultPlan(quint64 seed, double rate, FaultSet types, std::chrono::milliseconds delay)
    : m_state(seed)
    , m_rate(qBound(0.0, rate, 1.0))
    , m_types(std::move(types))
    , m_delay(delay)
{
}

quint64 FaultPlan::draw()
{
    // splitmix64
    quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double FaultPlan::drawFraction()
{
    return double(draw() >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
}

quint64 FaultPlan::injectedTotal() const
{
    quint64 total = 0;
    for (quint64 c : m_counts)
        total += c;
    return total;
}

FaultPlan::Outcome FaultPlan::apply(const QByteArray &reply)
{
    ++m_transactions;
    // Four draws every time, used or not, so one transaction's reply never
    // shifts the schedule of the next.
    const double chance = drawFraction();
    const quint64 pick = draw();
    const quint64 r1 = draw();
    const quint64 r2 = draw();

    Outcome out;
    out.bytes = reply;
    if (m_types.empty() || !(chance < m_rate))
        return out;

    const std::vector<FaultType> enabled(m_types.begin(), m_types.end());
    const FaultType type = enabled[pick % enabled.size()];
    out.fault = type;
    ++m_counts[std::size_t(type)];
    if (type == FaultType::Delay)
        out.delay = m_delay;
    else
        corrupt(type, out.bytes, r1, r2);
    return out;
}

void FaultPlan::corrupt(FaultType type, QByteArray &bytes, quint64 r1, quint64 r2)
{
    const int size = bytes.size();
    switch (type) {
    case FaultType::NoReply:
        bytes.clear();
        break;
    case FaultType::Nak:
        bytes = QByteArray(1, line::Nak);
        break;
    case FaultType::BadChecksum:
        if (size > 0)
            bytes[size - 1] = otherDigit(bytes.at(size - 1), r1);
        break;
    case FaultType::Truncated:
        bytes.truncate(size > 1 ? 1 + int(r1 % quint64(size - 1)) : 0);
        break;
    case FaultType::Extra: {
        const int extra = 1 + int(r1 % 4);
        for (int i = 0; i < extra; ++i)
            bytes.append(char(quint8(r2 >> (8 * i))));
        break;
    }
    case FaultType::FlippedByte: {
        // Positions 1 to size - 4 are the header and data characters of a
        // frame; a reply too short to have them (a NAK) has its one byte hit.
        const int pos = size >= 5 ? 1 + int(r1 % quint64(size - 4)) : 0;
        if (size > 0)
            bytes[pos] = otherDigit(bytes.at(pos), r2);
        break;
    }
    case FaultType::Delay:
        break;
    }
}
