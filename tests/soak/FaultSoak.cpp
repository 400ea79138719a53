// SPDX-License-Identifier: MIT
// Fault soak: the driver polls virtual PLCs through a seeded fault plan (a
// fifth of the replies faulty, every fault type) while a host queues writes
// and one-shot reads and rebuilds its read list, for at least 100,000
// transactions.
//
// The line is simulated in the process: each frame the driver hands out is
// answered by VirtualPlc::answer and passed through FaultPlan::apply, and a
// reply that the plan holds back for longer than the host's time-out reaches
// the host as nothing (the host drops stale input before its next request).
// That keeps the run deterministic and fast; the real tty is exercised by
// the end-to-end tests of the command-line host.
//
// What must hold:
//   - every write request gets exactly one notice; with status 1 the PLC's
//     memory holds the written value at that moment (for requests of one
//     part), otherwise the status is 2;
//   - every one-shot request gets exactly one notice;
//   - after the queues drain and the faults stop, one clean pass makes the
//     register image equal to the PLC's memory for every polled register;
//   - the heap does not grow between the end of the warm-up and the end.
//
// ZENTOR_SOAK_TRANSACTIONS (per mode), ZENTOR_SOAK_SEED and
// ZENTOR_SOAK_SECONDS change the run; ZENTOR_SOAK_REPORT names a file that
// receives one line of figures per mode.
#include "SoakSupport.h"

#include "driver/DriverInternal.h"
#include "PlcLayout.h"
#include "RunSupport.h"

#include "FaultPlan.h"
#include "VirtualPlc.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using support::PlcKind;
using support::PlcUnit;
using support::PlcValue;

const PlcKind &PlcKindOf(const QString &text)
{
    if (const PlcKind *k = support::FindPlcKind(text))
        return *k;
    ADD_FAILURE() << "no PLC kind " << text.toStdString();
    return *support::FindPlcKind(QStringLiteral("X"));
}

// A range of registers, with the count in the host's units (bits, 16-bit
// registers, or halves of "32CV" registers).
struct Range
{
    const char *kind;
    int start;
    int count;
};

// What station 1 (and the single station) polls, built by the read-list
// rebuild; D 8990 to 8999 belong to the PLC's own program, which changes
// them, and the host never writes them.
const std::vector<Range> kPolled = {
    {"X", 0, 64},   {"Y", 0, 64},    {"M", 0, 200},  {"M", 8900, 100}, {"SM", 0, 32},   {"S", 0, 100},
    {"T", 0, 64},   {"C", 0, 64},    {"D", 0, 100},  {"D", 8990, 10},  {"SD", 0, 16},   {"TV", 0, 32},
    {"CV", 0, 32},  {"CV", 190, 10}, {"32CV", 0, 32}, {"32CV", 50, 12},
};
const std::vector<Range> kWritable = {
    {"Y", 0, 64},  {"M", 0, 200},  {"M", 8900, 100}, {"SM", 0, 32},  {"S", 0, 100},  {"T", 0, 64},
    {"C", 0, 64},  {"D", 0, 100},  {"SD", 0, 16},    {"TV", 0, 32},  {"CV", 0, 32},  {"CV", 190, 10},
    {"32CV", 0, 32}, {"32CV", 50, 12},
};
// Station 1 of a multi-station line polls the same, except that each "32CV"
// entry is a single register far enough from the next one not to be merged
// with it: per-station blocks are keyed by the entry's first register plus
// the 16-bit unit, so two registers read in one block would share keys with
// a block that starts one register later.
const std::vector<Range> kPolledMulti = {
    {"X", 0, 64},   {"Y", 0, 64},    {"M", 0, 200},  {"M", 8900, 100}, {"SM", 0, 32},   {"S", 0, 100},
    {"T", 0, 64},   {"C", 0, 64},    {"D", 0, 100},  {"D", 8990, 10},  {"SD", 0, 16},   {"TV", 0, 32},
    {"CV", 0, 32},  {"CV", 190, 10}, {"32CV", 0, 2}, {"32CV", 10, 2},  {"32CV", 50, 2},
};
const std::vector<Range> kWritableMulti = {
    {"Y", 0, 64},  {"M", 0, 200},  {"M", 8900, 100}, {"SM", 0, 32},  {"S", 0, 100},   {"T", 0, 64},
    {"C", 0, 64},  {"D", 0, 100},  {"SD", 0, 16},    {"TV", 0, 32},  {"CV", 0, 32},   {"CV", 190, 10},
    {"32CV", 0, 2}, {"32CV", 10, 2}, {"32CV", 50, 2},
};
// Further stations of a multi-station line, polled by entries registered
// one by one. The "32CV" entries overlap and start at neighbouring
// registers, so each register's two halves must stay its own whichever
// entry stored them last.
const std::vector<Range> kPolledOther = {{"D", 0, 16}, {"M", 0, 64}, {"SD", 0, 8}, {"32CV", 0, 4}, {"32CV", 1, 2}, {"32CV", 4, 2}};
const std::vector<Range> kWritableOther = {{"D", 0, 16}, {"M", 0, 64}, {"SD", 0, 8}, {"32CV", 0, 2}, {"32CV", 1, 2}, {"32CV", 4, 2}};

