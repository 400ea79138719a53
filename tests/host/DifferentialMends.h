// SPDX-License-Identifier: MIT
// What the differential check (differential.cpp) expects of two builds that
// differ by the mends of 1.1.0, worked out from the documented rules alone:
//
// - The lists' cap: a write or one-shot read that the write list or the
//   one-shot list (1024 entries) cannot take whole is refused with 0, queues
//   nothing, and (SetRegisterData) stores nothing and takes no request
//   number. The build before queued what fitted, dropped the rest and
//   returned 1024.
// - Failed parts: a request of which a part was given up (after the retry
//   limit, or for want of a frame) or refused at the cap while other parts
//   were queued gets status 2 in its one notice, whichever part finished
//   last. The build before gave the status of the last part.
//
// The check keeps its own record of which requests have a failed part, from
// what it sees of the lists, results and notices, and says for each step
// what the new build must do where the old one differs.
#ifndef DIFFERENTIAL_MENDS_H
#define DIFFERENTIAL_MENDS_H

#include "HostApi.h"

#include <set>
#include <utility>

namespace host {

constexpr int kListCap = 1024;
constexpr qint64 kMaxUnits = 65536;

typedef std::pair<qint32, qint32> RequestKey;  // (reqType, reqId)

inline RequestKey KeyOf(const RW_VAR &v) { return {v.reqType, v.reqId}; }

inline bool Holds(const QList<RW_VAR> &list, const RequestKey &key)
{
    for (const RW_VAR &e : list)
        if (KeyOf(e) == key)
            return true;
    return false;
}

// The kinds as the documentation names them: bit kinds, writable or not.
inline bool IsBitKind(const QString &k)
{
    for (const char *t : {"X", "Y", "M", "SM", "S", "T", "C"})
        if (k == QLatin1String(t))
            return true;
    return false;
}
inline bool IsWordKind(const QString &k)
{
    for (const char *t : {"D", "SD", "TV", "CV", "32CV"})
        if (k == QLatin1String(t))
            return true;
    return false;
}

// How a count is cut: one piece when it fits `whole`, else pieces of
// `units`, `step` apart. maxUnits below 1 counts as 1; "32CV" pieces are
// whole registers (an even number of units, at least two).
struct Cut
{
    qint64 whole, units, step;
};
inline Cut CutFor(const QString &kind, qint32 maxUnits, bool oneShot)
{
    const qint64 l = qMax(maxUnits, 1);
    if (IsBitKind(kind)) {
        const qint64 units = qMin(l * (oneShot ? 1 : 8), kMaxUnits * 8);
        return {units, units, qMin(l * 8, kMaxUnits * 8)};
    }
    if (kind == QLatin1String("32CV")) {
        const qint64 units = qMax<qint64>(2, l & ~qint64(1));
        return {l, units, units / 2};
    }
    return {l, l, l};
}
inline qint64 Pieces(qint64 count, const Cut &c) { return count <= c.whole ? 1 : (count + c.units - 1) / c.units; }

// The records SetRegisterData queues for a call, or 0 when it queues none
// whatever the list holds.
inline qint64 HostWriteRecords(const ComInfo &info, const QString &kind, qint32 count)
{
    if (info.w[ComInfo::WriteMode] != 2 || count <= 0 || kind == QLatin1String("X"))
        return 0;
    const qint64 units = qMin<qint64>(count, kMaxUnits);
    if (IsBitKind(kind))
        return units;
    if (IsWordKind(kind))
        return Pieces(units, CutFor(kind, info.w[ComInfo::MaxUnits], false));
    return 0;
}

// The pieces AddListOnceReadVar would append for v to `list` were there room
// (pieces equal to one queued for the same read are not queued again).
inline qint64 OneShotPieces(const ComInfo &info, const RW_VAR &v, const QList<RW_VAR> &list)
{
    if (v.startAddr < 0 || v.count < 0)
        return 0;
    const qint32 station = info.w[ComInfo::MultiStation] == 0 ? info.w[ComInfo::Station] : v.station;
    qint64 first = v.startAddr, units = v.count;
    if (IsBitKind(v.regType)) {
        first = v.startAddr / 8 * 8;
        units = (v.startAddr % 8 + qint64(v.count)) / 8 + 1;
    } else if (v.regType == QLatin1String("D_bit")) {
        first = v.startAddr / 16;
        units = (v.startAddr % 16 + qint64(v.count)) / 16 + 1;
    }
    units = qMin(units, kMaxUnits);
    if (units <= 0)
        return 0;
    const Cut cut = CutFor(IsBitKind(v.regType) || IsWordKind(v.regType) ? v.regType : QStringLiteral("D"),
                           info.w[ComInfo::MaxUnits], true);
    std::set<std::pair<qint64, qint64>> queued;
    for (const RW_VAR &e : list)
        if (KeyOf(e) == KeyOf(v) && e.station == station && e.regType == v.regType)
            queued.insert({e.startAddr, e.count});
    const qint64 n = Pieces(units, cut);
    qint64 fresh = 0;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 start = qint32(first + i * (n == 1 ? 0 : cut.step));
        const qint64 count = n == 1 ? units : i == n - 1 ? units - i * cut.units : cut.units;
        if (!queued.count({start, count}))
            ++fresh;
    }
    return fresh;
}

// The requests of the write list (0) and the one-shot list (1) that have a
// failed part, as the check has seen them.
class FailedParts
{
public:
    bool marked(int list, const RequestKey &k) const { return m_keys[list].count(k) != 0; }
    void mark(int list, const RequestKey &k) { m_keys[list].insert(k); }
    void clear(int list, const RequestKey &k) { m_keys[list].erase(k); }
    // A list seen empty holds no part of a request: the driver forgets its
    // marks before it takes an entry again.
    void forgetEmpty(const DriverObject &d)
    {
        if (d.writeList.isEmpty())
            m_keys[0].clear();
        if (d.onceReadList.isEmpty())
            m_keys[1].clear();
    }

private:
    std::set<RequestKey> m_keys[2];
};

}  // namespace host

#endif
