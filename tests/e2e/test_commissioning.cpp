// SPDX-License-Identifier: MIT
// What a commissioning engineer does with the host on site: log values to a
// file a spreadsheet or a logger takes, poll at a period, read and write
// typed values, watch a long read's progress, and capture a line to replay
// it at home.
#include "HostRun.h"

#include "PtyServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using e2e::args;
using e2e::said;
using e2e::writeFile;

constexpr quint16 DBase = 0x1C00;

QDateTime timeOf(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// A PLC with known values and every fifth reply lost, for a watch whose
// blocks go stale now and then.
class FaultyPlc
{
public:
    FaultyPlc() : server(VirtualPlc(1), FaultPlan(21, 0.2, {FaultType::NoReply}))
    {
        QString error;
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
        server.withPlc([](VirtualPlc &plc) {
            plc.setWord(DBase + 2 * 10, 0xFFFB);  // D10 = -5 as s16
            plc.setWord(DBase + 2 * 20, 0x0000);  // D20:f32 = 12.5, low word first
            plc.setWord(DBase + 2 * 21, 0x4148);
            plc.setWord(DBase + 2 * 30, 1234);    // D30
            plc.setByte(0x0080, 0x05);            // M0..M3 = 1 0 1 0
        });
    }
    QString path() const { return server.slavePath(); }
    PtyServer server;
};

const QByteArray Project = "speed D10:s16   # signed\n"
                           "temp  D20:f32\n"
                           "count D30\n"
                           "flags M100:4\n"
                           "      M0:4\n";

// Fifteen passes of the project's variables against the faulty PLC.
e2e::Run watchProject(const char *format)
{
    QTemporaryDir dir;
    const QString project = writeFile(dir, "p.txt", Project);
    FaultyPlc plc;
    return e2e::host(args({"watch", "--project"}) << project
                     << args({"--passes", "15", "--format", format, "--retries", "0", "--timeout", "80",
                              "--max-units", "4", "--device"}) << plc.path());
}

// The cells of a CSV row: commas inside double quotes are the cell's, and a
// doubled quote is one quote.
QStringList csvCells(const QString &row)
{
    QStringList cells{QString()};
    bool quoted = false;
    for (int i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (c == QLatin1Char('"') && quoted && i + 1 < row.size() && row.at(i + 1) == QLatin1Char('"'))
            cells.last() += c, ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted)
            cells << QString();
        else
            cells.last() += c;
    }
    return cells;
}

TEST(Commissioning, CsvOfAWatchParsesBackWithNamesTimesAndStaleValues)
{
    const e2e::Run r = watchProject("csv");
    ASSERT_FALSE(r.crashed) << said(r);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16) << said(r);
    const QStringList header = csvCells(lines.takeFirst());
    EXPECT_EQ(header, QStringList({"time", "epoch", "pass", "speed", "speed.quality", "temp", "temp.quality", "count",
                                   "count.quality", "flags[0]", "flags[1]", "flags[2]", "flags[3]", "flags.quality",
                                   "M0", "M1", "M2", "M3", "M0:4.quality", "stale"}));
    const QMap<QString, QString> expected = {{"speed", "-5"}, {"temp", "12.5"}, {"count", "1234"},
                                             {"flags[0]", "0"}, {"flags[1]", "0"}, {"flags[2]", "0"},
                                             {"flags[3]", "0"}, {"M0", "1"}, {"M1", "0"}, {"M2", "1"}, {"M3", "0"}};
    QDateTime last;
    int staleRows = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList cells = csvCells(lines.at(i));
        ASSERT_EQ(cells.size(), header.size()) << lines.at(i).toStdString();
        const auto cell = [&](const QString &column) { return cells.at(header.indexOf(column)); };
        const QDateTime t = timeOf(cell(QStringLiteral("time")));
        ASSERT_TRUE(t.isValid()) << cells.at(0).toStdString();
        EXPECT_TRUE(!last.isValid() || t >= last) << "times go back";
        last = t;
        // The epoch column is the same moment.
        EXPECT_EQ(qint64(cell(QStringLiteral("epoch")).toDouble() * 1000 + 0.5), t.toMSecsSinceEpoch());
        EXPECT_EQ(cell(QStringLiteral("pass")).toInt(), i + 1);
        // A value that was read is the PLC's, stale or not.
        for (auto e = expected.begin(); e != expected.end(); ++e) {
            if (!cell(e.key()).isEmpty())
                EXPECT_EQ(cell(e.key()), e.value()) << lines.at(i).toStdString();
        }
        // A variable's quality says fresh, or why not, as the last column lists it.
        const QStringList stale = cell(QStringLiteral("stale")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const char *v : {"speed", "temp", "count", "flags", "M0:4"}) {
            const QString quality = cell(QLatin1String(v) + QStringLiteral(".quality"));
            EXPECT_EQ(quality == QLatin1String("fresh"), !stale.contains(QLatin1String(v))) << lines.at(i).toStdString();
            EXPECT_TRUE(quality == QLatin1String("fresh") || quality == QLatin1String("code 41, no reply")
                        || quality == QLatin1String("not read yet"))
                << quality.toStdString();
        }
        staleRows += stale.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(staleRows, 0) << "the faults left no value stale: " << said(r);
    EXPECT_LT(staleRows, lines.size()) << said(r);
}

