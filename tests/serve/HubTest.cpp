// SPDX-License-Identifier: MIT
// The hub between serve's poll loop and its clients.
#include "Hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

TEST(ServeHub, ClientsGetTheLatestNotABacklog)
{
    Hub hub;
    EXPECT_EQ(hub.latest().seq, 0u);
    for (int i = 1; i <= 1000; ++i)
        hub.publish("{\"n\":" + std::to_string(i) + "}");
    // A client that was away for a thousand snapshots gets the last one.
    const Hub::Snapshot s = hub.waitNewer(0, 0ms);
    EXPECT_EQ(s.seq, 1000u);
    EXPECT_EQ(*s.json, "{\"n\":1000}");
    // Nothing newer: it waits out its time and gets the same again.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(hub.waitNewer(1000, 50ms).seq, 1000u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);
}

TEST(ServeHub, WaitersWakeOnPublishAndOnClose)
{
    Hub hub;
    std::atomic<std::uint64_t> got{0};
    std::thread waiter([&] { got = hub.waitNewer(0, 10s).seq; });
    std::this_thread::sleep_for(20ms);
    hub.publish("{}");
    waiter.join();
    EXPECT_EQ(got.load(), 1u);

    std::thread closing([&] { got = hub.waitNewer(1, 10s).seq; });
    std::this_thread::sleep_for(20ms);
    const auto t0 = std::chrono::steady_clock::now();
    hub.close();
    closing.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_TRUE(hub.closed());
    EXPECT_FALSE(hub.openStream());
}

TEST(ServeHub, HistoryIsBounded)
{
    Hub hub(3);
    EXPECT_EQ(hub.history(), "[]");
    for (int i = 1; i <= 5; ++i)
        hub.appendHistory("[" + std::to_string(i) + "]");
    EXPECT_EQ(hub.history(), "[[3],[4],[5]]");
}

TEST(ServeHub, StreamsAreBounded)
{
    Hub hub(10, 4, 2);
    EXPECT_TRUE(hub.openStream());
    EXPECT_TRUE(hub.openStream());
    EXPECT_FALSE(hub.openStream());
    hub.closeStream();
    EXPECT_EQ(hub.openStreams(), 1);
    EXPECT_TRUE(hub.openStream());
}

TEST(ServeHub, WriteJudgedByTheLoop)
{
    Hub hub;
    std::thread loop([&] {
        for (int turns = 0; turns < 500; ++turns) {
            auto writes = hub.takeWrites();
            for (auto &w : writes)
                w->answer.set_value({w->variable == "D100" ? 202 : 404, w->variable + "=" + w->value});
            if (!writes.empty())
                return;
            std::this_thread::sleep_for(2ms);
        }
    });
    const Hub::Answer a = hub.submitWrite("D100", "7", 5s);
    loop.join();
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(a.body, "D100=7");
}

TEST(ServeHub, UnseenWriteIsWithdrawnAtTheTimeOut)
{
    Hub hub;
    const Hub::Answer a = hub.submitWrite("D100", "7", 20ms);
    EXPECT_EQ(a.status, 503);
    // The loop comes later and finds nothing to write.
    EXPECT_TRUE(hub.takeWrites().empty());
}

TEST(ServeHub, FullMailboxAndClosedHubRefuse)
{
    Hub hub(10, 2, 2);
    std::vector<std::thread> waiting;
    std::atomic<int> refused{0};
    for (int i = 0; i < 2; ++i)
        waiting.emplace_back([&] {
            if (hub.submitWrite("D100", "1", 2s).status == 503)
                ++refused;
        });
    std::this_thread::sleep_for(100ms);  // both sit in the mailbox, no loop takes them
    EXPECT_NE(hub.submitWrite("D100", "3", 0ms).body.find("too many"), std::string::npos);
    hub.close();  // answers the two waiting
    for (auto &t : waiting)
        t.join();
    EXPECT_EQ(refused.load(), 2);
    EXPECT_EQ(hub.submitWrite("D100", "4", 1s).status, 503);
}

TEST(ServeHub, LoopThatDropsAWriteUnansweredDoesNotHangTheClient)
{
    Hub hub;
    std::thread loop([&] {
        for (int turns = 0; turns < 500; ++turns) {
            if (!hub.takeWrites().empty())
                return;  // dropped: its promise breaks
            std::this_thread::sleep_for(2ms);
        }
    });
    const Hub::Answer a = hub.submitWrite("D100", "7", 5s);
    loop.join();
    EXPECT_EQ(a.status, 503);
}
