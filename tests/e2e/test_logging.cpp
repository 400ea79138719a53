// SPDX-License-Identifier: MIT
// Logging that runs for days, as a user runs it against the built-in virtual
// PLC: a CSV log appended to and rotated by size, a log rotated by time,
// InfluxDB line protocol read back with the values the PLC held, and a full
// disk that is said and fails the run.
#include "HostRun.h"
#include "LineProtocol.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

using e2e::args;
using e2e::said;
using e2e::writeFile;

// What the virtual PLC holds: speed D0:s16 = -5, temp D10:f32 = 12.5 (low
// word first), flags M0:4 = 1 0 1 1, total D20:u32 = 4000000000, D30 = 77.
const QStringList Presets = args({"--vplc-set", "D0=0xFFFB", "--vplc-set", "D10=0,0x4148", "--vplc-set",
                                  "M0=1,0,1,1", "--vplc-set", "D20=0x2800,0xEE6B", "--vplc-set", "D30=77"});

const QByteArray Project = "speed D0:s16\n"
                           "temp  D10:f32\n"
                           "flags M0:4\n"
                           "total D20:u32\n"
                           "      D30\n";

const char *const CsvHeader = "time,epoch,pass,speed,speed.quality,temp,temp.quality,flags[0],flags[1],flags[2],"
                              "flags[3],flags.quality,total,total.quality,D30,D30.quality,stale";

// The log's files in the order of their names: the rotated ones, then the live one.
QStringList logFiles(const QTemporaryDir &dir, const QString &base, const QString &ext)
{
    QStringList out;
    for (const QString &n : QDir(dir.path()).entryList({base + QStringLiteral("-*") + ext}, QDir::Files, QDir::Name))
        out << dir.filePath(n);
    out << dir.filePath(base + ext);
    return out;
}

// The moment in a rotated file's name, ms since the epoch.
qint64 nameTime(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral("-(\\d{8}T\\d{6}\\.\\d{3})Z\\.[a-z]+$"));
    const QRegularExpressionMatch m = stamp.match(path);
    if (!m.hasMatch())
        return -1;
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd'T'HHmmss.zzz"));
    t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

qint64 epochMs(const QString &text)
{
    return qint64(std::llround(text.toDouble() * 1000));
}

QStringList runArgs(const QString &project, std::initializer_list<const char *> more, const QStringList &last = {})
{
    return args({"watch", "--project"}) << project << args(more) << last << Presets;
}

TEST(Logging, ACsvLogIsAppendedToAndRotatedBySizeWithEveryRecordWholeAndInOrder)
{
    QTemporaryDir dir;
    const QString project = writeFile(dir, "p.txt", Project);
    const QString log = dir.filePath(QStringLiteral("w.csv"));
    const e2e::Run first = e2e::host(runArgs(project, {"--passes", "12", "--format", "csv", "--rotate-size", "600",
                                                       "--log"}, {log}));
    ASSERT_EQ(first.exitCode, 0) << said(first);
    EXPECT_TRUE(first.out.isEmpty()) << "records went to the log, not to stdout: " << said(first);
    const e2e::Run second = e2e::host(runArgs(project, {"--passes", "5", "--format", "csv", "--rotate-size", "600",
                                                        "--append", "--log"}, {log}));
    ASSERT_EQ(second.exitCode, 0) << said(second);
    EXPECT_TRUE(second.err.contains(QStringLiteral("log: 5 record(s) written to ") + log)) << said(second);

    const QStringList files = logFiles(dir, QStringLiteral("w"), QStringLiteral(".csv"));
    ASSERT_GE(files.size(), 3) << said(first) << said(second);
    QList<int> passes;
    qint64 lastMs = 0;
    for (int f = 0; f < files.size(); ++f) {
        const QByteArray text = e2e::fileBytes(files.at(f));
        EXPECT_LE(text.size(), 600) << files.at(f).toStdString();
        ASSERT_TRUE(text.endsWith('\n')) << "a record split: " << files.at(f).toStdString();
        QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << "a file without records: " << files.at(f).toStdString();
        EXPECT_EQ(lines.takeFirst(), QLatin1String(CsvHeader)) << files.at(f).toStdString();
        for (const QString &line : lines) {
            const QStringList c = line.split(QLatin1Char(','));
            ASSERT_EQ(c.size(), 17) << line.toStdString();
            EXPECT_EQ(c.mid(3).join(QLatin1Char(',')),
                      QStringLiteral("-5,fresh,12.5,fresh,1,0,1,1,fresh,4000000000,fresh,77,fresh,"))
                << line.toStdString();
            const qint64 ms = epochMs(c.at(1));
            EXPECT_EQ(QDateTime::fromString(c.at(0), Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
            EXPECT_GE(ms, lastMs) << "times go back at " << line.toStdString();
            lastMs = ms;
            passes << c.at(2).toInt();
        }
        // A rotated file is named by the moment it was closed: the time of
        // the record that opened the next file.
        if (f + 1 < files.size()) {
            const QStringList next = QString::fromUtf8(e2e::fileBytes(files.at(f + 1))).split(QLatin1Char('\n'));
            ASSERT_GE(next.size(), 2);
            EXPECT_EQ(nameTime(files.at(f)), epochMs(next.at(1).section(QLatin1Char(','), 1, 1)))
                << files.at(f).toStdString();
        }
    }
    EXPECT_EQ(passes, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5}));

    // Other columns are not put under this header.
    const QByteArray before = e2e::fileBytes(log);
    const e2e::Run other = e2e::host(args({"watch", "D0", "--passes", "1", "--format", "csv", "--append", "--log"})
                                     << log);
    EXPECT_EQ(other.exitCode, 2) << said(other);
    EXPECT_TRUE(other.err.contains(QStringLiteral("holds other columns"))) << said(other);
    EXPECT_EQ(other.summary().frames, -1) << "the line was used though the log was refused: " << said(other);
    EXPECT_EQ(e2e::fileBytes(log), before);
}

