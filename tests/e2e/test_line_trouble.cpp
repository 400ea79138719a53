// SPDX-License-Identifier: MIT
// Trouble on the line itself, scripted on a pty of the test's own: replies
// that come in pieces, after noise, never end or never come, and a device
// that goes away while the host polls.
#include "HostRun.h"
#include "ScriptedLine.h"

#include <QElapsedTimer>

#include <thread>

namespace {

using e2e::args;
using e2e::said;
using e2e::ScriptedLine;

e2e::Run hostOn(ScriptedLine &line, QStringList a)
{
    a << QStringLiteral("--device") << line.path();
    return e2e::host(a);
}

void presetD0(ScriptedLine &line)
{
    line.plc().setWord(0x1C00, 0x0102);       // D0 = 258
    line.plc().setWord(0x1C00 + 2, 0xF00D);   // D1
}

TEST(LineTrouble, AReplyInPiecesIsCollected)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int) {
        for (int i = 0; i < answer.size(); i += 3) {
            l.send(answer.mid(i, 3));
            l.pause(25);
        }
    });
    presetD0(line);
    const e2e::Run r = hostOn(line, args({"read", "D0:2", "--timeout", "400"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D0 = 258 (0x0102)\nD1 = 61453 (0xF00D)\n"))) << said(r);
    EXPECT_EQ(r.summary().retries, 0) << said(r);
}

TEST(LineTrouble, NoiseBeforeAReplyIsDroppedAndTheReplyTaken)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int index) {
        l.send(index == 0 ? QByteArray("\xFF\x00\x7E", 3) + answer : answer);
    });
    presetD0(line);
    const e2e::Run r = hostOn(line, args({"read", "D0", "--trace"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D0 = 258 (0x0102)"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("~ FF 00 7E  <ff><00>~  (3 noise bytes, dropped)")))
        << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("0 echo bytes of the requests, 3 noise bytes"))) << said(r);
    const e2e::Run::Summary s = r.summary();
    EXPECT_EQ(s.frames, 1) << said(r);
    EXPECT_EQ(s.retries, 0);
    EXPECT_EQ(s.abandoned, 0);
}

// The far end answers the first frame and then never stops talking: the
// answer is taken as soon as it is whole, and nothing the talker says after
// it passes for the next reply (it holds no ACK: noise, so no reply at all);
// the run ends.
TEST(LineTrouble, ATalkerThatNeverStopsAfterAReplyGivesNoFurtherValue)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int) {
        l.send(answer);
        l.pause(50);
        while (!l.stopping()) {
            l.send("0");
            l.pause(2);
        }
    });
    presetD0(line);
    QElapsedTimer clock;
    clock.start();
    const e2e::Run r = hostOn(line, args({"read", "D0", "D100", "--timeout", "200", "--retries", "1"}));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(r.exitCode, 1) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D0 = 258 (0x0102)\n"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("D100: not read: code 42, no reply (request class 1)")))
        << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("noise bytes"))) << said(r);
    EXPECT_EQ(line.requests(), 1);
}

// The tail of a lengthened reply comes after the host has sent its next
// frame, and the next reply comes in behind it. The tail starts with an ACK
// of its own, but a reply holds no second ACK: the framer starts again at
// the real reply's ACK, the tail is noise, and the value is right at once.
TEST(LineTrouble, ALengthenedReplyWhoseTailComesLateIsDroppedAsNoiseBeforeTheNextReply)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int index) {
        l.send(answer);
        if (index == 0) {
            l.pause(30);
            l.send(QByteArray("\x06" "01", 3));
        }
    });
    presetD0(line);
    line.plc().setWord(0x1C00 + 2 * 100, 4321);  // D100
    const e2e::Run r = hostOn(line, args({"read", "D0", "D100", "--trace"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D0 = 258 (0x0102)\nD100 = 4321 (0x10E1)\n"))) << said(r);
    const e2e::Run::Summary s = r.summary();
    EXPECT_EQ(s.frames, 2) << said(r);
    EXPECT_EQ(s.good, 2);
    EXPECT_EQ(s.retries, 0);
    // Whether the tail is in before the next frame leaves (stale) or comes
    // with its reply (noise) is the machine's timing; either way it is
    // dropped and counted.
    EXPECT_TRUE(r.err.contains(QStringLiteral("3 noise bytes"))
                || r.err.contains(QStringLiteral("stale bytes discarded before sending: 3"))) << said(r);
}

TEST(LineTrouble, ALineWithNothingBehindItGivesNoReply)
{
    ScriptedLine line([](ScriptedLine &, const QByteArray &, int) {});
    const e2e::Run r = hostOn(line, args({"read", "D0", "--timeout", "100", "--retries", "2"}));
    EXPECT_EQ(r.exitCode, 1) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("D0: not read: code 42, no reply (request class 1)"))) << said(r);
    EXPECT_EQ(r.summary().frames, 3) << said(r);
    EXPECT_EQ(line.requests(), 3);
}

TEST(LineTrouble, APlcAtAnotherStationGivesNoReply)
{
    const e2e::Run r = e2e::host(args({"read", "D0", "--timeout", "100", "--retries", "0", "--vplc-station", "5"}));
    EXPECT_EQ(r.exitCode, 1) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("D0: not read: code 42, no reply (request class 1)"))) << said(r);
}

TEST(LineTrouble, ADeviceThatGoesAwayEndsTheRunWithAMessage)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int) { l.send(answer); });
    e2e::Host h(args({"watch", "D0", "--device"}) << line.path());
    h.start();
    // Let it poll, then pull the adapter out.
    QElapsedTimer clock;
    clock.start();
    while (line.requests() < 5 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    line.vanish();
    // A watch waits for the adapter to come back (test_unplug.cpp); one
    // stopped while it is gone ends with the loss.
    EXPECT_TRUE(h.waitForOutput(QStringLiteral("line lost: ")));
    h.signal(SIGINT);
    const e2e::Run r = h.finish(20000);
    EXPECT_FALSE(r.crashed) << said(r);
    EXPECT_EQ(r.exitCode, 4) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the line went away"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("[stale: the line was lost]"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("summary: "))) << said(r);
}

}  // namespace
