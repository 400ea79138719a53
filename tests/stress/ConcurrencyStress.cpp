// SPDX-License-Identifier: MIT
// Concurrency stress, meant for a ThreadSanitizer build: one communication
// thread polls virtual PLCs in the process, four screen threads read and
// write through GetRegisterData and SetRegisterData, and one list thread
// rebuilds the read list and queues one-shot reads, all at once, in single-
// and multi-station mode, with host writes stored locally or queued for the
// PLC. Every loop is bounded in iterations and in time; a watchdog ends the
// process when a thread stops making progress (a deadlock).
//
// Torn reads: some values are written so that their parts are tied: four D
// registers that all hold the same number, "32CV" registers whose two halves
// are equal, bytes of M bits that are all on or all off. The host writes
// such values in one call, and the PLC's own program changes such values in
// its memory between two transactions, so every reply carries them whole.
// Storing one reply holds the data mutex for the whole reply and a local
// host write holds it for the whole value, so a reader must never see the
// parts of one such value differ within one GetRegisterData call.
//
// ZENTOR_STRESS_ITERATIONS changes the iterations of each screen thread;
// ZENTOR_STRESS_SECONDS the time bound of each case.
#include "driver/DriverInternal.h"
#include "ReplyFrames.h"
#include "RunSupport.h"

#include "VirtualPlc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Progress of each thread; a thread that has not finished and has not moved
// for the stall time is stuck.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds stall) : m_stall(stall) {}
    ~Watchdog() { stop(); }

    std::atomic<long long> &counter(const std::string &name)
    {
        m_names.push_back(name);
        m_counters.emplace_back(new std::atomic<long long>(0));
        m_finished.emplace_back(new std::atomic<bool>(false));
        return *m_counters.back();
    }
    void finished(size_t i) { m_finished[i]->store(true); }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_done.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        std::vector<long long> seen(m_counters.size(), -1);
        std::vector<Clock::time_point> since(m_counters.size(), Clock::now());
        while (!m_done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto now = Clock::now();
            for (size_t i = 0; i < m_counters.size(); ++i) {
                const long long c = m_counters[i]->load();
                if (c != seen[i] || m_finished[i]->load()) {
                    seen[i] = c;
                    since[i] = now;
                } else if (now - since[i] > m_stall) {
                    std::fprintf(stderr, "watchdog: thread '%s' stuck at %lld for %lld s: deadlock\n",
                                 m_names[i].c_str(), c, (long long)m_stall.count());
                    std::fflush(stderr);
                    std::_Exit(3);
                }
            }
        }
    }

    std::chrono::seconds m_stall;
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<std::atomic<long long>>> m_counters;
    std::vector<std::unique_ptr<std::atomic<bool>>> m_finished;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct Mode
{
    const char *name;
    bool multi;
    bool queued;  // host writes queued for the PLC (write mode 2), else local
};

void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

// Register numbers of the tied values.
constexpr int kHostGroups = 4;          // D 100 + 4g .. +3, written by the host
constexpr int kHostGroupBase = 100;
constexpr int kPlcGroup = 200;          // D 200..203, changed by the PLC
const int kHost32[] = {10, 30};         // "32CV" registers written by the host
constexpr int kPlc32 = 50;              // "32CV" register changed by the PLC
constexpr int kPlcBits = 320;           // M 320..327, changed by the PLC
constexpr int kHostBits = 400;          // M 400..407, written by the host in one call
constexpr int kLooseBits = 500;         // M 500..563, single bits written by the host

// PLC byte addresses (the PLC's manual).
constexpr quint16 kPlcD = 0x1C00;
constexpr quint16 kPlc32CV = 0x1A00;
constexpr quint16 kPlcM = 0x0080;

