// SPDX-License-Identifier: MIT
// The served virtual PLC that zentor-vplc and the host's built-in PLC share:
// its stats line, its animation clock and the histories written at the end.
#include "PtyClient.h"
#include "ServedPlc.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <thread>

using testframes::hex;
using testframes::reply;
using testframes::request;
using namespace std::chrono_literals;

namespace {

PtyStats counted(quint64 requests, quint64 replies, quint64 transactions)
{
    PtyStats s;
    s.requests = requests;
    s.replies = replies;
    s.transactions = transactions;
    return s;
}

StationStats share(int station, quint64 transactions, std::initializer_list<std::pair<FaultType, quint64>> faults)
{
    StationStats one;
    one.station = station;
    one.transactions = transactions;
    for (const auto &f : faults)
        one.faults[std::size_t(f.first)] = f.second;
    return one;
}

}  // namespace

TEST(ServedPlcStats, TheLineSaysWhatHappenedAndOnlyThat)
{
    struct Case {
        const char *name;
        PtyStats stats;
        QString replay;
        const char *line;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing yet", PtyStats(), QString(),
                     "requests 0 replies 0 discarded 0 busy-dropped 0 transactions 0 unanswered 0 faults none"});
    {
        PtyStats s = counted(7, 5, 6);
        s.discarded = 28;
        s.busyDropped = 1;
        s.unanswered = 1;
        s.faults[std::size_t(FaultType::Delay)] = 2;  // named in the faults' own order, not as set
        s.faults[std::size_t(FaultType::Nak)] = 1;
        cases.push_back({"counts and the faults that happened", s, QString(),
                         "requests 7 replies 5 discarded 28 busy-dropped 1 transactions 6 unanswered 1 "
                         "faults nak=1 delay=2"});
    }
    {
        PtyStats s = counted(2, 1, 1);
        s.unplugs = 2;
        s.plugs = 1;  // still out at the end
        cases.push_back({"unplugged twice, plugged once", s, QString(),
                         "requests 2 replies 1 discarded 0 busy-dropped 0 transactions 1 unanswered 0 faults none "
                         "unplugs 2 plugs 1"});
    }
    {
        PtyStats s = counted(5, 3, 4);
        s.unanswered = 1;
        s.faults[std::size_t(FaultType::NoReply)] = 1;
        s.stations = {share(1, 3, {}), share(3, 1, {{FaultType::NoReply, 1}}), share(7, 0, {})};
        cases.push_back({"each station's share on a line of several", s, QString(),
                         "requests 5 replies 3 discarded 0 busy-dropped 0 transactions 4 unanswered 1 "
                         "faults noreply=1 | station 1: transactions 3 faults none | station 3: transactions 1 "
                         "faults noreply=1 | station 7: transactions 0 faults none"});
    }
    {
        PtyStats s = counted(1, 1, 1);
        s.stations = {share(4, 1, {})};
        cases.push_back({"a lone station has no shares", s, QString(),
                         "requests 1 replies 1 discarded 0 busy-dropped 0 transactions 1 unanswered 0 faults none"});
    }
    {
        PtyStats s = counted(3, 2, 0);
        s.replaying = true;
        s.replayAsRecorded = 2;
        s.replayPastTheEnd = 1;
        s.stations = {share(1, 0, {}), share(2, 0, {})};
        cases.push_back({"a replay's counts before the stations", s, replayCounts(s),
                         "requests 3 replies 2 discarded 0 busy-dropped 0 transactions 0 unanswered 0 faults none "
                         "replay as-recorded=2 differed=0 past-the-end=1 | station 1: transactions 0 faults none "
                         "| station 2: transactions 0 faults none"});
    }
    for (const Case &c : cases)
        EXPECT_EQ(servedStatsLine(c.stats, c.replay).toStdString(), c.line) << c.name;
    EXPECT_EQ(replayCounts(counted(1, 1, 1)).toStdString(), "") << "no replay, no replay counts";
}

// Three stations set up as both tools set them up, one of them refusing
// everything; a request for a station not on the line; the adapter pulled
// out and put back: all of it in the line.
TEST(ServedPlc, ServesTheSetupAndCountsStationsAndUnplugs)
{
    ServerSetup setup;
    setup.stations = {1, 3, 7};
    setup.stationFaultRates[3] = 1.0;
    setup.stationFaults[3] = FaultSet{FaultType::Nak};
    ServedPlc plc;
    EXPECT_EQ(plc.server(), nullptr);
    QString error;
    ASSERT_TRUE(plc.start(setup, &error)) << error.toStdString();
    ASSERT_TRUE(plc.isStarted());
    {
        PtyClient client(plc.devicePath());
        ASSERT_TRUE(client.isOpen());
        EXPECT_EQ(hex(client.exchange(request("01511C0002"), 14)), hex(reply("0151000000")));
        EXPECT_EQ(hex(client.exchange(request("03511C0002"), 1)), "15");
        EXPECT_EQ(hex(client.exchange(request("02511C0002"), 1, 300ms)), "") << "no station 2";
    }
    ASSERT_TRUE(plc.server()->unplug(&error)) << error.toStdString();
    EXPECT_TRUE(plc.devicePath().isEmpty());
    ASSERT_TRUE(plc.server()->plug(&error)) << error.toStdString();
    {
        PtyClient client(plc.devicePath());
        ASSERT_TRUE(client.isOpen());
        EXPECT_EQ(hex(client.exchange(request("07511C0002"), 14)), hex(reply("0751000000")));
    }
    ASSERT_TRUE(plc.finish(&error)) << error.toStdString();
    EXPECT_FALSE(plc.isStarted());
    EXPECT_EQ(servedStatsLine(plc.stats()).toStdString(),
              "requests 4 replies 3 discarded 0 busy-dropped 0 transactions 3 unanswered 1 faults nak=1 "
              "unplugs 1 plugs 1 | station 1: transactions 1 faults none | station 3: transactions 1 faults nak=1 "
              "| station 7: transactions 1 faults none");
}

