// SPDX-License-Identifier: MIT
// The setup of a line of several stations, its port settings and its
// unplugs: the text forms and the server made from them.
#include "PtyClient.h"
#include "ServerSetup.h"
#include "TestFrames.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using testframes::hex;
using testframes::reply;
using testframes::request;
using namespace std::chrono_literals;

namespace {

QString q(const char *text)
{
    return QString::fromLatin1(text);
}

}  // namespace

TEST(LineSetupText, StationListsAndStationForms)
{
    struct Case {
        const char *text;
        std::vector<int> stations;  // empty: refused
    };
    const Case cases[] = {
        {"1,3,7", {1, 3, 7}}, {"1-4,9", {1, 2, 3, 4, 9}}, {"0", {0}}, {"255,0", {255, 0}},
        {"7-7", {7}},         {"1,1", {}},               {"1-3,2", {}}, {"4-2", {}},
        {"256", {}},          {"", {}},                  {"1,", {}},    {"a", {}},
        {"-1", {}},           {" 1", {}},
    };
    for (const Case &c : cases) {
        std::vector<int> got;
        QString error;
        EXPECT_EQ(parseStations(q(c.text), &got, &error), !c.stations.empty()) << c.text;
        if (!c.stations.empty())
            EXPECT_EQ(got, c.stations) << c.text;
        else
            EXPECT_FALSE(error.isEmpty()) << c.text;
    }

    QString error;
    MemoryPreset p;
    ASSERT_TRUE(parsePreset(q("3:D100=5,6"), &p, &error)) << error.toStdString();
    EXPECT_EQ(p.station, 3);
    EXPECT_EQ(p.first.byteAddress, 0x1CC8);
    EXPECT_EQ(p.values, (std::vector<quint32>{5, 6}));
    ASSERT_TRUE(parsePreset(q("32CV200=7"), &p, &error));
    EXPECT_FALSE(p.station) << "a register that begins with digits is no station";
    EXPECT_FALSE(parsePreset(q("256:D0=1"), &p, &error));
    EXPECT_TRUE(error.contains(q("0 to 255"))) << error.toStdString();
    EXPECT_FALSE(parsePreset(q("3:"), &p, &error));

    Counter32 c;
    ASSERT_TRUE(parseCounter32(q("7:D32:0xFFFF"), &c, &error)) << error.toStdString();
    EXPECT_EQ(c.station, 7);
    EXPECT_EQ(c.start, 0xFFFFu);
    ASSERT_TRUE(parseCounter32(q("32CV200:5"), &c, &error));
    EXPECT_FALSE(c.station);
    EXPECT_EQ(c.start, 5u);

    struct FaultCase {
        const char *text;
        int station;  // -1: every station; -2: refused
        quint64 n;
        FaultType type;
        int delayMs;  // -1: none
    };
    const FaultCase faults[] = {
        {"3:1:nak", 3, 1, FaultType::Nak, -1},          {"3:2:delay:500", 3, 2, FaultType::Delay, 500},
        {"1:delay:2300", -1, 1, FaultType::Delay, 2300}, {"2:nak", -1, 2, FaultType::Nak, -1},
        {"300:1:nak", -2, 0, FaultType::Nak, -1},         {"3:0:nak", -2, 0, FaultType::Nak, -1},
        {"3:1:nak:5", -2, 0, FaultType::Nak, -1},         {"3:1:2:nak", -2, 0, FaultType::Nak, -1},
    };
    for (const FaultCase &f : faults) {
        FaultAt at;
        const bool ok = parseFaultAt(q(f.text), &at, &error);
        EXPECT_EQ(ok, f.station != -2) << f.text;
        if (!ok)
            continue;
        EXPECT_EQ(at.station.value_or(-1), f.station) << f.text;
        EXPECT_EQ(at.transaction, f.n) << f.text;
        EXPECT_EQ(at.type, f.type) << f.text;
        EXPECT_EQ(at.delay ? int(at.delay->count()) : -1, f.delayMs) << f.text;
    }

    int station = 0;
    QString file;
    EXPECT_TRUE(parseStationForm(q("3:/tmp/h3"), &station, &file));
    EXPECT_EQ(station, 3);
    EXPECT_EQ(file, q("/tmp/h3"));
    EXPECT_FALSE(parseStationForm(q("/tmp/h"), &station, &file));
    EXPECT_FALSE(parseStationForm(q("./3:h"), &station, &file));
    EXPECT_FALSE(parseStationForm(q("300:h"), &station, &file));
}

TEST(LineSetupText, PortSettingsOfThePlc)
{
    QString error;
    int baud = 0;
    EXPECT_TRUE(parseLineBaud(q("19200"), &baud, &error));
    EXPECT_EQ(baud, 19200);
    for (const char *bad : {"0", "-9600", "12345", "9600x", "", "1e4"})
        EXPECT_FALSE(parseLineBaud(q(bad), &baud, &error)) << bad;
    char parity = 0;
    const std::pair<const char *, char> good[] = {{"N", 'N'}, {"e", 'E'}, {"odd", 'O'}, {"EVEN", 'E'}, {"none", 'N'}};
    for (const auto &g : good) {
        EXPECT_TRUE(parseLineParity(q(g.first), &parity, &error)) << g.first;
        EXPECT_EQ(parity, g.second) << g.first;
    }
    for (const char *bad : {"M", "S", "", "ev"})
        EXPECT_FALSE(parseLineParity(q(bad), &parity, &error)) << bad;
}

