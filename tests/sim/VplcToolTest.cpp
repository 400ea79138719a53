// SPDX-License-Identifier: MIT
#include "PtyClient.h"
#include "TestFrames.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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
    // Output can arrive in pieces, so this waits until a whole line is there; half a path would
    // open the wrong device. The 5 seconds apply to each wait, not to the sum. On a time-out or
    // early exit the result is empty, which fails the callers' check for "/dev/".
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
        {{QStringLiteral("--delay-ms"), QStringLiteral("5-2")}, "--delay-ms"},
        {{QStringLiteral("--delay-ms"), QStringLiteral("600001")}, "--delay-ms"},
        {{QStringLiteral("--duplicate-gap-ms"), QStringLiteral("x")}, "--duplicate-gap-ms"},
        {{QStringLiteral("--piece-gap-ms"), QStringLiteral("1-x")}, "--piece-gap-ms"},
        {{QStringLiteral("--fault-at"), QStringLiteral("0:nak")}, "--fault-at"},
        {{QStringLiteral("--fault-at"), QStringLiteral("1:gremlins")}, "unknown fault 'gremlins'"},
        {{QStringLiteral("--fault-at"), QStringLiteral("1:nak:5")}, "only a delay takes a time"},
        {{QStringLiteral("--faults"), QStringLiteral("all,bogus"), QStringLiteral("--fault-rate"),
          QStringLiteral("1")}, "unknown fault 'bogus'"},
        {{QStringLiteral("--set"), QStringLiteral("Q1=0")}, "--set"},
        {{QStringLiteral("--set"), QStringLiteral("D0=70000")}, "16-bit"},
        {{QStringLiteral("--count32"), QStringLiteral("M0")}, "--count32"},
        {{QStringLiteral("--replay"), QStringLiteral("x.cap"), QStringLiteral("--set"), QStringLiteral("D0=1")},
         "--set does not go with --replay"},
        {{QStringLiteral("--replay"), QStringLiteral("x.cap"), QStringLiteral("--drop-while-busy")},
         "--drop-while-busy does not go with --replay"},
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
    for (const char *option : {"--link", "--station", "--seed", "--fault-rate", "--faults", "--delay-ms",
                               "--pace", "--animate", "--duration", "--echo", "--noise", "--fault-at",
                               "--drop-while-busy", "--duplicate-gap-ms", "--piece-gap-ms", "--set", "--count32",
                               "--history", "--replay", "noack", "nonhex", "pieces"})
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
    // The echo is 13 bytes, then comes one noise byte, then a reply of 10 + 2 * 2 = 14, so 28 in
    // all.
    const QByteArray got = client.exchange(frame, frame.size() + 1 + 14);
    EXPECT_EQ(hex(got.left(frame.size())), hex(frame));
    // The noise byte is 0x00, which would end a plain C string, so the length is given explicitly.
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
    // With nak as the only fault and a rate of 1, even a sound request to station 3 must come back
    // as a lone 0x15.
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
    // The request to station 1 is counted but gets no reply; the NAK to station 3 counts as one.
    EXPECT_TRUE(stats.contains(QLatin1String("requests 2 replies 1"))) << stats.toStdString();
    EXPECT_TRUE(stats.contains(QLatin1String("nak=1"))) << stats.toStdString();
    // isSymLink() still sees a link whose target is gone, while exists() would report it as
    // absent.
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
        // Data starts at index 7, after ACK and six header characters. For data 2C01 the halves
        // are swapped to 012C, which is 300. A missing reply leaves nothing to convert and gives
        // -1.
        const int value = (r.mid(9, 2) + r.mid(7, 2)).toInt(&ok, 16);  // low byte first
        return ok ? value : -1;
    };
    bool m0Seen[2] = {false, false};
    const int first = readD0();
    // A failed first read, -1, would let any later value pass as growth.
    ASSERT_GE(first, 0);
    // Twenty reads with 30 ms pauses spread over at least 600 ms, to catch M0 in both states
    // before the run ends.
    for (int i = 0; i < 20; ++i) {
        const QByteArray r = client.exchange(request("0151008001"), 12);
        ASSERT_EQ(r.size(), 12);
        m0Seen[r.mid(7, 2).toInt(nullptr, 16) & 1] = true;
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_GT(readD0(), first);
    EXPECT_TRUE(m0Seen[0] && m0Seen[1]) << "M0 should toggle";

    // Nothing calls terminate() here, so the tool has to stop by itself.
    ASSERT_TRUE(process.waitForFinished(10000)) << "--duration 2 should end it";
    EXPECT_EQ(process.exitCode(), 0);
}