// The animated values move once a period from the start, caught up by one
// late tick, never ahead of the clock; without animation nothing moves.
TEST(ServedPlc, TheAnimationClockCountsPeriodsFromTheStart)
{
    const auto d0 = [](ServedPlc &plc) {
        return plc.server()->withPlc([](VirtualPlc &p) { return int(p.word(VirtualPlc::CounterWord)); });
    };
    ServerSetup setup;
    setup.animate = true;
    ServedPlc plc;
    EXPECT_EQ(plc.nextStep(), ServedPlc::Clock::time_point::max()) << "not started";
    QString error;
    const auto before = ServedPlc::Clock::now();
    ASSERT_TRUE(plc.start(setup, &error)) << error.toStdString();
    const auto first = plc.nextStep();
    EXPECT_GE(first, before + ServedPlc::AnimatePeriod);
    EXPECT_LE(first, ServedPlc::Clock::now() + ServedPlc::AnimatePeriod);
    plc.tick();
    if (ServedPlc::Clock::now() < first)
        EXPECT_EQ(d0(plc), 0) << "no step before its period";
    std::this_thread::sleep_until(first + 2 * ServedPlc::AnimatePeriod + 20ms);
    plc.tick();
    const int stepped = d0(plc);
    EXPECT_GE(stepped, 3) << "three periods passed, one tick";
    EXPECT_EQ(plc.nextStep(), first + stepped * ServedPlc::AnimatePeriod);
    plc.tick();
    EXPECT_LE(d0(plc) - stepped, 1) << "a tick right after steps at most the period it is in";

    ServedPlc still;
    ASSERT_TRUE(still.start(ServerSetup(), &error)) << error.toStdString();
    EXPECT_EQ(still.nextStep(), ServedPlc::Clock::time_point::max());
    std::this_thread::sleep_for(ServedPlc::AnimatePeriod + 20ms);
    still.tick();
    EXPECT_EQ(d0(still), 0);
}

// finish() writes the first station's history and a station's own, once;
// a file that cannot be written is named; a capture that cannot be read
// stops the set-up before any pty is made.
TEST(ServedPlc, FinishWritesTheHistoriesAndFailuresAreNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServerSetup setup;
    setup.stations = {1, 2};
    setup.history = dir.filePath(QStringLiteral("first.txt"));
    setup.stationHistories[2] = dir.filePath(QStringLiteral("second.txt"));
    ServedPlc plc;
    QString error;
    ASSERT_TRUE(plc.start(setup, &error)) << error.toStdString();
    {
        PtyClient client(plc.devicePath());
        ASSERT_TRUE(client.isOpen());
        EXPECT_EQ(hex(client.exchange(request("01611C0002" "3412"), 10)), hex(reply("016100")));
        EXPECT_EQ(hex(client.exchange(request("02611C0002" "7856"), 10)), hex(reply("026100")));
    }
    ASSERT_TRUE(plc.finish(&error)) << error.toStdString();
    const auto contents = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("(unreadable)");
    };
    const QString first = contents(setup.history);
    const QString second = contents(setup.stationHistories[2]);
    EXPECT_TRUE(first.contains(QLatin1String("3412"), Qt::CaseInsensitive)) << first.toStdString();
    EXPECT_FALSE(first.contains(QLatin1String("7856"), Qt::CaseInsensitive)) << first.toStdString();
    EXPECT_TRUE(second.contains(QLatin1String("7856"), Qt::CaseInsensitive)) << second.toStdString();
    QFile::remove(setup.history);
    EXPECT_TRUE(plc.finish(&error));
    EXPECT_FALSE(QFile::exists(setup.history)) << "written once";

    ServerSetup unwritable;
    unwritable.history = dir.filePath(QStringLiteral("no-such-dir/history.txt"));
    ServedPlc lost;
    ASSERT_TRUE(lost.start(unwritable, &error)) << error.toStdString();
    error.clear();
    EXPECT_FALSE(lost.finish(&error));
    EXPECT_TRUE(error.contains(QLatin1String("no-such-dir"))) << error.toStdString();

    ServerSetup replay;
    replay.replay = dir.filePath(QStringLiteral("missing.capture"));
    ServedPlc never;
    error.clear();
    EXPECT_FALSE(never.prepare(replay, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(never.server(), nullptr);
    EXPECT_FALSE(never.start(&error));
    EXPECT_TRUE(never.finish(&error)) << "nothing to write";
    EXPECT_EQ(servedStatsLine(never.stats()).toStdString(),
              "requests 0 replies 0 discarded 0 busy-dropped 0 transactions 0 unanswered 0 faults none");
}