struct Request
{
    bool write = false;
    int station = 0;
    QString kind;
    int start = 0;
    int count = 0;
    QByteArray data;
    bool onePart = true;
};

struct Figures
{
    long long writes = 0, writesGood = 0, writesFailed = 0, writesLost = 0;
    long long multiPartGoodNotHeld = 0;
    long long onceReads = 0, onceGood = 0, onceFailed = 0;
    long long notices = 0, strayNotices = 0, doubleNotices = 0;
    long long polls = 0, nullPolls = 0, abandoned = 0, lateReplies = 0, rebuilds = 0, requestNoise = 0;
    long long cleanMismatches = 0, cleanPolls = 0;
    long long heapWarm = 0, heapEnd = 0, rssWarm = 0, rssEnd = 0;
};

class Soak;
Soak *g_soak = nullptr;

class Soak
{
public:
    Soak(bool multi, quint64 seed)
        : m_multi(multi), m_rng(seed), m_plan(seed, 0.2, allFaults(), std::chrono::milliseconds(5))
    {
        ResetDriver();
        std::memset(&m_info, 0, sizeof m_info);
        m_info.maxUnits = 8;
        m_info.station = 1;
        m_info.retryLimit = 2;
        m_info.multiStation = multi ? 1 : 0;
        m_info.writeMode = 2;
        m_info.portId = 4;
        SetComInfo(&m_info);
        g_soak = this;
        RegistCallBackFuncIntf(&Soak::OnNotice, 0);
        for (int s = 1; s <= (multi ? 3 : 1); ++s) {
            m_plc[s].reset(new VirtualPlc(quint8(s)));
            // The PLC starts with values of its own everywhere the host looks.
            for (int a = 0; a < 0x2000; ++a)
                m_plc[s]->setByte(quint16(a), quint8(m_rng()));
            for (int a = 0; a < 2 * 9000; ++a)
                m_plc[s]->setByte(quint16(0x1C00 + a), quint8(m_rng()));
        }
        Rebuild();
    }

    ~Soak()
    {
        SetComInfo(nullptr);
        RegistCallBackFuncIntf(nullptr, 0);
        g_soak = nullptr;
        ResetDriver();
    }

    void Run(long long transactions, Clock::time_point deadline)
    {
        // At most one host action per poll, and far fewer in practice.
        const size_t room = size_t(transactions / 4 + 1024);
        m_hostNotices.assign(room, 0);
        m_ownNotices.assign(room, 0);
        m_onceNotices.assign(room, 0);
        soak::Watchdog watchdog("the soak's polling loop", std::chrono::seconds(60));
        const long long warmAt = transactions / 10;
        long long step = 0;
        while ((long long)m_plan.transactions() < transactions) {
            watchdog.tick();
            if (++step % 1024 == 0 && Clock::now() > deadline) {
                ADD_FAILURE() << "time bound reached after " << m_plan.transactions() << " transactions";
                return;
            }
            HostActs();
            if (step % 3000 == 0)
                PlcProgramActs();
            if (step % 7919 == 0)
                Rebuild();
            Poll();
            if (m_f.heapWarm == 0 && (long long)m_plan.transactions() >= warmAt) {
                m_f.heapWarm = soak::HeapInUse();
                m_f.rssWarm = soak::ResidentBytes();
            }
        }
        m_faulty = m_plan;

        // No new requests: the queues drain while the faults go on.
        for (long long i = 0; i < 200000 && Outstanding() > 0; ++i) {
            watchdog.tick();
            Poll();
        }
        EXPECT_EQ(Outstanding(), 0) << "requests never finished";

        // Faults off: one clean pass over the whole read list.
        m_plan = FaultPlan();
        m_noise = false;
        const int blocks = int(PLC_driver.readList.size());
        for (int i = 0; i < 2 * blocks + 2; ++i) {
            watchdog.tick();
            Protocol *p = ComCommunication();
            ASSERT_NE(p, nullptr) << "nothing to poll in the clean pass";
            QByteArray reply = Line(p->frame);
            const qint32 rc = DataCom(&reply);
            ++m_f.cleanPolls;
            ASSERT_EQ(rc, 1) << "a clean reply was refused: " << p->frame.toStdString();
        }
        m_f.heapEnd = soak::HeapInUse();
        m_f.rssEnd = soak::ResidentBytes();
        CompareImage();
    }

