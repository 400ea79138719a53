// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

qint32 GetDriverReturnValue(qint32 reqType, qint32 family)
{
    // The first code of each family; families 0 and 4 are one code each,
    // the others add the request class 1 to 11.
    static const qint32 kFirstCode[8] = {kResultGood, 11, 41, 71, 100, 111, 141, 171};
    constexpr qint32 kNoFamily = 200;
    if (family < 0 || family > 7)
        return kNoFamily;
    if (family == kFamilyGood || family == 4)
        return kFirstCode[family];
    return (reqType >= 1 && reqType <= 11) ? kFirstCode[family] + reqType : kFirstCode[family];
}

qint32 DealDataOfLocalArea(const QByteArray *reply, qint32 length)
{
    Zentor_Electric &d = PLC_driver;
    if (d.protocolList.isEmpty())
        return 0;
    const Protocol &pending = d.protocolList.constFirst();
    const qint32 type = pending.var.reqType;

    if (length == 0 && pending.replyLen != 0)
        return GetDriverReturnValue(type, kFamilyNoReply);
    if (length == pending.replyLen || pending.replyLen == -1) {
        switch (CheckGetData(reply, length)) {
        // The good family is one code for every class.
        case kReplyHasData: {
            ScopedLock lock(d.dataMutex);
            SaveToLocalDataErea(reply);
            return kResultGood;
        }
        case kReplyAcknowledges:
            return kResultGood;
        default:
            return GetDriverReturnValue(type, kFamilyBadData);
        }
    }
    return GetDriverReturnValue(type, kFamilyWrongLength);
}
