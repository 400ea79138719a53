// A sequence of host calls decoded from the input: changes of the host's
// record (any word the driver reads, another record, none), callback on and
// off, registrations of every kind, rebuilt read lists, reads and writes of
// the register image, and polling, answered by virtual PLCs (one per
// station) through a seeded fault plan, or by raw bytes, or not at all.
//
// Besides the sanitizers, each step checks what the host relies on:
// ComCommunication hands out nothing or the first pending frame, DataCom
// returns a known result, the write and one-shot lists stay within 1024
// entries, notices carry status 1 or 2, GetRegisterData delivers the bytes
// asked for, and a value stored locally reads back as written.
#include "FuzzSupport.h"

#include "FaultPlan.h"
#include "VirtualPlc.h"

#include <memory>

namespace {

using fuzz::Reader;

constexpr int kStations = 4;

struct World
{
    COM_INFO a, b;
    std::unique_ptr<VirtualPlc> plc[kStations];
    FaultPlan plan;
};

World &W()
{
    static World w;
    return w;
}

RW_VAR VarFrom(Reader &in, int rwFlag)
{
    RW_VAR v;
    v.reqType = in.u8() % 14;
    v.reqId = in.u8();
    v.rwFlag = rwFlag;
    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
    v.regType = in.kind();
    v.startAddr = in.number();
    v.station = in.u8() % (kStations + 1);
    v.count = in.count();
    v.bitOffset = v.bitCount = 0;
    if (rwFlag == 1)
        v.data = in.bytes(in.u8() % 40);
    return v;
}

// The bytes GetRegisterData delivers for count units of a kind.
qint64 BytesFor(const RegisterKind &kind, qint64 count)
{
    switch (kind.unit) {
    case Unit::Bit:
        return count;
    case Unit::Word16:
        return 2 * count;
    case Unit::Word32:
        return 4 * (count / 2);
    }
    return 0;
}

void Read(Reader &in)
{
    const QString kindText = in.kind();
    const qint32 start = in.number();
    const qint32 station = in.u8() % (kStations + 1);
    const qint32 count = in.count();
    QByteArray out = in.bytes(in.u8() % 8);
    const QByteArray before = out;
    FUZZ_CHECK(GetRegisterData(kindText, start, station, &out, count) == 1, "GetRegisterData result");
    const RegisterKind *kind = FindKind(kindText);
    if (!kind) {
        FUZZ_CHECK(out == before, "an unknown kind changed the caller's array");
        return;
    }
    if (count > 0)
        FUZZ_CHECK(out.size() >= BytesFor(*kind, qMin(count, kMaxAccessUnits)), "%d bytes for %d units of %s",
                   int(out.size()), int(count), kind->text);
}

// A host write. In local write mode a value that lies inside the kind's
// area and is given in full must read back as written.
void Write(Reader &in)
{
    const QString kindText = in.kind();
    const qint32 start = in.number();
    const qint32 station = in.u8() % (kStations + 1);
    const qint32 count = in.count();
    QByteArray values = in.bytes(in.u8() % 64);
    const QByteArray sent = values;
    const qint32 rc = SetRegisterData(kindText, start, station, &values, count);
    FUZZ_CHECK(values == sent, "SetRegisterData changed the host's values");
    fuzz::CheckListBounds();

    COM_INFO *ci = PLC_driver.comInfo;
    const RegisterKind *kind = FindKind(kindText);
    if (ci && ci->writeMode == 2) {
        FUZZ_CHECK(rc >= 0 && rc <= 1024, "SetRegisterData queued gave %d", int(rc));
        return;
    }
    FUZZ_CHECK(rc == 1, "SetRegisterData local gave %d", int(rc));
    if (!kind || count <= 0 || start < 0 || qint64(start) + count > kind->units * (kind->unit == Unit::Word32 ? 2 : 1))
        return;
    if (kind->unit == Unit::Word32 && (count % 2 != 0 || qint64(start) + count / 2 > kind->units))
        return;
    const qint64 need = kind->isBit() ? count : 2 * qint64(count);
    if (sent.size() < need)
        return;
    QByteArray back;
    GetRegisterData(kindText, start, station, &back, count);
    QByteArray expected = sent.left(int(need));
    if (kind->isBit()) {
        for (int i = 0; i < expected.size(); ++i)
            expected[i] = char(expected.at(i) == 1 ? 1 : 0);
    }
    FUZZ_CHECK(back.left(int(need)) == expected, "%s %d count %d does not read back as written", kind->text,
               int(start), int(count));
}

void Rebuild(Reader &in)
{
    QList<Keyboard> list;
    const int n = in.u8() % 6;
    for (int i = 0; i < n; ++i) {
        Keyboard k;
        k.flag1 = k.flag2 = k.flag3 = k.flag4 = 0;
        k.regType = in.kind();
        k.addrText = QString::number(i);
        k.startAddr = in.number();
        k.count = in.count();
        k.spare = 0;
        list.append(k);
    }
    ReCreatReadVarList(in.u8() == 0xFF ? nullptr : &list);
}

// The reply the line gives to frame f.
QByteArray LineReply(Reader &in, const QByteArray &f)
{
    World &w = W();
    switch (in.u8() % 4) {
    case 0:
        return QByteArray();
    case 1:
        return in.bytes(in.u8() % 48);
    default: {
        int station = -1;
        if (f.size() >= 3)
            station = QByteArray(f.constData() + 1, 2).toInt(nullptr, 16);
        if (station < 0 || station >= kStations)
            return QByteArray();  // nobody answers to this station
        const QByteArray reply = w.plc[station]->answer(f);
        if (reply.isEmpty())
            return reply;
        FaultPlan::Outcome out = w.plan.apply(reply);
        // A held-back reply arrives after the host's time-out.
        if (out.delay.count() > 0)
            return QByteArray();
        return out.bytes;
    }
    }
}

void Poll(Reader &in)
{
    const int n = 1 + in.u8() % 16;
    for (int i = 0; i < n && !in.empty(); ++i) {
        Protocol *p = ComCommunication();
        fuzz::CheckHandedOut(p);
        if (!p)
            continue;
        QByteArray reply = LineReply(in, p->frame);
        const qint32 rc = DataCom(&reply);
        FUZZ_CHECK(fuzz::IsDataComResult(rc), "DataCom returned %d", int(rc));
        fuzz::CheckListBounds();
    }
}

void SetWord(Reader &in)
{
    COM_INFO *ci = PLC_driver.comInfo;
    if (!ci)
        return;
    const qint32 v = in.number();
    switch (in.u8() % 7) {
    case 0:
        ci->maxUnits = v;
        break;
    case 1:
        ci->station = v;
        break;
    case 2:
        ci->retryLimit = v % 8;
        break;
    case 3:
        ci->retryCount = v;
        break;
    case 4:
        ci->multiStation = v & 1;
        break;
    case 5:
        ci->writeMode = (v & 1) ? 2 : v;
        break;
    default:
        ci->listDone = v;
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    World &w = W();
    fuzz::ResetDriver();
    fuzz::DefaultInfo(w.a);
    fuzz::DefaultInfo(w.b);
    w.b.maxUnits = 3;
    w.b.multiStation = 1;
    w.b.retryLimit = 0;
    for (int s = 0; s < kStations; ++s) {
        w.plc[s].reset(new VirtualPlc(quint8(s)));
        const int n = in.u8() % 16;
        for (int i = 0; i < n; ++i)
            w.plc[s]->setByte(quint16(in.u16()), in.u8());
    }
    w.plan = FaultPlan(in.u16(), double(in.u8() % 5) / 8.0, allFaults(), std::chrono::milliseconds(5));
    // Some hosts register before they hand over their record.
    if (!in.flag())
        SetComInfo(&w.a);
    RegistCallBackFuncIntf(&fuzz::OnNotice, 0);

    int steps = 0;
    while (!in.empty() && steps++ < 256) {
        switch (in.u8() % 14) {
        case 0:
            SetWord(in);
            break;
        case 1: {
            const uint8_t r = in.u8() % 3;
            SetComInfo(r == 0 ? &w.a : r == 1 ? &w.b : nullptr);
            break;
        }
        case 2:
            RegistCallBackFuncIntf(in.flag() ? &fuzz::OnNotice : nullptr, in.u8());
            break;
        case 3: {
            RW_VAR v = VarFrom(in, 0);
            AddListReadVar(&v);
            break;
        }
        case 4: {
            RW_VAR v = VarFrom(in, 1);
            const qint32 n = AddListWriteVar(&v);
            FUZZ_CHECK(n >= 0 && n <= 1024, "AddListWriteVar gave %d", int(n));
            break;
        }
        case 5: {
            RW_VAR v = VarFrom(in, 0);
            const qint32 n = AddListOnceReadVar(&v);
            FUZZ_CHECK(n >= 0 && n <= 1024, "AddListOnceReadVar gave %d", int(n));
            break;
        }
        case 6:
            Rebuild(in);
            break;
        case 7:
            Read(in);
            break;
        case 8:
            Write(in);
            break;
        case 9: {
            static char area[16];
            FlashLocalRegister(area, in.i32(), in.i32());
            break;
        }
        default:
            Poll(in);
            break;
        }
        fuzz::CheckListBounds();
    }

    SetComInfo(nullptr);
    fuzz::ResetDriver();
    return 0;
}
