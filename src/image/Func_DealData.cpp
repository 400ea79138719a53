// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/HexText.h"
#include "image/StationBlocks.h"
#include "image/Values.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

// Where the data of a frame's reply lies; no position before the reply's
// start or past its end is ever read. Plain ints: all of it lies within one
// QByteArray, and a 32-bit CPU pays for every 64-bit step.
struct ReplyData
{
    const char *chars;
    int length;     // bytes in the reply
    int pos;        // first data character
    int count;      // data characters (0 when the frame's numbers make none)
    qint32 start;   // first register (or bit) number
    const ReplyBytes *bytes;  // the data decoded, if CheckReply did

    bool has(qint64 i, int width) const { return pos + i + width - 1 < length; }

    // How many whole units of `width` characters the data holds within the
    // reply: the units k for which has(width * k, width) holds.
    int units(int width) const { return count > 0 && length > pos ? qMin(count, length - pos) / width : 0; }

    // The byte made of data characters i and i + 1: decoded already where
    // CheckReply did.
    quint8 byte(qint64 i) const
    {
        if (bytes && i % 2 == 0 && i / 2 < bytes->count)
            return bytes->at[i / 2];
        quint8 b;
        hex::DecodeBytes(chars + pos + i, 1, &b);
        return b;
    }
    quint32 word16(qint64 k) const { return byte(4 * k) | quint32(byte(4 * k + 2)) << 8; }
};

ReplyData DataOf(const QByteArray &reply, const Protocol &frame, const ReplyBytes *bytes = nullptr)
{
    ReplyData d{reply.constData(), reply.size(), frame.dataPos, frame.dataLen, frame.var.startAddr, bytes};
    if (d.pos < 0 || d.count < 0)
        d.count = 0;
    return d;
}

// Elements first + k of the area for the units k of n that lie inside it:
// replies carry values low byte first, so the decoded bytes are the
// elements' little-endian image.
template <typename T>
void StoreUnits(const ReplyData &d, Area<T> area, qint32 first, int n)
{
    if (!area.data || n <= 0 || first >= area.size || first <= -n)
        return;
    const int from = first < 0 ? -first : 0;
    const int to = qMin(n, area.size - first);
    if (to <= from)
        return;
    T *out = area.data + first + from;
    constexpr int w = int(sizeof(T));
    if (d.bytes && w * to <= d.bytes->count)
        std::memcpy(out, d.bytes->at + w * from, size_t(w * (to - from)));
    else
        hex::DecodeBytes(d.chars + d.pos + 2 * w * from, w * (to - from), reinterpret_cast<quint8 *>(out));
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (int k = 0; k < to - from; ++k)
        out[k] = qFromLittleEndian(out[k]);
#endif
}

// Multi-station storing: a byte of bits or a 16-bit unit per block. Every
// block the data covers is looked up, also where the reply ends early.
void SaveToBlocks(const ReplyData &d, const Protocol &frame, const RegisterKind &kind)
{
    const qint32 station = frame.var.station;
    if (kind.isBit()) {
        // Keyed by whole bytes, as the image and host reads are.
        const qint64 bytes = qMin<qint64>(d.count / 2, kMaxAccessUnits);
        WalkBlocks(PLC_driver, station, kind, qint32(BlockStart(kind, frame.var.startAddr)), 8 * bytes,
                   [&](qint64 i, EXTENDVAR &block, int bit) {
                       const qint64 c = 2 * (i / 8);
                       if (bit != 0 || !d.has(c, 2))
                           return;
                       block.data.resize(1);  // in place: the buffer is kept from reply to reply
                       block.data[0] = char(d.byte(c));
                   });
        return;
    }
    const qint64 units = qMin<qint64>(d.count / 4, kMaxAccessUnits);
    WalkBlocks(PLC_driver, station, kind, frame.var.startAddr, units, [&](qint64 i, EXTENDVAR &block, int) {
        if (!d.has(4 * i, 4))
            return;
        block.data.resize(2);
        block.data[0] = char(d.byte(4 * i));
        block.data[1] = char(d.byte(4 * i + 2));
    });
}

