// The per-station value blocks of multi-station mode. Callers hold dataMutex.
#ifndef STATION_BLOCKS_H
#define STATION_BLOCKS_H

#include "image/RegisterKinds.h"

// Index in extendList of the first block with these keys; a block with four
// zero data bytes is appended when there is none.
int FindOrAppendBlock(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 startAddr);

// Start of the block that holds unit n: bit kinds keep eight bits per block.
inline qint32 BlockStart(const RegisterKind &kind, qint32 n)
{
    return kind.isBit() ? qint32(n / 8 * 8) : n;
}

// Number of the first unit of an access that starts at register `start`.
// A "32CV" register has two 16-bit halves, each in a block of its own, and
// the halves are numbered two per register: counted from the register
// number instead, the high half of one register and the low half of the
// next would share a block, and accesses starting at neighbouring
// registers would overwrite each other's values.
inline qint64 FirstUnit(const RegisterKind &kind, qint32 start)
{
    return kind.unit == Unit::Word32 ? 2 * qint64(start) : qint64(start);
}

#endif