struct Shared
{
    std::atomic<bool> stopScreens{false};
    std::atomic<bool> stopComm{false};
    std::atomic<long long> transactions{0}, badReplies{0}, idle{0};
    std::atomic<long long> checks{0}, torn{0};
    std::atomic<long long> writes{0}, queuedWrites{0};
    std::atomic<long long> onceIssued{0};
    std::atomic<long long> onceNotices{0}, writeNotices{0}, otherNotices{0}, failedNotices{0};
    std::atomic<long long> rebuilds{0};
    std::mutex tornMutex;
    std::string firstTorn;
};

Shared *g_shared = nullptr;

void OnNotice(qint32, qint32 reqType, qint32, qint32 status)
{
    Shared &s = *g_shared;
    if (status != 1)
        s.failedNotices.fetch_add(1);
    if (reqType == 3)
        s.onceNotices.fetch_add(1);
    else if (reqType == 0)
        s.writeNotices.fetch_add(1);
    else
        s.otherNotices.fetch_add(1);
}

QList<Keyboard> PollList(int variant)
{
    struct R { const char *kind; int start, count; };
    std::vector<R> ranges = {
        {"D", kHostGroupBase, 4 * kHostGroups}, {"D", kPlcGroup, 4},  {"32CV", kHost32[0], 2},
        {"32CV", kHost32[1], 2},                {"32CV", kPlc32, 2},  {"M", kPlcBits, 8},
        {"M", kHostBits, 8},                    {"M", kLooseBits, 64},
    };
    if (variant % 2) {
        // More to poll: neighbours that merge with some of the blocks above
        // but never cut a tied value.
        ranges.push_back({"D", 0, 50});
        ranges.push_back({"Y", 0, 64});
        ranges.push_back({"CV", 0, 20});
        ranges.push_back({"D", 204, 8});
    }
    QList<Keyboard> list;
    for (const R &r : ranges)
        list.append(ListEntry(r.kind, r.start, r.count));
    return list;
}

RW_VAR CyclicEntry(const char *kind, int start, int count, int station)
{
    RW_VAR v;
    v.reqType = 0;
    v.reqId = -1;
    v.rwFlag = 0;
    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
    v.regType = QString::fromLatin1(kind);
    v.startAddr = start;
    v.station = station;
    v.count = count;
    v.bitOffset = v.bitCount = 0;
    return v;
}

