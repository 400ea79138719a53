// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"
#include "frames/FrameSizes.h"

namespace {

quint32 ByteAddress(const RegisterKind &kind, qint32 startAddr)
{
    if (kind.isBit())
        return quint32(kind.plcBase) + quint32(startAddr / 8);
    return quint32(kind.plcBase) + quint32(kind.bytesPerRegister()) * quint32(startAddr);
}

// The "51" frame of var, which covers var.count units, within what the byte
// count field carries.
void WriteReadFrame(QByteArray &out, const RW_VAR &var, const RegisterKind &kind)
{
    const quint32 bytes = kind.isBit() ? quint32(var.count) : 2u * quint32(var.count);
    frame::Writer w(out, framesize::kReadRequest);
    w.begin(var.station, "51");
    w.hex(ByteAddress(kind, var.startAddr), 4);
    w.hex(bytes, 2);
    w.end();
}

// Every member of a read's record but its frame, which it holds already.
void FillReadRecord(Protocol &p, const RW_VAR &var, const RegisterKind &kind)
{
    p.frameLen = p.frame.size();
    p.replyLen = qint32(framesize::ReadReply(kind.isBit(), var.count));
    p.dataPos = framesize::kReplyDataPos;
    p.dataLen = qint32(framesize::ReadDataChars(kind.isBit(), var.count));
    CopyVariable(p.var, var);
    p.spare1 = p.spare2 = p.spare3 = 0;
}

void AppendReadFrame(const RW_VAR &var, const RegisterKind &kind)
{
    Protocol &p = AppendPendingFrame(kind);
    WriteReadFrame(p.frame, var, kind);
    FillReadRecord(p, var, kind);
}

// The list head's slot, the slots made as many as the list's entries.
CyclicFrame &HeadCyclicFrame()
{
    DriverState &s = driverState;
    const int n = PLC_driver.readList.size();
    if (s.cyclicFrames.size() != n) {
        s.cyclicFrames.resize(n);
        if (s.cyclicHead >= n)
            s.cyclicHead = 0;
    }
    return s.cyclicFrames[s.cyclicHead];
}

// The slot's record on the line: it goes back to the slot once its reply is
// taken (RemovePendingHead).
void TakeCyclicRecord(CyclicFrame &slot, const RegisterKind &kind)
{
    DriverState &s = driverState;
    PLC_driver.protocolList.swap(slot.record);
    s.pendingKind = &kind;
    s.pendingSlot = s.cyclicHead;
    SetFrames(1);
}

}  // namespace

void ReadRequest(const RW_VAR &var, const RegisterKind &kind)
{
    // A read larger than one frame's byte count is sent as several frames
    // of the same request; the scheduler finishes the variable after the
    // last one.
    const int limit = kind.unitsPerFrame();
    const qint64 total = qMin<qint64>(var.count, kMaxAccessUnits);
    if (total <= limit) {
        AppendReadFrame(var, kind);
        SetFrames(1);
        return;
    }
    int frames = 0;
    RW_VAR piece = var;
    for (qint64 done = 0; done < total; done += limit) {
        piece.startAddr = qint32(var.startAddr + kind.startStep(done));
        piece.count = qint32(qMin<qint64>(limit, total - done));
        AppendReadFrame(piece, kind);
        ++frames;
    }
    SetFrames(frames);
}

void ReadCyclicEntry(const RW_VAR &entry)
{
    CyclicFrame &slot = HeadCyclicFrame();
    if (!entry.regType.isSharedWith(slot.kindText)) {
        slot.kindText = entry.regType;
        slot.kind = FindKind(entry.regType);
    }
    const RegisterKind *kind = slot.kind;
    if (!kind)
        return;
    // A key is kept only for a read of one frame: an entry that still has
    // its key is one.
    if (slot.frameKind != kind || slot.station != entry.station || slot.startAddr != entry.startAddr ||
        slot.count != entry.count || slot.frame.isEmpty()) {
        if (entry.count > kind->unitsPerFrame()) {
            ReadRequest(entry, *kind);
            return;
        }
        WriteReadFrame(slot.frame, entry, *kind);
        slot.frameKind = kind;
        slot.station = entry.station;
        slot.startAddr = entry.startAddr;
        slot.count = entry.count;
    }
    if (slot.record.isEmpty())
        slot.record.append(Protocol());
    // A frame the host changed in the record was detached from the slot's.
    Protocol &p = slot.record.first();
    if (!p.frame.isSharedWith(slot.frame))
        p.frame = slot.frame;
    FillReadRecord(p, entry, *kind);
    TakeCyclicRecord(slot, *kind);
}

void BuildIfUnit(const RW_VAR *var, bool bits, void (*build)(const RW_VAR &, const RegisterKind &))
{
    const RegisterKind *kind = var ? FindKind(var->regType) : nullptr;
    if (kind && kind->isBit() == bits)
        build(*var, *kind);
}

void ReadBool(const RW_VAR *var) { BuildIfUnit(var, true, ReadRequest); }
void ReadAnalog(const RW_VAR *var) { BuildIfUnit(var, false, ReadRequest); }

void ReadRegister(const RW_VAR *var)
{
    // ReadBool or ReadAnalog, with the kind looked up once.
    if (const RegisterKind *kind = var ? FindKind(var->regType) : nullptr)
        ReadRequest(*var, *kind);
}
