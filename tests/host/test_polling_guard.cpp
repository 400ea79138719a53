// SPDX-License-Identifier: MIT
// One thread polls. A second thread entering ComCommunication or DataCom
// while one is inside is refused (null, 0) and changes nothing; two threads
// polling at once do not crash the driver.
#include "HostApi.h"
#include "TimeLimit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace host;

namespace {

// A callback that holds the communication thread inside DataCom until the
// test lets it go (or five seconds have passed).
struct Gate
{
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool open = false;
};
Gate *g_gate = nullptr;

void HoldingNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
{
    OnNotice(port, reqType, reqId, status);
    std::unique_lock<std::mutex> lock(g_gate->m);
    g_gate->inside = true;
    g_gate->cv.notify_all();
    g_gate->cv.wait_for(lock, std::chrono::seconds(5), [] { return g_gate->open; });
}

std::mutex g_noticeMutex;
long g_notices = 0;
void CountingNotice(qint32, qint32, qint32, qint32)
{
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    ++g_notices;
}

}  // namespace

TEST_F(HostTest, ASecondThreadInsideThePollingPairIsRefused)
{
    Gate gate;
    g_gate = &gate;
    drv.RegistCallBackFuncIntf(&HoldingNotice, 0);
    QByteArray v = Bytes({1, 0});
    drv.SetRegisterData(QStringLiteral("D"), 0, 1, &v, 1);
    drv.SetRegisterData(QStringLiteral("D"), 1, 1, &v, 1);

    std::thread communication([&] {
        Protocol *p = drv.ComCommunication();
        ASSERT_NE(p, nullptr);
        QByteArray ack = Ack();
        EXPECT_EQ(drv.DataCom(&ack), 1);
    });
    {
        std::unique_lock<std::mutex> lock(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(5), [&] { return gate.inside; }));
    }
    // The communication thread is inside DataCom, in the notice.
    const qint32 retries = info[ComInfo::RetryCount];
    auto second = std::async(std::launch::async, [&] { return drv.ComCommunication(); });
    const bool answered = second.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "ComCommunication waited for the other thread";
    QByteArray stray = Ack();
    auto third = std::async(std::launch::async, [&] { return drv.DataCom(&stray); });
    EXPECT_EQ(third.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    {
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    communication.join();
    EXPECT_EQ(second.get(), nullptr);
    EXPECT_EQ(third.get(), 0);
    EXPECT_EQ(info[ComInfo::RetryCount], retries);

    // Nothing was framed or finished by the refused calls: the second write
    // is next, and is noticed as request 2.
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame.mid(3, 6), QByteArray("611C02"));
    QByteArray ack = Ack();
    EXPECT_EQ(drv.DataCom(&ack), 1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 0, 1, 1}, {3, 0, 2, 1}}));
    g_gate = nullptr;
}

// Two threads poll at once while a third queues writes and one-shot reads.
// A frame pointer is valid only until the next DataCom, whichever thread
// calls it, so neither poller looks into the frame it got (the other may
// already have finished it): each answers with a read's reply or a write's
// acknowledgement in turn, and the driver judges it against the frame on
// the line. The driver's own state stays whole: no crash, and once one
// thread has worked off what is left, every request has had one notice.
TEST_F(HostTest, TwoPollingThreadsDoNotCrashTheDriver)
{
    const std::string failure = RunWithin(60, [&] {
        g_notices = 0;
        drv.RegistCallBackFuncIntf(&CountingNotice, 0);
        QList<Keyboard> cyclic;
        for (int i = 0; i < 4; ++i) {
            Keyboard k;
            k.regType = QStringLiteral("D");
            k.startAddr = 40 * i;
            k.count = 1;
            cyclic.append(k);
        }
        drv.ReCreatReadVarList(&cyclic);

        std::atomic<bool> stop{false};
        std::atomic<long> exchanges{0};
        auto poll = [&](int first) {
            for (int n = first; !stop.load(); ++n) {
                if (!drv.ComCommunication()) {
                    std::this_thread::yield();
                    continue;
                }
                QByteArray reply = n % 3 ? Reply("0000") : Ack();
                drv.DataCom(&reply);
                exchanges.fetch_add(1);
            }
        };
        std::thread a(poll, 0), b(poll, 1);
        long requests = 0;
        for (int i = 0; i < 3000; ++i) {
            QByteArray v = Bytes({i & 0xFF, 0, 1, 0});
            if (drv.SetRegisterData(QStringLiteral("D"), i % 50, 1, &v, 1 + i % 2) > 0)
                ++requests;
            RW_VAR r = HostTest::Var("D", i % 64, 1);
            r.reqType = 2;
            r.reqId = i;
            if (drv.AddListOnceReadVar(&r) > 0)
                ++requests;
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Both go on until they have met often enough.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (exchanges.load() < 20000 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.store(true);
        a.join();
        b.join();

        // One thread works off the rest.
        for (int i = 0; i < 100000; ++i) {
            Protocol *p = drv.ComCommunication();
            if (!p) {
                if (drv.object().writeList.isEmpty() && drv.object().onceReadList.isEmpty())
                    break;
                continue;
            }
            QByteArray reply = p->replyLen == 10 ? Ack() : Reply(QByteArray(p->dataLen, '0'));
            drv.DataCom(&reply);
        }
        std::string what;
        if (!drv.object().writeList.isEmpty() || !drv.object().onceReadList.isEmpty())
            what += "requests left over; ";
        if (g_notices != requests)
            what += std::to_string(requests) + " requests, " + std::to_string(g_notices) + " notices; ";
        if (exchanges.load() < 20000)
            what += "only " + std::to_string(exchanges.load()) + " exchanges; ";
        return what;
    });
    EXPECT_EQ(failure, "");
}
