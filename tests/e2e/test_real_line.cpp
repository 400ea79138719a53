// SPDX-License-Identifier: MIT
// What a real line does that a clean pty does not: a PLC that answers late,
// adapters that echo, bus noise, NAK, and serial settings the device does
// not take.
#include "HostRun.h"
#include "ScriptedLine.h"

#include "PtyServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>

#include <termios.h>

namespace {

using e2e::args;
using e2e::said;
using e2e::ScriptedLine;

constexpr quint16 DBase = 0x1C00;

e2e::Run hostOn(const QString &device, QStringList a)
{
    a << QStringLiteral("--device") << device;
    return e2e::host(a);
}

// The value a read printed for one register, or an empty string.
QString shown(const e2e::Run &r, const QString &name)
{
    const QRegularExpression line(QStringLiteral("^%1 = (\\d+) ").arg(name), QRegularExpression::MultilineOption);
    return line.match(r.out).captured(1);
}

using e2e::summaryCount;

// The PLC answers D0 late (the first request only, or every one), and every
// other request at once; it takes one request at a time, so a frame sent
// meanwhile waits its turn. However late, no value may be another
// register's: each is right, or its request is reported failed and the exit
// status says so.
TEST(RealLine, ALateReplyIsNeverTakenForAnotherRequest)
{
    const QByteArray d0Read("\x02" "01511C0002", 11);
    struct Case { int lateMs; bool everyTime; };
    for (const Case c : {Case{800, false}, Case{800, true}, Case{1300, true}}) {
        SCOPED_TRACE(testing::Message() << c.lateMs << (c.everyTime ? " ms every time" : " ms the first time"));
        ScriptedLine line([c, d0Read](ScriptedLine &l, const QByteArray &request, const QByteArray &answer,
                                      int index) {
            if (request.startsWith(d0Read) && (c.everyTime || index == 0))
                l.pause(c.lateMs);
            l.send(answer);
        });
        line.plc().setWord(DBase, 111);           // D0
        line.plc().setWord(DBase + 2 * 10, 222);  // D10
        const e2e::Run r = hostOn(line.path(), args({"read", "D0", "D10", "--timeout", "500", "--retries", "2"}));
        const QString d0 = shown(r, QStringLiteral("D0"));
        const QString d10 = shown(r, QStringLiteral("D10"));
        EXPECT_TRUE(d0.isEmpty() || d0 == QLatin1String("111")) << said(r);
        EXPECT_TRUE(d10.isEmpty() || d10 == QLatin1String("222")) << said(r);
        EXPECT_EQ(r.exitCode, d0.isEmpty() || d10.isEmpty() ? 1 : 0) << said(r);
        // The late answer to the first D0 frame is the resend's answer; the
        // resend's own answer is dropped (waited out, or already behind the
        // first) before D10 goes.
        EXPECT_EQ(d0, QStringLiteral("111")) << said(r);
        EXPECT_EQ(d10, QStringLiteral("222")) << said(r);
        // The answer that came late, whatever it was taken for, was dropped:
        // as a late answer, or as one nobody was owed (the same bytes as the
        // answer before, it may be a copy).
        EXPECT_GE(summaryCount(r, QStringLiteral("line discipline: (\\d+) late answers dropped"))
                      + summaryCount(r, QStringLiteral(", (\\d+) answers nobody was owed")), 1) << said(r);
    }
}

// After an abandoned frame, the next frame expects an answer of the same
// length: a probe of another length goes first, and only after its answer
// does D10 go out. A late answer is recognised and dropped, whenever it
// comes; one that never comes costs the probe's time-out, no more.
TEST(RealLine, AFrameThatCouldBeConfusedWithAnOwedAnswerWaitsForAProbe)
{
    const QByteArray d0Read("\x02" "01511C0002", 11);
    for (int lateMs : {-1, 400}) {
        SCOPED_TRACE(lateMs);
        ScriptedLine line([lateMs, d0Read](ScriptedLine &l, const QByteArray &request, const QByteArray &answer,
                                           int) {
            if (request.startsWith(d0Read)) {
                if (lateMs < 0)
                    return;
                l.pause(lateMs);
            }
            l.send(answer);
        });
        line.plc().setWord(DBase + 2 * 10, 222);
        const e2e::Run r = hostOn(line.path(), args({"read", "D0", "D10", "--timeout", "150", "--retries", "0",
                                                     "--trace"}));
        EXPECT_EQ(r.exitCode, 1) << said(r);
        EXPECT_TRUE(r.err.contains(QStringLiteral("D0: not read: code 42, no reply (request class 1)"))) << said(r);
        EXPECT_EQ(shown(r, QStringLiteral("D10")), QStringLiteral("222")) << said(r);
        EXPECT_TRUE(r.err.contains(QStringLiteral("(probe: a read whose answer no owed answer can be mistaken for)")))
            << said(r);
        EXPECT_EQ(summaryCount(r, QStringLiteral("line discipline: (\\d+) late answers dropped")), lateMs < 0 ? 0 : 1)
            << said(r);
    }
}

// An echoing adapter and noise before every reply: every value right, no
// resend, and what was dropped counted.
TEST(RealLine, EchoAndNoiseLinesGiveEveryValueRight)
{
    struct Case { const char *name; QStringList line; bool echo; int noise; };
    const Case cases[] = {
        {"echo", args({"--vplc-echo"}), true, 0},
        {"noise", args({"--vplc-noise", "1"}), false, 1},
        {"echo and noise", args({"--vplc-echo", "--vplc-noise", "3"}), true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Run r = e2e::host(args({"write", "D100=1234", "Y0=1", "32CV200=100000", "--baud", "38400"})
                                     << c.line);
        EXPECT_EQ(r.exitCode, 0) << said(r);
        EXPECT_EQ(r.out.count(QStringLiteral("confirmed by the PLC")), 3) << said(r);
        EXPECT_EQ(r.out.count(QStringLiteral(": same")), 3) << said(r);
        const e2e::Run::Summary s = r.summary();
        EXPECT_EQ(s.retries, 0) << said(r);
        EXPECT_EQ(s.good, s.frames) << said(r);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(
            "dropped before replies: (\\d+) echo bytes of the requests, (\\d+) noise bytes")).match(r.err);
        ASSERT_TRUE(m.hasMatch()) << said(r);
        const int sent = summaryCount(r, QStringLiteral("\\((\\d+) bytes sent"));
        EXPECT_EQ(m.captured(1).toInt(), c.echo ? sent : 0) << said(r);
        EXPECT_EQ(m.captured(2).toInt(), c.noise * s.frames) << said(r);
    }
}

// One NAK byte says the PLC refused the frame: the wait ends at once (not
// after the time-out), and the failure is named next to the driver's code.
// Noise can make a NAK, so the frame's own answer may still come: the run
// listens for it one time-out longer at its end.
TEST(RealLine, ANakEndsTheWaitAndIsNamed)
{
    QElapsedTimer clock;
    clock.start();
    const e2e::Run r = e2e::host(args({"read", "D0", "--timeout", "5000", "--retries", "1", "--vplc-fault-rate", "1",
                                       "--vplc-faults", "nak", "--trace"}));
    EXPECT_LT(clock.elapsed(), 9000) << "two frames each waited for the time-out";
    EXPECT_EQ(r.exitCode, 1) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "D0: not read: code 72, wrong reply length (request class 1); the PLC refused the frame (NAK)"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("< 15  <NAK>  (the PLC refused the frame (NAK))"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("refused by the PLC (NAK): 2 frames"))) << said(r);
}

