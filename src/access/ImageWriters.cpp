// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "image/StationBlocks.h"
#include "image/Values.h"

void SetBitToUC(qint32 start, Area<quint8> area, const QByteArray *value, qint32 count)
{
    // A negative count makes n negative, and the loop stores nothing.
    const qint64 n = qMin<qint64>(count, value->size());
    for (qint64 i = 0; i < n; ++i)
        PutBit(area, qint64(start) + i, quint8(value->at(int(i))) == 1);
}

void SetBitToUS(qint32 start, Area<quint16> area, const QByteArray *value, qint32 count)
{
    const qint64 n = qMin<qint64>(count, value->size());
    for (qint64 i = 0; i < n; ++i) {
        const qint64 bit = qint64(start) + i;
        // The sign needs its own test: -5 / 16 truncates to 0 and would pass as element 0.
        // Skipping rather than stopping lets later bits of a run with a negative start still land.
        if (bit < 0 || !area.contains(bit / 16))
            continue;
        // Bit 35 is element 2, mask 0x0008; the other 15 bits keep their values.
        const quint16 mask = quint16(1u << (bit % 16));
        quint16 &e = area.data[bit / 16];
        e = quint8(value->at(int(i))) == 1 ? quint16(e | mask) : quint16(e & ~mask);
    }
}

void SetWordToUS(qint32 start, Area<quint16> area, const QByteArray *value, qint32 count)
{
    const quint8 *b = reinterpret_cast<const quint8 *>(value->constData());
    // An odd last byte is ignored.
    const qint64 n = qMin<qint64>(count, value->size() / 2);
    for (qint64 k = 0; k < n; ++k)
        area.put(qint64(start) + k, quint16(b[2 * k] | (b[2 * k + 1] << 8)));
}

void SetWordToUI(qint32 start, Area<quint32> area, const QByteArray *value, qint32 count)
{
    const quint8 *b = reinterpret_cast<const quint8 *>(value->constData());
    // count is in 16-bit halves but start is a register number: count 5 with 12 bytes stores
    // min(2, 3) = 2 registers.
    const qint64 n = qMin<qint64>(count / 2, value->size() / 4);
    for (qint64 k = 0; k < n; ++k) {
        const quint8 *u = b + 4 * k;
        area.put(qint64(start) + k, quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24);
    }
}

namespace {

// Multi-station mode keeps one block per byte of bits or per 16-bit unit.
void WriteToBlocks(const RW_VAR &v, const RegisterKind &kind)
{
    const qint64 count = qMin<qint64>(v.count, kMaxAccessUnits);
    if (kind.isBit()) {
        // Every bit's block is looked up, also where no value byte is left.
        WalkBlocks(PLC_driver, v.station, kind, v.startAddr, count, [&](qint64 i, EXTENDVAR &block, int bit) {
            if (block.data.isEmpty() || i >= v.data.size())
                return;
            const quint8 mask = quint8(1u << bit);
            // Eight bits share this byte, so it is read first and only one bit changes.
            const quint8 old = quint8(block.data.at(0));
            const quint8 now = quint8(v.data.at(int(i))) == 1 ? quint8(old | mask) : quint8(old & ~mask);
            block.data = QByteArray(1, char(now));
        });
        return;
    }
    // A unit the value holds no bytes for makes no block.
    WalkBlocks(PLC_driver, v.station, kind, v.startAddr, qMin<qint64>(count, v.data.size() / 2),
               [&](qint64 i, EXTENDVAR &block, int) { block.data = v.data.mid(int(2 * i), 2); });
}

}  // namespace

void StoreWrite(const RW_VAR &v, const RegisterKind &kind)
{
    Zentor_Electric &d = PLC_driver;
    QMutexLocker lock(&d.dataMutex);
    OnValues(d, kind,
             Overload{[&](Area<quint8> a) { SetBitToUC(v.startAddr, a, &v.data, v.count); },
                      [&](Area<quint16> a) { SetWordToUS(v.startAddr, a, &v.data, v.count); },
                      [&](Area<quint32> a) { SetWordToUI(v.startAddr, a, &v.data, v.count); }},
             [&] { WriteToBlocks(v, kind); });
}

void WriteDataToLocal(const RW_VAR *v)
{
    if (const RegisterKind *kind = v ? FindKind(v->regType) : nullptr)
        StoreWrite(*v, *kind);
}