// The units of the reply that fall into the area, for each element type.
void Save(const ReplyData &d, Area<quint8> area) { StoreUnits(d, area, d.start / 8, d.units(2)); }
void Save(const ReplyData &d, Area<quint16> area) { StoreUnits(d, area, d.start, d.units(4)); }
void Save(const ReplyData &d, Area<quint32> area) { StoreUnits(d, area, d.start, d.units(8)); }

const Protocol &PendingFrame() { return PLC_driver.protocolList.constFirst(); }

}  // namespace

void SaveBitToUC(const QByteArray *reply, Area<quint8> area) { Save(DataOf(*reply, PendingFrame()), area); }
void SaveWordToUS(const QByteArray *reply, Area<quint16> area) { Save(DataOf(*reply, PendingFrame()), area); }
void SaveWordToUI(const QByteArray *reply, Area<quint32> area) { Save(DataOf(*reply, PendingFrame()), area); }

void StoreReply(const QByteArray &reply, const Protocol &frame, const RegisterKind &kind, const ReplyBytes *bytes)
{
    // The data's view made in each branch: the image's stays in registers.
    OnValues(
        PLC_driver, kind, [&](auto area) { Save(DataOf(reply, frame, bytes), area); },
        [&] { SaveToBlocks(DataOf(reply, frame, bytes), frame, kind); });
}

void SaveToLocalDataErea(const QByteArray *reply)
{
    if (!reply || PLC_driver.protocolList.isEmpty())
        return;
    const Protocol &frame = PendingFrame();
    if (const RegisterKind *kind = FindKind(frame.var.regType))
        StoreReply(*reply, frame, *kind);
}

namespace {

// The 16-bit area the host names. A pointer into the register image ends
// where the image's area that holds it ends; any other is the host's own
// area, whose size is the host's to keep.
Area<quint16> NamedWordArea(quint16 *area)
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(area);
    for (const RegisterKind &k : kKindTable) {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(k.area(PLC_driver));
        const std::uintptr_t end = begin + std::uintptr_t(k.elements) * std::uintptr_t(k.elementBytes());
        if (p >= begin && p < end)
            return {area, int((end - p) / sizeof(quint16))};
    }
    return {area, INT_MAX};
}

// W with the bit of the write list's head applied: bit startAddr mod 16 set
// by a first data byte 1, cleared by 0; any other byte leaves W as it is.
quint32 WithHeadBit(quint32 w, const QList<RW_VAR> &writes)
{
    if (writes.isEmpty() || writes.first().data.isEmpty())
        return w;
    const RW_VAR &head = writes.first();
    const int bit = head.startAddr % 16;
    const quint8 state = quint8(head.data.at(0));
    // A negative register number has a negative remainder and names no bit.
    if (bit >= 0 && state == 1)
        return w | 1u << bit;
    if (bit >= 0 && state == 0)
        return w & ~(1u << bit);
    return w;
}

}  // namespace

void SpecialRegisterSave(QByteArray *reply, quint16 *area)
{
    Zentor_Electric &drv = PLC_driver;
    if (!reply || drv.protocolList.isEmpty())
        return;
    const Protocol &frame = drv.protocolList.constFirst();
    const ReplyData d = DataOf(*reply, frame);
    Area<quint16> named = NamedWordArea(area);
    quint32 w = 0;  // the last register decoded, whether or not it landed
    for (qint64 k = 0; k < d.units(4); ++k) {
        w = d.word16(k);
        named.put(d.start + k, quint16(w));
    }
    if (frame.var.rwFlag != kSpecialStore || drv.protocolList.size() < 2)
        return;
    PutWriteBackValue(drv.protocolList[1].frame, quint16(WithHeadBit(w, drv.writeList)));
}