TEST(Commissioning, JsonLinesOfAWatchMarkStaleValuesWithTheirCode)
{
    const e2e::Run r = watchProject("jsonl");
    ASSERT_FALSE(r.crashed) << said(r);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 15) << said(r);
    QDateTime last;
    int stale = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError e{};
        const QJsonObject pass = QJsonDocument::fromJson(lines.at(i).toUtf8(), &e).object();
        ASSERT_EQ(e.error, QJsonParseError::NoError) << lines.at(i).toStdString();
        const QDateTime t = timeOf(pass.value(QStringLiteral("time")).toString());
        ASSERT_TRUE(t.isValid());
        EXPECT_TRUE(!last.isValid() || t >= last);
        last = t;
        EXPECT_EQ(pass.value(QStringLiteral("pass")).toInt(), i + 1);
        const QJsonObject values = pass.value(QStringLiteral("values")).toObject();
        EXPECT_EQ(values.keys(), QStringList({"M0:4", "count", "flags", "speed", "temp"}));
        for (const QString &name : values.keys()) {
            const QJsonObject v = values.value(name).toObject();
            const bool fresh = v.value(QStringLiteral("fresh")).toBool();
            if (fresh) {
                EXPECT_FALSE(v.contains(QStringLiteral("error")));
                continue;
            }
            const QString error = v.value(QStringLiteral("error")).toString();
            if (!v.value(QStringLiteral("value")).isNull()) {
                ++stale;
                EXPECT_EQ(v.value(QStringLiteral("code")).toInt(), 41) << lines.at(i).toStdString();
                EXPECT_EQ(error, QStringLiteral("code 41, no reply")) << lines.at(i).toStdString();
            } else {
                EXPECT_TRUE(error == QLatin1String("code 41, no reply") || error == QLatin1String("not read yet"))
                    << error.toStdString();
            }
        }
        const QJsonObject speed = values.value(QStringLiteral("speed")).toObject();
        if (!speed.value(QStringLiteral("value")).isNull())
            EXPECT_EQ(speed.value(QStringLiteral("value")).toInt(), -5);
        const QJsonObject temp = values.value(QStringLiteral("temp")).toObject();
        if (!temp.value(QStringLiteral("value")).isNull())
            EXPECT_EQ(temp.value(QStringLiteral("value")).toDouble(), 12.5);
        const QJsonValue m0 = values.value(QStringLiteral("M0:4")).toObject().value(QStringLiteral("value"));
        if (!m0.isNull())
            EXPECT_EQ(m0.toArray(), QJsonArray({1, 0, 1, 0}));
    }
    EXPECT_GT(stale, 0) << said(r);
}

