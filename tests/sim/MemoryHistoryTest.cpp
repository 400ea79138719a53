// SPDX-License-Identifier: MIT
#include "MemoryHistory.h"
#include "TestFrames.h"
#include "VirtualPlc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>

using testframes::request;
using namespace std::chrono_literals;
using Cause = MemoryHistory::Cause;
using Verdict = MemoryHistory::Verdict;

namespace {

// Times on a made-up clock: t(0) is where the history starts.
MemoryHistory::TimePoint t(int ms)
{
    return MemoryHistory::TimePoint(std::chrono::seconds(1700000000)) + std::chrono::milliseconds(ms);
}

QByteArray b(std::initializer_list<int> values)
{
    return testframes::bytes(values);
}

void put(MemoryHistory &h, quint16 at, const QByteArray &bytes, int ms, Cause cause = Cause::Write)
{
    h.record(at, reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()), cause, t(ms));
}

std::vector<QByteArray> values(const MemoryHistory &h, quint16 at, int count, int from, int to)
{
    const auto v = h.valuesDuring(at, count, t(from), t(to));
    return v ? *v : std::vector<QByteArray>{QByteArray("unknown")};
}

class HistoryTest : public ::testing::Test
{
protected:
    HistoryTest()
    {
        std::vector<quint8> memory(0x10000, 0);
        memory[0x1C00] = 0x11;
        memory[0x1C01] = 0x11;
        history.start(memory, t(0));
        // D0: 0x1111, then 0x2222 at 10 ms, 0x2222 again at 20 (a write of
        // the same value), 0x3333 at 30; D1 changes alone at 15.
        put(history, 0x1C00, b({0x22, 0x22}), 10);
        put(history, 0x1C02, b({0x05, 0x00}), 15, Cause::Set);
        put(history, 0x1C00, b({0x22, 0x22}), 20);
        put(history, 0x1C00, b({0x33, 0x33}), 30);
    }

    MemoryHistory history;
};

TEST_F(HistoryTest, ValuesHeldInAWindowInOrder)
{
    using V = std::vector<QByteArray>;
    struct Case { int from, to; V expected; };
    const Case cases[] = {
        {0, 5, V{b({0x11, 0x11})}},
        {0, 10, V{b({0x11, 0x11}), b({0x22, 0x22})}},  // a change at the window's end counts
        {10, 10, V{b({0x22, 0x22})}},                  // and one at its start is the value at it
        {5, 25, V{b({0x11, 0x11}), b({0x22, 0x22})}},  // the same value written again is no new value
        {12, 40, V{b({0x22, 0x22}), b({0x33, 0x33})}},
        {31, 900000, V{b({0x33, 0x33})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        EXPECT_EQ(values(history, 0x1C00, 2, c.from, c.to), c.expected);
    }
    // A region the changes only partly touch: D0 high byte and D1 low byte.
    EXPECT_EQ(values(history, 0x1C01, 2, 0, 40),
              (V{b({0x11, 0x00}), b({0x22, 0x00}), b({0x22, 0x05}), b({0x33, 0x05})}));
    EXPECT_EQ(*history.valueAt(0x1C00, 4, t(17)), b({0x22, 0x22, 0x05, 0x00}));

    EXPECT_EQ(history.held(0x1C00, b({0x22, 0x22}), t(5), t(12)), Verdict::Held);
    EXPECT_EQ(history.held(0x1C00, b({0x33, 0x33}), t(5), t(29)), Verdict::NeverHeld);
    EXPECT_EQ(history.held(0x1C00, b({0x22, 0x33}), t(0), t(99)), Verdict::NeverHeld) << "never torn";
    EXPECT_EQ(history.held(0x1C00, b({0x11, 0x11}), t(-1), t(5)), Verdict::Unknown) << "before the start";
    EXPECT_FALSE(history.valuesDuring(0x1C00, 2, t(20), t(10))) << "an empty window";
    EXPECT_FALSE(history.valuesDuring(0x1C00, 0, t(0), t(10)));
    EXPECT_EQ(history.knownFrom(), t(0));
    EXPECT_EQ(history.recorded(), 4u);
}

TEST_F(HistoryTest, WhenWritesTookEffect)
{
    const auto first = history.writeTookEffect(0x1C00, b({0x22, 0x22}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at, t(10));
    EXPECT_EQ(first->number, 1u);
    EXPECT_EQ(first->before, b({0x11, 0x11}));
    EXPECT_EQ(first->after, b({0x22, 0x22}));
    // The write of the same value later is found from after the first.
    const auto again = history.writeTookEffect(0x1C00, b({0x22, 0x22}), t(11));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at, t(20));
    EXPECT_EQ(again->before, again->after);
    // Part of a write counts; a preset is no write; nothing written yet is nothing.
    EXPECT_EQ(history.writeTookEffect(0x1C01, b({0x33}))->at, t(30));
    EXPECT_FALSE(history.writeTookEffect(0x1C02, b({0x05, 0x00})));
    EXPECT_FALSE(history.writeTookEffect(0x1C00, b({0x33, 0x33, 0x05})))
        << "a write must cover every byte asked for";
    EXPECT_FALSE(history.writeTookEffect(0x1C00, b({0x44, 0x44})));

    // Bits: bit 5 of 0x1C00 is on in 0x22 and 0x33, bit 0 only in 0x33.
    EXPECT_EQ(history.bitWriteTookEffect(8 * 0x1C00 + 5, true)->at, t(10));
    EXPECT_EQ(history.bitWriteTookEffect(8 * 0x1C00 + 0, true)->at, t(30));
    EXPECT_EQ(history.bitWriteTookEffect(8 * 0x1C00 + 0, false)->at, t(10));
    EXPECT_FALSE(history.bitWriteTookEffect(8 * 0x1C02 + 0, true)) << "set, not written";

    const auto changes = history.changes(0x1C02, 2, t(0), t(99));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].cause, Cause::Set);
    EXPECT_EQ(history.changes(0x1C00, 2, t(11), t(30)).size(), 2u);
}

