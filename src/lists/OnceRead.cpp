// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/FrameSizes.h"
#include "lists/ListLimits.h"

#include <QPair>
#include <QVector>

namespace {

// Same request, station and kind: what a queued entry must share with a read
// to be one of its pieces.
bool SameRead(const RW_VAR &a, const RW_VAR &b)
{
    return a.reqType == b.reqType && a.reqId == b.reqId && a.station == b.station && a.regType == b.regType;
}

// The places (start, count) of the entries already queued for the same read:
// a read cut into many pieces checks each piece against these instead of
// against the whole list.
QVector<QPair<qint32, qint32>> QueuedPlaces(const QList<RW_VAR> &list, const RW_VAR &v)
{
    QVector<QPair<qint32, qint32>> out;
    for (const RW_VAR &e : list) {
        if (SameRead(e, v))
            out.append({e.startAddr, e.count});
    }
    return out;
}

}  // namespace

qint32 AddListOnceReadVar(RW_VAR *v)
{
    Zentor_Electric &d = PLC_driver;
    if (!v || v->startAddr < 0)
        return 0;
    COM_INFO *ci = d.comInfo;
    if (!ci || v->count < 0) {
        const ListLock lock;
        return d.onceReadList.size();
    }

    v->bitCount = 0;
    v->bitOffset = 0;
    if (ci->multiStation == 0)
        v->station = ci->station;

    // Whole read units: bytes of bits, D registers for "D_bit", else registers.
    const qint32 a = v->startAddr;
    const RegisterKind *kind = FindKind(v->regType);
    qint32 first = a;
    qint64 units = v->count;
    if (kind && kind->isBit()) {
        first = a / 8 * 8;
        units = framesize::OnceReadBytes(a, v->count);
    } else if (IsDBit(v->regType)) {
        first = a / 16;
        units = framesize::OnceReadDBitRegisters(a, v->count);
    }
    units = qMin<qint64>(units, kMaxAccessUnits);

    // Bit kinds are cut by bytes; "D_bit" and any other text as "D".
    const PieceLimit limit = LimitFor(kind ? *kind : DKind(), ci->maxUnits, 1);

    const ListLock lock;
    QList<RW_VAR> &list = d.onceReadList;
    // The host's record ends up holding the last piece.
    v->startAddr = first;
    v->count = 0;
    if (units <= 0)
        return list.size();
    // Pieces of one read never equal each other: each is checked against
    // the entries queued before the read only. The read is queued whole or
    // not at all: pieces the list has no room for would leave a read that
    // looks done with parts never read.
    const QVector<QPair<qint32, qint32>> queued = QueuedPlaces(list, *v);
    qint64 fresh = 0;
    CutPieces(first, qint32(units), limit, [&](qint32 start, qint32 count, qint32) {
        v->startAddr = start;
        v->count = count;
        if (!queued.contains({start, count}))
            ++fresh;
    });
    if (list.size() + fresh > kListLimit) {
        MarkFailedIfQueued(list, *v);
        return 0;
    }
    ForgetIfEmpty(list);
    CutPieces(first, qint32(units), limit, [&](qint32 start, qint32 count, qint32) {
        v->startAddr = start;
        v->count = count;
        if (!queued.contains({start, count}))
            list.append(*v);
    });
    return list.size();
}
