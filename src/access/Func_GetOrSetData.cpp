// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "image/StationBlocks.h"
#include "image/Values.h"
#include "lists/ListLimits.h"

#include <QtEndian>

#include <cstring>

namespace {

// The getters write by position from 0: the array grows to hold what is
// written, and bytes behind it keep what they held.
inline char *Reserve(QByteArray &out, qint64 bytes)
{
    if (out.size() < bytes)
        out.resize(int(bytes));
    return out.data();
}

// Multi-station reads: units of a block that is missing read as 0 and the
// block is made.
void ReadBlocks(QByteArray &out, const RegisterKind &kind, qint32 start, qint32 station, qint64 count)
{
    const qint64 width = kind.isBit() ? 1 : 2;
    char *o = Reserve(out, width * count);
    std::memset(o, 0, size_t(width * count));
    WalkBlocks(PLC_driver, station, kind, start, count, [&](qint64 i, const EXTENDVAR &block, int bit) {
        const QByteArray &data = block.data;
        if (kind.isBit() && !data.isEmpty()) {
            o[i] = char((quint8(data.at(0)) >> bit) & 1);
        } else if (!kind.isBit() && data.size() >= 2) {
            o[2 * i] = data.at(0);
            o[2 * i + 1] = data.at(1);
        }
    });
}

}  // namespace

void GetBitFromUC(QByteArray &out, Area<quint8> area, qint32 start, qint32 count)
{
    if (count <= 0)
        return;
    char *o = Reserve(out, count);
    for (qint64 i = 0; i < count; ++i)
        o[i] = char(GetBit(area, qint64(start) + i));
}

void GetBitFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count)
{
    if (count <= 0)
        return;
    char *o = Reserve(out, count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 n = qint64(start) + i;
        o[i] = n < 0 ? 0 : char((area.get(n / 16) >> (n % 16)) & 1);
    }
}

namespace {

// Elements start .. start + n - 1 into o as value bytes, least significant
// first: those inside the area copied, the others 0.
template <typename T>
void CopyOut(char *o, const Area<T> &area, qint64 start, qint64 n)
{
    constexpr qint64 w = qint64(sizeof(T));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // A screen's access lies inside the area: one copy.
    if (area.data && start >= 0 && start + n <= area.size) {
        std::memcpy(o, area.data + start, size_t(w * n));
        return;
    }
#endif
    const qint64 from = area.data ? qBound<qint64>(0, -start, n) : n;
    const qint64 to = area.data ? qBound<qint64>(from, qint64(area.size) - start, n) : n;
    if (from > 0)
        std::memset(o, 0, size_t(w * from));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(o + w * from, area.data + start + from, size_t(w * (to - from)));
#else
    for (qint64 i = from; i < to; ++i)
        qToLittleEndian(area.data[start + i], o + w * i);
#endif
    if (to < n)
        std::memset(o + w * to, 0, size_t(w * (n - to)));
}

}  // namespace

void GetWordFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count)
{
    if (count <= 0)
        return;
    CopyOut(Reserve(out, 2 * qint64(count)), area, start, count);
}

void GetWordFromUI(QByteArray &out, Area<quint32> area, qint32 start, qint32 count)
{
    if (count / 2 <= 0)
        return;
    CopyOut(Reserve(out, 4 * qint64(count / 2)), area, start, count / 2);
}

qint32 GetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *out, qint32 count)
{
    Zentor_Electric &d = PLC_driver;
    const RegisterKind *kind = FindKind(regType);
    if (!out || !kind)
        return 1;
    const qint32 units = qMin(count, kMaxAccessUnits);

    // Filled in place: a copy the host keeps of the array is detached by
    // the first write, as a working copy would be.
    QMutexLocker lock(&d.dataMutex);
    QByteArray &work = *out;
    OnValues(d, *kind,
             Overload{[&](Area<quint8> a) { GetBitFromUC(work, a, startAddr, units); },
                      [&](Area<quint16> a) { GetWordFromUS(work, a, startAddr, units); },
                      [&](Area<quint32> a) { GetWordFromUI(work, a, startAddr, units); }},
             [&] {
                 if (units > 0)
                     ReadBlocks(work, *kind, startAddr, station, units);
             });
    return 1;
}

namespace {

qint32 NextHostRequest()
{
    // Request numbers stay positive; 0 and the cyclic blocks' -1 are never used.
    std::atomic<qint32> &last = driverState.hostWriteSeq;
    qint32 seq = last.load();
    qint32 next;
    do {
        next = seq >= INT_MAX - 1 ? 1 : seq + 1;
    } while (!last.compare_exchange_weak(seq, next));
    return next;
}

// Queues one record (the list lock held), and stores it at once while the
// line is failing: a record framed later would then not reach the image.
qint32 Queue(RW_VAR &rec)
{
    const qint32 n = AppendWriteRecord(rec);
    if (PLC_driver.comFailed.load())
        WriteDataToLocal(&rec);
    return n;
}

}  // namespace

qint32 SetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *values, qint32 count)
{
    Zentor_Electric &d = PLC_driver;
    COM_INFO *ci = d.comInfo;
    static const QByteArray kNone;
    const QByteArray &in = values ? *values : kNone;

    RW_VAR rec;
    rec.reqType = 0;
    rec.reqId = 0;
    rec.rwFlag = kWriteRequest;
    rec.comParam1 = ci ? ci->devParam1 : 0;
    rec.comParam2 = ci ? ci->devParam2 : 0;
    rec.userData = 0;
    rec.userData2 = 0;
    rec.regType = regType;
    rec.station = (ci && ci->multiStation == 0) ? ci->station : station;
    rec.bitOffset = 0;
    rec.bitCount = 0;

    // Without the host's record nothing can be queued; the value still goes
    // into the image, as in single-station mode.
    if (!ci || ci->writeMode != kWriteModeQueue) {
        rec.startAddr = startAddr;
        rec.count = count;
        rec.data = in;
        WriteDataToLocal(&rec);
        return 1;
    }

    const RegisterKind *kind = FindKind(regType);
    if (!kind || !kind->writable || count <= 0)
        return 0;
    const qint32 units = qMin(count, kMaxAccessUnits);
    const PieceLimit limit = LimitFor(*kind, ci->maxUnits, 1);
    // All records of the request are queued under one hold of the list lock:
    // a poll in between would finish it early and notify it twice.
    const ListLock lock;

    // All of the request's records or none: a write cut short at the list's
    // cap would reach the PLC in part and look queued. Refused, it takes no
    // request number and stores nothing, like a write of nothing.
    if (!WriteListHasRoom(kind->isBit() ? units : PieceCount(units, limit)))
        return 0;
    rec.reqId = NextHostRequest();
    qint32 result = 0;

    if (kind->isBit()) {
        for (qint32 i = 0; i < units; ++i) {
            rec.startAddr = qint32(qint64(startAddr) + i);
            rec.count = 1;
            rec.data = QByteArray(1, i < in.size() ? in.at(i) : '\0');
            result = Queue(rec);
        }
        return result;
    }

    // Pieces as the lists cut them; missing value bytes are queued as 0.
    CutPieces(startAddr, units, limit, [&](qint32 start, qint32 n, qint32 done) {
        rec.startAddr = start;
        rec.count = n;
        rec.data = in.mid(2 * done, 2 * n);
        if (rec.data.size() < 2 * n)
            rec.data.append(QByteArray(2 * n - rec.data.size(), '\0'));
        result = Queue(rec);
    });
    return result;
}
