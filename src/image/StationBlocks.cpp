#include "image/StationBlocks.h"

int FindOrAppendBlock(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint32 startAddr)
{
    const quint64 key = (quint64(quint32(station)) << 32) | quint32(startAddr);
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
