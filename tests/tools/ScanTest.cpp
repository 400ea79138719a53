// SPDX-License-Identifier: MIT
// The scan's logic without a line: its options, its order and timing, when
// it moves on, how a probe is judged from what a real line discipline made
// of the bytes that came (answers made by the virtual PLC), and its text;
// and that the driver frames the probe as a one-byte read of inputs.
#include "DriverApi.h"
#include "LineDiscipline.h"
#include "ScanOptions.h"
#include "ScanPlan.h"
#include "ScanResult.h"
#include "VirtualPlc.h"

#include <gtest/gtest.h>

namespace {

using zentor::LineDiscipline;

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

TEST(ScanOptions, StationListsAndTheirRefusals)
{
    std::vector<int> got;
    QString error;
    ASSERT_TRUE(parseScanStations(q("1-4,9,200"), &got, &error)) << error.toStdString();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 9, 200}));
    ASSERT_TRUE(parseScanStations(q("0-255"), &got, &error));
    EXPECT_EQ(got.size(), 256u);
    EXPECT_EQ(stationsText(got), q("0-255"));
    EXPECT_EQ(stationsText({7, 1, 2, 3, 9}), q("7, 1-3, 9"));

    for (const char *bad : {"", "256", "-1", "4-2", "1,1", "1-3,2", "a", "1-2-3", "3,"}) {
        SCOPED_TRACE(bad);
        std::vector<int> kept{42};
        EXPECT_FALSE(parseScanStations(q(bad), &kept, &error));
        EXPECT_EQ(kept, std::vector<int>{42});  // nothing set on a refusal
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ScanOptions, BaudsAndParities)
{
    std::vector<int> bauds;
    QString error;
    ASSERT_TRUE(parseScanBauds(q("19200,9600"), &bauds, &error));
    EXPECT_EQ(bauds, (std::vector<int>{19200, 9600}));
    ASSERT_TRUE(parseScanBauds(q("all"), &bauds, &error));
    EXPECT_EQ(bauds, scan::allBauds());
    for (const char *bad : {"9601", "0", "9600,9600", "fast", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseScanBauds(q(bad), &bauds, &error));
    }

    std::vector<Parity> parities;
    ASSERT_TRUE(parseScanParities(q("E,n,odd"), &parities, &error));
    EXPECT_EQ(parities, (std::vector<Parity>{Parity::Even, Parity::None, Parity::Odd}));
    ASSERT_TRUE(parseScanParities(q("all"), &parities, &error));
    EXPECT_EQ(parities.size(), 3u);
    for (const char *bad : {"M", "E,e", "", "N;E"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseScanParities(q(bad), &parities, &error));
    }
}

TEST(ScanPlan, TheLinesOwnSettingsComeFirstThenEachRateWithItsParities)
{
    PortSettings line;
    line.baud = 19200;
    line.parity = Parity::Even;
    ScanOptions o;
    o.bauds = {9600, 19200, 38400};
    o.parities = {Parity::None, Parity::Even};
    o.stations = {5, 1};
    const ScanPlan plan = ScanPlan::make(o, line);
    QStringList order;
    for (const PortSettings &s : plan.settings)
        order << scan::settingText(s);
    EXPECT_EQ(order.join(QStringLiteral(", ")),
              q("19200 8E1, 19200 8N1, 9600 8E1, 9600 8N1, 38400 8E1, 38400 8N1"));
    EXPECT_EQ(plan.stations, (std::vector<int>{5, 1}));  // as given
    EXPECT_EQ(plan.probes(), 12);

    // Nothing asked beside the line: its one setting, every station.
    const ScanPlan plain = ScanPlan::make(ScanOptions(), PortSettings());
    ASSERT_EQ(plain.settings.size(), 1u);
    EXPECT_EQ(scan::settingText(plain.settings.front()), q("9600 8N1"));
    EXPECT_EQ(plain.stations.size(), 256u);
    EXPECT_EQ(plain.stations.front(), 0);
    EXPECT_EQ(plain.stations.back(), 255);
}

