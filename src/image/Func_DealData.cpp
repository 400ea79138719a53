#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"
#include "image/StationBlocks.h"

namespace {

// Value of one data character. No character is refused: replies that passed
// the checksum are decoded as they stand.
inline quint32 CharValue(quint8 b)
{
    if (b >= 0x30 && b <= 0x3F)
        return b & 0x0F;
    if (b >= 0x41)
        return quint32(b - 0x37) % 16;
    return 0;
}

// The byte made of the two characters at i and i + 1, high four bits first.
inline quint32 ByteAt(const char *r, qint64 i)
{
    return (CharValue(quint8(r[i])) << 4) | CharValue(quint8(r[i + 1]));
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
};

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
    const qint64 first = kind.isBit() ? BlockStart(kind, qint32(d.start)) : d.start;
    for (qint64 k = 0; k < units; ++k) {
        const qint32 start = qint32(first + (kind.isBit() ? 8 * k : k));
        const int at = FindOrAppendBlock(drv, station, kind, start);
        const qint64 i = d.pos + width * k;
        if (!d.has(width * k, width))
            continue;
        EXTENDVAR &block = drv.extendList[at];
        if (kind.isBit()) {
            block.data = QByteArray(1, char(ByteAt(d.chars, i)));
        } else {
            const char two[2] = {char(ByteAt(d.chars, i)), char(ByteAt(d.chars, i + 2))};
            block.data = QByteArray(two, 2);
        }
    }
}

}  // namespace

void SaveBitToUC(const QByteArray *reply, Area<quint8> area)
{
    const ReplyData d = PendingData(reply);
    const qint64 first = d.start / 8;
    for (qint64 k = 0; k < d.count / 2 && d.has(2 * k, 2); ++k)
        area.put(first + k, quint8(ByteAt(d.chars, d.pos + 2 * k)));
}

void SaveWordToUS(const QByteArray *reply, Area<quint16> area)
{
    const ReplyData d = PendingData(reply);
    for (qint64 k = 0; k < d.count / 4 && d.has(4 * k, 4); ++k) {
        const qint64 i = d.pos + 4 * k;
        area.put(d.start + k, quint16(ByteAt(d.chars, i) | (ByteAt(d.chars, i + 2) << 8)));
    }
}

void SaveWordToUI(const QByteArray *reply, Area<quint32> area)
{
    const ReplyData d = PendingData(reply);
    for (qint64 k = 0; k < d.count / 8 && d.has(8 * k, 8); ++k) {
        const qint64 i = d.pos + 8 * k;
        quint32 v = 0;
        for (int j = 0; j < 4; ++j)
            v |= ByteAt(d.chars, i + 2 * j) << (8 * j);
        area.put(d.start + k, v);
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