TEST(Logging, ALogRotatedByTimeHoldsOnePeriodAFile)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("t.jsonl"));
    const e2e::Run r = e2e::host(args({"watch", "D30", "--duration", "3.5", "--period", "100", "--format", "jsonl",
                                       "--rotate-every", "1s", "--log"}) << log << Presets);
    ASSERT_EQ(r.exitCode, 0) << said(r);
    const QStringList files = logFiles(dir, QStringLiteral("t"), QStringLiteral(".jsonl"));
    // 3.5 s cross three or four whole seconds.
    ASSERT_GE(files.size(), 4) << said(r);
    ASSERT_LE(files.size(), 5) << said(r);
    int pass = 0;
    qint64 lastSecond = -1;
    for (const QString &f : files) {
        const QStringList lines = QString::fromUtf8(e2e::fileBytes(f)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << f.toStdString();
        qint64 second = -1;
        for (const QString &line : lines) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            ASSERT_FALSE(o.isEmpty()) << "not a whole record: " << line.toStdString();
            EXPECT_EQ(o.value(QStringLiteral("pass")).toInt(), ++pass);
            const QJsonObject v = o.value(QStringLiteral("values")).toObject().value(QStringLiteral("D30")).toObject();
            EXPECT_EQ(v.value(QStringLiteral("value")).toInt(), 77);
            const qint64 s = epochMs(o.value(QStringLiteral("epoch")).toVariant().toString()) / 1000;
            if (second < 0)
                second = s;
            EXPECT_EQ(s, second) << "two periods in " << f.toStdString();
        }
        EXPECT_GT(second, lastSecond) << f.toStdString();
        lastSecond = second;
    }
    EXPECT_GE(pass, 10) << said(r);
}