TEST(MemoryHistory, RegionsWrapAroundTheTop)
{
    MemoryHistory h;
    h.start(std::vector<quint8>(0x10000, 0), t(0));
    put(h, 0xFFFF, b({1, 2, 3}), 5);  // 0xFFFF, 0x0000, 0x0001
    EXPECT_EQ(*h.valueAt(0xFFFE, 3, t(5)), b({0, 1, 2}));
    EXPECT_EQ(*h.valueAt(0x0001, 1, t(5)), b({3}));
    EXPECT_EQ(*h.valueAt(0x0001, 1, t(4)), b({0}));
    EXPECT_EQ(h.writeTookEffect(0x0000, b({2, 3}))->address, 0xFFFF);
    EXPECT_EQ(h.changes(0x0001, 1, t(0), t(9)).size(), 1u);
    EXPECT_TRUE(h.changes(0x0002, 0xFFFC, t(0), t(9)).empty());
}

// A small cap folds old changes away: what is kept is still right, what is
// gone is unknown, not wrong.
TEST(MemoryHistory, BoundedByItsCap)
{
    MemoryHistory h(200);
    ASSERT_LE(h.segmentSize(), 200u);
    h.start(std::vector<quint8>(0x10000, 0), t(0));
    for (int i = 1; i <= 1000; ++i) {
        const QByteArray v = b({i & 0xFF, i >> 8});
        put(h, 0x2000, v, i);
    }
    EXPECT_EQ(h.recorded(), 1000u);
    EXPECT_GT(h.trimmed(), 0u);
    EXPECT_LE(h.recorded() - h.trimmed(), h.maxChanges());
    const auto from = h.knownFrom();
    EXPECT_GT(from, t(0));
    EXPECT_EQ(h.held(0x2000, b({1, 0}), t(0), t(1)), Verdict::Unknown);
    const int firstKept = int(std::chrono::duration_cast<std::chrono::milliseconds>(from - t(0)).count());
    EXPECT_GE(firstKept, 800);
    ASSERT_TRUE(h.valueAt(0x2000, 2, from));
    EXPECT_EQ(*h.valueAt(0x2000, 2, from), b({firstKept & 0xFF, firstKept >> 8}));
    ASSERT_TRUE(h.valueAt(0x2000, 2, t(950)));
    EXPECT_EQ(*h.valueAt(0x2000, 2, t(950)), b({950 & 0xFF, 950 >> 8}));
    EXPECT_FALSE(h.valueAt(0x2000, 2, from - 1ms));
    EXPECT_EQ(values(h, 0x2000, 2, 998, 2000), (std::vector<QByteArray>{b({998 & 0xFF, 3}), b({999 & 0xFF, 3}),
                                                                         b({1000 & 0xFF, 3})}));
    const MemoryHistory::Dump d = h.dump();
    EXPECT_EQ(d.from, from);
    EXPECT_EQ(d.trimmed, h.trimmed());
    EXPECT_EQ(d.changes.size(), std::size_t(h.recorded() - h.trimmed()));
    EXPECT_EQ(d.changes.back().number, 1000u);
    EXPECT_EQ(d.changes.front().number, h.trimmed() + 1);
}

// The clock stepped back: later changes keep their order in time.
TEST(MemoryHistory, TimesNeverGoBack)
{
    MemoryHistory h;
    h.start(std::vector<quint8>(0x10000, 0), t(0));
    put(h, 0, b({1}), 50);
    put(h, 0, b({2}), 40);
    const auto changes = h.changes(0, 1, t(0), t(99));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].at, t(50));
    EXPECT_EQ(*h.valueAt(0, 1, t(50)), b({2}));
    // A record before start() has nothing to be measured against.
    MemoryHistory unstarted;
    put(unstarted, 0, b({1}), 1);
    EXPECT_EQ(unstarted.recorded(), 0u);
    EXPECT_FALSE(unstarted.valueAt(0, 1, t(1)));
}

