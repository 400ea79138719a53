// SPDX-License-Identifier: MIT
// Reply bytes into DataCom while frames of every kind are pending.
//
// The input first sets up the host's record (retry limit, station mode,
// request size limit) and registers a few variables through the host's entry
// points: cyclic reads, a rebuilt read list, one-shot reads, queued writes
// and host writes, of any kind text, start, station and count, so that bit,
// word and "32CV" reads, bit and word writes and requests split into several
// frames are pending in turn. The rest of the input is a series of replies,
// each either raw bytes, a correctly framed reply of the expected or of
// another length, or an empty one (the host's time-out), now and then with
// the special-register store on it.
//
// Besides the sanitizers: every frame handed out is the PLC's request for
// its variable (FuzzSupport.h), DataCom returns a known result, the lists
// stay bounded, notices carry status 1 or 2, and a read reply of hex digits
// that DataCom takes reads back from the image as the bytes it carried.
#include "FuzzSupport.h"

namespace {

using fuzz::Reader;

COM_INFO g_info;

void OnNotice(qint32 port, qint32, qint32, qint32 status)
{
    FUZZ_CHECK(status == kNoticeGood || status == kNoticeAbandoned, "notice status %d", int(status));
    FUZZ_CHECK(port == g_info.portId, "notice for port %d", int(port));
}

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
    v.station = in.station();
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
        const qint32 station = in.station();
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
        // Mostly characters as they come; sometimes the hex digits of bytes,
        // as the PLC sends them, whose values the image must then hold.
        QByteArray data = (how & 0x40) ? support::HexChars(in.bytes(size_t(qMin(want, 4096) / 2)))
                                       : in.bytes(size_t(qMin(want, 4096)));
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
        if (!r.isEmpty()) {
            const int at = in.u8() % r.size();
            r[at] = char(in.u8());
        }
        return r;
    }
    }
}

// A read reply of data characters that are all hex digits, taken by
// DataCom: the image (or the station's blocks) holds the bytes they spell
// for every unit of the frame's variable that has a place there.
void CheckStored(const RW_VAR &var, const QByteArray &reply, int dataPos, int dataLen)
{
    const support::PlcKind *k = support::FindPlcKind(var.regType);
    if (!k || var.startAddr < 0 || reply.size() < dataPos + dataLen)
        return;
    const QByteArray chars = reply.mid(dataPos, dataLen);
    for (char c : chars) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return;
    }
    const QByteArray sent = QByteArray::fromHex(chars);
    const bool multi = g_info.multiStation != 0;
    const bool bit = k->unit == support::PlcUnit::Bit;
    // Units with a place: the kind's area, or any unit a block can number.
    const qint64 first = bit ? var.startAddr / 8 : var.startAddr;
    const qint64 have = bit ? sent.size() : k->unit == support::PlcUnit::Word ? sent.size() / 2 : sent.size() / 4;
    const qint64 area = bit ? (k->units + 7) / 8 : k->units;
    // Blocks number their units (bits, 16-bit units) from 0 to INT_MAX.
    const qint64 perUnit = bit ? 8 : k->unit == support::PlcUnit::DWord ? 2 : 1;
    const qint64 numbered = (qint64(INT_MAX) + 1) / perUnit - first;
    const qint64 n = qBound<qint64>(0, multi ? numbered : area - first, have);
    if (n <= 0)
        return;
    QByteArray image;
    const qint64 units = bit ? 8 * n : k->unit == support::PlcUnit::Word ? n : 2 * n;
    GetRegisterData(var.regType, qint32(bit ? 8 * first : first), var.station, &image, qint32(units));
    for (qint64 u = 0; u < n; ++u) {
        if (bit) {
            for (int b = 0; b < 8; ++b)
                FUZZ_CHECK(image.at(int(8 * u + b)) == ((quint8(sent.at(int(u))) >> b) & 1), "%s byte %d bit %d",
                           k->text, int(first + u), b);
        } else {
            const int w = k->width();
            FUZZ_CHECK(image.mid(int(w * u), w) == sent.mid(int(w * u), w), "%s %d not stored as sent", k->text,
                       int(first + u));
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
    RegistCallBackFuncIntf(&OnNotice, 0);

    const int registrations = 1 + in.u8() % 4;
    for (int i = 0; i < registrations; ++i)
        Register(in);

    int idle = 0;
    int replies = 0;
    bool special = false;
    while (!in.empty() && idle < 8 && replies < 96) {
        Protocol *p = ComCommunication();
        if (!special)
            fuzz::CheckHandedOut(p);
        if (!p) {
            ++idle;
            continue;
        }
        ++replies;
        QByteArray reply = ReplyFor(in, *p);
        if (in.u8() == 0x5A) {
            // The exported special-register store on the same reply, into
            // an area of the image, the host's own or none. It rewrites the
            // next pending frame without keeping that frame's framing. The
            // host's own area is written as given, so, as a host must, this
            // one passes it only for registers that lie inside it.
            Zentor_Electric &d = fuzz::Drv();
            static quint16 own[4096];
            const qint64 end = qint64(p->var.startAddr) + qMax(0, p->dataLen) / 4;
            quint16 *const areas[] = {d.dArea, d.sdArea, d.tvArea, d.cvArea,
                                      end <= 4096 ? own : d.dArea, nullptr};
            QByteArray *given = in.flag() ? &reply : nullptr;
            SpecialRegisterSave(given, areas[in.u8() % 6]);
            special = true;
        }
        const RW_VAR var = p->var;
        const int dataPos = p->dataPos;
        const int dataLen = p->dataLen;
        const bool read = fuzz::Drv().comMode != kModeWrite;
        const qint32 rc = DataCom(&reply);
        FUZZ_CHECK(fuzz::IsDataComResult(rc), "DataCom returned %d", int(rc));
        if (rc == kResultGood && read && var.rwFlag == kReadRequest && !special)
            CheckStored(var, reply, dataPos, dataLen);
        fuzz::CheckListBounds();
        if (in.u8() == 0xA5)
            Register(in);  // registration between polls, as a host does
    }

    // Reading back what the replies stored, around the last frame's start.
    if (!fuzz::Drv().protocolList.isEmpty()) {
        const RW_VAR &last = fuzz::Drv().protocolList.first().var;
        QByteArray out;
        const qint32 from = last.startAddr > INT_MIN ? last.startAddr - 1 : last.startAddr;
        GetRegisterData(last.regType, from, last.station, &out, 10);
    }

    SetComInfo(nullptr);
    fuzz::ResetDriver();
    return 0;
}