// A poll period starts the passes that far apart, the line idle between:
// each gap is the period, give or take the time one pass takes.
TEST(Commissioning, APollPeriodSpacesThePasses)
{
    const e2e::Run r = e2e::host(args({"watch", "D0", "M0", "--period", "200", "--passes", "6", "--format", "jsonl"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << said(r);
    QList<qint64> times;
    for (const QString &l : lines)
        times << timeOf(QJsonDocument::fromJson(l.toUtf8()).object().value(QStringLiteral("time")).toString())
                     .toMSecsSinceEpoch();
    // Two 14-byte frames and their replies at 9600 baud: about 60 ms a pass.
    // A record's time is its pass's end, so the gaps are the period give or
    // take that (and a loaded machine's delays on top).
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gap = times.at(i) - times.at(i - 1);
        EXPECT_GE(gap, 200 - 60) << "pass " << i;
        EXPECT_LE(gap, 200 + 60 + 150) << "pass " << i;
    }
    EXPECT_GE(times.last() - times.first(), 5 * 200 - 60) << "the passes came faster than the period";
    // The line was idle in between: far fewer frames than continuous polling.
    EXPECT_EQ(r.summary().frames, 12) << said(r);
}

// Every value type written through the virtual PLC lands in its registers
// as a PLC program keeps it, and reads back the same.
TEST(Commissioning, EveryValueTypeIsWrittenAndReadBack)
{
    PtyServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const e2e::Run r = e2e::host(args({"write", "D0:s16=-32768", "D10:f32=-12.5", "D20:u32=4000000000",
                                       "D30:s32=-100000", "D40:hex=0xBEEF", "D50:u32-hi=65536", "D60:f32-hi=3.25",
                                       "D70=65535", "D80=-1", "D90:s16=-2,3", "32CV200:s32=-2", "Y0=1", "--device"})
                                 << server.slavePath());
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.out.count(QStringLiteral(": same")), 13) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back D0 = -32768: same"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back D10 = -12.5: same"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back D40 = 0xBEEF: same"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back 32CV200 = -2: same"))) << said(r);
    struct Word { int d; quint16 value; };
    const Word words[] = {
        {0, 0x8000}, {10, 0x0000}, {11, 0xC148},     // -12.5f = 0xC1480000, low word first
        {20, 0x2800}, {21, 0xEE6B},                  // 4000000000 = 0xEE6B2800
        {30, 0x7960}, {31, 0xFFFE},                  // -100000 = 0xFFFE7960
        {40, 0xBEEF}, {50, 0x0001}, {51, 0x0000},    // 65536, high word first
        {60, 0x4050}, {61, 0x0000},                  // 3.25f = 0x40500000, high word first
        {70, 0xFFFF}, {80, 0xFFFF}, {90, 0xFFFE}, {91, 0x0003},
    };
    for (const Word &w : words) {
        SCOPED_TRACE(w.d);
        EXPECT_EQ(server.withPlc([&](VirtualPlc &plc) { return plc.word(quint16(DBase + 2 * w.d)); }), w.value);
    }

    // And read as the same types from a PLC that holds them.
    const e2e::Run back = e2e::host(args({"read", "D10:f32", "D30:s32", "D50:u32-hi", "D60:f32", "D90:2:s16",
                                          "--word-order", "high", "--device"}) << server.slavePath());
    ASSERT_EQ(back.exitCode, 0) << said(back);
    // --word-order high makes the unmarked f32 at D10 and s32 at D30 high
    // word first: 0x0000C148 and 0x7960FFFE.
    EXPECT_EQ(back.out, QStringLiteral("D10 = 6.9336e-41\nD30 = 2036400126\nD50 = 65536\nD60 = 3.25\nD90 = -2\n"
                                       "D91 = 3\n")) << said(back);
}

TEST(Commissioning, ValueTypesThatDoNotFitAreRefused)
{
    struct Case { QStringList command; const char *message; };
    const Case cases[] = {
        {args({"write", "D0:f32=abc"}), "'abc' is no f32 value"},
        {args({"write", "D0:s16=40000"}), "'40000' is no value for s16 (-32768 to 32767, or 0x hex)"},
        {args({"write", "D0:u16=-1"}), "'-1' is no value for u16 (0 to 65535"},
        {args({"read", "M0:f32"}), "M0:f32: bits take no value type (M values are 0 or 1)"},
        {args({"read", "32CV200:s16"}), "32CV registers are 32-bit: u32, s32, hex or f32"},
        {args({"read", "D0:q32"}), "'q32' is no value type"},
        {args({"read", "D0:s16-hi"}), "'s16-hi' is no value type"},
        {args({"read", "D8999:f32"}), "D8999:f32: "},  // its second register is past the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const e2e::Run r = e2e::host(c.command);
        EXPECT_EQ(r.exitCode, 2) << said(r);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << said(r);
    }
}