// Stations 1, 3 and 7 from one setup: presets for one and for all, a
// scheduled fault for one, a station named that is not on the line refused.
TEST(LineSetup, MakesALineOfStationsEachWithItsOwnMemoryAndFaults)
{
    ServerSetup s;
    s.stations = {1, 3, 7};
    QString error;
    for (const char *text : {"D0=9", "3:D100=0x1234", "7:D100=0x0777"}) {
        MemoryPreset p;
        ASSERT_TRUE(parsePreset(q(text), &p, &error)) << text;
        s.presets.push_back(p);
    }
    FaultAt nak;
    ASSERT_TRUE(parseFaultAt(q("7:1:nak"), &nak, &error));
    s.faultsAt.push_back(nak);
    QTemporaryDir dir;
    s.stationHistories[3] = dir.filePath(q("h3"));

    auto server = makeServer(s, nullptr, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    PtyClient client(server->slavePath());
    EXPECT_EQ(hex(client.exchange(request("01511CC802"), 14)), hex(reply("0151000000")));
    EXPECT_EQ(hex(client.exchange(request("03511CC802"), 14)), hex(reply("0351003412")));
    EXPECT_EQ(hex(client.exchange(request("07511CC802"), 1)), "15") << "station 7's first answer";
    EXPECT_EQ(hex(client.exchange(request("07511CC802"), 14)), hex(reply("0751007707")));
    EXPECT_EQ(hex(client.exchange(request("03511C0002"), 14)), hex(reply("0351000900")));
    EXPECT_EQ(hex(client.exchange(request("03611CC8020100"), 10)), hex(reply("036100")));
    server->stop();

    ASSERT_TRUE(writeStationHistories(*server, s.stationHistories, &error)) << error.toStdString();
    QFile h3(s.stationHistories[3]);
    ASSERT_TRUE(h3.open(QIODevice::ReadOnly));
    const QByteArray text = h3.readAll();
    // Station 3's presets (its own and every station's), then its write.
    EXPECT_TRUE(text.contains(" 1 set 1C00 0000 0900\n")) << text.constData();
    EXPECT_TRUE(text.contains(" 2 set 1CC8 0000 3412\n")) << text.constData();
    EXPECT_TRUE(text.contains(" 3 write 1CC8 3412 0100\n")) << text.constData();
    EXPECT_FALSE(text.contains("0777")) << "station 7's preset is its own";

    for (const char *text : {"5:D0=1"}) {
        ServerSetup bad = s;
        MemoryPreset p;
        ASSERT_TRUE(parsePreset(q(text), &p, &error));
        bad.presets.push_back(p);
        EXPECT_FALSE(makeServer(bad, nullptr, &error));
        EXPECT_EQ(error, q("a preset names station 5, which is not on the line (1,3,7)"));
    }
    ServerSetup rated = s;
    rated.stationFaultRates[9] = 1;
    EXPECT_FALSE(makeServer(rated, nullptr, &error));
    EXPECT_EQ(error, q("a fault rate names station 9, which is not on the line (1,3,7)"));

    ServerSetup one;
    one.station = 4;
    FaultAt other;
    ASSERT_TRUE(parseFaultAt(q("1:1:nak"), &other, &error));
    one.faultsAt.push_back(other);
    EXPECT_FALSE(makeServer(one, nullptr, &error));
    EXPECT_EQ(error, q("a scheduled fault names station 1, which is not on the line (4)"));
}

// Station 3 refuses every request; the others answer.
TEST(LineSetup, AStationsOwnFaultRateAndList)
{
    ServerSetup s;
    s.stations = {1, 3};
    s.stationFaultRates[3] = 1;
    s.stationFaults[3] = {FaultType::Nak};
    QString error;
    auto server = makeServer(s, nullptr, &error);
    ASSERT_TRUE(server && server->start(&error)) << error.toStdString();
    PtyClient client(server->slavePath());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hex(client.exchange(request("03511C0002"), 1)), "15");
        EXPECT_EQ(hex(client.exchange(request("01511C0002"), 14)), hex(reply("0151000000")));
    }
    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.faultsOf(FaultType::Nak), 3u);
    ASSERT_EQ(stats.stations.size(), 2u);
    EXPECT_EQ(stats.stations[0].transactions, 3u);
    EXPECT_EQ(stats.stations[1].faults[std::size_t(FaultType::Nak)], 3u);
}

// The port settings and the unplug plan reach the server.
TEST(LineSetup, MakesTheServerWithThePortSettingsAndTheUnplugs)
{
    ServerSetup s;
    s.line = LineFraming{19200, 8, 'N', 1};
    QString error;
    UnplugPlan::Window w;
    ASSERT_TRUE(parseUnplugWindow(q("0.05:0.2"), &w, &error));
    ASSERT_TRUE(s.unplugs.add(w, &error));
    auto server = makeServer(s, nullptr, &error);
    ASSERT_TRUE(server && server->start(&error)) << error.toStdString();
    {
        PtyClient client(server->slavePath());
        ASSERT_TRUE(client.setFraming(B9600, 8, 'N', 1));
        EXPECT_EQ(hex(client.exchange(request("01511C0002"), 1, 20ms)), "") << "not at 9600";
        EXPECT_TRUE(client.hungUp()) << "pulled out at 50 ms";
    }
    ASSERT_TRUE(within(1500ms, [&] { return server->isPlugged(); }));
    PtyClient client(server->slavePath());
    ASSERT_TRUE(client.setFraming(B19200, 8, 'N', 1));
    EXPECT_EQ(hex(client.exchange(request("01511C0002"), 14)), hex(reply("0151000000")));
    EXPECT_EQ(server->stats().unplugs, 1u);
}