// Presets, a counter, a late answer on the second request with the PLC
// dropping what comes meanwhile, and the history written at exit.
TEST(VplcTool, PresetsCounterLateAnswerAndHistory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString historyFile = dir.filePath(QStringLiteral("history.txt"));
    QProcess process;
    const QString device = startTool(process, {
        QStringLiteral("--set"), QStringLiteral("D100=0x2222,0x3333"), QStringLiteral("--set"), QStringLiteral("M1=1"),
        QStringLiteral("--count32"), QStringLiteral("D30:0xFFFF"), QStringLiteral("--fault-at"),
        QStringLiteral("2:delay:400"), QStringLiteral("--drop-while-busy"), QStringLiteral("--history"),
        historyFile, QStringLiteral("--duration"), QStringLiteral("30")});
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    {
        PtyClient client(device);
        EXPECT_EQ(hex(client.exchange(request("01511CC804"), 18)), hex(reply("015100" "22223333")));
        ASSERT_TRUE(client.send(request("01511C3C04")));  // D30, D31: held 400 ms
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(client.send(request("01611C0002" "0100")));  // dropped: never executed
        EXPECT_EQ(hex(client.receive(18)), hex(reply("015100" "01000100"))) << "0x00010001 after two requests";
        EXPECT_EQ(hex(client.receive(1, 300ms)), "");
        EXPECT_EQ(hex(client.exchange(request("0151008001"), 12)), hex(reply("015100" "02"))) << "M1";
    }
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString stats = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(stats.contains(QLatin1String("requests 3 replies 3 discarded 0 busy-dropped 1 transactions 3")))
        << stats.toStdString();
    EXPECT_TRUE(stats.contains(QLatin1String(" unanswered 0 faults delay=1\n"))) << "the one fault that happened, alone"
                                                                            << stats.toStdString();

    QFile f(historyFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("zentor-vplc-history 1"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("from 20"))) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("trimmed 0"));
    const QRegularExpression change(QStringLiteral(
        "^change \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z (\\d+) (\\w+) ([0-9A-F]{4}) ([0-9A-F]*) ([0-9A-F]*)$"));
    QStringList changes;
    for (const QString &line : lines) {
        if (!line.startsWith(QStringLiteral("change ")))
            continue;
        const QRegularExpressionMatch m = change.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        changes << QStringList{m.captured(2), m.captured(3), m.captured(4), m.captured(5)}.join(QLatin1Char(' '));
    }
    EXPECT_EQ(changes, (QStringList{
        QStringLiteral("set 1CC8 00000000 22223333"), QStringLiteral("set 0080 00 02"),
        QStringLiteral("set 1C3C 00000000 FFFF0000"), QStringLiteral("counter 1C3C FFFF0000 00000100"),
        QStringLiteral("counter 1C3C 00000100 01000100"), QStringLiteral("counter 1C3C 01000100 02000100"),
    })) << "the dropped write is in no change";
}

}  // namespace

// Three stations at 19200 baud behind a link that goes away for 0.4 s.
TEST(VplcTool, StationsOwnBaudAndAnUnplug)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    const QString history = dir.filePath(QStringLiteral("h7"));
    QProcess process;
    const QString device = startTool(process, {
        QStringLiteral("--stations"), QStringLiteral("1,3,7"), QStringLiteral("--set"), QStringLiteral("3:D100=0x1234"),
        QStringLiteral("--set"), QStringLiteral("D0=9"), QStringLiteral("--line-baud"), QStringLiteral("19200"),
        QStringLiteral("--unplug-at"), QStringLiteral("1.5:0.4"), QStringLiteral("--history"),
        QStringLiteral("7:") + history, QStringLiteral("--link"), link, QStringLiteral("--duration"),
        QStringLiteral("30")});
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    {
        PtyClient client(link);
        ASSERT_TRUE(client.setFraming(B9600, 8, 'N', 1));
        EXPECT_EQ(hex(client.exchange(request("03511CC802"), 14, 200ms)), "") << "not at 9600";
        ASSERT_TRUE(client.setFraming(B19200, 8, 'N', 1));
        EXPECT_EQ(hex(client.exchange(request("03511CC802"), 14)), hex(reply("0351003412")));
        EXPECT_EQ(hex(client.exchange(request("02511CC802"), 14, 200ms)), "") << "no station 2";
        EXPECT_EQ(hex(client.exchange(request("07611C00020500"), 10)), hex(reply("076100")));
        EXPECT_TRUE(client.hungUp(3s)) << "pulled out";
    }
    EXPECT_TRUE(within(3s, [&] { return !QFileInfo(link).isSymLink(); }));
    ASSERT_TRUE(within(3s, [&] { return QFileInfo(link).isSymLink(); })) << "put back";
    {
        PtyClient client(link);
        ASSERT_TRUE(client.setFraming(B19200, 8, 'N', 1));
        EXPECT_EQ(hex(client.exchange(request("07511C0002"), 14)), hex(reply("0751000500"))) << "memory kept";
    }
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    QFile f(history);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains(" write 1C00 0900 0500\n")) << text.constData();
}
