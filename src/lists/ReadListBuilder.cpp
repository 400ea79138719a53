#include "driver/DriverInternal.h"
#include "lists/ListLimits.h"

#include <algorithm>

namespace {

// Floor division: the first bit of the byte that holds bit n, also for n < 0.
inline qint64 ByteStart(qint64 n) { return (n >= 0 ? n / 8 : (n - 7) / 8) * 8; }
inline qint64 BytesFor(qint64 bits) { return (bits + 7) / 8; }

// Merges the sorted pieces of one bit kind into blocks of whole bytes.
void MergeBits(const QList<RW_VAR> &pieces, qint64 limitBits, QList<RW_VAR> &out)
{
    qint64 b = 0;
    qint64 n = 0;  // bytes
    bool open = false;
    for (const RW_VAR &p : pieces) {
        const qint64 end = qint64(p.startAddr) + p.count;
        if (open) {
            if (p.startAddr < b + 8 * n && end <= b + 8 * n)
                continue;
            const qint64 span = end - b;
            if (span <= limitBits) {
                n = BytesFor(span);
                out.last().count = qint32(n);
                continue;
            }
        }
        b = ByteStart(p.startAddr);
        n = BytesFor(p.startAddr - b + p.count);
        out.append(p);
        out.last().startAddr = qint32(b);
        out.last().count = qint32(n);
        open = true;
    }
}

// Merges the sorted pieces of one word kind. Spans are compared in 16-bit
// units; a "32CV" register is two of them, so its register numbers are
// doubled for the comparison.
void MergeWords(const QList<RW_VAR> &pieces, qint64 limit, qint64 unitsPerRegister, QList<RW_VAR> &out)
{
    qint64 b = 0;
    qint64 n = 0;  // units
    bool open = false;
    for (const RW_VAR &p : pieces) {
        const qint64 start = qint64(p.startAddr) * unitsPerRegister;
        const qint64 end = start + p.count;
        if (open) {
            if (start < b + n && end <= b + n)
                continue;
            const qint64 span = end - b;
            if (span <= limit) {
                n = span;
                out.last().count = qint32(n);
                continue;
            }
        }
        b = start;
        n = p.count;
        out.append(p);
        open = true;
    }
}

}  // namespace

void WhetherGroup(qint32 count, qint32 limit, RW_VAR &templ, QList<RW_VAR> &staging, qint32 step)
{
    if (count <= limit) {
        staging.append(templ);
        return;
    }
    const qint32 first = templ.startAddr;
    const qint32 pieces = qint32((qint64(count) + limit - 1) / limit);
    for (qint32 i = 0; i < pieces; ++i) {
        templ.startAddr = qint32(first + qint64(i) * step);
        templ.count = i == pieces - 1 ? count - (pieces - 1) * limit : limit;
        staging.append(templ);
    }
}

qint32 ReCreatReadVarList(QList<Keyboard> *list)
{
    Zentor_Electric &d = PLC_driver;
    QMutexLocker lock(&d.listMutex);
    d.readList.clear();
    COM_INFO *ci = d.comInfo;
    if (!list || list->isEmpty() || !ci)
        return 0;

    RW_VAR templ;
    templ.reqType = 0;
    templ.reqId = -1;
    templ.rwFlag = 0;
    templ.comParam1 = ci->devParam1;
    templ.comParam2 = ci->devParam2;
    templ.userData = 0;
    templ.userData2 = 0;
    templ.bitOffset = 0;
    templ.bitCount = 0;
    d.readCount = 0;
    ci->listDone = 0;

    QList<RW_VAR> staging[kKindCount];
    PieceLimit limits[kKindCount];
    for (int i = 0; i < kKindCount; ++i)
        limits[i] = LimitFor(KindTable()[i], ci->maxUnits, 8);

    for (const Keyboard &k : *list) {
        const RegisterKind *kind = FindKind(k.regType);
        if (!kind || k.count < 0)
            continue;
        templ.startAddr = k.startAddr;
        templ.count = qMin(k.count, kMaxAccessUnits * (kind->isBit() ? 8 : 1));
        templ.station = ci->station;
        templ.regType = k.regType;
        templ.regText = k.addrText;
        const PieceLimit &l = limits[kind->index];
        WhetherGroup(templ.count, l.units, templ, staging[kind->index], l.step);
    }

    for (int i = 0; i < kKindCount; ++i) {
        QList<RW_VAR> &pieces = staging[i];
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const RW_VAR &a, const RW_VAR &b) { return a.startAddr < b.startAddr; });
        const RegisterKind &kind = KindTable()[i];
        if (kind.isBit())
            MergeBits(pieces, limits[i].units, d.readList);
        else
            MergeWords(pieces, limits[i].units, kind.unit == Unit::Word32 ? 2 : 1, d.readList);
    }
    return d.readList.size();
}
