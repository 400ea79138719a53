// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"
#include "frames/FrameSizes.h"

namespace {

// The checksum of the bytes between the ACK and the checksum digits. Where
// the frame's numbers put the data where a read reply of its length has it,
// and bytes is given, the data is decoded into it in the same pass.
quint8 ReplySum(const char *r, int n, const Protocol &frame, ReplyBytes *bytes)
{
    const int chars = n - framesize::kReplyFrame;
    const int pos = framesize::kReplyDataPos;
    if (!bytes || frame.var.rwFlag != kReadRequest || frame.dataPos != pos || frame.dataLen != chars || chars <= 0 ||
        chars % 2 != 0 || chars / 2 > ReplyBytes::kMost)
        return hex::Checksum(r, 1, n - 3);
    bytes->count = chars / 2;
    return quint8(hex::Checksum(r, 1, pos - 1) + hex::DecodeAndSum(r + pos, chars / 2, bytes->at) + r[n - 3]);
}

}  // namespace

qint32 CheckReply(const QByteArray &reply, qint32 length, const Protocol &frame, ReplyBytes *bytes)
{
    // ACK first, ETX third from the end, the checksum of the bytes between
    // them last; never a look past the bytes that are really there.
    const qint32 n = qMin(length, qint32(reply.size()));
    if (n <= 4)
        return kReplyRefused;
    const char *r = reply.constData();
    if (r[0] != frame::ACK || r[n - 3] != frame::ETX)
        return kReplyRefused;
    // The data decoded is the data stored: all of the reply's bytes were
    // checked.
    const quint8 sum = ReplySum(r, n, frame, n == reply.size() ? bytes : nullptr);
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
