#include "driver/DriverInternal.h"

qint32 GetDriverReturnValue(qint32 reqType, qint32 family)
{
    static const qint32 kBase[8] = {1, 11, 41, 71, 100, 111, 141, 171};
    if (family < 0 || family > 7)
        return 200;
    if (family == 0 || family == 4)
        return kBase[family];
    return (reqType >= 1 && reqType <= 11) ? kBase[family] + reqType : kBase[family];
}

qint32 DealDataOfLocalArea(const QByteArray *reply, qint32 length)
{
    Zentor_Electric &d = PLC_driver;
    if (d.protocolList.isEmpty())
        return 0;
    const Protocol &pending = d.protocolList.first();
    const qint32 type = pending.var.reqType;

    if (length == 0 && pending.replyLen != 0)
        return GetDriverReturnValue(type, 2);
    if (length == pending.replyLen || pending.replyLen == -1) {
        switch (CheckGetData(reply, length)) {
        case 1: {
            QMutexLocker lock(&d.dataMutex);
            SaveToLocalDataErea(reply);
            return GetDriverReturnValue(type, 0);
        }
        case 2:
            return GetDriverReturnValue(type, 0);
        default:
            return GetDriverReturnValue(type, 1);
        }
    }
    return GetDriverReturnValue(type, 3);
}
