// SPDX-License-Identifier: MIT
// The log's own thread: the polling loop hands records over without waiting
// for the disk, troubles are said once, and nothing is lost unsaid.
#include "LogQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace {

// A sink held shut until opened, failing the records it is told to.
class GatedSink : public LogSink
{
public:
    bool write(const QByteArray &record, qint64 atMs, QString *problem) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        if (failing.count(record)) {
            *problem = QStringLiteral("disk full");
            return false;
        }
        records.push_back(record);
        times.push_back(atMs);
        return true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    void waitEntered(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int entered = 0;
    std::set<QByteArray> failing;
    std::vector<QByteArray> records;
    std::vector<qint64> times;
};

QByteArray rec(int i)
{
    return QByteArray("record ") + QByteArray::number(i) + '\n';
}

TEST(LogQueue, AStuckSinkHoldsNoPushAndTheOverflowIsDroppedAndSaid)
{
    GatedSink sink;
    sink.open = false;
    const qint64 bound = 5 * rec(1).size();
    LogQueue queue(sink, bound);
    queue.push(rec(0), 100);
    sink.waitEntered(1);  // the thread holds record 0 in the stuck sink
    // Were push() to wait for the sink, this would never return.
    for (int i = 1; i <= 20; ++i)
        queue.push(rec(i), 100 + i);
    const QStringList problems = queue.takeProblems();
    ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(problems.first().contains(QStringLiteral("does not keep up"))) << problems.first().toStdString();
    EXPECT_EQ(queue.lost(), 15u);

    sink.release();
    queue.finish();
    // Record 0, then the five that fitted, in order and with their times.
    ASSERT_EQ(sink.records.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.records.at(size_t(i)), rec(i));
        EXPECT_EQ(sink.times.at(size_t(i)), 100 + i);
    }
    EXPECT_EQ(queue.written(), 6u);
    // Written again after the drops: said, with the count.
    const QStringList after = queue.takeProblems();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first(), QStringLiteral("the log is written again; 15 record(s) were lost"));
}

TEST(LogQueue, FailedWritesAreSaidOnceAndTheRecoveryCountsThem)
{
    GatedSink sink;
    sink.failing = {rec(2), rec(3), rec(4)};
    LogQueue queue(sink);
    for (int i = 1; i <= 6; ++i)
        queue.push(rec(i), i);
    queue.finish();
    EXPECT_EQ(queue.takeProblems(),
              QStringList({"disk full", "the log is written again; 3 record(s) were lost"}));
    EXPECT_EQ(queue.lost(), 3u);
    EXPECT_EQ(queue.written(), 3u);
    EXPECT_EQ(sink.records, std::vector<QByteArray>({rec(1), rec(5), rec(6)}));
    // After finish() nothing more is taken, and that is counted too.
    queue.push(rec(7), 7);
    EXPECT_EQ(queue.lost(), 4u);
}

TEST(LogQueue, FinishWritesEverythingQueued)
{
    GatedSink sink;
    {
        LogQueue queue(sink);
        for (int i = 0; i < 1000; ++i)
            queue.push(rec(i), i);
    }  // the destructor finishes
    ASSERT_EQ(sink.records.size(), 1000u);
    EXPECT_EQ(sink.records.back(), rec(999));
}

}  // namespace
