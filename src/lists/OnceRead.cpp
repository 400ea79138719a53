#include "driver/DriverInternal.h"
#include "lists/ListLimits.h"

namespace {

bool SamePiece(const RW_VAR &a, const RW_VAR &b)
{
    return a.reqType == b.reqType && a.reqId == b.reqId && a.station == b.station && a.startAddr == b.startAddr &&
           a.count == b.count && a.regType == b.regType;
}

}  // namespace

qint32 AddListOnceReadVar(RW_VAR *v)
{
    Zentor_Electric &d = PLC_driver;
    if (!v || v->startAddr < 0)
        return 0;
    COM_INFO *ci = d.comInfo;
    if (!ci || v->count < 0) {
        QMutexLocker lock(&d.listMutex);
        return d.onceReadList.size();
    }

    v->bitCount = 0;
    v->bitOffset = 0;
    if (ci->multiStation == 0)
        v->station = ci->station;

    // Whole read units: bytes of bits, D registers for "D_bit", else registers.
    const qint64 a = v->startAddr;
    const RegisterKind *kind = FindKind(v->regType);
    const bool dBit = IsDBit(v->regType);
    qint64 first = a;
    qint64 units = v->count;
    if (kind && kind->isBit()) {
        first = a / 8 * 8;
        units = (a % 8 + v->count) / 8 + 1;
    } else if (dBit) {
        first = a / 16;
        units = (a % 16 + v->count) / 16 + 1;
    }
    units = qMin<qint64>(units, kMaxAccessUnits);

    // Bit kinds are cut by bytes; "D_bit" by D registers; any other text by
    // 16-bit units, "32CV" in whole registers.
    const PieceLimit l = kind ? LimitFor(*kind, ci->maxUnits, 1) : LimitFor(DKind(), ci->maxUnits, 1);
    const qint64 pieces = (units + l.units - 1) / l.units;

    QMutexLocker lock(&d.listMutex);
    // Once the list is full every further piece is dropped or a duplicate:
    // nothing more can change, so the cut stops there.
    for (qint64 i = 0; i < pieces && d.onceReadList.size() < 1024; ++i) {
        v->startAddr = qint32(first + i * l.step);
        v->count = qint32(i == pieces - 1 ? units - (pieces - 1) * l.units : l.units);
        bool queued = false;
        for (const RW_VAR &e : d.onceReadList) {
            if (SamePiece(e, *v)) {
                queued = true;
                break;
            }
        }
        if (!queued)
            d.onceReadList.append(*v);
    }
    // The host's record ends up holding the last piece.
    const qint64 last = qMax<qint64>(pieces - 1, 0);
    v->startAddr = qint32(first + last * l.step);
    v->count = qint32(pieces > 0 ? units - last * l.units : units);
    return d.onceReadList.size();
}
