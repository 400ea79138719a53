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

#endif
