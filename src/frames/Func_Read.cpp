#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"

namespace {

// The byte count field is one byte: at most 255 bytes of bits, 127 16-bit
// units, or 63 whole "32CV" registers (126 units) per frame.
int UnitsPerFrame(const RegisterKind &kind)
{
    switch (kind.unit) {
    case Unit::Bit:
        return 255;
    case Unit::Word16:
        return 127;
    case Unit::Word32:
        return 126;
    }
    return 1;
}

// How far startAddr moves for units read: bits for bit kinds, registers for
// word kinds ("32CV" registers hold two units).
qint64 StartStep(const RegisterKind &kind, qint64 units)
{
    switch (kind.unit) {
    case Unit::Bit:
        return units * 8;
    case Unit::Word16:
        return units;
    case Unit::Word32:
        return units / 2;
    }
    return units;
}

quint32 ByteAddress(const RegisterKind &kind, qint32 startAddr)
{
    if (kind.isBit())
        return quint32(kind.plcBase) + quint32(startAddr / 8);
    return quint32(kind.plcBase) + quint32(kind.bytesPerRegister()) * quint32(startAddr);
}

// One "51" frame for var, which covers var.count units.
void AppendReadFrame(const RW_VAR &var, const RegisterKind &kind)
{
    // Counts outside the fields are framed by their low bits; the arithmetic
    // is done wide so no count overflows.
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
    p.var = var;
    p.spare1 = p.spare2 = p.spare3 = 0;
}

// A read too large for one frame's byte count is sent as several frames of
// the same request; the scheduler finishes the variable after the last one.
void AppendRead(const RW_VAR *var, const RegisterKind &kind)
{
    Zentor_Electric &d = PLC_driver;
    const int limit = UnitsPerFrame(kind);
    const qint64 total = qMin<qint64>(var->count, kMaxAccessUnits);
    int frames = 0;
    if (total <= limit) {
        AppendReadFrame(*var, kind);
        frames = 1;
    } else {
        RW_VAR piece = *var;
        for (qint64 done = 0; done < total; done += limit) {
            piece.startAddr = qint32(var->startAddr + StartStep(kind, done));
            piece.count = qint32(qMin<qint64>(limit, total - done));
            AppendReadFrame(piece, kind);
            ++frames;
        }
    }
    if (d.comInfo) {
        d.comInfo->frameTotal = frames;
        d.comInfo->frameDone = 0;
    }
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
