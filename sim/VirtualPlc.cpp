// SPDX-License-Identifier: MIT
#include "VirtualPlc.h"

#include "FrameLayout.h"
#include "HexText.h"
#include "RequestSplitter.h"

using namespace plcframe;

namespace {

const QByteArray NakReply(1, Nak);

// Every character between the command and the ETX, and both checksum digits,
// must be hex digits; the fields are read afterwards without further checks.
bool soundFrame(const QByteArray &request, int length)
{
    const int etx = length - TailSize;
    if (request.size() != length || request.at(etx) != Etx)
        return false;
    for (int i = HeadSize; i < etx; ++i) {
        if (hextext::value(request.at(i)) < 0)
            return false;
    }
    unsigned checksum = 0;
    return hextext::read(request, etx + 1, 2, &checksum) && checksum == hextext::sum(request, StationPos, etx);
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

void VirtualPlc::store(quint16 address, const quint8 *bytes, int count, MemoryHistory::Cause cause)
{
    if (m_history)
        m_history->record(address, bytes, count, cause);
    for (int i = 0; i < count; ++i)
        m_memory[quint16(address + i)] = bytes[i];
}

void VirtualPlc::setByte(quint16 address, quint8 value)
{
    store(address, &value, 1, MemoryHistory::Cause::Set);
}

void VirtualPlc::setBytes(quint16 address, const QByteArray &bytes)
{
    store(address, reinterpret_cast<const quint8 *>(bytes.constData()), qMin(int(bytes.size()), MemorySize),
          MemoryHistory::Cause::Set);
}

quint16 VirtualPlc::word(quint16 address) const
{
    // The cast wraps the second byte: a word at 0xFFFF takes its high byte from address 0.
    return quint16(byteAt(address) | (byteAt(quint16(address + 1)) << 8));
}

void VirtualPlc::setWord(quint16 address, quint16 value)
{
    const quint8 bytes[2] = {quint8(value), quint8(value >> 8)};
    store(address, bytes, 2, MemoryHistory::Cause::Set);
}

quint32 VirtualPlc::dword(quint16 address) const
{
    return word(address) | (quint32(word(quint16(address + 2))) << 16);
}

void VirtualPlc::setDword(quint16 address, quint32 value)
{
    const quint8 bytes[4] = {quint8(value), quint8(value >> 8), quint8(value >> 16), quint8(value >> 24)};
    store(address, bytes, 4, MemoryHistory::Cause::Set);
}

bool VirtualPlc::bit(quint16 bitAddress) const
{
    return (byteAt(bitAddress / 8) >> (bitAddress % 8)) & 1;
}

namespace {

quint8 withBit(quint8 byte, int bit, bool on)
{
    const quint8 mask = quint8(1u << bit);
    return on ? quint8(byte | mask) : quint8(byte & ~mask);
}

}  // namespace

void VirtualPlc::setBit(quint16 bitAddress, bool on)
{
    const quint8 b = withBit(byteAt(bitAddress / 8), bitAddress % 8, on);
    store(quint16(bitAddress / 8), &b, 1, MemoryHistory::Cause::Set);
}

void VirtualPlc::animate()
{
    const quint16 next = quint16(word(CounterWord) + 1);
    const quint8 counter[2] = {quint8(next), quint8(next >> 8)};
    store(CounterWord, counter, 2, MemoryHistory::Cause::Animate);
    const quint8 toggled = withBit(byteAt(ToggleBit / 8), ToggleBit % 8, !bit(ToggleBit));
    store(ToggleBit / 8, &toggled, 1, MemoryHistory::Cause::Animate);
}

void VirtualPlc::addCounter32(quint16 address)
{
    m_counters.push_back(address);
}

void VirtualPlc::attachHistory(std::shared_ptr<MemoryHistory> history)
{
    m_history = std::move(history);
    if (m_history)
        m_history->start(m_memory);
}

VirtualPlc::Intent VirtualPlc::intent(const QByteArray &request) const
{
    Intent out;
    unsigned station = 0;
    const bool stationReadable = hextext::read(request, StationPos, StationDigits, &station);
    if (stationReadable && station != m_station)
        return out;
    out.kind = Intent::Nak;
    if (!stationReadable || request.at(0) != Stx)
        return out;
    const int length = requestLength(request);
    if (length <= 0 || !soundFrame(request, length))
        return out;
    if (isCommand(request.constData(), Read)) {
        out.kind = Intent::Read;
        out.readBytes = int(field(request, CountPos, CountDigits));
    } else {
        out.kind = Intent::Write;
    }
    return out;
}

QByteArray VirtualPlc::answer(const QByteArray &request)
{
    return answer(request, intent(request));
}

QByteArray VirtualPlc::answer(const QByteArray &request, const Intent &intent)
{
    for (const quint16 at : m_counters) {
        const quint32 next = dword(at) + 1;
        const quint8 bytes[4] = {quint8(next), quint8(next >> 8), quint8(next >> 16), quint8(next >> 24)};
        store(at, bytes, 4, MemoryHistory::Cause::Counter);
    }
    switch (intent.kind) {
    case Intent::Silent:
        return QByteArray();
    case Intent::Nak:
        return NakReply;
    case Intent::Read:
    case Intent::Write:
        break;
    }
    return execute(request);
}

QByteArray VirtualPlc::execute(const QByteArray &request)
{
    const QByteArray command = request.mid(CommandPos, CommandChars);
    const unsigned address = field(request, AddressPos, AddressDigits);

    if (command == Read) {
        const unsigned count = field(request, CountPos, CountDigits);
        QByteArray data(2 * int(count), Qt::Uninitialized);
        char *p = data.data();
        for (unsigned i = 0; i < count; ++i) {
            const quint8 b = byteAt(quint16(address + i));
            *p++ = hextext::digit(b >> 4);
            *p++ = hextext::digit(b);
        }
        return reply(command, data);
    }
    if (command == WriteWords) {
        const unsigned count = field(request, CountPos, CountDigits);
        quint8 bytes[255];
        for (unsigned i = 0; i < count; ++i)
            bytes[i] = quint8(field(request, WriteDataPos + ByteDigits * int(i), ByteDigits));
        store(quint16(address), bytes, int(count), MemoryHistory::Cause::Write);
        return reply(command, QByteArray());
    }
    const quint16 bitAddress = quint16(address);
    const quint8 b = withBit(byteAt(bitAddress / 8), bitAddress % 8, command == SetBit);
    store(quint16(bitAddress / 8), &b, 1, MemoryHistory::Cause::Write);
    return reply(command, QByteArray());
}
QByteArray VirtualPlc::reply(const QByteArray &command, const QByteArray &data) const
{
    QByteArray out;
    out.reserve(AnswerSize(0) + data.size());
    out.append(Ack);
    hextext::append(out, m_station, StationDigits);
    out.append(command);
    out.append(AnswerCode);
    out.append(data);
    out.append(Etx);
    hextext::append(out, hextext::sum(out, 1, out.size() - 1), 2);
    return out;
}
