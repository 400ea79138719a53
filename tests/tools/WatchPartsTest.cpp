// SPDX-License-Identifier: MIT
// The watch loop's parts: the pass tracker fed by a real poll of the driver
// against the virtual PLC in this process (on its pseudo-terminal), the
// period gate, the write schedule and the end of a watch.
#include "ServerSetup.h"
#include "Session.h"
#include "WatchParts.h"
#include "WatchSession.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A watch's session on the built-in virtual PLC, from a command line, with
// its cyclic list registered.
struct Polled : WatchSession
{
    int blocks = 0;

    explicit Polled(const QStringList &args) : WatchSession(args)
    {
        QList<Keyboard> keyboard = readListOf(list);
        blocks = session->driver.ReCreatReadVarList(&keyboard);
    }
};

// Each pass the tracker counts ends every block once, whatever the faults
// did to the frames: the blocks of a pass are the blocks of the list.
TEST(PassTracker, APassEndsEachBlockOnceThroughRetriesAndAbandonedFrames)
{
    // D0:60 is two blocks of 32 and 28 registers; the faults make frames
    // retried (a NAK) and abandoned (no reply thrice).
    Polled p({q("D0:60"), q("M0:8"), q("D100"), q("-t"), q("30"), q("-b"), q("115200"), q("--vplc-fault-at"),
              q("2:nak"), q("--vplc-fault-at"), q("5:noreply"), q("--vplc-fault-at"), q("6:noreply"),
              q("--vplc-fault-at"), q("7:noreply"), q("--vplc-fault-at"), q("12:noreply")});
    ASSERT_EQ(p.blocks, 4);
    PassTracker pass(p.blocks);
    QList<QPair<QString, int>> ended;  // the blocks of the open pass
    int retries = 0, abandoned = 0;
    for (int n = 0; n < 200 && pass.passes() < 5; ++n) {
        const Poller::Step step = p.session->poller.step();
        ASSERT_NE(step.outcome, Poller::Outcome::LineLost);
        if (step.outcome == Poller::Outcome::Idle || !isCyclicFrame(step.var))
            continue;
        EXPECT_EQ(pass.frameSent(n), ended.isEmpty() && !pass.open()) << "only a pass's first frame opens it";
        ASSERT_TRUE(pass.open());
        retries += step.outcome == Poller::Outcome::Retry;
        abandoned += step.outcome == Poller::Outcome::Abandoned;
        if (step.outcome == Poller::Outcome::Retry || !step.lastFrame)
            continue;
        const QPair<QString, int> block(step.var.regType, step.var.startAddr);
        EXPECT_FALSE(ended.contains(block)) << "a block ended twice in one pass";
        ended << block;
        if (pass.blockEnded()) {
            EXPECT_EQ(ended.size(), p.blocks) << "pass " << pass.passes();
            EXPECT_FALSE(pass.open());
            ended.clear();
        }
    }
    EXPECT_EQ(pass.passes(), 5);
    EXPECT_GE(retries, 3);
    EXPECT_GE(abandoned, 1);
}

TEST(PassTracker, NoBlocksNoPasses)
{
    PassTracker pass(0);
    EXPECT_TRUE(pass.frameSent(0));
    EXPECT_FALSE(pass.blockEnded());
    EXPECT_EQ(pass.passes(), 0);
}

TEST(PeriodGate, PassesBeginAtMostOnceAPeriodAndAnOverrunIsNotCaughtUp)
{
    PeriodGate gate(500);
    EXPECT_EQ(gate.waitMs(0), 0) << "the first pass at once";
    gate.passStarted(0);
    gate.passEnded(40);
    EXPECT_EQ(gate.waitMs(40), 460);
    EXPECT_EQ(gate.waitMs(500), 0);
    // A pass held up by faults, from 505 to 1720: the next at 1505 + 500 k
    // after it, not at once.
    gate.passStarted(505);
    gate.passEnded(1720);
    EXPECT_EQ(gate.waitMs(1720), 285);
    EXPECT_EQ(gate.waitMs(2005), 0);
    // Ended exactly on its period: the next begins then.
    gate.passStarted(2005);
    gate.passEnded(2505);
    EXPECT_EQ(gate.waitMs(2505), 0);

    PeriodGate continuous(0);
    continuous.passStarted(0);
    continuous.passEnded(5000);
    EXPECT_EQ(continuous.waitMs(1), 0);
}

