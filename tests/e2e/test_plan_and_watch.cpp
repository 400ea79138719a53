// SPDX-License-Identifier: MIT
// The rebuilt read list as plan shows it, and watch: the live table, values
// that move, a write among the cyclic reads, Ctrl-C.
#include "HostRun.h"

#include <QRegularExpression>

#include <thread>

namespace {

using e2e::args;
using e2e::host;
using e2e::said;

TEST(Plan, ShowsBlocksGapsAndThePassTime)
{
    // Blocks of at most 16 registers or 16 bytes of bits. M0:4 and M100 fit
    // one block of 13 bytes; D0 and D10 one of 11 registers; D20:2 is too far.
    const e2e::Run r = host(args({"plan", "D0", "D10", "D20:2", "M0:4", "M100", "--max-units", "16"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("block 1: M0 to M103 (104 bits), 1 frame\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("  read along: M4 to M99 (96 bits), M101 to M103 (3 bits)\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("block 2: D0 to D10 (11 registers), 1 frame\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("<STX>01511C0016<ETX>")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("  read along: D1 to D9 (9 registers)\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("block 3: D20 to D21 (2 registers), 1 frame\n"))) << said(r);
    // (14 + 36) + (14 + 54) + (14 + 18) = 150 bytes, 10 bits each, 9600 baud.
    EXPECT_TRUE(r.out.contains(QStringLiteral("plan: 5 variables in 3 blocks, 3 frames, 108 registers or bits read "
                                              "along; one pass puts 150 bytes on the line: 156.3 ms at 9600 baud, "
                                              "10 bits a byte")))
        << said(r);
    EXPECT_TRUE(r.err.isEmpty()) << said(r);
}

TEST(Plan, ABlockLargerThanOneFrameIsReadInSeveralFrames)
{
    // 200 registers: frames of 127 and 73 (the byte count field holds 255).
    // 7 data bits, even parity, 2 stop bits: 11 bits a byte.
    const e2e::Run r = host(args({"plan", "D0:200", "--max-units", "200", "--baud", "19200", "--parity", "even",
                                  "--data-bits", "7", "--stop-bits", "2"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("block 1: D0 to D199 (200 registers), 2 frames\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("byte address 1C00, byte count 254;"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("byte address 1CFE, byte count 146;"))) << said(r);
    // (14 + 518) + (14 + 302) = 848 bytes x 11 bits / 19200 baud.
    EXPECT_TRUE(r.out.contains(QStringLiteral("848 bytes on the line: 485.8 ms at 19200 baud, 11 bits a byte")))
        << said(r);
}

TEST(Plan, TheSampleProject)
{
    const e2e::Run r = host(args({"plan", "--project", ZENTOR_SAMPLE_PROJECT}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("plan: 11 variables in 10 blocks, 10 frames"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("variables: setpoint D100, recipe D102:4\n"))) << said(r);
}

// D0 values of every table, in order.
QList<int> counterValues(const QString &out)
{
    QList<int> values;
    static const QRegularExpression row(QStringLiteral("\nD0 += (\\d+) "));
    auto it = row.globalMatch(out);
    while (it.hasNext())
        values << it.next().captured(1).toInt();
    return values;
}

TEST(Watch, ValuesMoveAndAWriteIsConfirmedAndReadBackByTheCyclicList)
{
    const e2e::Run r = host(args({"watch", "D0", "M0", "D100", "--vplc-animate", "--duration", "1.5", "--interval",
                                  "250", "--write", "D100=77", "--baud", "38400"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    const QList<int> d0 = counterValues(r.out);
    ASSERT_GE(d0.size(), 4) << said(r);
    for (int i = 1; i < d0.size(); ++i)
        EXPECT_GE(d0.at(i), d0.at(i - 1)) << said(r);
    EXPECT_GT(d0.last(), d0.first()) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("write D100 = 77 (0x004D): confirmed by the PLC\n"))) << said(r);
    EXPECT_EQ(e2e::lastTable(r.out).value(QStringLiteral("D100")), QStringLiteral("77 (0x004D)")) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("summary: "))) << said(r);
}

TEST(Watch, StopsAfterTheAskedPasses)
{
    // Three blocks (M, D0, D50): 4 passes are 12 frames.
    const e2e::Run r = host(args({"watch", "M0", "D0", "D50", "--passes", "4"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.summary().frames, 12) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral(", 4 passes, 12 frames,"))) << said(r);
}

TEST(Watch, CtrlCEndsItWithTheSummary)
{
    e2e::Host h(args({"watch", "D0"}));
    h.start();
    ASSERT_TRUE(h.waitForOutput(QStringLiteral("D0 = "))) << "no table came";
    h.signal(SIGINT);
    const e2e::Run r = h.finish(10000);
    EXPECT_FALSE(r.crashed) << said(r);
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_GT(r.summary().good, 0) << said(r);
}

}  // namespace