TEST(Logging, InfluxLineProtocolReadsBackAsThePlcHeldIt)
{
    QTemporaryDir dir;
    const QString project = writeFile(dir, "p.txt", Project);
    const qint64 fromNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    const e2e::Run r = e2e::host(runArgs(project, {"--passes", "4", "--format", "influx"}));
    const qint64 toNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    ASSERT_EQ(r.exitCode, 0) << said(r);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A point a value: speed, temp, four flags, total, D30; four passes.
    ASSERT_EQ(lines.size(), 4 * 8) << said(r);
    struct Expected { const char *address, *name, *value; };
    const Expected expected[8] = {{"D0", "speed", "-5i"},  {"D10", "temp", "12.5"}, {"M0", "flags", "1i"},
                                  {"M1", "flags", "0i"},   {"M2", "flags", "1i"},   {"M3", "flags", "1i"},
                                  {"D20", "total", "4000000000i"}, {"D30", nullptr, "77i"}};
    qint64 lastNs = 0;
    for (int i = 0; i < lines.size(); ++i) {
        lp::Point p;
        QString why;
        ASSERT_TRUE(lp::parse(lines.at(i), &p, &why)) << why.toStdString() << ": " << lines.at(i).toStdString();
        const Expected &e = expected[i % 8];
        EXPECT_EQ(p.measurement, QStringLiteral("plc"));
        EXPECT_EQ(p.tags[QStringLiteral("station")], QStringLiteral("1"));
        EXPECT_EQ(p.tags[QStringLiteral("address")], QLatin1String(e.address));
        EXPECT_EQ(p.tags.count(QStringLiteral("name")), e.name ? 1u : 0u) << lines.at(i).toStdString();
        if (e.name)
            EXPECT_EQ(p.tags[QStringLiteral("name")], QLatin1String(e.name));
        EXPECT_EQ(p.fields[QStringLiteral("value")], QLatin1String(e.value)) << lines.at(i).toStdString();
        EXPECT_FALSE(p.quoted[QStringLiteral("value")]);
        EXPECT_EQ(p.fields[QStringLiteral("quality")], QStringLiteral("fresh"));
        EXPECT_TRUE(p.quoted[QStringLiteral("quality")]);
        // Nanoseconds within the run, the points of a pass at one time.
        ASSERT_EQ(p.timestamp.size(), 19) << lines.at(i).toStdString();
        const qint64 ns = p.timestamp.toLongLong();
        EXPECT_GE(ns, fromNs);
        EXPECT_LE(ns, toNs);
        if (i % 8 == 0)
            EXPECT_GT(ns, lastNs);
        else
            EXPECT_EQ(ns, lastNs);
        lastNs = ns;
    }
}

TEST(Logging, AFullDiskIsSaidAndFailsTheRun)
{
    const e2e::Run jsonl =
        e2e::host(args({"watch", "D0", "--passes", "3", "--format", "jsonl", "--log", "/dev/full"}));
    EXPECT_EQ(jsonl.exitCode, 1) << said(jsonl);
    EXPECT_TRUE(jsonl.err.contains(QStringLiteral("No space left on device"))) << said(jsonl);
    EXPECT_TRUE(jsonl.err.contains(QStringLiteral("log: 3 record(s) lost"))) << said(jsonl);
    // The trouble is said once, not once a record.
    EXPECT_EQ(jsonl.err.count(QStringLiteral("No space left on device")), 1) << said(jsonl);

    // A CSV header that cannot be written stops the run before the line is used.
    const e2e::Run csv = e2e::host(args({"read", "D0", "--format", "csv", "--log", "/dev/full"}));
    EXPECT_EQ(csv.exitCode, 3) << said(csv);
    EXPECT_TRUE(csv.err.contains(QStringLiteral("No space left on device"))) << said(csv);
    EXPECT_EQ(csv.summary().frames, -1) << said(csv);
}

TEST(Logging, OptionsThatNeedALogSayWhatTheyNeed)
{
    const struct { std::initializer_list<const char *> a; const char *says; } cases[] = {
        {{"watch", "D0", "--append"}, "--append needs --log FILE"},
        {{"watch", "D0", "--format", "csv", "--rotate-size", "1M"}, "--rotate-size needs --log FILE"},
        {{"watch", "D0", "--format", "csv", "--log", "x.csv", "--rotate-size", "1.5M"}, "--rotate-size must be"},
        {{"watch", "D0", "--format", "csv", "--log", "x.csv", "--rotate-every", "1w"}, "--rotate-every must be"},
        {{"watch", "D0", "--log", "x.csv"}, "--log needs --format csv, jsonl or influx"},
        {{"watch", "D0", "--format", "xml"}, "must be table, csv, jsonl or influx"},
    };
    for (const auto &c : cases) {
        const e2e::Run r = e2e::host(args(c.a));
        EXPECT_EQ(r.exitCode, 2) << said(r);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << c.says << "\n" << said(r);
    }
}

TEST(Logging, NoHeaderLeavesTheHeaderOut)
{
    const e2e::Run r = e2e::host(args({"read", "D30", "--format", "csv", "--no-header"}) << Presets);
    ASSERT_EQ(r.exitCode, 0) << said(r);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << said(r);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(",1,77,fresh,"))) << said(r);
}

}  // namespace