    const Figures &figures() const { return m_f; }
    const FaultPlan &faultyPlan() const { return m_faulty; }
    // Requests issued, and how many of them got their one notice.
    long long issued() const { return m_issued; }
    long long noticed() const
    {
        long long n = 0;
        for (const auto *v : {&m_hostNotices, &m_ownNotices, &m_onceNotices}) {
            for (quint8 c : *v)
                n += c;
        }
        return n;
    }

private:
    static void OnNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
    {
        g_soak->Notice(port, reqType, reqId, status);
    }

    void Notice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
    {
        ++m_f.notices;
        EXPECT_EQ(port, 4);
        quint8 *seen = NoticeCount(reqType, reqId);
        auto it = m_requests.find({reqType, reqId});
        if (it == m_requests.end()) {
            if (seen && *seen > 0) {
                ++m_f.doubleNotices;
                ADD_FAILURE() << "second notice for " << reqType << "/" << reqId;
            } else {
                ++m_f.strayNotices;
                ADD_FAILURE() << "notice for no request: " << reqType << "/" << reqId;
            }
            return;
        }
        ASSERT_NE(seen, nullptr);
        *seen = 1;
        const Request r = it->second;
        m_requests.erase(it);
        EXPECT_TRUE(status == 1 || status == 2) << "status " << status;
        if (!r.write) {
            (status == 1 ? m_f.onceGood : m_f.onceFailed) += 1;
            return;
        }
        if (status != 1) {
            ++m_f.writesFailed;
            return;
        }
        ++m_f.writesGood;
        // Acknowledged: the PLC's memory must hold the value now.
        const PlcKind &k = PlcKindOf(r.kind);
        QByteArray want = r.data.left(k.unit == PlcUnit::Bit ? r.count : 2 * r.count);
        if (k.unit == PlcUnit::Bit) {
            for (int i = 0; i < want.size(); ++i)
                want[i] = char(want.at(i) == 1 ? 1 : 0);
        }
        const bool held = PlcValue(*m_plc[r.station], k, r.start, r.count) == want;
        if (held)
            return;
        if (r.onePart) {
            ++m_f.writesLost;
            ADD_FAILURE() << "write " << reqType << "/" << reqId << " of " << r.kind.toStdString() << " "
                          << r.start << " count " << r.count << " at station " << r.station
                          << " acknowledged but not in the PLC";
        } else {
            // A request of several parts is noticed by its last part only:
            // an earlier part may have been abandoned.
            ++m_f.multiPartGoodNotHeld;
        }
    }

    // Notices seen per request, in room reserved before the run so that the
    // bookkeeping of the test itself does not grow the heap.
    quint8 *NoticeCount(qint32 reqType, qint32 reqId)
    {
        std::vector<quint8> *v = nullptr;
        qint64 i = reqId;
        if (reqType == 0) {
            v = &m_hostNotices;
        } else if (reqType == 5) {
            v = &m_ownNotices;
            i -= kOwnIds;
        } else if (reqType == 3) {
            v = &m_onceNotices;
            i -= kOnceIds;
        }
        if (!v || i < 0 || i >= qint64(v->size()))
            return nullptr;
        return &(*v)[size_t(i)];
    }

    void Issue(int reqType, int reqId, const Request &q)
    {
        quint8 *seen = NoticeCount(reqType, reqId);
        ASSERT_NE(seen, nullptr) << "more requests than room was reserved for";
        ASSERT_EQ(m_requests.count({reqType, reqId}), 0u) << "request number used twice";
        m_requests[{reqType, reqId}] = q;
        ++m_issued;
    }

