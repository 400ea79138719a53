// SPDX-License-Identifier: MIT
#include "FaultPlan.h"

#include "FrameLayout.h"
#include "HexText.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const char *const Names[FaultTypeCount] = {
    "noreply", "nak", "checksum", "truncated", "extra", "flip", "delay",
    "drop", "noack", "duplicate", "nonhex", "pieces", "echo", "noise",
};
constexpr int ReplyFaultCount = 7;  // noreply to delay: allFaults()

// Characters that are no hexadecimal digit and no control byte: ':' to '@'
// lie between '9' and 'A', where a decoder that only subtracts '0' or 'A'
// makes a value of them.
const char NonHexChars[] = ":;<=>?@G";

// More values from one draw, for faults that need several (splitmix64).
quint64 mix(quint64 &x)
{
    quint64 z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::chrono::milliseconds drawn(MsRange range, quint64 r)
{
    if (range.max <= range.min)
        return std::chrono::milliseconds(range.min);
    return std::chrono::milliseconds(range.min + qint64(r % quint64(range.max - range.min + 1)));
}

// What a request was, told from the PLC's answer to it: a NAK, or the
// command in the answer's header.
VirtualPlc::Intent intentOf(const QByteArray &answer)
{
    VirtualPlc::Intent i;
    i.kind = VirtualPlc::Intent::Nak;
    if (answer.size() >= plcframe::AnswerSize(0) && answer.at(0) == plcframe::Ack) {
        if (plcframe::isCommand(answer.constData(), plcframe::Read)) {
            i.kind = VirtualPlc::Intent::Read;
            i.readBytes = (int(answer.size()) - plcframe::AnswerSize(0)) / plcframe::ByteDigits;
        } else {
            i.kind = VirtualPlc::Intent::Write;
        }
    }
    return i;
}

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
    for (int i = 0; i < ReplyFaultCount; ++i)
        all.insert(FaultType(i));
    return all;
}

FaultSet everyFault()
{
    FaultSet every;
    for (int i = 0; i < FaultTypeCount; ++i)
        every.insert(FaultType(i));
    return every;
}

QByteArray lineNoise(int count)
{
    static const char Values[] = {0x00, char(0xFF), 0x7E, 0x30, char(0x80), 0x01};
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(Values[i % int(sizeof Values)]);
    return bytes;
}

FaultPlan::FaultPlan(quint64 seed, double rate, FaultSet types, std::chrono::milliseconds delay)
    : FaultPlan(seed, rate, std::move(types),
                FaultTimes{{int(delay.count()), int(delay.count())}, FaultTimes().duplicateGap,
                           FaultTimes().pieceGap})
{
}

FaultPlan::FaultPlan(quint64 seed, double rate, FaultSet types, FaultTimes times)
    : m_state(seed)
    , m_rate(qBound(0.0, rate, 1.0))
    , m_types(std::move(types))
    , m_times(times)
{
}

void FaultPlan::scheduleAt(quint64 n, FaultType type, std::optional<std::chrono::milliseconds> delay)
{
    m_scheduled[n] = Scheduled{type, delay};
}