TEST(ScanPlan, AProbesWaitFollowsTheLineTime)
{
    PortSettings s;  // 9600 8N1: ten bits a byte
    // A probe is a 14-byte request and a 12-byte answer.
    EXPECT_NEAR(scan::probeLineMs(s), 26 * 10000.0 / 9600, 1e-9);
    EXPECT_EQ(scan::probeWaitMs(s, 0), scan::WaitMarginMs + 28);
    EXPECT_EQ(scan::probeWaitMs(s, 300), 300);  // --timeout
    s.parity = Parity::Even;  // eleven bits
    EXPECT_NEAR(scan::probeLineMs(s), 26 * 11000.0 / 9600, 1e-9);
    s.baud = 1200;
    EXPECT_EQ(scan::probeWaitMs(s, 0), scan::WaitMarginMs + 239);
    s.baud = 115200;
    s.parity = Parity::None;
    EXPECT_EQ(scan::probeWaitMs(s, 0), scan::WaitMarginMs + 3);

    // The longest scan: every probe silent.
    ScanOptions o;
    o.stations = {1, 2, 3, 4};
    o.bauds = {9600, 19200};
    const ScanPlan plan = ScanPlan::make(o, PortSettings());
    PortSettings fast;
    fast.baud = 19200;
    EXPECT_NEAR(plan.longestMs(), 4 * (scan::probeMs(PortSettings(), 0) + scan::probeMs(fast, 0)), 1e-6);
    EXPECT_NEAR(plan.longestMsFrom(1), 4 * scan::probeMs(fast, 0), 1e-6);
}

TEST(ScanPolicy, StopsAfterTheSettingThatAnsweredAndLeavesASettingOfNoise)
{
    ScanPolicy p(false);
    p.beginSetting();
    for (int i = 0; i < scan::NoiseRun - 1; ++i)
        p.probed(false, true);
    EXPECT_FALSE(p.leaveSetting());
    p.probed(false, false);  // a silent station breaks the run
    for (int i = 0; i < scan::NoiseRun - 1; ++i)
        p.probed(false, true);
    EXPECT_FALSE(p.leaveSetting());
    p.probed(false, true);
    EXPECT_TRUE(p.leaveSetting());
    EXPECT_TRUE(p.tryNextSetting());
    EXPECT_FALSE(p.anyAnswered());

    // A setting at which a station answered is swept to its end, noise or
    // not, and is the last one.
    p.beginSetting();
    EXPECT_FALSE(p.leaveSetting());
    p.probed(true, false);
    for (int i = 0; i < 2 * scan::NoiseRun; ++i)
        p.probed(false, true);
    EXPECT_FALSE(p.leaveSetting());
    EXPECT_FALSE(p.tryNextSetting());
    EXPECT_TRUE(p.anyAnswered());

    ScanPolicy every(true);
    every.beginSetting();
    every.probed(true, false);
    EXPECT_TRUE(every.tryNextSetting());
}

// One probe carried by a fresh line discipline, as the scan carries it: the
// frame goes out, `bytes` come after it, and the wait ends.
ProbeSeen carry(int station, const QByteArray &bytes, int driverCode = 0)
{
    LineDiscipline::Settings settings;
    settings.headerCheck = LineDiscipline::HeaderCheck::On;
    settings.wireTime = false;
    LineDiscipline d(settings);
    const QByteArray digits = QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
    const QByteArray frame = LineDiscipline::probeFrame(digits, 1);
    qint64 now = 1000;
    d.start(frame, LineDiscipline::probeAnswerLength(1), false, now);
    LineDiscipline::Action a = d.next(now);
    EXPECT_EQ(a.kind, LineDiscipline::Action::Send);
    d.sent(now);
    now += 5000000;
    if (!bytes.isEmpty())
        d.received(bytes.constData(), bytes.size(), now);
    for (int i = 0; i < 10 && (a = d.next(now)).kind != LineDiscipline::Action::Done; ++i)
        now = qMax(now + 1, a.untilNs);
    EXPECT_EQ(a.kind, LineDiscipline::Action::Done);
    ProbeSeen seen;
    seen.verdict = d.outcome().verdict;
    seen.driverCode = driverCode;
    seen.counters = d.counters();
    seen.received = bytes;
    seen.ms = 12.5;
    seen.words = d.diagnosis(station);
    return seen;
}

