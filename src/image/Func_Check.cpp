// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"

qint32 CheckReply(const QByteArray &reply, qint32 length, const Protocol &frame)
{
    // ACK first, ETX third from the end, the checksum of the bytes between
    // them last; never a look past the bytes that are really there.
    const qint32 n = qMin(length, qint32(reply.size()));
    if (n <= 4)
        return kReplyRefused;
    const char *r = reply.constData();
    if (r[0] != frame::ACK || r[n - 3] != frame::ETX)
        return kReplyRefused;
    const quint8 sum = hex::Checksum(r, 1, n - 3);
    if (r[n - 2] != hex::Digit(sum >> 4) || r[n - 1] != hex::Digit(sum))
        return kReplyRefused;
    // What a good reply means follows from the frame's rwFlag.
    switch (frame.var.rwFlag) {
    case kReadRequest:
        return kReplyHasData;
    case kWriteRequest:
        return kReplyAcknowledges;
    default:
        return kReplyRefused;
    }
}

qint32 CheckGetData(const QByteArray *reply, qint32 length)
{
    if (!reply || PLC_driver.protocolList.isEmpty())
        return kReplyRefused;
    return CheckReply(*reply, length, PLC_driver.protocolList.constFirst());
}