bool FaultPlan::fits(FaultType type, const VirtualPlc::Intent &intent)
{
    switch (type) {
    case FaultType::NoAck:
        return intent.kind == VirtualPlc::Intent::Write;
    case FaultType::NonHex:
        return intent.kind == VirtualPlc::Intent::Read && intent.readBytes > 0;
    case FaultType::Pieces:
        return intent.kind == VirtualPlc::Intent::Read || intent.kind == VirtualPlc::Intent::Write;
    default:
        return true;
    }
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

FaultPlan::Decision FaultPlan::decide(const VirtualPlc::Intent &intent)
{
    ++m_transactions;
    // Four draws every time, used or not, so one transaction's request never
    // shifts the schedule of the next.
    const double chance = drawFraction();
    const quint64 pick = draw();
    Decision d;
    d.r1 = draw();
    d.r2 = draw();

    if (!m_types.empty() && chance < m_rate) {
        std::vector<FaultType> fitting;
        for (FaultType t : m_types) {
            if (fits(t, intent))
                fitting.push_back(t);
        }
        if (!fitting.empty())
            d.fault = fitting[pick % fitting.size()];
    }
    std::optional<std::chrono::milliseconds> delay;
    const auto scheduled = m_scheduled.find(m_transactions);
    if (scheduled != m_scheduled.end() && fits(scheduled->second.type, intent)) {
        d.fault = scheduled->second.type;
        delay = scheduled->second.delay;
    }
    if (!d.fault)
        return d;
    ++m_counts[std::size_t(*d.fault)];
    if (*d.fault == FaultType::Delay)
        d.delay = delay ? *delay : drawn(m_times.delay, d.r1);
    return d;
}

FaultPlan::Outcome FaultPlan::apply(const QByteArray &answer)
{
    return shape(decide(intentOf(answer)), answer);
}

FaultPlan::Outcome FaultPlan::shape(const Decision &d, const QByteArray &answer) const
{
    Outcome out;
    out.bytes = answer;
    out.fault = d.fault;
    if (!d.fault)
        return out;
    switch (*d.fault) {
    case FaultType::Delay:
        out.delay = d.delay;
        break;
    case FaultType::Drop:
        out.bytes.clear();
        out.executed = false;
        break;
    case FaultType::Nak:
        // A PLC refuses what it does not carry out.
        out.executed = false;
        out.bytes = QByteArray(1, plcframe::Nak);
        break;
    case FaultType::NoAck:
        out.bytes.clear();
        break;
    case FaultType::Duplicate:
        out.repeatAfter = drawn(m_times.duplicateGap, d.r1);
        break;
    case FaultType::Echo:
        out.echo = true;
        break;
    case FaultType::Noise:
        out.bytes.prepend(lineNoise(1 + int(d.r1 % 8)));
        break;
    case FaultType::NonHex: {
        // A character of a read's data, the checksum made again.
        const int size = int(out.bytes.size());
        if (size < plcframe::AnswerSize(1) || out.bytes.at(0) != plcframe::Ack)
            break;
        const int pos = plcframe::AnswerDataPos + int(d.r1 % quint64(size - plcframe::AnswerSize(0)));
        out.bytes[pos] = NonHexChars[d.r2 % (sizeof NonHexChars - 1)];
        const int etx = size - plcframe::TailSize;
        const quint8 sum = hextext::sum(out.bytes, plcframe::StationPos, etx);
        out.bytes[etx + 1] = hextext::digit(sum >> 4);
        out.bytes[etx + 2] = hextext::digit(sum);
        break;
    }
    case FaultType::Pieces: {
        const int size = int(out.bytes.size());
        if (size < 2)
            break;
        quint64 x = d.r1;
        const int count = qMin(2 + int(mix(x) % 3), size);
        // count - 1 different cut points among positions 1 to size - 1.
        std::vector<int> cuts;
        for (int p = 1; p < size; ++p)
            cuts.push_back(p);
        for (int i = 0; i < count - 1; ++i)
            std::swap(cuts[std::size_t(i)], cuts[std::size_t(i) + std::size_t(mix(x) % (cuts.size() - std::size_t(i)))]);
        cuts.resize(std::size_t(count - 1));
        std::sort(cuts.begin(), cuts.end());
        quint64 y = d.r2;
        int at = 0;
        for (int i = 0; i < count; ++i) {
            const int end = i + 1 < count ? cuts[std::size_t(i)] : size;
            Piece p;
            p.size = end - at;
            p.gapBefore = i == 0 ? std::chrono::milliseconds(0) : drawn(m_times.pieceGap, mix(y));
            out.pieces.push_back(p);
            at = end;
        }
        break;
    }
    default:
        corrupt(*d.fault, out.bytes, d.r1, d.r2);
        break;
    }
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
        bytes = QByteArray(1, plcframe::Nak);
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
        // After the ACK and before the ETX are the header and data
        // characters of a frame; a reply too short to have them (a NAK) has
        // its one byte hit.
        const int inner = size - 1 - plcframe::TailSize;
        const int pos = inner > 0 ? 1 + int(r1 % quint64(inner)) : 0;
        if (size > 0)
            bytes[pos] = otherDigit(bytes.at(pos), r2);
        break;
    }
    default:
        break;
    }
}
