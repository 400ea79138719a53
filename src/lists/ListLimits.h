// SPDX-License-Identifier: MIT
// How a variable is cut into pieces that one request may carry: the limits
// of each kind of unit, and the one cut that read lists, one-shot reads and
// host writes share.
#ifndef LIST_LIMITS_H
#define LIST_LIMITS_H

#include "driver/DriverInternal.h"

struct PieceLimit
{
    qint32 whole;  // a count up to this stays one piece
    qint32 units;  // units per piece of a count that is cut
    qint32 step;   // startAddr advance per piece
};

// maxUnits below 1 is taken as 1. Bit kinds count bits in the cyclic list
// (bitsPerUnit 8) and bytes in one-shot reads (bitsPerUnit 1). A "32CV"
// count that fits maxUnits is one piece as for every kind; one that is cut
// is cut into whole registers (an even number of units, at least 2), so
// the pieces cover exactly the registers asked for.
inline PieceLimit LimitFor(const RegisterKind &kind, qint32 maxUnits, qint32 bitsPerUnit)
{
    const qint64 l = qMax(maxUnits, 1);
    switch (kind.unit) {
    case Unit::Bit: {
        const qint32 units = qint32(qMin<qint64>(l * bitsPerUnit, kMaxAccessUnits * 8));
        return {units, units, qint32(qMin<qint64>(l * 8, kMaxAccessUnits * 8))};
    }
    case Unit::Word16:
        return {qint32(l), qint32(l), qint32(l)};
    case Unit::Word32: {
        const qint32 units = qMax<qint32>(2, qint32(l & ~qint64(1)));
        return {qint32(l), units, units / 2};
    }
    }
    return {1, 1, 1};
}

// Cuts count units from start: one piece when the count fits limit.whole,
// else pieces of limit.units, each limit.step further on. takePiece(start, count,
// done) is called for every piece, done counting the units before it.
// The number of pieces CutPieces cuts count units into.
inline qint32 PieceCount(qint32 count, const PieceLimit &limit)
{
    return count <= limit.whole ? 1 : qint32((qint64(count) + limit.units - 1) / limit.units);
}

template <typename TakePiece>
void CutPieces(qint32 start, qint32 count, const PieceLimit &limit, TakePiece takePiece)
{
    if (count <= limit.whole) {
        takePiece(start, count, 0);
        return;
    }
    const qint32 pieces = PieceCount(count, limit);
    for (qint32 i = 0; i < pieces; ++i) {
        const qint32 done = i * limit.units;
        takePiece(qint32(start + qint64(i) * limit.step), i == pieces - 1 ? count - done : limit.units, done);
    }
}

#endif
