#include "image/StationBlocks.h"

namespace {

// The (station, start) pair as the index's key. Qt 5 hashes a 64-bit key by
// folding its halves with an exclusive or, which maps the pairs of a few
// hundred stations and a thousand registers onto about a thousand buckets:
// 100,000 blocks made a lookup walk chains of a hundred. The pair is first
// scrambled by a bijective mix (xor-shifts and odd multipliers, each
// invertible), so keys stay distinct and spread over the whole table.
inline quint64 BlockKey(qint32 station, qint32 startAddr)
{
    quint64 x = (quint64(quint32(station)) << 32) | quint32(startAddr);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

}  // namespace

int FindOrAppendBlock(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 startAddr)
{
    const quint64 key = BlockKey(station, startAddr);
    QHash<quint64, int> &index = drv.extendIndex[kind.index];
    const auto it = index.constFind(key);
    if (it != index.constEnd())
        return it.value();

    EXTENDVAR block;
    block.station = station;
    block.regType = QLatin1String(kind.text);
    block.startAddr = startAddr;
    block.data = QByteArray(4, '\0');
    drv.extendList.append(block);
    const int at = drv.extendList.size() - 1;
    index.insert(key, at);
    return at;
}
