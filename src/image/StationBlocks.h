// SPDX-License-Identifier: MIT
// The per-station value blocks of multi-station mode. Callers hold dataMutex.
#ifndef STATION_BLOCKS_H
#define STATION_BLOCKS_H

#include "image/RegisterKinds.h"

#include <QVarLengthArray>

#include <climits>

// Start of the block that holds unit n: bit kinds keep eight bits per block.
inline qint64 BlockStart(const RegisterKind &kind, qint64 n) { return kind.isBit() ? n / 8 * 8 : n; }

// Number of the first unit of an access that starts at register `start`.
// "32CV" halves are numbered two per register, so that accesses starting at
// neighbouring registers never share a half's block.
inline qint64 FirstUnit(const RegisterKind &kind, qint32 start)
{
    return kind.unit == Unit::Word32 ? 2 * qint64(start) : qint64(start);
}

// Indexes in extendList of the blocks of one station's kind with the starts
// first, first + step, ... (at.size() of them): for each, the first block
// from the start of the list with those keys, whatever the host did to the
// list; the missing ones are appended, in the order of their starts. One
// pass over the list serves the whole access. A frame's blocks fit `at`
// without an allocation.
using BlockIndexes = QVarLengthArray<int, 256>;
void FindOrAppendBlocks(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint64 first, int step,
                        BlockIndexes &at);

// The one walk over the blocks of an access: count units of one station's
// kind from register (bit, for bit kinds) `start` on. visit(i, block, bit)
// is called for unit i with the block that holds it and, for bit kinds, the
// unit's bit in the block's byte (0 for word kinds). Units numbered outside
// 0..INT_MAX have no block and are passed by.
template <typename Visit>
void WalkBlocks(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 start, qint64 count,
                Visit visit)
{
    const qint64 first = FirstUnit(kind, start);
    const qint64 from = qMax<qint64>(0, -first);
    const qint64 to = qMin<qint64>(count, qint64(INT_MAX) - first + 1);
    if (to <= from)
        return;
    const int step = kind.isBit() ? 8 : 1;
    const qint64 lo = BlockStart(kind, first + from);
    BlockIndexes at;
    at.resize(int((BlockStart(kind, first + to - 1) - lo) / step + 1));
    FindOrAppendBlocks(drv, station, kind, lo, step, at);
    for (qint64 i = from; i < to; ++i) {
        const qint64 n = first + i;
        visit(i, drv.extendList[at[int((BlockStart(kind, n) - lo) / step)]], kind.isBit() ? int(n % 8) : 0);
    }
}

#endif
