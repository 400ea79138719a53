// SPDX-License-Identifier: MIT
// The per-station value blocks of multi-station mode. Callers hold dataMutex.
#ifndef STATION_BLOCKS_H
#define STATION_BLOCKS_H

#include "image/RegisterKinds.h"

#include <climits>

// Index in extendList of the first block with these keys; a block with four
// zero data bytes is appended when there is none.
int FindOrAppendBlock(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 startAddr);

// Start of the block that holds unit n: bit kinds keep eight bits per block.
inline qint32 BlockStart(const RegisterKind &kind, qint32 n)
{
    return kind.isBit() ? qint32(n / 8 * 8) : n;
}

// Number of the first unit of an access that starts at register `start`.
// "32CV" halves are numbered two per register, so that accesses starting at
// neighbouring registers never share a half's block.
inline qint64 FirstUnit(const RegisterKind &kind, qint32 start)
{
    return kind.unit == Unit::Word32 ? 2 * qint64(start) : qint64(start);
}

// The one walk over the blocks of an access: count units of one station's
// kind from register (bit, for bit kinds) `start` on. visit(i, block, bit)
// is called for unit i with the block that holds it and, for bit kinds, the
// unit's bit in the block's byte (0 for word kinds). Eight bits share one
// lookup; units numbered outside 0..INT_MAX have no block and are passed by.
template <typename Visit>
void WalkBlocks(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 start, qint64 count,
                Visit visit)
{
    const qint64 first = FirstUnit(kind, start);
    const qint64 from = qMax<qint64>(0, -first);
    const qint64 to = qMin<qint64>(count, qint64(INT_MAX) - first + 1);
    if (!kind.isBit()) {
        for (qint64 i = from; i < to; ++i)
            visit(i, drv.extendList[FindOrAppendBlock(drv, station, kind, qint32(first + i))], 0);
        return;
    }
    EXTENDVAR *block = nullptr;
    for (qint64 i = from; i < to; ++i) {
        const qint64 n = first + i;
        if (!block || n % 8 == 0)
            block = &drv.extendList[FindOrAppendBlock(drv, station, kind, BlockStart(kind, qint32(n)))];
        visit(i, *block, int(n % 8));
    }
}

#endif
