// SPDX-License-Identifier: MIT
// The host's built-in virtual PLC and zentor-vplc are one served PLC: given
// the same settings and the same requests, they report the same counts.
#include "HostRun.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

using e2e::host;
using e2e::said;

// Starts zentor-vplc and gives the device it serves; empty if it did not
// start.
QString startVplc(QProcess &vplc, const QStringList &arguments)
{
    vplc.start(QStringLiteral(ZENTOR_VPLC_PATH), arguments);
    if (!vplc.waitForStarted(5000))
        return QString();
    while (!vplc.canReadLine()) {
        if (!vplc.waitForReadyRead(5000))
            return QString();
    }
    return QString::fromLocal8Bit(vplc.readLine()).trimmed();
}

// The host's "virtual PLC: ..." line without its prefix.
QString builtInLine(const e2e::Run &r)
{
    static const QRegularExpression line(QStringLiteral("^virtual PLC: (.*)$"), QRegularExpression::MultilineOption);
    return line.match(r.err).captured(1);
}

// zentor-vplc's stats line: the one that begins with its request count.
QString toolLine(const QString &err)
{
    static const QRegularExpression line(QStringLiteral("^(requests \\d+ .*)$"), QRegularExpression::MultilineOption);
    return line.match(err).captured(1);
}

}  // namespace

TEST(ServedPlc, TheBuiltInPlcAndZentorVplcReportAlike)
{
    struct Case {
        const char *name;
        QStringList command;  // the host's command and its own options
        QStringList plc;      // the PLC's settings, as zentor-vplc takes them
        const char *expected; // a part of the line both must say
    };
    const Case cases[] = {
        {"refusals and retries of a seeded fault plan",
         {QStringLiteral("read"), QStringLiteral("D0"), QStringLiteral("M0"), QStringLiteral("--retries"),
          QStringLiteral("3")},
         {QStringLiteral("--fault-rate"), QStringLiteral("0.5"), QStringLiteral("--faults"), QStringLiteral("nak"),
          QStringLiteral("--seed"), QStringLiteral("4")},
         " faults nak="},
        {"two stations on the line, one refusing, one asked",
         {QStringLiteral("read"), QStringLiteral("D0"), QStringLiteral("--station"), QStringLiteral("3"),
          QStringLiteral("--retries"), QStringLiteral("1")},
         {QStringLiteral("--stations"), QStringLiteral("1,3"), QStringLiteral("--fault-rate"),
          QStringLiteral("3:1"), QStringLiteral("--faults"), QStringLiteral("3:nak")},
         " | station 1: transactions 0 faults none | station 3: transactions 2 faults nak=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList builtIn = c.command;
        for (const QString &a : c.plc)
            builtIn << (a.startsWith(QLatin1String("--")) ? QStringLiteral("--vplc-") + a.mid(2) : a);
        const e2e::Run inside = host(builtIn);
        ASSERT_FALSE(inside.crashed) << said(inside);

        QProcess vplc;
        QStringList toolArgs = c.plc;
        toolArgs << QStringLiteral("--duration") << QStringLiteral("60");
        const QString device = startVplc(vplc, toolArgs);
        ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
        QStringList outside = c.command;
        outside << QStringLiteral("-d") << device;
        const e2e::Run r = host(outside);
        vplc.terminate();
        ASSERT_TRUE(vplc.waitForFinished(10000));
        const QString told = toolLine(QString::fromLocal8Bit(vplc.readAllStandardError()));

        EXPECT_EQ(inside.exitCode, r.exitCode) << said(inside) << said(r);
        EXPECT_FALSE(told.isEmpty());
        EXPECT_EQ(builtInLine(inside).toStdString(), told.toStdString()) << said(inside);
        EXPECT_TRUE(told.contains(QLatin1String(c.expected))) << told.toStdString();
    }
}

// The built-in PLC with serial settings of its own answers a host set as it
// is, and not one set otherwise, parity and data bits too: the pty keeps 8
// bits without parity whatever the host sets, so the host tells the PLC.
TEST(ServedPlc, TheBuiltInPlcTellsTheHostsParityAndDataBitsApart)
{
    struct Case {
        const char *plcDataBits;
        const char *plcParity;
        const char *hostDataBits;
        const char *hostParity;
        bool answered;
    };
    const Case cases[] = {
        {"8", "E", "8", "even", true}, {"8", "E", "8", "none", false}, {"8", "E", "8", "odd", false},
        {"8", "E", "7", "even", false}, {"7", "E", "7", "even", true}, {"7", "E", "8", "even", false},
        {"8", "N", "8", "none", true},  {"8", "N", "8", "even", false}, {"8", "O", "8", "odd", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("PLC ") + c.plcDataBits + c.plcParity + "1, host " + c.hostDataBits + " bits "
                     + c.hostParity);
        const e2e::Run r = host(e2e::args({"read", "D0", "--vplc-line-baud", "9600", "--vplc-line-data-bits",
                                           c.plcDataBits, "--vplc-line-parity", c.plcParity, "--data-bits",
                                           c.hostDataBits, "--parity", c.hostParity, "--retries", "0", "--timeout",
                                           "100"}));
        ASSERT_FALSE(r.crashed) << said(r);
        EXPECT_EQ(r.exitCode, c.answered ? 0 : 1) << said(r);
        // Not answered is mostly nothing at all; an 8E1 host on an 8N1 PLC
        // gets a NAK (its parity bit lands on the stop bit).
        EXPECT_EQ(r.summary().good, c.answered ? 1 : 0) << said(r);
    }
}