QByteArray answerOf(int plcStation, int askedStation)
{
    VirtualPlc plc(plcStation);
    plc.setByte(0x0000, 0x05);  // X0 and X2 on
    const QByteArray digits = QStringLiteral("%1").arg(askedStation, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
    return plc.answer(LineDiscipline::probeFrame(digits, 1));
}

TEST(ScanResult, EachKindOfFirstContactWithTheDisciplinesWords)
{
    const PortSettings s;
    struct Case
    {
        const char *what;
        int station;
        QByteArray bytes;
        int driverCode;
        ProbeKind kind;
        const char *answer;  // in the answer column
        const char *words;   // in the discipline's words; null: none
    };
    const QByteArray frame2 = LineDiscipline::probeFrame("02", 1);
    const std::vector<Case> cases = {
        {"answer", 3, answerOf(3, 3), 1, ProbeKind::Answered, "inputs X0-X7 = 0x", nullptr},
        {"NAK", 3, QByteArray(1, '\x15'), 0, ProbeKind::Nak, "NAK", "refused every request (NAK)"},
        {"another station", 2, answerOf(7, 7), 0, ProbeKind::OtherStation, "another station",
         "naming station 07 instead of 02"},
        {"noise", 4, QByteArray("\x7E\x00\xF8\x12\x9C", 5), 0, ProbeKind::Noise, "5 bytes that do not frame: 7E 00",
         "do not frame as an answer"},
        {"broken answer", 3, answerOf(3, 3).left(9), 0, ProbeKind::Noise, "bytes that do not frame",
         "the baud rate, parity or data bits"},
        {"nothing", 9, QByteArray(), 0, ProbeKind::Silent, "nothing", "nothing at all came back"},
        {"echo only", 2, frame2, 0, ProbeKind::Silent, "only the echo", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSeen seen = carry(c.station, c.bytes, c.driverCode);
        if (c.kind == ProbeKind::Answered)
            seen.inputs = QByteArray("\x01\x00\x01\x00\x00\x00\x00\x00", 8);
        const ProbeResult r = classifyProbe(c.station, s, seen);
        EXPECT_EQ(int(r.kind), int(c.kind)) << r.answer.toStdString() << " / " << r.words.toStdString();
        EXPECT_TRUE(r.answer.contains(q(c.answer))) << r.answer.toStdString();
        EXPECT_EQ(r.station, c.station);
        if (c.words)
            EXPECT_TRUE(r.words.contains(q(c.words))) << r.words.toStdString();
        if (c.kind == ProbeKind::Answered) {
            EXPECT_EQ(r.answer, q("inputs X0-X7 = 0x05"));
            EXPECT_TRUE(r.words.isEmpty());
        }
        // Only an answer or a NAK has a time to show.
        EXPECT_EQ(r.ms > 0, c.kind == ProbeKind::Answered || c.kind == ProbeKind::Nak);
    }
}

TEST(ScanResult, ASoundAnswerTheDriverRefusesIsNoStationFound)
{
    const ProbeResult r = classifyProbe(3, PortSettings(), carry(3, answerOf(3, 3), 12));
    EXPECT_NE(int(r.kind), int(ProbeKind::Answered));
}

ProbeResult result(int station, ProbeKind kind, int baud = 9600, const char *words = "")
{
    ProbeResult r;
    r.station = station;
    r.setting.baud = baud;
    r.kind = kind;
    r.ms = kind == ProbeKind::Answered ? 14.04 : 0;
    r.answer = kind == ProbeKind::Answered ? q("inputs X0-X7 = 0x00") : q("something");
    r.words = q(words);
    return r;
}

TEST(ScanResult, TheTableShowsWhatAnsweredAndTheSummariesCountEachKind)
{
    const std::vector<ProbeResult> at9600 = {result(0, ProbeKind::Silent, 9600, "nothing at all came back"),
                                             result(1, ProbeKind::Silent, 9600, "nothing at all came back")};
    const std::vector<ProbeResult> at19200 = {result(3, ProbeKind::Answered, 19200),
                                              result(4, ProbeKind::Nak, 19200, "the PLC refused"),
                                              result(5, ProbeKind::Silent, 19200), result(6, ProbeKind::Answered, 19200)};
    PortSettings s9600, s19200;
    s19200.baud = 19200;
    EXPECT_EQ(settingSummaryText(s9600, at9600, 208, false),
              q("9600 8N1: 2 stations in 0.2 s: 2 silent\n  first contact (station 0): nothing at all came back"));
    EXPECT_EQ(settingSummaryText(s19200, at19200, 1500, true),
              q("19200 8N1: 4 stations in 1.5 s: 2 answered (3, 6), 1 NAK (4), 1 silent; left after 4 probes in a "
                "row brought only bytes that do not frame"));

    std::vector<ProbeResult> all = at9600;
    all.insert(all.end(), at19200.begin(), at19200.end());
    const QString table = scanTableText(all);
    const QStringList lines = table.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << table.toStdString();  // heading, 3 rows, the NAK's words
    EXPECT_EQ(lines[1], q("      3  19200 8N1        14.0 ms  inputs X0-X7 = 0x00"));
    EXPECT_TRUE(lines[2].startsWith(q("      4  19200 8N1              -  something")));
    EXPECT_EQ(lines[3], q("         what the line did: the PLC refused"));
    EXPECT_TRUE(lines[4].startsWith(q("      6  ")));
    EXPECT_FALSE(table.contains(q("      0  ")));  // silent stations are left out

    EXPECT_EQ(scanVerdictText(all), q("found 2 stations: 3, 6 at 19200 8N1\n"));
    EXPECT_EQ(scanVerdictText(at9600), q("no station answered\n"));
    std::vector<ProbeResult> two = {result(1, ProbeKind::Answered, 9600), result(2, ProbeKind::Answered, 19200)};
    EXPECT_EQ(scanVerdictText(two), q("found 2 stations: 1 at 9600 8N1; 2 at 19200 8N1\n"));
}

// The probe the scan asks of the driver: station s, a one-shot read of X0,
// comes out as a read of one byte of inputs, with its one-byte answer length.
TEST(ScanProbe, TheDriverFramesAOneByteReadOfInputsAtTheStation)
{
    DriverApi driver;
    QString error;
    ASSERT_TRUE(driver.load(q(ZENTOR_LIBRARY_PATH), &error)) << error.toStdString();
    COM_INFO info{};
    info.maxUnits = 32;
    info.retryLimit = 0;
    driver.SetComInfo(&info);
    for (int station : {0, 1, 0x1F, 255}) {
        SCOPED_TRACE(station);
        info.station = station;
        RW_VAR v{};
        v.reqType = 1;
        v.reqId = station + 1;
        v.regType = q("X");
        v.startAddr = 0;
        v.count = 1;
        driver.AddListOnceReadVar(&v);
        const Protocol *p = nullptr;
        for (int turn = 0; turn < 4 && !p; ++turn)
            p = driver.ComCommunication();
        ASSERT_NE(p, nullptr);
        const QByteArray digits = QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
        EXPECT_EQ(p->frame, LineDiscipline::probeFrame(digits, 1));
        EXPECT_EQ(p->replyLen, LineDiscipline::probeAnswerLength(1));
        // Sent once: no answer abandons it at once (no reply, class 1),
        // and nothing is sent again.
        QByteArray none;
        EXPECT_EQ(driver.DataCom(&none), 42);
        for (int turn = 0; turn < 4; ++turn)
            EXPECT_EQ(driver.ComCommunication(), nullptr);
    }
}

}  // namespace