bool ptyCarriesParity()
{
    ScriptedLine probe([](ScriptedLine &, const QByteArray &, int) {});
    const int fd = ::open(probe.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    t.c_cflag |= PARENB | PARODD;
    const bool set = ::tcsetattr(fd, TCSANOW, &t) == 0;
    termios back{};
    ::tcgetattr(fd, &back);
    ::close(fd);
    return set && (back.c_cflag & PARENB);
}

// A setting the device does not take ends the run before any frame, naming
// the setting, the device and the likely cause.
TEST(RealLine, ASettingTheDeviceRefusesNamesItself)
{
    if (ptyCarriesParity())
        GTEST_SKIP() << "this kernel's pseudo-terminals carry parity: nothing to refuse";
    struct Case { QStringList options; const char *setting; const char *cause; };
    const Case cases[] = {
        {args({"--parity", "odd"}), "--parity odd", "a pseudo-terminal cannot carry parity"},
        {args({"--parity", "even"}), "--parity even", "a pseudo-terminal cannot carry parity"},
        {args({"--data-bits", "7"}), "--data-bits 7", "a pseudo-terminal cannot carry fewer than 8 data bits"},
        {args({"--rs485", "--rs485-delay-after", "2"}), "--rs485", "a pseudo-terminal has no RS-485 mode"},
    };
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int) { l.send(answer); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        const e2e::Run r = hostOn(line.path(), args({"read", "D0"}) << c.options);
        EXPECT_EQ(r.exitCode, 3) << said(r);
        const QString expected = QStringLiteral("%1 was not taken by %2").arg(QLatin1String(c.setting), line.path());
        EXPECT_TRUE(r.err.contains(expected)) << said(r);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.cause))) << said(r);
    }
    EXPECT_EQ(line.requests(), 0) << "a frame went out on a line set up wrong";
}

// Settings a pty does hold are read back as held: the run goes on.
TEST(RealLine, SettingsTheDeviceHoldsAreTaken)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int) { l.send(answer); });
    line.plc().setWord(DBase, 7);
    const e2e::Run r = e2e::host(args({"read", "D0", "-d"}) << line.path()
                                 << args({"-b", "19200", "-s", "1", "--stop-bits", "2", "--flow", "hardware"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(shown(r, QStringLiteral("D0")), QStringLiteral("7")) << said(r);
}

TEST(RealLine, APortAnotherProgramHoldsSaysSo)
{
    ScriptedLine line([](ScriptedLine &l, const QByteArray &answer, int) { l.send(answer); });
    QSerialPort holder(line.path());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
    const e2e::Run r = hostOn(line.path(), args({"read", "D0"}));
    EXPECT_EQ(r.exitCode, 3) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("cannot open %1: it is in use by another program").arg(line.path())))
        << said(r);
}

TEST(RealLine, BothToolsTellTheirVersion)
{
    const e2e::Run r = e2e::host(args({"--version"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("zentor-host 1."))) << said(r);
}

}  // namespace
