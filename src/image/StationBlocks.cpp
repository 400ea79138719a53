// SPDX-License-Identifier: MIT
#include "image/StationBlocks.h"

namespace {

// The (station, start) pair as the index's key, scrambled by a bijective
// mix so that Qt's hash of it spreads the keys of neighbouring blocks.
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

// Exact, case-sensitive: the text is the kind's, character for character.
bool IsKindText(const QString &text, const char *kindText)
{
    const QChar *c = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (kindText[i] == '\0' || c[i].unicode() != quint8(kindText[i]))
            return false;
    }
    return kindText[n] == '\0';
}

bool HasKeys(const EXTENDVAR &block, qint32 station, const RegisterKind &kind, qint32 startAddr)
{
    return block.station == station && block.startAddr == startAddr && IsKindText(block.regType, kind.text);
}

// The index made again from the list as it stands, the first match winning:
// extendList is exported, and the host may have changed it.
void IndexAgain(Zentor_Electric &drv)
{
    for (QHash<quint64, int> &index : drv.extendIndex)
        index.clear();
    for (int i = 0; i < drv.extendList.size(); ++i) {
        const EXTENDVAR &block = drv.extendList.at(i);
        const RegisterKind *kind = FindKind(block.regType);
        if (!kind)
            continue;
        QHash<quint64, int> &index = drv.extendIndex[kind->index];
        const quint64 key = BlockKey(block.station, block.startAddr);
        if (!index.contains(key))
            index.insert(key, i);
    }
    drv.extendIndexed = drv.extendList.size();
}

}  // namespace

int FindOrAppendBlock(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 startAddr)
{
    if (drv.extendIndexed != drv.extendList.size())
        IndexAgain(drv);
    const quint64 key = BlockKey(station, startAddr);
    QHash<quint64, int> &index = drv.extendIndex[kind.index];
    auto it = index.constFind(key);
    if (it != index.constEnd() && !HasKeys(drv.extendList.at(it.value()), station, kind, startAddr)) {
        // The block found has other keys now: the list was rearranged.
        IndexAgain(drv);
        it = index.constFind(key);
    }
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
    drv.extendIndexed = drv.extendList.size();
    return at;
}
