// How many units one request may carry, and how far startAddr moves per
// piece, for each kind of unit.
#ifndef LIST_LIMITS_H
#define LIST_LIMITS_H

#include "driver/DriverInternal.h"

struct PieceLimit
{
    qint32 units;  // units per piece or block
    qint32 step;   // startAddr advance per full piece
};

// maxUnits below 1 is taken as 1. Bit kinds count bits in the cyclic list
// (bitsPerUnit 8) and bytes in one-shot reads (bitsPerUnit 1). "32CV" pieces
// hold whole registers: an even number of 16-bit units, at least 2, and
// advance by registers.
inline PieceLimit LimitFor(const RegisterKind &kind, qint32 maxUnits, qint32 bitsPerUnit)
{
    const qint64 l = qMax(maxUnits, 1);
    switch (kind.unit) {
    case Unit::Bit: {
        const qint32 units = qint32(qMin<qint64>(l * bitsPerUnit, kMaxAccessUnits * 8));
        return {units, qint32(qMin<qint64>(l * 8, kMaxAccessUnits * 8))};
    }
    case Unit::Word16:
        return {qint32(l), qint32(l)};
    case Unit::Word32: {
        const qint32 units = qMax<qint32>(2, qint32(l & ~qint64(1)));
        return {units, units / 2};
    }
    }
    return {1, 1};
}

#endif