    int Outstanding() const { return int(m_requests.size()); }

    int Random(int n) { return int(m_rng() % quint64(n)); }

    int Station() { return m_multi ? 1 + Random(3) : 1; }

    const Range &Pick(int station, bool writable)
    {
        const std::vector<Range> &set = station != 1 ? (writable ? kWritableOther : kPolledOther)
                                        : m_multi    ? (writable ? kWritableMulti : kPolledMulti)
                                                     : (writable ? kWritable : kPolled);
        return set[size_t(Random(int(set.size())))];
    }

    void Rebuild()
    {
        QList<Keyboard> list;
        for (const Range &r : Polled())
            list.append(ListEntry(r.kind, r.start, r.count));
        ReCreatReadVarList(&list);
        if (m_multi) {
            for (int s = 2; s <= 3; ++s) {
                for (const Range &r : kPolledOther) {
                    RW_VAR v;
                    v.reqType = 0;
                    v.reqId = -1;
                    v.rwFlag = 0;
                    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
                    v.regType = QString::fromLatin1(r.kind);
                    v.station = s;
                    v.bitOffset = v.bitCount = 0;
                    // A cyclic bit entry names whole bytes.
                    const bool bit = PlcKindOf(v.regType).unit == PlcUnit::Bit;
                    v.startAddr = r.start;
                    v.count = bit ? r.count / 8 : r.count;
                    AddListReadVar(&v);
                }
            }
        }
        ++m_f.rebuilds;
    }

    // The PLC's own program changes registers the host only reads.
    void PlcProgramActs()
    {
        for (auto &p : m_plc) {
            if (!p.second)
                continue;
            const quint16 v = quint16(m_rng());
            for (int i = 0; i < 10; ++i)
                p.second->setWord(quint16(0x1C00 + 2 * (8990 + i)), v);
        }
    }

    void HostActs()
    {
        const int roll = Random(1000);
        if (roll < 80 && Outstanding() < 64)
            Write();
        else if (roll < 120 && Outstanding() < 64)
            OnceRead();
    }

    void Write()
    {
        const int station = Station();
        const Range &r = Pick(station, true);
        const PlcKind &k = PlcKindOf(QString::fromLatin1(r.kind));
        const int roll = Random(100);
        const bool multiPart = roll >= 80 && station == 1;
        int count = 1;
        int span = r.count;
        if (k.unit == PlcUnit::Bit)
            count = multiPart ? 2 + Random(5) : 1;
        else if (k.unit == PlcUnit::Word)
            count = multiPart ? 9 + Random(12) : 1 + Random(8);
        else
            count = multiPart ? 10 + 2 * Random(3) : 2 * (1 + Random(4));
        if (k.unit == PlcUnit::DWord)
            span = r.count / 2;  // registers
        int units = k.unit == PlcUnit::DWord ? count / 2 : count;
        if (units > span) {
            units = span;
            count = k.unit == PlcUnit::DWord ? 2 * units : units;
        }
        const int start = r.start + Random(span - units + 1);

        Request q;
        q.write = true;
        q.station = station;
        q.kind = QString::fromLatin1(r.kind);
        q.start = start;
        q.count = count;
        for (int i = 0; i < (k.unit == PlcUnit::Bit ? count : 2 * count); ++i)
            q.data.append(k.unit == PlcUnit::Bit ? char(Random(5) == 0 ? 2 : Random(2)) : char(m_rng()));
        const int pieces = k.unit == PlcUnit::Bit ? count : (count + m_info.maxUnits - 1) / m_info.maxUnits;
        q.onePart = pieces == 1;

        if (roll < 15 && q.onePart) {
            // The host's own write request, with its own class and number.
            RW_VAR v;
            v.reqType = 5;
            v.reqId = ++m_ownIds;
            v.rwFlag = 1;
            v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
            v.regType = q.kind;
            v.startAddr = start;
            v.station = station;
            v.count = count;
            v.bitOffset = v.bitCount = 0;
            v.data = q.data;
            ASSERT_GT(AddListWriteVar(&v), 0);
            Issue(5, v.reqId, q);
        } else {
            QByteArray values = q.data;
            ASSERT_GT(SetRegisterData(q.kind, start, station, &values, count), 0);
            // Each call is one host request, numbered by the driver.
            Issue(0, driverState.hostWriteSeq.load(), q);
        }
        ++m_f.writes;
    }

