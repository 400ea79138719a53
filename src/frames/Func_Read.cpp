// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"

namespace {

quint32 ByteAddress(const RegisterKind &kind, qint32 startAddr)
{
    if (kind.isBit())
        return quint32(kind.plcBase) + quint32(startAddr / 8);
    return quint32(kind.plcBase) + quint32(kind.bytesPerRegister()) * quint32(startAddr);
}

// One "51" frame for var, which covers var.count units.
void AppendReadFrame(const RW_VAR &var, const RegisterKind &kind)
{
    // AppendRead has cut the count to what the byte count field carries.
    const qint64 charsPerUnit = kind.isBit() ? 2 : 4;
    const quint32 bytes = kind.isBit() ? quint32(var.count) : 2u * quint32(var.count);

    // Filled in its place in the list, so the variable is copied only once.
    Protocol &p = AppendPendingFrame();
    frame::Writer w(p.frame, 14);
    w.begin(var.station, "51");
    w.hex(ByteAddress(kind, var.startAddr), 4);
    w.hex(bytes, 2);
    w.end();
    p.frameLen = p.frame.size();
    p.replyLen = qint32(charsPerUnit * var.count + 10);
    p.dataPos = 7;
    p.dataLen = qint32(charsPerUnit * var.count);
    CopyVariable(p.var, var);
    p.spare1 = p.spare2 = p.spare3 = 0;
}

// A read too large for one frame's byte count is sent as several frames of
// the same request; the scheduler finishes the variable after the last one.
Q_NEVER_INLINE int AppendPieces(const RW_VAR *var, const RegisterKind &kind)
{
    const int limit = kind.unitsPerFrame();
    const qint64 total = qMin<qint64>(var->count, kMaxAccessUnits);
    int frames = 0;
    RW_VAR piece = *var;
    for (qint64 done = 0; done < total; done += limit) {
        piece.startAddr = qint32(var->startAddr + kind.startStep(done));
        piece.count = qint32(qMin<qint64>(limit, total - done));
        AppendReadFrame(piece, kind);
        ++frames;
    }
    return frames;
}

void AppendRead(const RW_VAR *var, const RegisterKind &kind)
{
    // One frame, the common case, without the pieces' loop around it.
    if (var->count <= kind.unitsPerFrame()) {
        AppendReadFrame(*var, kind);
        SetFrames(1);
        return;
    }
    SetFrames(AppendPieces(var, kind));
}

}  // namespace

void ReadBool(const RW_VAR *var)
{
    const RegisterKind *kind = FindKind(var->regType);
    if (kind && kind->isBit())
        AppendRead(var, *kind);
}

void ReadAnalog(const RW_VAR *var)
{
    const RegisterKind *kind = FindKind(var->regType);
    if (kind && !kind->isBit())
        AppendRead(var, *kind);
}

void ReadRegister(const RW_VAR *var)
{
    // ReadBool or ReadAnalog, with the kind looked up once: this runs for
    // every request.
    const RegisterKind *kind = var ? FindKind(var->regType) : nullptr;
    if (kind)
        AppendRead(var, *kind);
}
