#include "driver/DriverInternal.h"
#include "image/StationBlocks.h"

namespace {

// The getters write by position from 0: the array grows to hold what is
// written, and bytes behind it keep what they held.
inline char *Reserve(QByteArray &out, qint64 bytes)
{
    if (out.size() < bytes)
        out.resize(int(bytes));
    return out.data();
}

void ReadBlocks(QByteArray &out, const RegisterKind &kind, qint32 start, qint32 station, qint64 count)
{
    Zentor_Electric &d = PLC_driver;
    if (kind.isBit()) {
        char *o = Reserve(out, count);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 n = qint64(start) + i;
            o[i] = 0;
            if (n < 0 || n > INT_MAX)
                continue;
            const int at = FindOrAppendBlock(d, station, kind, BlockStart(kind, qint32(n)));
            const QByteArray &data = d.extendList.at(at).data;
            if (!data.isEmpty())
                o[i] = char((quint8(data.at(0)) >> (n % 8)) & 1);
        }
        return;
    }
    char *o = Reserve(out, 2 * count);
    const qint64 first = FirstUnit(kind, start);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 n = first + i;
        o[2 * i] = o[2 * i + 1] = 0;
        if (n < 0 || n > INT_MAX)
            continue;
        const QByteArray &data = d.extendList.at(FindOrAppendBlock(d, station, kind, qint32(n))).data;
        if (data.size() >= 2) {
            o[2 * i] = data.at(0);
            o[2 * i + 1] = data.at(1);
        }
    }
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

void GetWordFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count)
{
    if (count <= 0)
        return;
    char *o = Reserve(out, 2 * qint64(count));
    for (qint64 i = 0; i < count; ++i) {
        const quint16 v = area.get(qint64(start) + i);
        o[2 * i] = char(v);
        o[2 * i + 1] = char(v >> 8);
    }
}

void GetWordFromUI(QByteArray &out, Area<quint32> area, qint32 start, qint32 count)
{
    if (count / 2 <= 0)
        return;
    char *o = Reserve(out, 4 * qint64(count / 2));
    for (qint64 j = 0; j < count / 2; ++j) {
        const quint32 v = area.get(qint64(start) + j);
        for (int b = 0; b < 4; ++b)
            o[4 * j + b] = char(v >> (8 * b));
    }
}

qint32 GetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *out, qint32 count)
{
    Zentor_Electric &d = PLC_driver;
    const RegisterKind *kind = FindKind(regType);
    if (!out || !kind)
        return 1;
    const qint32 units = qMin(count, kMaxAccessUnits);

    // The getters write into the caller's array in place: a copy the host
    // keeps of it is detached by the first write, as a working copy would be.
    QMutexLocker lock(&d.dataMutex);
    QByteArray &work = *out;
    if (d.comInfo && d.comInfo->multiStation != 0) {
        if (units > 0)
            ReadBlocks(work, *kind, startAddr, station, units);
    } else {
        switch (kind->unit) {
        case Unit::Bit:
            GetBitFromUC(work, AreaOf<quint8>(*kind, d), startAddr, units);
            break;
        case Unit::Word16:
            GetWordFromUS(work, AreaOf<quint16>(*kind, d), startAddr, units);
            break;
        case Unit::Word32:
            GetWordFromUI(work, AreaOf<quint32>(*kind, d), startAddr, units);
            break;
        }
    }
    return 1;
}

namespace {

qint32 NextHostRequest()
{
    // Request numbers stay positive; 0 and the cyclic blocks' -1 are never used.
    qint32 seq = PLC_driver.hostWriteSeq.load();
    qint32 next;
    do {
        next = seq >= INT_MAX - 1 ? 1 : seq + 1;
    } while (!PLC_driver.hostWriteSeq.compare_exchange_weak(seq, next));
    return next;
}

// Queues one record, and stores it at once while the line is failing: a
// record framed later would then not reach the image.
qint32 Queue(RW_VAR &rec)
{
    const qint32 n = AddListWriteVar(&rec);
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
    rec.rwFlag = 1;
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
    if (!ci || ci->writeMode != 2) {
        rec.startAddr = startAddr;
        rec.count = count;
        rec.data = in;
        WriteDataToLocal(&rec);
        return 1;
    }

    const RegisterKind *kind = FindKind(regType);
    if (!kind || !kind->writable || count <= 0)
        return 0;
    rec.reqId = NextHostRequest();
    const qint32 units = qMin(count, kMaxAccessUnits);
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

    // Pieces of at most maxUnits units; "32CV" pieces hold whole registers
    // and start at register numbers.
    qint32 m = qMax(ci->maxUnits, 1);
    qint32 registersPerPiece = m;
    if (kind->unit == Unit::Word32) {
        m = qMax(2, m & ~1);
        registersPerPiece = m / 2;
    }
    for (qint64 done = 0, p = 0; done < units; done += m, ++p) {
        rec.startAddr = qint32(qint64(startAddr) + p * registersPerPiece);
        rec.count = qint32(qMin<qint64>(m, units - done));
        rec.data = in.mid(int(2 * done), 2 * rec.count);
        if (rec.data.size() < 2 * rec.count)
            rec.data.append(QByteArray(2 * rec.count - rec.data.size(), '\0'));
        result = Queue(rec);
    }
    return result;
}