// The PLC records each store as one change with its cause; a 16-bit write
// is never seen half done.
TEST(MemoryHistory, VirtualPlcRecordsEveryStoreOnce)
{
    VirtualPlc plc;
    plc.setWord(0x1C00, 0x0102);  // before the history: in its first image
    auto h = std::make_shared<MemoryHistory>();
    const auto started = MemoryHistory::Clock::now();
    plc.attachHistory(h);
    plc.setWord(0x1C02, 0xBEEF);
    plc.answer(request("01611C0002" "3412"));
    plc.answer(request("01611C0002" "3412"));  // the same value again
    plc.answer(request("01700208"));           // set Y8
    plc.answer(request("01511C0002"));         // a read changes nothing
    plc.answer(request("02611C0002" "FFFF"));  // another station's
    plc.animate();
    plc.addCounter32(0x1C40);
    plc.answer(request("01511C4004"));

    const MemoryHistory::Dump d = h->dump();
    ASSERT_EQ(d.changes.size(), 7u);
    EXPECT_EQ(d.memory[0x1C00], 0x02);
    EXPECT_GE(d.from, started);
    const Cause causes[] = {Cause::Set, Cause::Write, Cause::Write, Cause::Write, Cause::Animate, Cause::Animate,
                            Cause::Counter};
    for (std::size_t i = 0; i < d.changes.size(); ++i) {
        EXPECT_EQ(d.changes[i].cause, causes[i]) << i;
        if (i > 0)
            EXPECT_GE(d.changes[i].at, d.changes[i - 1].at);
    }
    EXPECT_EQ(d.changes[1].before, b({0x02, 0x01}));
    EXPECT_EQ(d.changes[1].after, b({0x34, 0x12}));
    EXPECT_EQ(d.changes[2].before, d.changes[2].after);
    EXPECT_EQ(d.changes[3].address, 0x41);
    EXPECT_EQ(d.changes[3].after, b({0x01}));
    EXPECT_EQ(d.changes[4].after, b({0x35, 0x12})) << "animate counts D0 up";
    EXPECT_EQ(d.changes[6].after, b({1, 0, 0, 0}));
    EXPECT_EQ(*h->valueAt(0x1C00, 2, MemoryHistory::Clock::now()), b({0x35, 0x12}));

    plc.attachHistory(nullptr);
    plc.setWord(0x1C00, 0);
    EXPECT_EQ(h->recorded(), 7u) << "detached";
}

// The server thread records while a test asks: every value seen is one the
// writer stored whole.
TEST(MemoryHistory, AsksWhileAnotherThreadRecords)
{
    auto h = std::make_shared<MemoryHistory>(4096);
    VirtualPlc plc;
    plc.attachHistory(h);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i)
            plc.setWord(0x3000, quint16((i & 0xFF) * 0x0101));
        done = true;
    });
    int asked = 0;
    int answered = 0;
    while (!done || asked < 10) {
        const auto now = MemoryHistory::Clock::now();
        const auto seen = h->valuesDuring(0x3000, 2, std::max(now - 2ms, h->knownFrom()), now);
        ++asked;
        if (!seen)
            continue;  // trimmed past the window's start meanwhile
        ++answered;
        for (const QByteArray &v : *seen)
            ASSERT_EQ(v.at(0), v.at(1)) << "a torn value";
    }
    writer.join();
    EXPECT_GT(answered, 0);
    EXPECT_EQ(h->recorded(), 20000u);
    EXPECT_LE(h->recorded() - h->trimmed(), 4096u);
}

TEST(MemoryHistory, TimeTextAndFile)
{
    const auto at = MemoryHistory::TimePoint(std::chrono::seconds(1798100102)) + 125431us;
    EXPECT_EQ(MemoryHistory::timeText(at), QStringLiteral("2026-12-24T08:15:02.125431Z"));

    MemoryHistory h;
    std::vector<quint8> memory(0x10000, 0);
    memory[0x1C00] = 0x2C;
    memory[0x1C01] = 0x01;
    memory[0xFFFF] = 0x80;
    h.start(memory, at);
    h.record(0x1C00, reinterpret_cast<const quint8 *>("\x34\x12"), 2, Cause::Write, at + 1ms);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.txt"));
    QString error;
    ASSERT_TRUE(writeHistoryFile(h, path, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "zentor-vplc-history 1\n"
              "from 2026-12-24T08:15:02.125431Z\n"
              "trimmed 0\n"
              "memory 1C00 2C01\n"
              "memory FFFF 80\n"
              "change 2026-12-24T08:15:02.126431Z 1 write 1C00 2C01 3412\n");
    EXPECT_FALSE(writeHistoryFile(h, dir.filePath(QStringLiteral("no/such/dir")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot write"))) << error.toStdString();
}

}  // namespace