// A capture of a faulty run, replayed: the same values, retries, result
// codes and summary as on the line it was taken from.
TEST(Commissioning, ACapturedFaultyRunReplaysTheSame)
{
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("site.cap"));
    const QStringList command = args({"read", "D0:4", "M0:8", "D100", "D200:f32", "CV5", "X0:8", "--timeout", "150"});
    const e2e::Run site = e2e::host(QStringList(command)
                                    << args({"--vplc-fault-rate", "0.4", "--vplc-seed", "3", "--vplc-animate",
                                             "--capture"}) << capture);
    ASSERT_FALSE(site.crashed) << said(site);
    ASSERT_GT(site.summary().retries, 0) << "the run had no faults to replay: " << said(site);
    const e2e::Run home = e2e::host(QStringList(command) << QStringLiteral("--vplc-replay") << capture);
    EXPECT_EQ(home.exitCode, site.exitCode) << said(home);
    EXPECT_EQ(home.out, site.out) << said(home) << said(site);
    const auto same = [&](const QString &pattern) {
        const QRegularExpression re(pattern);
        QStringList a, b;
        for (auto it = re.globalMatch(site.err); it.hasNext();)
            a << it.next().captured(0);
        for (auto it = re.globalMatch(home.err); it.hasNext();)
            b << it.next().captured(0);
        EXPECT_EQ(a, b) << pattern.toStdString();
    };
    same(QStringLiteral("summary: \\d+ frames sent, \\d+ good replies, \\d+ retries, \\d+ abandoned"));
    same(QStringLiteral("(?m)^(abandoned: |refused by the PLC|zentor-host: )[^\\n]*"));
    EXPECT_TRUE(home.err.contains(QStringLiteral("requests as recorded"))) << said(home);
    EXPECT_FALSE(home.err.contains(QStringLiteral("NOT as recorded"))) << said(home);

    // The capture keeps the command and the settings.
    QFile f(capture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("zentor-capture 2\ncommand ")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("--vplc-seed 3")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("\nsetting timeout 150\n")) << text.left(400).toStdString();
}

// A read that will take a while on the line shows how far it is on a
// terminal; nothing of it reaches a pipe.
TEST(Commissioning, ALongReadShowsItsProgressOnATerminal)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    QProcess host;
    host.setStandardErrorFile(slave);
    // 60 frames of 4 registers at 9600 baud: about 2.5 s on the line.
    host.start(QStringLiteral(ZENTOR_HOST_PATH), args({"read", "D0:240", "--max-units", "4"}));
    ASSERT_TRUE(host.waitForStarted());
    QByteArray seen;
    while (host.state() != QProcess::NotRunning || !seen.contains("summary")) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 200) <= 0) {
            if (host.state() == QProcess::NotRunning)
                break;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, int(n));
    }
    host.waitForFinished();
    ::close(master);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(seen.contains("read: 0 of 60 frames, about 3 s left")) << seen.left(300).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("read: [1-5][0-9] of 60 frames, about [0-2] s left"))
                    .match(QString::fromLatin1(seen)).hasMatch()) << seen.toStdString();
    // Cleared before the summary.
    EXPECT_TRUE(seen.contains("\r\x1b[Ksummary:")) << seen.right(300).toStdString();

    const e2e::Run piped = e2e::host(args({"read", "D0:240", "--max-units", "4"}));
    EXPECT_FALSE(piped.err.contains(QStringLiteral("frames, about"))) << said(piped);
}

// On a pipe a watch's tables are appended; the last one never twice.
TEST(Commissioning, AWatchOnAPipePrintsNoTableTwice)
{
    const e2e::Run r = e2e::host(args({"watch", "D0", "--passes", "3", "--interval", "60000"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    const QStringList tables = r.out.split(QStringLiteral("-- "), Qt::SkipEmptyParts);
    for (int i = 1; i < tables.size(); ++i)
        EXPECT_NE(tables.at(i), tables.at(i - 1)) << said(r);
    EXPECT_TRUE(tables.last().contains(QStringLiteral("3 passes"))) << said(r);
}

}  // namespace
