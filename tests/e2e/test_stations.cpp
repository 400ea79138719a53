// SPDX-License-Identifier: MIT
// Several stations in one run: virtual PLCs on one line (the built-in
// virtual PLC's --vplc-stations, over its pseudo-terminal) answering as
// different stations, one watch and one log over variables of each, a silent
// station going stale with its reason while the others stay fresh, and a
// write that reaches only the station it names.
#include "HostRun.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using e2e::args;
using e2e::host;
using e2e::said;

// The values a row showed in every table, in order: "1:D50:u32 = 1013".
QList<qint64> rowValues(const QString &out, const QString &address)
{
    QList<qint64> values;
    const QRegularExpression row(QStringLiteral("\n%1 += (\\d+)").arg(QRegularExpression::escape(address)));
    auto it = row.globalMatch(out);
    while (it.hasNext())
        values << it.next().captured(1).toLongLong();
    return values;
}

// Two stations, each with a 32-bit counter of its own (stepping on every
// request the line carries) and a preset: one watch shows both counting,
// each in its own range, and each station's D100.
TEST(Stations, OneWatchOverTwoStationsShowsBothCounting)
{
    const e2e::Run r = host(args({"watch", "1:D50:u32", "2:D50:u32", "1:D100", "2:D100", "--passes", "12",
                                  "--interval", "100",
                                  "--vplc-stations", "1,2", "--vplc-count32", "1:D50:1000", "--vplc-count32",
                                  "2:D50:500000", "--vplc-set", "1:D100=11", "--vplc-set", "2:D100=22"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    for (const char *station : {"1", "2"}) {
        SCOPED_TRACE(station);
        const QList<qint64> counts = rowValues(r.out, QLatin1String(station) + QStringLiteral(":D50:u32"));
    ASSERT_GE(counts.size(), 3) << said(r);
        for (int i = 1; i < counts.size(); ++i)
            EXPECT_GE(counts.at(i), counts.at(i - 1)) << said(r);
        EXPECT_GE(counts.last() - counts.first(), 20) << "counting on: " << said(r);
        const qint64 from = QLatin1String(station) == QLatin1String("1") ? 1000 : 500000;
        EXPECT_GT(counts.first(), from) << said(r);
        EXPECT_LT(counts.last(), from + 1000) << "each station's own counter: " << said(r);
    }
    const QMap<QString, QString> table = e2e::lastTable(r.out);
    EXPECT_EQ(table.value(QStringLiteral("1:D100")), QStringLiteral("11 (0x000B)")) << said(r);
    EXPECT_EQ(table.value(QStringLiteral("2:D100")), QStringLiteral("22 (0x0016)")) << said(r);
    // Four blocks a pass (each station's D50:2 and D100 lie too far apart).
    EXPECT_EQ(r.summary().frames, 48) << said(r);
    EXPECT_EQ(r.summary().good, 48) << said(r);
}

// One log over both stations: a column a station's value, named with its
// station, the same register at two stations two columns; and read gives
// each station's value.
TEST(Stations, OneLogAndOneReadOverTwoStations)
{
    const QStringList presets = args({"--vplc-stations", "1,2", "--vplc-set", "1:D100=11", "--vplc-set",
                                      "2:D100=22", "--vplc-set", "2:M5=1"});
    const e2e::Run csv = host(args({"watch", "1:D100", "2:D100", "2:M5", "--passes", "3", "--format", "csv"})
                              << presets);
    ASSERT_EQ(csv.exitCode, 0) << said(csv);
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << said(csv);
    EXPECT_EQ(lines.first(), QStringLiteral("time,epoch,pass,1:D100,1:D100.quality,2:D100,2:D100.quality,2:M5,"
                                            "2:M5.quality,stale"))
        << said(csv);
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines.at(i).endsWith(QStringLiteral(",11,fresh,22,fresh,1,fresh,"))) << said(csv);

    const e2e::Run influx = host(args({"watch", "1:D100", "2:D100", "--passes", "1", "--format", "influx"})
                                 << presets);
    ASSERT_EQ(influx.exitCode, 0) << said(influx);
    EXPECT_TRUE(influx.out.contains(QStringLiteral("plc,address=D100,station=1 value=11i,quality=\"fresh\" ")))
        << said(influx);
    EXPECT_TRUE(influx.out.contains(QStringLiteral("plc,address=D100,station=2 value=22i,quality=\"fresh\" ")))
        << said(influx);

    const e2e::Run read = host(args({"read", "2:D100", "1:D100"}) << presets);
    ASSERT_EQ(read.exitCode, 0) << said(read);
    EXPECT_TRUE(read.out.contains(QRegularExpression(QStringLiteral("^2:D100 += 22 \\(0x0016\\)$"),
                                                     QRegularExpression::MultilineOption)))
        << said(read);
    EXPECT_TRUE(read.out.contains(QRegularExpression(QStringLiteral("^1:D100 += 11 \\(0x000B\\)$"),
                                                     QRegularExpression::MultilineOption)))
        << said(read);
}

// Station 2 answers two passes and then falls silent; station 3 is not on
// the line at all. Station 1's value stays fresh; station 2's goes stale
// with the reason its reads failed; station 3's is never read; what the line
// did names the stations; the run ends with 1, as values are not current.
TEST(Stations, ASilentStationGoesStaleWithItsReasonWhileTheOtherStaysFresh)
{
    QStringList silent = args({"watch", "1:D0", "2:D0", "3:D0", "--passes", "4", "--retries", "1", "--timeout",
                               "50", "--vplc-stations", "1,2", "--vplc-set", "1:D0=5", "--vplc-set", "2:D0=6"});
    for (int n = 3; n <= 12; ++n)
        silent << QStringLiteral("--vplc-fault-at") << QStringLiteral("2:%1:noreply").arg(n);
    const e2e::Run r = host(silent);
    EXPECT_EQ(r.exitCode, 1) << said(r);
    const QMap<QString, QString> table = e2e::lastTable(r.out);
    EXPECT_EQ(table.value(QStringLiteral("1:D0")), QStringLiteral("5 (0x0005)")) << said(r);
    EXPECT_EQ(table.value(QStringLiteral("2:D0")),
              QStringLiteral("6 (0x0006)   [stale: its last read failed: code 41, no reply]"))
        << said(r);
    EXPECT_EQ(table.value(QStringLiteral("3:D0")), QStringLiteral("?   [not read yet]")) << said(r);
    // Said for each station as its trouble first shows: station 3 at once,
    // station 2 when it falls silent.
    const QStringList told = r.err.split(QLatin1Char('\n')).filter(QStringLiteral("what the line did:"));
    ASSERT_EQ(told.size(), 2) << said(r);
    EXPECT_TRUE(told.at(0).contains(QStringLiteral("station 3 gave no answer to any of its"))) << said(r);
    EXPECT_TRUE(told.at(0).contains(QStringLiteral("stations 1, 2 answered every frame"))) << said(r);
    EXPECT_TRUE(told.at(1).contains(QStringLiteral("station 2 had a request given up, 2 frames answered; station 1 "
                                                  "answered every frame")))
        << said(r);
    EXPECT_FALSE(told.at(1).contains(QStringLiteral("station 3"))) << said(r);

    // The log says the same value by value.
    silent << QStringLiteral("--format") << QStringLiteral("csv");
    const e2e::Run csv = host(silent);
    EXPECT_EQ(csv.exitCode, 1) << said(csv);
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << said(csv);
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(",5,fresh,6,fresh,,code 41; no reply,3:D0")) ||
                lines.at(1).endsWith(QStringLiteral(",5,fresh,6,fresh,,\"code 41, no reply\",3:D0")))
        << said(csv);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(",5,fresh,6,\"code 41, no reply\",,\"code 41, no reply\","
                                                     "2:D0 3:D0")))
        << said(csv);
}

// A watch over the same register at two stations writes station 2's: the
// write is confirmed, the table shows it at station 2 only, and the memory
// histories show it in station 2's memory and not in station 1's.
TEST(Stations, AWriteReachesOnlyTheStationItNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString one = dir.filePath(QStringLiteral("one.history"));
    const QString two = dir.filePath(QStringLiteral("two.history"));
    const e2e::Run r = host(args({"watch", "1:D100", "2:D100", "--write", "2:D100=77", "--passes", "4",
                                  "--vplc-stations", "1,2", "--vplc-set", "1:D100=11", "--vplc-set", "2:D100=22"})
                            << QStringLiteral("--vplc-history") << QStringLiteral("1:") + one
                            << QStringLiteral("--vplc-history") << QStringLiteral("2:") + two);
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("write 2:D100 = 77 (0x004D): confirmed by the PLC\n"))) << said(r);
    const QMap<QString, QString> table = e2e::lastTable(r.out);
    EXPECT_EQ(table.value(QStringLiteral("1:D100")), QStringLiteral("11 (0x000B)")) << said(r);
    EXPECT_EQ(table.value(QStringLiteral("2:D100")), QStringLiteral("77 (0x004D)")) << said(r);
    // D100 is byte address 1CC8; a history line: "change TIME N write ADDR OLD NEW".
    const QString first = QString::fromLatin1(e2e::fileBytes(one));
    const QString second = QString::fromLatin1(e2e::fileBytes(two));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_FALSE(first.contains(QStringLiteral(" write "))) << first.toStdString();
    EXPECT_EQ(second.count(QStringLiteral(" write ")), 1) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral(" write 1CC8 1600 4D00"))) << second.toStdString();
}

// One station named for every variable: the run polls that station, as
// --station would.
TEST(Stations, OneStationNamedIsTheRunsStation)
{
    const e2e::Run r = host(args({"watch", "3:D0", "3:M0", "--passes", "2", "--vplc-station", "3", "--vplc-set",
                                  "D0=9"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(e2e::lastTable(r.out).value(QStringLiteral("3:D0")), QStringLiteral("9 (0x0009)")) << said(r);
    EXPECT_EQ(r.summary().good, 4) << said(r);
}

// plan over two stations: each station's registers in blocks of their own,
// framed for that station.
TEST(Stations, PlanShowsEachStationsBlocks)
{
    const e2e::Run r = host(args({"plan", "1:D0", "1:D10", "2:D5", "D20"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("block 1: 1:D0 to 1:D20 (21 registers), 1 frame\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("  variables: 1:D0, 1:D10, 1:D20\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("block 2: 2:D5 (1 register), 1 frame\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("<STX>02511C0A02<ETX>"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("plan: 4 variables in 2 blocks, 2 frames,"))) << said(r);
}

}  // namespace
