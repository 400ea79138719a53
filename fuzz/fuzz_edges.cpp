// SPDX-License-Identifier: MIT
// The count edges, one call per input: 65,536 units and more, INT_MAX,
// INT_MIN and their neighbours into the one entry point the input picks,
// after a small set-up (the host's record, a registration or two), and a
// few polls after it.
//
// The driver cuts every count to 65,536 units (the PLC's whole address
// space); a call with such a count costs in proportion, so these live apart
// from the other targets, which keep to the counts screens use.
//
// Besides the sanitizers: GetRegisterData delivers exactly the bytes of the
// cut count, the write and one-shot lists stay within 1024 entries, the
// read list within what the cut count makes, every frame handed out is the
// PLC's request for its variable, DataCom returns a known result, and a copy
// series has one entry per copy up to 65,536, each at its place.
#include "AddressChecks.h"

namespace {

using fuzz::Reader;

COM_INFO g_info;

void OnNotice(qint32, qint32, qint32, qint32 status)
{
    FUZZ_CHECK(status == kNoticeGood || status == kNoticeAbandoned, "notice status %d", int(status));
}

// A count at or past the driver's cap, or one of the int extremes.
qint32 HugeCount(Reader &in)
{
    static const qint32 kEdges[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 65534, 65535, 65536, 65537, 100000,
                                    131072, 524287, 524288, 524289, 1 << 20, INT32_MAX - 1, INT32_MAX};
    const uint8_t how = in.u8();
    if (how < 224)
        return kEdges[how % (sizeof kEdges / sizeof kEdges[0])];
    // Anywhere between the cap and eight times it (bits of the cyclic list).
    const qint32 base = in.u16();
    return 65536 + base * (1 + in.u8() % 7);
}

RW_VAR Var(Reader &in, int rwFlag, qint32 count)
{
    RW_VAR v;
    v.reqType = 1 + in.u8() % 11;
    v.reqId = in.u8();
    v.rwFlag = rwFlag;
    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
    v.regType = in.kind();
    v.startAddr = in.number();
    v.station = in.station();
    v.count = count;
    v.bitOffset = v.bitCount = 0;
    if (rwFlag == kWriteRequest)
        v.data = in.bytes(in.u8());
    return v;
}

// The one call with a huge count.
void EdgeCall(Reader &in)
{
    const qint32 count = HugeCount(in);
    switch (in.u8() % 9) {
    case 0: {
        const QString kindText = in.kind();
        const qint32 start = in.number();
        QByteArray out = in.bytes(in.u8() % 8);
        const int before = out.size();
        GetRegisterData(kindText, start, in.station(), &out, count);
        const RegisterKind *kind = FindKind(kindText);
        const qint64 want =
            kind && count > 0 ? fuzz::HostBytes(*kind, qMin(count, kMaxAccessUnits), g_info.multiStation != 0) : 0;
        FUZZ_CHECK(out.size() == qMax<qint64>(before, want), "%d bytes for %d units", int(out.size()), int(count));
        break;
    }
    case 1: {
        const QString kindText = in.kind();
        const qint32 start = in.number();
        QByteArray values = in.bytes(in.u8());
        const qint32 rc = SetRegisterData(kindText, start, in.station(), &values, count);
        FUZZ_CHECK(rc >= 0 && rc <= kListLimit, "SetRegisterData gave %d", int(rc));
        break;
    }
    case 2: {
        RW_VAR v = Var(in, kReadRequest, count);
        AddListReadVar(&v);
        break;
    }
    case 3: {
        RW_VAR v = Var(in, kWriteRequest, count);
        AddListWriteVar(&v);
        break;
    }
    case 4: {
        RW_VAR v = Var(in, kReadRequest, count);
        if (in.flag())
            v.regType = QStringLiteral("D_bit");
        AddListOnceReadVar(&v);
        break;
    }
    case 5: {
        QList<Keyboard> list;
        const int n = 1 + in.u8() % 3;
        for (int i = 0; i < n; ++i) {
            Keyboard k;
            k.flag1 = k.flag2 = k.flag3 = k.flag4 = 0;
            k.regType = in.kind();
            k.startAddr = in.number();
            k.count = i == 0 ? count : in.count();
            k.spare = 0;
            list.append(k);
        }
        const qint32 blocks = ReCreatReadVarList(&list);
        // A variable is cut to the cap (bits: eight per unit) and each piece
        // carries at least one unit.
        FUZZ_CHECK(blocks >= 0 && blocks <= n * qint64(kMaxAccessUnits) * 8, "%d blocks", int(blocks));
        break;
    }
    case 6: {
        const QString kindText = in.kind();
        const qint32 start = in.number();
        const qint32 step = in.flag() ? in.number() : int8_t(in.u8());
        fuzz::CheckCopySeries(kindText, start, count, step, int8_t(in.u8()) % 3);
        break;
    }
    case 7: {
        qint32 number = 0;
        const QString kindText = in.kind();
        const QString addrText = QString::number(in.number());
        const qint32 language = int8_t(in.u8()) % 3;
        const qint32 addrType = in.u8() % 2;
        const QString message = CheckAddrCorrect(kindText, addrText, &number, count, language, addrType);
        // A span that reaches past the kind's range is never accepted (in
        // the languages that have messages).
        const RegisterKind *kind = FindKind(kindText);
        if (message.isEmpty() && kind && (language == 0 || language == 1))
            FUZZ_CHECK(number >= 0 && qint64(number) + count <= kind->rangeLimit, "span %d accepted", int(count));
        break;
    }
    default: {
        // Another word of the host's record at an extreme: counts grow with
        // maxUnits, retries with retryLimit.
        g_info.maxUnits = count;
        RW_VAR v = Var(in, kReadRequest, in.count());
        AddListOnceReadVar(&v);
        break;
    }
    }
    fuzz::CheckListBounds();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    fuzz::ResetDriver();
    fuzz::DefaultInfo(g_info);
    g_info.maxUnits = in.flag() ? in.number() : int8_t(in.u8());
    g_info.multiStation = in.u8() & 1;
    g_info.writeMode = in.flag() ? 2 : 0;
    g_info.station = in.station();
    SetComInfo(&g_info);
    RegistCallBackFuncIntf(&OnNotice, 0);

    // A small state around the call: a cyclic entry and a queued write.
    if (in.flag()) {
        RW_VAR v = Var(in, kReadRequest, in.count());
        AddListReadVar(&v);
    }
    if (in.flag()) {
        RW_VAR v = Var(in, kWriteRequest, in.count());
        AddListWriteVar(&v);
    }

    EdgeCall(in);

    // A few polls: the first frames of the huge request, answered well or not.
    const int polls = in.u8() % 8;
    for (int i = 0; i < polls; ++i) {
        Protocol *p = ComCommunication();
        fuzz::CheckHandedOut(p);
        if (!p)
            continue;
        QByteArray reply;
        if (in.flag())
            reply = fuzz::Framed(p->frame.mid(1, 6), QByteArray(qBound(0, p->replyLen - 10, 4096), '0'));
        const qint32 rc = DataCom(&reply);
        FUZZ_CHECK(fuzz::IsDataComResult(rc), "DataCom returned %d", int(rc));
        fuzz::CheckListBounds();
    }

    SetComInfo(nullptr);
    fuzz::ResetDriver();
    return 0;
}