    void OnceRead()
    {
        const int station = Station();
        RW_VAR v;
        v.reqType = 3;
        v.reqId = ++m_onceIds;
        v.rwFlag = 0;
        v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
        v.station = station;
        v.bitOffset = v.bitCount = 0;
        const int roll = Random(100);
        if (roll < 10) {
            v.regType = QStringLiteral("D_bit");
            v.startAddr = 16 * Random(100) + Random(16);
            v.count = 1 + Random(40);
        } else if (roll < 12) {
            v.regType = QStringLiteral("Q");  // no such kind: refused with status 2
            v.startAddr = Random(10);
            v.count = 1;
        } else {
            const Range &r = Pick(station, false);
            v.regType = QString::fromLatin1(r.kind);
            const bool dword = PlcKindOf(v.regType).unit == PlcUnit::DWord;
            const int span = dword ? r.count / 2 : r.count;
            const int units = 1 + Random(qMin(span, 24));
            v.startAddr = r.start + Random(span - units + 1);
            v.count = dword ? 2 * units : units;
        }
        Request q;
        q.station = station;
        q.kind = v.regType;
        Issue(3, v.reqId, q);
        ASSERT_GT(AddListOnceReadVar(&v), 0);
        ++m_f.onceReads;
    }

    // The line: the PLC of the frame's station answers, the fault plan
    // decides what reaches the host.
    QByteArray Line(const QByteArray &frame)
    {
        const int station = frame.size() >= 3 ? QByteArray(frame.constData() + 1, 2).toInt(nullptr, 16) : -1;
        auto it = m_plc.find(station);
        if (it == m_plc.end() || !it->second)
            return QByteArray();
        QByteArray request = frame;
        if (m_noise && Random(20) == 0) {
            // Noise on the way to the PLC: one byte of the request changes,
            // so the PLC refuses it or another station ignores it, and a
            // write does not happen at all.
            const int at = 1 + Random(request.size() - 1);
            request[at] = char(quint8(request.at(at)) ^ quint8(1 + Random(255)));
            ++m_f.requestNoise;
        }
        const QByteArray reply = it->second->answer(request);
        if (reply.isEmpty())
            return reply;
        const FaultPlan::Outcome out = m_plan.apply(reply);
        if (out.delay > kHostTimeout) {
            ++m_f.lateReplies;
            return QByteArray();
        }
        return out.bytes;
    }

    void Poll()
    {
        ++m_f.polls;
        Protocol *p = ComCommunication();
        if (!p) {
            ++m_f.nullPolls;
            return;
        }
        QByteArray reply = Line(p->frame);
        const qint32 rc = DataCom(&reply);
        if (rc != 0 && rc != 1)
            ++m_f.abandoned;
    }

    void CompareRange(int station, const Range &r)
    {
        QByteArray image;
        GetRegisterData(QString::fromLatin1(r.kind), r.start, station, &image, r.count);
        const QByteArray plc = PlcValue(*m_plc[station], PlcKindOf(QString::fromLatin1(r.kind)), r.start, r.count);
        if (image != plc) {
            ++m_f.cleanMismatches;
            ADD_FAILURE() << "after the clean pass station " << station << " " << r.kind << " " << r.start
                          << " count " << r.count << " differs from the PLC";
        }
    }

    const std::vector<Range> &Polled() const { return m_multi ? kPolledMulti : kPolled; }

    void CompareImage()
    {
        for (const Range &r : Polled()) {
            // Every unit on its own, so a mismatch names its register.
            const bool dword = PlcKindOf(QString::fromLatin1(r.kind)).unit == PlcUnit::DWord;
            for (int i = 0; i < (dword ? r.count / 2 : r.count); ++i)
                CompareRange(1, Range{r.kind, r.start + i, dword ? 2 : 1});
        }
        if (m_multi) {
            for (int s = 2; s <= 3; ++s) {
                for (const Range &r : kPolledOther)
                    CompareRange(s, r);
            }
        }
    }

    static constexpr std::chrono::milliseconds kHostTimeout{2};

