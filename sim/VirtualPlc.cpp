// SPDX-License-Identifier: MIT
#include "VirtualPlc.h"

#include "HexText.h"
#include "LineBytes.h"
#include "RequestSplitter.h"

namespace {

const QByteArray NakReply(1, line::Nak);

// Every character between the command and the ETX, and both checksum digits,
// must be hex digits; the fields are read afterwards without further checks.
bool soundFrame(const QByteArray &request, int length)
{
    if (request.size() != length || request.at(length - 3) != line::Etx)
        return false;
    for (int i = 5; i < length - 3; ++i) {
        if (hextext::value(request.at(i)) < 0)
            return false;
    }
    unsigned checksum = 0;
    return hextext::read(request, length - 2, 2, &checksum)
        && checksum == hextext::sum(request, 1, length - 3);
}

unsigned field(const QByteArray &request, int pos, int digits)
{
    unsigned v = 0;
    hextext::read(request, pos, digits, &v);
    return v;
}

}  // namespace

VirtualPlc::VirtualPlc(quint8 station)
    : m_memory(MemorySize, 0)
    , m_station(station)
{
}

quint16 VirtualPlc::word(quint16 address) const
{
    return quint16(byteAt(address) | (byteAt(quint16(address + 1)) << 8));
}

void VirtualPlc::setWord(quint16 address, quint16 value)
{
    setByte(address, quint8(value));
    setByte(quint16(address + 1), quint8(value >> 8));
}

bool VirtualPlc::bit(quint16 bitAddress) const
{
    return (byteAt(bitAddress / 8) >> (bitAddress % 8)) & 1;
}

void VirtualPlc::setBit(quint16 bitAddress, bool on)
{
    const quint8 mask = quint8(1u << (bitAddress % 8));
    quint8 &b = m_memory[bitAddress / 8];
    b = on ? quint8(b | mask) : quint8(b & ~mask);
}

void VirtualPlc::animate()
{
    setWord(CounterWord, quint16(word(CounterWord) + 1));
    setBit(ToggleBit, !bit(ToggleBit));
}

QByteArray VirtualPlc::answer(const QByteArray &request)
{
    unsigned station = 0;
    const bool stationReadable = hextext::read(request, 1, 2, &station);
    if (stationReadable && station != m_station)
        return QByteArray();
    if (!stationReadable || request.at(0) != line::Stx)
        return NakReply;
    const int length = requestLength(request);
    if (length <= 0 || !soundFrame(request, length))
        return NakReply;
    return execute(request);
}

QByteArray VirtualPlc::execute(const QByteArray &request)
{
    const QByteArray command = request.mid(3, 2);
    const unsigned address = field(request, 5, 4);

    if (command == "51") {
        const unsigned count = field(request, 9, 2);
        QByteArray data(2 * int(count), Qt::Uninitialized);
        char *p = data.data();
        for (unsigned i = 0; i < count; ++i) {
            const quint8 b = byteAt(quint16(address + i));
            *p++ = hextext::digit(b >> 4);
            *p++ = hextext::digit(b);
        }
        return reply(command, data);
    }
    if (command == "61") {
        const unsigned count = field(request, 9, 2);
        for (unsigned i = 0; i < count; ++i)
            setByte(quint16(address + i), quint8(field(request, 11 + 2 * int(i), 2)));
        return reply(command, QByteArray());
    }
    setBit(quint16(address), command == "70");
    return reply(command, QByteArray());
}

QByteArray VirtualPlc::reply(const QByteArray &command, const QByteArray &data) const
{
    QByteArray out;
    out.reserve(10 + data.size());
    out.append(line::Ack);
    hextext::append(out, m_station, 2);
    out.append(command);
    out.append("00");
    out.append(data);
    out.append(line::Etx);
    hextext::append(out, hextext::sum(out, 1, out.size() - 1), 2);
    return out;
}
