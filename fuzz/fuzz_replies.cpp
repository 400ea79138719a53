// Reply bytes into DataCom while frames of every kind are pending.
//
// The input first sets up the host's record (retry limit, station mode,
// request size limit) and registers a few variables through the host's entry
// points: cyclic reads, a rebuilt read list, one-shot reads, queued writes
// and host writes, of any kind text, start and count, so that bit, word and
// "32CV" reads, bit and word writes and requests split into several frames
// are pending in turn. The rest of the input is a series of replies, each
// either raw bytes, a correctly framed reply of the expected or of another
// length, or an empty one (the host's time-out).
#include "FuzzSupport.h"

namespace {

using fuzz::Reader;

COM_INFO g_info;

RW_VAR VarFrom(Reader &in, int rwFlag)
{
    RW_VAR v;
    v.reqType = in.u8() % 14;
    v.reqId = in.u8();
    // Mostly what a host sends; sometimes any value, which validation must
    // refuse, or 2, the mark of a frame whose successor the special-register
    // store rewrites.
    const uint8_t f = in.u8();
    v.rwFlag = f < 240 ? rwFlag : f == 0xF0 ? 2 : int8_t(f);
    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
    v.regType = in.kind();
    v.startAddr = in.number();
    v.station = in.u8() % 4;
    v.count = in.count();
    v.bitOffset = v.bitCount = 0;
    if (rwFlag == 1)
        v.data = in.bytes(in.u8() % 40);
    return v;
}

void Register(Reader &in)
{
    switch (in.u8() % 6) {
    case 0:
    case 1: {
        RW_VAR v = VarFrom(in, 0);
        AddListReadVar(&v);
        break;
    }
    case 2: {
        QList<Keyboard> list;
        const int n = 1 + in.u8() % 4;
        for (int i = 0; i < n; ++i) {
            Keyboard k;
            k.flag1 = k.flag2 = k.flag3 = k.flag4 = 0;
            k.regType = in.kind();
            k.startAddr = in.number();
            k.count = in.count();
            k.spare = 0;
            list.append(k);
        }
        ReCreatReadVarList(&list);
        break;
    }
    case 3: {
        RW_VAR v = VarFrom(in, 0);
        AddListOnceReadVar(&v);
        break;
    }
    case 4: {
        RW_VAR v = VarFrom(in, 1);
        AddListWriteVar(&v);
        break;
    }
    default: {
        const QString kind = in.kind();
        const qint32 start = in.number();
        const qint32 station = in.u8() % 4;
        const qint32 count = in.count();
        QByteArray values = in.bytes(in.u8() % 64);
        SetRegisterData(kind, start, station, &values, count);
        break;
    }
    }
    fuzz::CheckListBounds();
}

// One reply to the pending frame p, built as the input says.
QByteArray ReplyFor(Reader &in, const Protocol &p)
{
    const uint8_t how = in.u8();
    switch (how % 5) {
    case 0:
        return QByteArray();  // nothing came before the host's time-out
    case 1:
        return in.bytes(in.u8());
    case 2: {
        // The expected length with a correct checksum: validation passes and
        // the data characters, whatever they are, reach the storing code.
        const QByteArray header = in.bytes(6);
        const int want = qMax(0, p.replyLen - 10);
        QByteArray data = in.bytes(size_t(qMin(want, 4096)));
        if (data.size() < want)
            data.append(QByteArray(want - data.size(), (how & 0x80) ? 'F' : '0'));
        return fuzz::Framed(header, data);
    }
    case 3: {
        // Well framed, but a few characters more or less than expected.
        const int delta = int(int8_t(in.u8())) % 8;
        const int want = qBound(0, p.replyLen - 10 + delta, 4096);
        QByteArray data = in.bytes(size_t(want));
        data.append(QByteArray(want - data.size(), '1'));
        return fuzz::Framed(in.bytes(6), data);
    }
    default: {
        // A good reply with one byte changed.
        QByteArray r = fuzz::Framed("010000", QByteArray(qMax(0, p.replyLen - 10), '0'));
        if (!r.isEmpty())
            r[in.u8() % r.size()] = char(in.u8());
        return r;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    fuzz::ResetDriver();
    fuzz::DefaultInfo(g_info);
    g_info.maxUnits = int8_t(in.u8());
    g_info.retryLimit = in.u8() % 4;
    g_info.retryCount = in.u8() % 3;
    g_info.multiStation = in.u8() & 1;
    g_info.station = in.u8() % 4;
    SetComInfo(&g_info);
    RegistCallBackFuncIntf(&fuzz::OnNotice, 0);

    const int registrations = 1 + in.u8() % 4;
    for (int i = 0; i < registrations; ++i)
        Register(in);

    int idle = 0;
    bool special = false;
    while (!in.empty() && idle < 8) {
        Protocol *p = ComCommunication();
        if (!special)
            fuzz::CheckHandedOut(p);
        if (!p) {
            ++idle;
            continue;
        }
        QByteArray reply = ReplyFor(in, *p);
        if (in.u8() == 0x5A) {
            // The exported special-register store on the same reply, into
            // an area of the image, the host's own or none. It rewrites the
            // next pending frame without keeping that frame's framing. The
            // host's own area is written as given, so, as a host must, this
            // one passes it only for registers that lie inside it.
            static quint16 own[4096];
            const qint64 end = qint64(p->var.startAddr) + qMax(0, p->dataLen) / 4;
            quint16 *const areas[] = {PLC_driver.dArea, PLC_driver.sdArea, PLC_driver.tvArea, PLC_driver.cvArea,
                                      end <= 4096 ? own : PLC_driver.dArea, nullptr};
            SpecialRegisterSave(&reply, areas[in.u8() % 6]);
            special = true;
        }
        const qint32 rc = DataCom(&reply);
        FUZZ_CHECK(fuzz::IsDataComResult(rc), "DataCom returned %d", int(rc));
        fuzz::CheckListBounds();
        if (in.u8() == 0xA5)
            Register(in);  // registration between polls, as a host does
    }

    // Reading back what the replies stored, around the last frame's start.
    if (!PLC_driver.protocolList.isEmpty()) {
        const RW_VAR &last = PLC_driver.protocolList.first().var;
        QByteArray out;
        const qint32 from = last.startAddr > INT_MIN ? last.startAddr - 1 : last.startAddr;
        GetRegisterData(last.regType, from, last.station, &out, 10);
    }

    SetComInfo(nullptr);
    fuzz::ResetDriver();
    return 0;
}
