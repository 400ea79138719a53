#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"
#include "image/StationBlocks.h"

#include <QtEndian>

#include <climits>

namespace {

// Value of one data character. No character is refused: replies that passed
// the checksum are decoded as they stand.
constexpr quint8 CharValue(quint8 b)
{
    if (b >= 0x30 && b <= 0x3F)
        return b & 0x0F;
    if (b >= 0x41)
        return quint8((b - 0x37) % 16);
    return 0;
}

// The byte of every pair of characters, high four bits first, indexed by the
// pair's two bytes as one number (first character in the low bits): a byte
// of the reply is one table load. Of the 64 KiB, replies of hexadecimal
// digits touch 256 entries in 16 runs.
struct PairValues
{
    quint8 of[65536];
    constexpr PairValues() : of()
    {
        for (int i = 0; i < 65536; ++i)
            of[i] = quint8(CharValue(quint8(i)) << 4 | CharValue(quint8(i >> 8)));
    }
};
constexpr PairValues kPairValues;

// The byte made of the two characters at i and i + 1.
inline quint32 ByteAt(const char *r, qint64 i)
{
    return kPairValues.of[qFromLittleEndian<quint16>(r + i)];
}

// Where the data of the pending frame lies in the reply; no position before
// the reply's start is ever read.
struct ReplyData
{
    const char *chars;
    qint64 length;  // bytes in the reply
    qint64 pos;     // first data character
    qint64 count;   // data characters
    qint64 start;   // first register (or bit) number

    bool has(qint64 i, int width) const { return pos + i + width - 1 < length; }

    // How many whole units of `width` characters the data holds within the
    // reply: the units k for which has(width * k, width) holds.
    qint64 units(int width) const { return qMin(count / width, length > pos ? (length - pos) / width : 0); }
};

// The units k in [0, n) whose element first + k lies inside the area, so the
// decoding loops need no bounds test per element.
struct InArea
{
    qint64 from;
    qint64 to;
};

template <typename T>
InArea UnitsInArea(const Area<T> &area, qint64 first, qint64 n)
{
    if (!area.data)
        return {0, 0};
    const qint64 from = qMax<qint64>(0, -first);
    const qint64 to = qMin<qint64>(n, qint64(area.size) - first);
    return {from, qMax(from, to)};
}

ReplyData PendingData(const QByteArray *reply)
{
    const Protocol &p = PLC_driver.protocolList.first();
    ReplyData d{reply->constData(), reply->size(), p.dataPos, p.dataLen, p.var.startAddr};
    if (d.pos < 0 || d.count < 0)
        d.count = 0;
    return d;
}

// Multi-station storing: one block per byte of bits or per 16-bit unit.
void SaveToBlocks(const QByteArray *reply, const RegisterKind &kind)
{
    Zentor_Electric &drv = PLC_driver;
    const ReplyData d = PendingData(reply);
    const qint32 station = drv.protocolList.first().var.station;
    const int width = kind.isBit() ? 2 : 4;
    const qint64 units = qMin<qint64>(d.count / width, kMaxAccessUnits);
    // Bit blocks are keyed by whole bytes, as the image and the host reads are.
    const qint64 first = kind.isBit() ? BlockStart(kind, qint32(d.start)) : FirstUnit(kind, qint32(d.start));
    for (qint64 k = 0; k < units; ++k) {
        const qint64 start = first + (kind.isBit() ? 8 * k : k);
        if (start < 0 || start > INT_MAX)
            continue;
        const int at = FindOrAppendBlock(drv, station, kind, qint32(start));
        const qint64 i = d.pos + width * k;
        if (!d.has(width * k, width))
            continue;
        // Resized in place: a block keeps its buffer from one reply to the next.
        QByteArray &data = drv.extendList[at].data;
        if (kind.isBit()) {
            data.resize(1);
            data[0] = char(ByteAt(d.chars, i));
        } else {
            data.resize(2);
            data[0] = char(ByteAt(d.chars, i));
            data[1] = char(ByteAt(d.chars, i + 2));
        }
    }
}

}  // namespace

void SaveBitToUC(const QByteArray *reply, Area<quint8> area)
{
    const ReplyData d = PendingData(reply);
    const qint64 first = d.start / 8;
    const InArea in = UnitsInArea(area, first, d.units(2));
    const char *c = d.chars + d.pos;
    for (qint64 k = in.from; k < in.to; ++k)
        area.data[first + k] = quint8(ByteAt(c, 2 * k));
}