class Stress : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        ResetDriver();
        std::memset(&info, 0, sizeof info);
        info.maxUnits = 16;
        info.station = 1;
        info.retryLimit = 2;
        info.multiStation = GetParam().multi ? 1 : 0;
        info.writeMode = GetParam().queued ? 2 : 0;
        info.portId = 2;
        SetComInfo(&info);
        g_shared = &shared;
        RegistCallBackFuncIntf(&OnNotice, 0);
        stations = GetParam().multi ? 2 : 1;
        for (int s = 1; s <= stations; ++s)
            plc[s].reset(new VirtualPlc(quint8(s)));
    }
    void TearDown() override
    {
        SetComInfo(nullptr);
        RegistCallBackFuncIntf(nullptr, 0);
        g_shared = nullptr;
        ResetDriver();
    }

    void Rebuild(int variant)
    {
        QList<Keyboard> list = PollList(variant);
        ReCreatReadVarList(&list);
        for (int s = 2; s <= stations; ++s) {
            // Further stations are polled through entries of their own; a
            // cyclic bit entry names whole bytes.
            for (RW_VAR v : {CyclicEntry("D", kHostGroupBase, 4 * kHostGroups, s), CyclicEntry("D", kPlcGroup, 4, s),
                             CyclicEntry("32CV", kHost32[0], 2, s), CyclicEntry("32CV", kHost32[1], 2, s),
                             CyclicEntry("32CV", kPlc32, 2, s), CyclicEntry("M", kPlcBits, 11, s)})
                AddListReadVar(&v);
        }
        shared.rebuilds.fetch_add(1);
    }

    // The communication thread: polls until told to stop. Between
    // transactions the PLCs' own program changes its tied values, and now and
    // then a reply is lost on the line.
    void Communicate(std::atomic<long long> &progress)
    {
        quint16 seq = 0;
        long long n = 0;
        while (!shared.stopComm.load()) {
            progress.fetch_add(1, std::memory_order_relaxed);
            Protocol *p = ComCommunication();
            if (!p) {
                shared.idle.fetch_add(1);
                std::this_thread::yield();
                continue;
            }
            const int station = QByteArray(p->frame.constData() + 1, 2).toInt(nullptr, 16);
            QByteArray reply;
            auto it = plc.find(station);
            if (it != plc.end() && ++n % 61 != 0)
                reply = it->second->answer(p->frame);
            else
                shared.badReplies.fetch_add(1);
            DataCom(&reply);
            shared.transactions.fetch_add(1);
            if (n % 7 == 0) {
                ++seq;
                for (auto &e : plc) {
                    VirtualPlc &m = *e.second;
                    for (int i = 0; i < 4; ++i)
                        m.setWord(quint16(kPlcD + 2 * (kPlcGroup + i)), seq);
                    m.setWord(quint16(kPlc32CV + 4 * kPlc32), seq);
                    m.setWord(quint16(kPlc32CV + 4 * kPlc32 + 2), seq);
                    m.setByte(quint16(kPlcM + kPlcBits / 8), (seq & 1) ? 0xFF : 0x00);
                }
            }
        }
    }

    void Torn(const std::string &what)
    {
        shared.torn.fetch_add(1);
        std::lock_guard<std::mutex> lock(shared.tornMutex);
        if (shared.firstTorn.empty())
            shared.firstTorn = what;
    }

    static quint16 Word(const QByteArray &b, int i) { return quint16(quint8(b.at(2 * i)) | quint8(b.at(2 * i + 1)) << 8); }

    void CheckWords(const char *kind, int start, int station, int count, int tiedUnits)
    {
        QByteArray out;
        GetRegisterData(QString::fromLatin1(kind), start, station, &out, count);
        shared.checks.fetch_add(1);
        if (out.size() < 2 * tiedUnits) {
            Torn(std::string(kind) + " " + std::to_string(start) + ": short read");
            return;
        }
        for (int i = 1; i < tiedUnits; ++i) {
            if (Word(out, i) != Word(out, 0)) {
                Torn(std::string(kind) + " " + std::to_string(start) + " station " + std::to_string(station) +
                     ": " + std::to_string(Word(out, 0)) + " next to " + std::to_string(Word(out, i)));
                return;
            }
        }
    }

    void CheckBits(int start, int station)
    {
        QByteArray out;
        GetRegisterData(QStringLiteral("M"), start, station, &out, 8);
        shared.checks.fetch_add(1);
        for (int i = 1; i < 8; ++i) {
            if (out.size() < 8 || out.at(i) != out.at(0)) {
                Torn("M " + std::to_string(start) + " station " + std::to_string(station) + ": mixed bits");
                return;
            }
        }
    }

    // A screen: reads every tied value and writes its own, iterations times
    // or until the time is up.
    void Screen(int id, long long iterations, Clock::time_point deadline, std::atomic<long long> &progress)
    {
        const bool queued = GetParam().queued;
        for (long long it = 0; it < iterations && Clock::now() < deadline; ++it) {
            progress.fetch_add(1, std::memory_order_relaxed);
            const int station = 1 + int((it + id) % stations);
            for (int g = 0; g < kHostGroups; ++g)
                CheckWords("D", kHostGroupBase + 4 * g, station, 4, 4);
            CheckWords("D", kPlcGroup, station, 4, 4);
            for (int r : kHost32)
                CheckWords("32CV", r, station, 2, 2);
            CheckWords("32CV", kPlc32, station, 2, 2);
            CheckBits(kPlcBits, station);
            CheckBits(kHostBits, station);

            // Queued writes wait while the line is behind, so the write
            // list never reaches its limit and drops a record.
            while (queued && shared.queuedWrites.load() - shared.writeNotices.load() > 200 &&
                   Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));

            const quint16 v = quint16((id << 12) | (it & 0xFFF));
            QByteArray four;
            for (int i = 0; i < 4; ++i) {
                four.append(char(v & 0xFF));
                four.append(char(v >> 8));
            }
            const int g = int(it % kHostGroups);
            Write("D", kHostGroupBase + 4 * g, station, four, 4);
            Write("32CV", kHost32[it % 2], station, four.left(4), 2);
            if (queued) {
                QByteArray bit(1, char(it & 1));
                Write("M", kLooseBits + int(it % 64), station, bit, 1);
            } else {
                Write("M", kHostBits, station, QByteArray(8, char(it & 1)), 8);
            }
        }
    }

    void Write(const char *kind, int start, int station, QByteArray values, int count)
    {
        const qint32 rc = SetRegisterData(QString::fromLatin1(kind), start, station, &values, count);
        shared.writes.fetch_add(1);
        if (GetParam().queued) {
            EXPECT_GT(rc, 0) << kind << " " << start << " not queued";
            if (rc > 0)
                shared.queuedWrites.fetch_add(1);
        }
    }

    // The list thread: rebuilds the read list and queues one-shot reads.
    void Lists(long long iterations, Clock::time_point deadline, std::atomic<long long> &progress)
    {
        int id = 0;
        for (long long it = 0; it < iterations && Clock::now() < deadline; ++it) {
            progress.fetch_add(1, std::memory_order_relaxed);
            if (it % 8 == 0)
                Rebuild(int(it / 8));
            if (shared.onceIssued.load() - shared.onceNotices.load() < 64) {
                static const struct { const char *kind; int start, count; } kOnce[] = {
                    {"D", kHostGroupBase, 4}, {"M", kPlcBits, 8}, {"D_bit", 16 * kPlcGroup, 60},
                    {"32CV", kPlc32, 2},      {"D", kPlcGroup, 4},
                };
                const auto &o = kOnce[it % 5];
                RW_VAR v = CyclicEntry(o.kind, o.start, o.count, 1 + int(it % stations));
                v.reqType = 3;
                v.reqId = ++id;
                shared.onceIssued.fetch_add(1);
                EXPECT_GT(AddListOnceReadVar(&v), 0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    COM_INFO info;
    Shared shared;
    int stations = 1;
    std::map<int, std::unique_ptr<VirtualPlc>> plc;
};

TEST_P(Stress, ThreadsShareTheDriverWithoutTornValuesOrDeadlock)
{
    const long long iterations = EnvNumber("ZENTOR_STRESS_ITERATIONS", 4000);
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(EnvNumber("ZENTOR_STRESS_SECONDS", 20));
    Rebuild(0);

    Watchdog watchdog(std::chrono::seconds(20));
    std::atomic<long long> &comm = watchdog.counter("communication");
    std::vector<std::atomic<long long> *> screens;
    for (int i = 0; i < 4; ++i)
        screens.push_back(&watchdog.counter("screen " + std::to_string(i)));
    std::atomic<long long> &lists = watchdog.counter("lists");
    watchdog.start();

    std::thread commThread([&] { Communicate(comm); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            Screen(i, iterations, deadline, *screens[size_t(i)]);
            watchdog.finished(size_t(1 + i));
        });
    threads.emplace_back([&] {
        Lists(iterations / 4, deadline, lists);
        watchdog.finished(5);
    });
    for (std::thread &t : threads)
        t.join();

    // The producers are done: the line works off what is queued.
    const auto drainUntil = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < drainUntil &&
           (shared.onceNotices.load() < shared.onceIssued.load() ||
            (GetParam().queued && shared.writeNotices.load() < shared.queuedWrites.load())))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shared.stopComm.store(true);
    commThread.join();
    watchdog.stop();

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("stress %s: transactions=%lld bad_replies=%lld checks=%lld torn=%lld writes=%lld "
                "once=%lld once_notices=%lld write_notices=%lld status2=%lld rebuilds=%lld seconds=%.1f\n",
                GetParam().name, shared.transactions.load(), shared.badReplies.load(), shared.checks.load(),
                shared.torn.load(), shared.writes.load(), shared.onceIssued.load(), shared.onceNotices.load(),
                shared.writeNotices.load(), shared.failedNotices.load(), shared.rebuilds.load(), seconds);
    if (const char *path = std::getenv("ZENTOR_STRESS_REPORT")) {
        if (FILE *f = std::fopen(path, "a")) {
            std::fprintf(f, "stress %s: transactions=%lld checks=%lld torn=%lld writes=%lld once=%lld seconds=%.1f\n",
                         GetParam().name, shared.transactions.load(), shared.checks.load(), shared.torn.load(),
                         shared.writes.load(), shared.onceIssued.load(), seconds);
            std::fclose(f);
        }
    }

    EXPECT_EQ(shared.torn.load(), 0) << "first torn value: " << shared.firstTorn;
    EXPECT_EQ(shared.onceNotices.load(), shared.onceIssued.load()) << "one-shot reads without exactly one notice";
    if (GetParam().queued)
        EXPECT_EQ(shared.writeNotices.load(), shared.queuedWrites.load()) << "writes without exactly one notice";
    else
        EXPECT_EQ(shared.writeNotices.load(), 0);
    EXPECT_EQ(shared.otherNotices.load(), 0);
    // The threads really ran into each other.
    EXPECT_GT(shared.transactions.load(), 1000);
    EXPECT_GT(shared.checks.load(), 1000);
    EXPECT_GT(shared.badReplies.load(), 0);
    EXPECT_GT(shared.rebuilds.load(), 10);
}

// Two threads poll at once (a host's misuse the driver refuses while one is
// inside), and the completion callback chains requests: each one-shot
// notice queues the next read, each write notice the next host write, from
// inside the callback. Neither poller looks into the frame it got (the
// other may have finished it already): they answer with a read's reply and
// a write's acknowledgement in turn. Every request must get one notice and
// no thread may stall.
namespace chain {

std::atomic<long long> requests{0}, notices{0}, chained{0}, stopChaining{0};
std::atomic<qint32> nextRead{0};  // request numbers of one-shot reads, never reused

void OnNotice(qint32, qint32 reqType, qint32 reqId, qint32)
{
    notices.fetch_add(1);
    if (stopChaining.load())
        return;
    if (reqType == 5) {
        RW_VAR v = CyclicEntry("D", (reqId + 1) % 64, 1, 1);
        v.reqType = 5;
        v.reqId = nextRead.fetch_add(1);
        if (AddListOnceReadVar(&v) > 0) {
            requests.fetch_add(1);
            chained.fetch_add(1);
        }
    } else if (reqType == 0) {
        QByteArray value(2, char(reqId));
        if (SetRegisterData(QStringLiteral("D"), 300 + reqId % 16, 1, &value, 1) > 0) {
            requests.fetch_add(1);
            chained.fetch_add(1);
        }
    }
}

}  // namespace chain

TEST(StressPolling, TwoPollersAndACallbackThatChainsRequests)
{
    ResetDriver();
    COM_INFO info;
    std::memset(&info, 0, sizeof info);
    info.maxUnits = 16;
    info.station = 1;
    info.retryLimit = 2;
    info.writeMode = 2;
    info.portId = 4;
    SetComInfo(&info);
    chain::requests = chain::notices = chain::chained = chain::stopChaining = 0;
    chain::nextRead = 0;
    RegistCallBackFuncIntf(&chain::OnNotice, 0);
    QList<Keyboard> cyclic;
    for (int i = 0; i < 4; ++i)
        cyclic.append(ListEntry("D", 40 * i, 1));
    ReCreatReadVarList(&cyclic);

    const auto deadline = Clock::now() + std::chrono::seconds(EnvNumber("ZENTOR_STRESS_SECONDS", 20) / 2 + 1);
    const long long iterations = EnvNumber("ZENTOR_STRESS_ITERATIONS", 4000);
    Watchdog watchdog(std::chrono::seconds(20));
    std::atomic<long long> *progress[4] = {&watchdog.counter("poller 0"), &watchdog.counter("poller 1"),
                                           &watchdog.counter("screen"), &watchdog.counter("lists")};
    watchdog.start();
    std::atomic<bool> stop{false};
    std::atomic<long long> exchanges{0};
    auto poll = [&](int id) {
        for (long long n = id; !stop.load(); ++n) {
            progress[id]->fetch_add(1, std::memory_order_relaxed);
            if (!ComCommunication()) {
                std::this_thread::yield();
                continue;
            }
            QByteArray reply = n % 3 ? support::Reply("0000") : support::Ack();
            DataCom(&reply);
            exchanges.fetch_add(1);
        }
    };
    std::thread pollers[2] = {std::thread(poll, 0), std::thread(poll, 1)};
    std::thread screen([&] {
        for (long long it = 0; it < iterations && Clock::now() < deadline; ++it) {
            progress[2]->fetch_add(1, std::memory_order_relaxed);
            QByteArray out;
            GetRegisterData(QStringLiteral("D"), 0, 1, &out, 200);
            if (it % 50 == 0) {
                QByteArray value(2, char(it));
                if (SetRegisterData(QStringLiteral("D"), 300, 1, &value, 1) > 0)
                    chain::requests.fetch_add(1);
            }
        }
        watchdog.finished(2);
    });
    std::thread lists([&] {
        for (long long it = 0; it < iterations / 4 && Clock::now() < deadline; ++it) {
            progress[3]->fetch_add(1, std::memory_order_relaxed);
            if (it % 100 == 0) {
                RW_VAR v = CyclicEntry("D", int(it % 64), 1, 1);
                v.reqType = 5;
                v.reqId = chain::nextRead.fetch_add(1);
                if (AddListOnceReadVar(&v) > 0)
                    chain::requests.fetch_add(1);
            }
            if (it % 200 == 0)
                ReCreatReadVarList(&cyclic);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        watchdog.finished(3);
    });
    screen.join();
    lists.join();
    chain::stopChaining = 1;
    stop.store(true);
    for (std::thread &t : pollers)
        t.join();
    watchdog.stop();

    // One poller works off what is left.
    for (int i = 0; i < 200000 && !(PLC_driver.writeList.isEmpty() && PLC_driver.onceReadList.isEmpty()); ++i) {
        Protocol *p = ComCommunication();
        if (!p)
            continue;
        QByteArray reply = p->replyLen == 10 ? support::Ack() : support::Reply(QByteArray(p->dataLen, '0'));
        DataCom(&reply);
    }
    std::printf("stress two pollers: exchanges=%lld requests=%lld chained=%lld notices=%lld\n", exchanges.load(),
                chain::requests.load(), chain::chained.load(), chain::notices.load());
    EXPECT_EQ(chain::notices.load(), chain::requests.load());
    EXPECT_GT(chain::chained.load(), 10);
    EXPECT_GT(exchanges.load(), 1000);
    SetComInfo(nullptr);
    RegistCallBackFuncIntf(nullptr, 0);
    ResetDriver();
}

INSTANTIATE_TEST_SUITE_P(Modes, Stress,
                         ::testing::Values(Mode{"single-local", false, false}, Mode{"single-queued", false, true},
                                           Mode{"multi-local", true, false}, Mode{"multi-queued", true, true}),
                         [](const ::testing::TestParamInfo<Mode> &i) {
                             std::string n = i.param.name;
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

}  // namespace
