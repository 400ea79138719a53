// SPDX-License-Identifier: MIT
#include "PtyClient.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

using testframes::hex;
using testframes::reply;
using testframes::request;
using namespace std::chrono_literals;

namespace {

const QString Tool = QStringLiteral(VPLC_TOOL_PATH);

// Starts the tool and waits for the device path it prints.
QString startTool(QProcess &process, const QStringList &arguments)
{
    process.start(Tool, arguments);
    if (!process.waitForStarted(5000))
        return QString();
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000))
            return QString();
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

TEST(VplcTool, RefusesWhatItDoesNotUnderstand)
{
    struct Case { QStringList arguments; const char *complaint; };
    const Case cases[] = {
        {{QStringLiteral("--bogus")}, "bogus"},
        {{QStringLiteral("--faults"), QStringLiteral("noreply,bogus"),
          QStringLiteral("--fault-rate"), QStringLiteral("0.5")}, "unknown fault 'bogus'"},
        {{QStringLiteral("--faults"), QStringLiteral("nak,"),
          QStringLiteral("--fault-rate"), QStringLiteral("0.5")}, "unknown fault ''"},
        {{QStringLiteral("--faults"), QStringLiteral("nak")}, "--fault-rate"},
        {{QStringLiteral("--fault-rate"), QStringLiteral("1.5")}, "--fault-rate"},
        {{QStringLiteral("--fault-rate"), QStringLiteral("lots")}, "--fault-rate"},
        {{QStringLiteral("--station"), QStringLiteral("256")}, "--station"},
        {{QStringLiteral("--seed"), QStringLiteral("-1")}, "--seed"},
        {{QStringLiteral("--pace"), QStringLiteral("0")}, "--pace"},
        {{QStringLiteral("--delay-ms"), QStringLiteral("x")}, "--delay-ms"},
        {{QStringLiteral("--duration"), QStringLiteral("0")}, "--duration"},
        {{QStringLiteral("stray")}, "stray"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(Tool, c.arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "it must not serve";
        const QString complaint = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(complaint.contains(QLatin1String(c.complaint))) << complaint.toStdString();
    }
}

TEST(VplcTool, HelpListsTheOptions)
{
    QProcess process;
    process.start(Tool, {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const char *option : {"--link", "--station", "--seed", "--fault-rate", "--faults",
                               "--delay-ms", "--pace", "--animate", "--duration", "--echo", "--noise"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;

    QProcess version;
    version.start(Tool, {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(10000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_TRUE(version.readAllStandardOutput().startsWith("zentor-vplc 1."));
}

// The tool's line quirks reach the line: the request comes back first.
TEST(VplcTool, EchoesTheRequestWhenAsked)
{
    QProcess process;
    const QString device = startTool(process, {QStringLiteral("--echo"), QStringLiteral("--noise"),
                                               QStringLiteral("1"), QStringLiteral("--duration"),
                                               QStringLiteral("30")});
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    PtyClient client(device);
    const QByteArray frame = request("01511C0002");
    const QByteArray got = client.exchange(frame, frame.size() + 1 + 14);
    EXPECT_EQ(hex(got.left(frame.size())), hex(frame));
    EXPECT_EQ(got.mid(frame.size(), 2), QByteArray("\x00\x06", 2));
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(10000));
}

TEST(VplcTool, ServesWithItsOptionsAndStopsOnSigterm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("vplc"));
    QProcess process;
    const QString device = startTool(process, {
        QStringLiteral("--link"), link, QStringLiteral("--station"), QStringLiteral("3"),
        QStringLiteral("--faults"), QStringLiteral("nak"), QStringLiteral("--fault-rate"),
        QStringLiteral("1"), QStringLiteral("--duration"), QStringLiteral("30")});
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(link), device);
    {
        PtyClient client(link);
        ASSERT_TRUE(client.isOpen());
        EXPECT_EQ(hex(client.exchange(request("03511C0002"), 1)), "15");
        ASSERT_TRUE(client.send(request("01511C0002")));
        EXPECT_EQ(hex(client.receive(1, 300ms)), "") << "station 1 is not ours";
    }
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString stats = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(stats.contains(QLatin1String("requests 2 replies 1"))) << stats.toStdString();
    EXPECT_TRUE(stats.contains(QLatin1String("nak=1"))) << stats.toStdString();
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link goes with the server";
}

TEST(VplcTool, AnimatedValuesMoveAndDurationEndsTheRun)
{
    QProcess process;
    const QString device = startTool(process, {QStringLiteral("--animate"),
                                               QStringLiteral("--duration"),
                                               QStringLiteral("2")});
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    PtyClient client(device);
    ASSERT_TRUE(client.isOpen());

    const auto readD0 = [&client] {
        const QByteArray r = client.exchange(request("01511C0002"), 14);
        bool ok = false;
        const int value = (r.mid(9, 2) + r.mid(7, 2)).toInt(&ok, 16);  // low byte first
        return ok ? value : -1;
    };
    bool m0Seen[2] = {false, false};
    const int first = readD0();
    ASSERT_GE(first, 0);
    for (int i = 0; i < 20; ++i) {
        const QByteArray r = client.exchange(request("0151008001"), 12);
        ASSERT_EQ(r.size(), 12);
        m0Seen[r.mid(7, 2).toInt(nullptr, 16) & 1] = true;
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_GT(readD0(), first);
    EXPECT_TRUE(m0Seen[0] && m0Seen[1]) << "M0 should toggle";

    ASSERT_TRUE(process.waitForFinished(10000)) << "--duration 2 should end it";
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace
