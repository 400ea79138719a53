// SPDX-License-Identifier: MIT
// zentor-host scan end to end: virtual PLCs on one line served on a
// pseudo-terminal, as stations among silent numbers, at a baud rate of their
// own, refusing, late or garbled, and the scan's table, summaries, words and
// exit status as a user sees them in a pipe.
#include "HostRun.h"
#include "PlcLine.h"
#include "PtyServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

FaultPlan always(FaultType type)
{
    return FaultPlan(1, 1.0, FaultSet{type});
}

// A line of virtual PLCs on a pty; `framing`: the PLCs' own port settings.
struct Line
{
    std::unique_ptr<PtyServer> server;

    explicit Line(PlcLine line, std::optional<LineFraming> framing = std::nullopt)
    {
        server = std::make_unique<PtyServer>(std::move(line));
        server->setLineFraming(framing);
        QString error;
        EXPECT_TRUE(server->start(&error)) << error.toStdString();
    }

    e2e::Run scan(const QStringList &more)
    {
        return e2e::host(QStringList{q("scan"), q("--library"), q(ZENTOR_LIBRARY_PATH), q("-d"),
                                     server->slavePath()} + more,
                         180000);
    }
};

PlcLine stations(std::initializer_list<int> numbers)
{
    PlcLine line;
    for (int n : numbers)
        line.add(VirtualPlc(quint8(n)));
    return line;
}

// The table's row of a station: "station  settings  time  answer".
QString row(const e2e::Run &r, int station)
{
    const QRegularExpression re(QStringLiteral("^ +%1  (.*)$").arg(station), QRegularExpression::MultilineOption);
    return re.match(r.out).captured(1);
}

TEST(Scan, FindsTheStationsAmongSilentNumbersAndChangesNothing)
{
    Line line(stations({3, 17, 200}));
    line.server->withStation(17, [](VirtualPlc &plc) { plc.setByte(0x0000, 0x05); });  // X0, X2
    const auto before = line.server->withLine([](PlcLine &l) {
        std::vector<std::vector<quint8>> memories;
        for (PlcLine::Station &s : l.stations())
            memories.push_back(s.plc.memory());
        return memories;
    });

    const e2e::Run r = line.scan({q("--stations"), q("0-31,200")});
    ASSERT_EQ(r.exitCode, 0) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("9600 8N1: 33 stations in "))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("3 answered (3, 17, 200), 30 silent"))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("found 3 stations: 3, 17, 200 at 9600 8N1"))) << e2e::said(r);
    EXPECT_TRUE(row(r, 17).contains(QRegularExpression(q("^9600 8N1 +[0-9.]+ ms  inputs X0-X7 = 0x05$"))))
        << e2e::said(r);
    EXPECT_TRUE(row(r, 3).endsWith(q("inputs X0-X7 = 0x00"))) << e2e::said(r);
    EXPECT_TRUE(row(r, 200).endsWith(q("inputs X0-X7 = 0x00"))) << e2e::said(r);
    for (int silent : {0, 1, 2, 4, 16, 18, 31})
        EXPECT_TRUE(row(r, silent).isEmpty()) << silent << "\n" << e2e::said(r);
    // A pipe gets no progress line.
    EXPECT_FALSE(r.err.contains(QLatin1Char('\r'))) << e2e::said(r);

    // Each station heard one probe and answered it; no memory changed.
    const PtyStats stats = line.server->stats();
    ASSERT_EQ(stats.stations.size(), 3u);
    for (const StationStats &s : stats.stations)
        EXPECT_EQ(s.transactions, 1u) << s.station;
    const auto after = line.server->withLine([](PlcLine &l) {
        std::vector<std::vector<quint8>> memories;
        for (PlcLine::Station &s : l.stations())
            memories.push_back(s.plc.memory());
        return memories;
    });
    EXPECT_EQ(before, after);
}

TEST(Scan, FindsTheBaudRateAfterTheLinesOwnAndStopsThere)
{
    Line line(stations({5, 6}), LineFraming{57600, 8, 'N', 1});
    // --bauds all: 9600 (the line's own), 19200, 38400, 115200, then 57600.
    const e2e::Run r = line.scan({q("--stations"), q("4-6"), q("--bauds"), q("all")});
    ASSERT_EQ(r.exitCode, 0) << e2e::said(r);
    int at = -1;
    for (const char *silent : {"9600 8N1", "19200 8N1", "38400 8N1", "115200 8N1"}) {
        const int here = r.out.indexOf(q(silent) + q(": 3 stations in "));
        EXPECT_GT(here, at) << silent << "\n" << e2e::said(r);
        at = here;
    }
    EXPECT_TRUE(r.out.contains(q("first contact (station 4): nothing at all came back on the line")))
        << e2e::said(r);
    EXPECT_GT(r.out.indexOf(q("57600 8N1: 3 stations in ")), at) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("2 answered (5, 6), 1 silent"))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("found 2 stations: 5, 6 at 57600 8N1"))) << e2e::said(r);
    // The stations share their settings: the slower rates are not tried.
    EXPECT_FALSE(r.out.contains(q("4800 8N1:"))) << e2e::said(r);
    EXPECT_TRUE(row(r, 5).startsWith(q("57600 8N1"))) << e2e::said(r);
}

TEST(Scan, EverySettingGoesOnAfterAnAnswer)
{
    Line line(stations({2}));  // a PLC that takes any rate
    const e2e::Run r = line.scan({q("--stations"), q("2"), q("--bauds"), q("19200"), q("--every-setting")});
    ASSERT_EQ(r.exitCode, 0) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("found 2 stations: 2 at 9600 8N1; 2 at 19200 8N1"))) << e2e::said(r);
}

TEST(Scan, NothingAnsweringExitsOneWithTheFirstContactsWords)
{
    Line line(stations({9}));
    const e2e::Run r = line.scan({q("--stations"), q("1-3")});
    EXPECT_EQ(r.exitCode, 1) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("9600 8N1: 3 stations in "))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("first contact (station 1): nothing at all came back on the line: is the PLC on, "
                                 "the cable right and station 1 the PLC's?")))
        << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("no station answered"))) << e2e::said(r);
    EXPECT_FALSE(r.out.contains(q("answer time"))) << e2e::said(r);  // no table of nothing
}

TEST(Scan, ARefusalAndAGarbledAnswerAreNamedButFindNoStation)
{
    PlcLine l;
    l.add(VirtualPlc(2), always(FaultType::Nak));
    l.add(VirtualPlc(4), always(FaultType::Truncated));
    Line line(std::move(l));
    const e2e::Run r = line.scan({q("--stations"), q("2-4")});
    EXPECT_EQ(r.exitCode, 1) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("1 NAK (2), 1 with bytes that do not frame (4), 1 silent"))) << e2e::said(r);
    EXPECT_TRUE(row(r, 2).contains(QRegularExpression(q("[0-9.]+ ms  NAK: refused the probe$")))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("what the line did: the PLC refused every request (NAK)"))) << e2e::said(r);
    // A prefix of its answer: the ACK at least.
    EXPECT_TRUE(row(r, 4).contains(QRegularExpression(q(" that do(es)? not frame: 06( |$)")))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("the baud rate, parity or data bits may not be the PLC's"))) << e2e::said(r);
}

TEST(Scan, ALateAnswerIsAnotherStationsNotTheNextOnes)
{
    PlcLine l;
    FaultPlan late;
    late.scheduleAt(1, FaultType::Delay, 150ms);  // past station 1's wait, inside station 2's
    l.add(VirtualPlc(1), late);
    Line line(std::move(l));
    const e2e::Run r = line.scan({q("--stations"), q("1-3")});
    EXPECT_EQ(r.exitCode, 1) << e2e::said(r);
    EXPECT_TRUE(row(r, 1).isEmpty()) << e2e::said(r);
    EXPECT_TRUE(row(r, 2).endsWith(q("an answer naming another station"))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("answers came naming station 01 instead of 02"))) << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("no station answered"))) << e2e::said(r);
}

TEST(Scan, ASettingOfNothingButGarbageIsLeftEarly)
{
    PlcLine l;
    for (int n = 1; n <= 8; ++n)
        l.add(VirtualPlc(quint8(n)), always(FaultType::Truncated));
    Line line(std::move(l));
    const e2e::Run r = line.scan({q("--stations"), q("1-8"), q("--bauds"), q("19200")});
    EXPECT_EQ(r.exitCode, 1) << e2e::said(r);
    for (const char *s : {"9600 8N1", "19200 8N1"})
        EXPECT_TRUE(r.out.contains(q(s) + q(": 4 stations in "))) << s << "\n" << e2e::said(r);
    EXPECT_TRUE(r.out.contains(q("left after 4 probes in a row brought only bytes that do not frame")))
        << e2e::said(r);
    EXPECT_TRUE(row(r, 5).isEmpty()) << e2e::said(r);
}

TEST(Scan, RefusesAddressesAndBadLists)
{
    struct Case { std::vector<const char *> args; const char *said; };
    const std::vector<Case> cases = {
        {{"scan", "D0"}, "scan takes no addresses"},
        {{"scan", "--stations", "0-256"}, "--stations '0-256'"},
        {{"scan", "--bauds", "9601"}, "--bauds '9601'"},
        {{"scan", "--parities", "E"}, "--parities needs a real line"},
        {{"read", "D0", "--stations", "1"}, "--stations belongs to scan"},
    };
    for (const Case &c : cases) {
        QStringList a;
        for (const char *s : c.args)
            a << q(s);
        const e2e::Run r = e2e::host(a << q("--library") << q(ZENTOR_LIBRARY_PATH));
        EXPECT_EQ(r.exitCode, 2) << e2e::said(r);
        EXPECT_TRUE(r.err.contains(q(c.said))) << e2e::said(r);
    }
}

}  // namespace