    const bool m_multi;
    std::mt19937_64 m_rng;
    COM_INFO m_info;
    std::map<int, std::unique_ptr<VirtualPlc>> m_plc;
    FaultPlan m_plan;
    FaultPlan m_faulty;
    bool m_noise = true;
    std::map<std::pair<int, int>, Request> m_requests;
    static constexpr int kOwnIds = 100000000;
    static constexpr int kOnceIds = 200000000;
    int m_ownIds = kOwnIds;
    int m_onceIds = kOnceIds;
    long long m_issued = 0;
    std::vector<quint8> m_hostNotices, m_ownNotices, m_onceNotices;
    Figures m_f;
};

std::string Report(const char *mode, const Soak &s, double seconds)
{
    const Figures &f = s.figures();
    const FaultPlan &p = s.faultyPlan();
    std::string line = std::string("soak ") + mode + ": transactions=" + std::to_string(p.transactions()) +
                       " faults=" + std::to_string(p.injectedTotal());
    for (FaultType t : p.types())
        line += " " + faultName(t).toStdString() + "=" + std::to_string(p.injected(t));
    line += " request_noise=" + std::to_string(f.requestNoise) + " late=" + std::to_string(f.lateReplies) + " abandoned=" + std::to_string(f.abandoned) +
            " writes=" + std::to_string(f.writes) + " acknowledged=" + std::to_string(f.writesGood) +
            " status2=" + std::to_string(f.writesFailed) + " lost=" + std::to_string(f.writesLost) +
            " multipart_good_not_held=" + std::to_string(f.multiPartGoodNotHeld) +
            " once=" + std::to_string(f.onceReads) + " once_good=" + std::to_string(f.onceGood) +
            " once_status2=" + std::to_string(f.onceFailed) + " notices=" + std::to_string(f.notices) +
            " stray=" + std::to_string(f.strayNotices) + " double=" + std::to_string(f.doubleNotices) +
            " rebuilds=" + std::to_string(f.rebuilds) + " clean_polls=" + std::to_string(f.cleanPolls) +
            " clean_mismatches=" + std::to_string(f.cleanMismatches) +
            " heap_warm=" + std::to_string(f.heapWarm) + " heap_end=" + std::to_string(f.heapEnd) +
            " rss_warm=" + std::to_string(f.rssWarm) + " rss_end=" + std::to_string(f.rssEnd) +
            " seconds=" + std::to_string(int(seconds + 0.5));
    return line;
}

void RunSoak(const char *mode, bool multi)
{
    const long long transactions = EnvNumber("ZENTOR_SOAK_TRANSACTIONS", 200000);
    const quint64 seed = quint64(EnvNumber("ZENTOR_SOAK_SEED", 20261222)) + (multi ? 1 : 0);
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(EnvNumber("ZENTOR_SOAK_SECONDS", 240));

    Soak soak(multi, seed);
    soak.Run(transactions, deadline);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string line = Report(mode, soak, seconds);
    std::printf("%s\n", line.c_str());
    if (const char *path = std::getenv("ZENTOR_SOAK_REPORT")) {
        if (FILE *f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }

    const Figures &f = soak.figures();
    const FaultPlan &plan = soak.faultyPlan();
    EXPECT_GE((long long)plan.transactions(), transactions);
    for (FaultType t : plan.types())
        EXPECT_GT(plan.injected(t), 0u) << faultName(t).toStdString() << " never injected";
    EXPECT_EQ(f.writesLost, 0);
    EXPECT_EQ(f.writesGood + f.writesFailed, f.writes);
    EXPECT_EQ(f.onceGood + f.onceFailed, f.onceReads);
    EXPECT_EQ(f.strayNotices, 0);
    EXPECT_EQ(f.doubleNotices, 0);
    EXPECT_EQ(f.cleanMismatches, 0);
    EXPECT_EQ(soak.noticed(), soak.issued()) << "requests without their notice";
    // Enough of each kind of request went through faults to mean something.
    EXPECT_GT(f.writesFailed, 0);
    EXPECT_GT(f.onceFailed, 0);
    EXPECT_GT(f.writes, transactions / 100);
    EXPECT_GT(f.onceReads, transactions / 200);
    // Everything the driver keeps is bounded by what was registered: after
    // the warm-up the heap stays where it was.
    EXPECT_LT(f.heapEnd - f.heapWarm, 128 * 1024) << "heap grew from " << f.heapWarm << " to " << f.heapEnd;
}

TEST(FaultSoak, SingleStation) { RunSoak("single-station", false); }

TEST(FaultSoak, MultiStation) { RunSoak("multi-station", true); }

}  // namespace
