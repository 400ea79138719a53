// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"
#include "frames/FrameSizes.h"

namespace {

// A new write frame at the end of the pending list, filled in its place so
// the record is copied only once.
Protocol &AppendWriteProtocol(const RW_VAR &var, const RegisterKind &kind)
{
    Protocol &p = AppendPendingFrame(kind);
    p.frameLen = 0;
    p.replyLen = framesize::kReplyFrame;
    p.dataPos = 0;
    p.dataLen = 0;
    CopyVariable(p.var, var);
    p.spare1 = p.spare2 = p.spare3 = 0;
    return p;
}

// A bit record carries its value in the first data byte; the image clears a
// bit for any byte other than 1, so the line does the same.
void AppendBitFrame(const RW_VAR &var, const RegisterKind &kind)
{
    const quint32 byte = quint32(kind.plcBase) + quint32(var.startAddr / 8);
    const quint32 bitAddress = 8u * byte + quint32(var.startAddr % 8);
    Protocol &p = AppendWriteProtocol(var, kind);
    frame::Writer w(p.frame, framesize::kBitWriteRequest);
    w.begin(var.station, quint8(var.data.at(0)) == 1 ? "70" : "71");
    w.hex(bitAddress, 4);
    w.end();
    p.frameLen = p.frame.size();
}

// One "61" frame for var.count units of var.data, which holds them all.
void AppendWordFrame(const RW_VAR &var, const RegisterKind &kind)
{
    const quint32 address = quint32(kind.plcBase) + quint32(kind.bytesPerRegister()) * quint32(var.startAddr);
    Protocol &p = AppendWriteProtocol(var, kind);
    frame::Writer w(p.frame, framesize::WordWriteRequest(var.count));
    w.begin(var.station, "61");
    w.hex(address, 4);
    w.hex(2u * quint32(var.count), 2);
    const char *bytes = var.data.constData();
    for (qint32 i = 0; i < 2 * var.count; ++i)
        w.hex(quint8(bytes[i]), 2);
    w.end();
    p.frameLen = p.frame.size();
}

// Frames of one word write: more units than one byte count can carry are
// sent as several frames of whole registers.
int AppendWordWrite(const RW_VAR &var, const RegisterKind &kind)
{
    const qint32 limit = kind.unitsPerFrame();
    if (var.count <= limit) {
        AppendWordFrame(var, kind);
        return 1;
    }
    int frames = 0;
    RW_VAR piece = var;
    for (qint32 done = 0; done < var.count; done += limit) {
        piece.count = qMin(limit, var.count - done);
        piece.startAddr = qint32(qint64(var.startAddr) + kind.startStep(done));
        piece.data = var.data.mid(2 * done, 2 * piece.count);
        AppendWordFrame(piece, kind);
        ++frames;
    }
    return frames;
}

// A record framed with undefined bytes would write what the host never
// gave: a bit record needs its value byte, a word record its 2 x count
// bytes, and no count is beyond the PLC's memory (kMaxAccessUnits).
bool IsFramable(const RW_VAR &var, const RegisterKind &kind)
{
    if (!kind.writable)
        return false;
    if (kind.isBit())
        return !var.data.isEmpty();
    return var.count >= 0 && var.count <= kMaxAccessUnits && qint64(var.data.size()) >= 2 * qint64(var.count);
}

}  // namespace

void WriteRequest(const RW_VAR &var, const RegisterKind &kind)
{
    // None for a record that cannot be framed soundly.
    if (!IsFramable(var, kind))
        return;
    if (kind.isBit()) {
        AppendBitFrame(var, kind);
        SetFrames(1);
    } else {
        SetFrames(AppendWordWrite(var, kind));
    }
}

void WriteBool(const RW_VAR *var) { BuildIfUnit(var, true, WriteRequest); }
void WriteAnalog(const RW_VAR *var) { BuildIfUnit(var, false, WriteRequest); }

void WriteRegister(const RW_VAR *var)
{
    if (!var)
        return;
    // WriteBool or WriteAnalog, with the kind looked up once. The local
    // store happens whether or not a frame was built; it takes only the
    // units the record holds.
    const RegisterKind *kind = FindKind(var->regType);
    if (!kind)
        return;
    WriteRequest(*var, *kind);
    if (!PLC_driver.comFailed.load())
        StoreWrite(*var, *kind);
}

void PutWriteBackValue(QByteArray &frame, quint16 value)
{
    // Bytes 0 to 7 keep the frame's start; bytes it gains keep the look of
    // a frame: digits, and the end byte in its place.
    const int old = frame.size();
    frame.resize(15);
    for (int i = old; i < 15; ++i)
        frame[i] = i == 12 ? frame::ETX : '0';
    // The value's low byte first, each byte high digit first.
    frame[8] = hex::Digit(value >> 4);
    frame[9] = hex::Digit(value);
    frame[10] = hex::Digit(value >> 12);
    frame[11] = hex::Digit(value >> 8);
    const quint8 sum = hex::Checksum(frame.constData(), 1, 12);
    frame[13] = hex::Digit(sum >> 4);
    frame[14] = hex::Digit(sum);
}