void SaveWordToUS(const QByteArray *reply, Area<quint16> area)
{
    const ReplyData d = PendingData(reply);
    const InArea in = UnitsInArea(area, d.start, d.units(4));
    const char *c = d.chars + d.pos;
    for (qint64 k = in.from; k < in.to; ++k)
        area.data[d.start + k] = quint16(ByteAt(c, 4 * k) | ByteAt(c, 4 * k + 2) << 8);
}

void SaveWordToUI(const QByteArray *reply, Area<quint32> area)
{
    const ReplyData d = PendingData(reply);
    const InArea in = UnitsInArea(area, d.start, d.units(8));
    const char *c = d.chars + d.pos;
    for (qint64 k = in.from; k < in.to; ++k) {
        quint32 v = 0;
        for (int j = 0; j < 4; ++j)
            v |= ByteAt(c, 8 * k + 2 * j) << (8 * j);
        area.data[d.start + k] = v;
    }
}

void SaveToLocalDataErea(const QByteArray *reply)
{
    Zentor_Electric &drv = PLC_driver;
    if (!reply || drv.protocolList.isEmpty())
        return;
    const RegisterKind *kind = FindKind(drv.protocolList.first().var.regType);
    if (!kind)
        return;
    if (drv.comInfo && drv.comInfo->multiStation != 0) {
        SaveToBlocks(reply, *kind);
        return;
    }
    switch (kind->unit) {
    case Unit::Bit:
        SaveBitToUC(reply, AreaOf<quint8>(*kind, drv));
        break;
    case Unit::Word16:
        SaveWordToUS(reply, AreaOf<quint16>(*kind, drv));
        break;
    case Unit::Word32:
        SaveWordToUI(reply, AreaOf<quint32>(*kind, drv));
        break;
    }
}

namespace {

// The size of a 16-bit image area, or 0 for a pointer that is none of them:
// a foreign area of unknown size is never written.
int WordAreaSize(const quint16 *area)
{
    for (int i = 0; i < kKindCount; ++i) {
        const RegisterKind &k = KindTable()[i];
        if (k.unit == Unit::Word16 && k.area(PLC_driver) == area)
            return k.elements;
    }
    return 0;
}

}  // namespace

void SpecialRegisterSave(QByteArray *reply, quint16 *area)
{
    Zentor_Electric &drv = PLC_driver;
    if (!reply || drv.protocolList.isEmpty())
        return;

    const ReplyData d = PendingData(reply);
    Area<quint16> view{area, WordAreaSize(area)};
    quint32 w = 0;
    for (qint64 k = 0; k < d.count / 4 && d.has(4 * k, 4); ++k) {
        const qint64 i = d.pos + 4 * k;
        w = ByteAt(d.chars, i) | (ByteAt(d.chars, i + 2) << 8);
        view.put(d.start + k, quint16(w));
    }

    if (drv.protocolList.first().var.rwFlag != 2 || drv.protocolList.size() < 2)
        return;

    if (!drv.writeList.isEmpty() && !drv.writeList.first().data.isEmpty()) {
        const RW_VAR &head = drv.writeList.first();
        const int bit = head.startAddr % 16;
        const quint8 state = quint8(head.data.at(0));
        // A negative register number has a negative remainder and names no bit.
        if (bit >= 0 && state == 1)
            w |= 1u << bit;
        else if (bit >= 0 && state == 0)
            w &= ~(1u << bit);
    }

    QByteArray &g = drv.protocolList[1].frame;
    if (g.size() < 15) {
        // Bytes the frame gains keep the look of a frame: digits, and the end
        // byte in its place.
        const int old = g.size();
        g.resize(15);
        for (int i = old; i < 15; ++i)
            g[i] = i == 12 ? frame::ETX : '0';
    } else {
        g.truncate(15);
    }
    g[8] = frame::HexDigit(w >> 4);
    g[9] = frame::HexDigit(w);
    g[10] = frame::HexDigit(w >> 12);
    g[11] = frame::HexDigit(w >> 8);
    const quint8 sum = frame::Checksum(g.constData(), 1, 12);
    g[13] = frame::HexDigit(sum >> 4);
    g[14] = frame::HexDigit(sum);
}
