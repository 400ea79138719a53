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

ReplyVerdict ClassifyReply(const QByteArray &reply, qint32 length, const Protocol &frame, ReplyBytes *bytes)
{
    // Its length against the frame's first (an empty reply is no reply,
    // unless none was expected), then its framing and checksum.
    const qint32 type = frame.var.reqType;
    if (length == 0 && frame.replyLen != 0)
        return {GetDriverReturnValue(type, kFamilyNoReply), false};
    if (length != frame.replyLen && frame.replyLen != -1)
        return {GetDriverReturnValue(type, kFamilyWrongLength), false};
    switch (CheckReply(reply, length, frame, bytes)) {
    case kReplyHasData:
        return {kResultGood, true};
    case kReplyAcknowledges:
        return {kResultGood, false};
    default:
        return {GetDriverReturnValue(type, kFamilyBadData), false};
    }
}

qint32 DealDataOfLocalArea(const QByteArray *reply, qint32 length)
{
    // DataCom's first step on its own: the first pending frame's reply
    // classified, and a good read reply's data stored under the data lock.
    Zentor_Electric &d = PLC_driver;
    if (d.protocolList.isEmpty())
        return 0;
    static const QByteArray kNothing;
    const QByteArray &bytes = reply ? *reply : kNothing;
    const Protocol &frame = d.protocolList.constFirst();
    const ReplyVerdict verdict = ClassifyReply(bytes, length, frame);
    if (verdict.hasData) {
        QMutexLocker lock(&d.dataMutex);
        if (const RegisterKind *kind = FindKind(frame.var.regType))
            StoreReply(bytes, frame, *kind);
    }
    return verdict.code;
}