// Against the virtual PLC: a pass whose frames are held up beyond the period
// is followed a whole period after its beginning, and never sooner than a
// period after the last.
TEST(PeriodGate, UnderFaultsPassBeginningsStayAPeriodApart)
{
    Polled p({q("D0"), q("D100"), q("-t"), q("40"), q("-b"), q("115200"), q("--period"), q("150"),
              q("--vplc-fault-at"), q("3:noreply"), q("--vplc-fault-at"), q("4:noreply"), q("--vplc-fault-at"),
              q("5:noreply"), q("--vplc-fault-at"), q("6:noreply")});
    PassTracker pass(p.blocks);
    PeriodGate gate(p.options.periodMs);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> begun;
    std::vector<qint64> lengths;
    while (pass.passes() < 5 && clock.elapsed() < 10000) {
        if (!pass.open() && gate.waitMs(clock.elapsed()) > 0) {
            QThread::msleep(ulong(qMin<qint64>(gate.waitMs(clock.elapsed()), 5)));
            continue;
        }
        const qint64 at = clock.elapsed();
        const Poller::Step step = p.session->poller.step();
        ASSERT_NE(step.outcome, Poller::Outcome::LineLost);
        if (step.outcome == Poller::Outcome::Idle || !isCyclicFrame(step.var))
            continue;
        if (pass.frameSent(at)) {
            gate.passStarted(at);
            begun.push_back(at);
        }
        if (step.outcome != Poller::Outcome::Retry && step.lastFrame && pass.blockEnded()) {
            gate.passEnded(clock.elapsed());
            lengths.push_back(clock.elapsed() - begun.back());
        }
    }
    ASSERT_EQ(begun.size(), 5u);
    bool overran = false;
    for (size_t i = 1; i < begun.size(); ++i) {
        EXPECT_GE(begun[i] - begun[i - 1], 150) << "pass " << i + 1;
        overran = overran || lengths[i - 1] > 150;
        // A pass that overran waits for the next whole period after it.
        if (lengths[i - 1] > 150)
            EXPECT_GE(begun[i] - begun[i - 1], 300) << "pass " << i + 1;
    }
    EXPECT_TRUE(overran) << "the faults held a pass beyond its period";
}

TEST(WriteSchedule, WritesGoInAfterTheFirstPassAndNoticesFindTheirWrites)
{
    WriteSchedule none(0);
    EXPECT_FALSE(none.due(5));
    EXPECT_FALSE(none.open());

    WriteSchedule s(2);
    EXPECT_FALSE(s.due(0));
    EXPECT_TRUE(s.due(1));
    s.queued();
    EXPECT_FALSE(s.due(2));
    EXPECT_TRUE(s.open());
    constexpr int Once = Session::OnceReadClass;
    WriteSchedule::Match m = s.notice(3, 1, Once);
    EXPECT_EQ(m.kind, WriteSchedule::Match::Write);
    EXPECT_EQ(m.write, 0);
    s.readBackQueued(7, 0);  // the first write's outcome was unknown
    EXPECT_EQ(s.firstUnanswered(), 1);
    m = s.notice(Once, 7, Once);
    EXPECT_EQ(m.kind, WriteSchedule::Match::ReadBack);
    EXPECT_EQ(m.write, 0);
    EXPECT_TRUE(s.open()) << "the second write has no notice yet";
    m = s.notice(3, 2, Once);
    EXPECT_EQ(m.kind, WriteSchedule::Match::Write);
    EXPECT_EQ(m.write, 1);
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.notice(Once, 7, Once).kind, WriteSchedule::Match::Other) << "a read-back is matched once";
}

TEST(WatchEnd, TheDurationOrThePassesEndAWatchOnceNoWriteIsOpen)
{
    struct Case { double seconds; int passes; qint64 now; int done; bool writesOpen, stop, over; };
    const Case cases[] = {
        {0, 0, 1000000, 1000, false, false, false},  // until Ctrl-C
        {0, 0, 0, 0, true, true, true},             // a stop ends it, writes open or not
        {2.5, 0, 2499, 9, false, false, false},
        {2.5, 0, 2500, 9, false, false, true},
        {2.5, 0, 2500, 9, true, false, false},      // a write still on its way
        {0, 3, 99, 2, false, false, false},
        {0, 3, 99, 3, false, false, true},
        {10, 3, 99, 3, false, false, true},         // whichever comes first
    };
    for (const Case &c : cases) {
        const WatchEnd end(c.seconds, c.passes);
        EXPECT_EQ(end.over(c.now, c.done, c.writesOpen, c.stop), c.over)
            << c.seconds << " s, " << c.passes << " passes, at " << c.now;
    }
    EXPECT_EQ(WatchEnd(0, 0).leftMs(5), -1);
    EXPECT_EQ(WatchEnd(1, 0).leftMs(400), 600);
    EXPECT_EQ(WatchEnd(1, 0).leftMs(1400), 0);
}

}  // namespace
