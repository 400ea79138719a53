// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "lists/ListLimits.h"

#include <algorithm>
#include <vector>

namespace {

// Floor division: the first bit of the byte that holds bit n, also for n < 0.
inline qint64 ByteStart(qint64 n) { return (n >= 0 ? n / 8 : (n - 7) / 8) * 8; }
inline qint64 BytesFor(qint64 bits) { return (bits + 7) / 8; }

// One piece of a variable, before merging: its place, its size and the
// host record it came from; a plain value, cheap to sort.
struct Piece
{
    int kind;       // index in the kind table
    qint32 start;
    qint32 count;
    qint32 record;  // index in the host's list
};

// By kind in table order, then by place.
bool Before(const Piece &a, const Piece &b) { return a.kind != b.kind ? a.kind < b.kind : a.start < b.start; }

// The block entry for the piece that opens a block: the template (with its
// kind's text) with the record's address text, at the piece's place.
RW_VAR Opener(const RW_VAR &templ, const Keyboard &k, qint32 start, qint32 count)
{
    RW_VAR v = templ;
    v.regText = k.addrText;
    v.startAddr = start;
    v.count = count;
    return v;
}

// Merges the sorted pieces of one bit kind into blocks of whole bytes.
void MergeBits(const Piece *p, const Piece *end, qint64 limitBits, const RW_VAR &templ,
               const QList<Keyboard> &records, QList<RW_VAR> &out)
{
    qint64 b = 0;
    qint64 n = 0;  // bytes
    bool open = false;
    for (; p != end; ++p) {
        const qint64 pstart = p->start;
        const qint64 pend = pstart + p->count;
        if (open) {
            if (pstart < b + 8 * n && pend <= b + 8 * n)
                continue;
            const qint64 span = pend - b;
            if (span <= limitBits) {
                n = BytesFor(span);
                out.last().count = qint32(n);
                continue;
            }
        }
        b = ByteStart(pstart);
        n = BytesFor(pstart - b + p->count);
        out.append(Opener(templ, records.at(p->record), qint32(b), qint32(n)));
        open = true;
    }
}

// Merges the sorted pieces of one word kind. Spans are compared in 16-bit
// units; a "32CV" register is two of them, so its register numbers are
// doubled for the comparison.
void MergeWords(const Piece *p, const Piece *end, qint64 limit, qint64 unitsPerRegister, const RW_VAR &templ,
                const QList<Keyboard> &records, QList<RW_VAR> &out)
{
    qint64 b = 0;
    qint64 n = 0;  // units
    bool open = false;
    for (; p != end; ++p) {
        const qint64 start = qint64(p->start) * unitsPerRegister;
        const qint64 pend = start + p->count;
        if (open) {
            if (start < b + n && pend <= b + n)
                continue;
            const qint64 span = pend - b;
            if (span <= limit) {
                n = span;
                out.last().count = qint32(n);
                continue;
            }
        }
        b = start;
        n = p->count;
        out.append(Opener(templ, records.at(p->record), p->start, p->count));
        open = true;
    }
}

}  // namespace

void WhetherGroup(qint32 count, const PieceLimit &limit, RW_VAR &templ, QList<RW_VAR> &staging)
{
    if (count <= limit.whole) {
        staging.append(templ);
        return;
    }
    CutPieces(templ.startAddr, count, limit, [&](qint32 start, qint32 n, qint32) {
        templ.startAddr = start;
        templ.count = n;
        staging.append(templ);
    });
}

qint32 ReCreatReadVarList(QList<Keyboard> *list)
{
    Zentor_Electric &d = PLC_driver;
    const ListLock lock;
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
    templ.station = ci->station;
    d.readCount = 0;
    ci->listDone = 0;

    PieceLimit limits[kKindCount];
    for (int i = 0; i < kKindCount; ++i)
        limits[i] = LimitFor(KindTable()[i], ci->maxUnits, 8);

    // Cut every variable into pieces, as WhetherGroup would, keyed by kind
    // and place.
    std::vector<Piece> pieces;
    pieces.reserve(size_t(list->size()));
    const QList<Keyboard> &records = *list;
    for (int r = 0; r < records.size(); ++r) {
        const Keyboard &k = records.at(r);
        const RegisterKind *kind = FindKind(k.regType);
        if (!kind || k.count < 0)
            continue;
        const qint32 count = qMin(k.count, kMaxAccessUnits * (kind->isBit() ? 8 : 1));
        const PieceLimit &l = limits[kind->index];
        CutPieces(k.startAddr, count, l, [&](qint32 start, qint32 n, qint32) {
            pieces.push_back(Piece{kind->index, start, n, r});
        });
    }
    if (pieces.empty())
        return 0;

    // Sorted by kind in table order, then by startAddr, equal places in the
    // order they were made; then each kind's run is merged into blocks.
    std::stable_sort(pieces.begin(), pieces.end(), Before);
    const Piece *p = pieces.data();
    const Piece *end = p + pieces.size();
    while (p != end) {
        const int i = p->kind;
        const Piece *runEnd = p;
        while (runEnd != end && runEnd->kind == i)
            ++runEnd;
        const RegisterKind &kind = KindTable()[i];
        templ.regType = QString::fromLatin1(kind.text);
        if (kind.isBit())
            MergeBits(p, runEnd, limits[i].units, templ, records, d.readList);
        else
            MergeWords(p, runEnd, limits[i].units, kind.unit == Unit::Word32 ? 2 : 1, templ, records, d.readList);
        p = runEnd;
    }
    return d.readList.size();
}
