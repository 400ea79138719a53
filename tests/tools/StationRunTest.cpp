// SPDX-License-Identifier: MIT
// A run over several stations: the session's choice of the driver's mode,
// its cyclic list polled against the virtual PLCs of one line in this
// process (on their pseudo-terminal), freshness kept per station, records
// that name each value's station, and the words for a silent station.
#include "Freshness.h"
#include "Records.h"
#include "Session.h"
#include "StationList.h"
#include "WatchParts.h"
#include "WatchSession.h"

#include <gtest/gtest.h>

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A watch's session on the built-in virtual PLCs, from a command line.
struct StationsRun : WatchSession
{
    explicit StationsRun(const QStringList &args) : WatchSession(QStringList{q("-t"), q("30")} + args) {}
};

QByteArray word(int v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

TEST(StationRun, OneStationIsTheSingleStationModeAtThatStation)
{
    struct Case
    {
        const char *name;
        QStringList items;
        int multiStation;
        int station;
    };
    const Case cases[] = {
        {"no station named: the run's", {q("D0"), q("D1"), q("-s"), q("2")}, 0, 2},
        {"one station named for all: that one", {q("4:D0"), q("4:D1")}, 0, 4},
        {"the run's and another: several", {q("D0"), q("4:D1")}, 1, 1},
        {"the run's named and not: one", {q("D0"), q("1:D1")}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StationsRun run(c.items);
        EXPECT_EQ(run.session->info.multiStation, c.multiStation);
        EXPECT_EQ(run.session->severalStations(), c.multiStation == 1);
        if (!c.multiStation)
            EXPECT_EQ(run.session->info.station, c.station);
    }
}

// Two stations answer with their own values and a third is silent: each
// answering station's D0 is fresh with its own value, the silent one's
// stays unread with its code and its station is named.
TEST(StationRun, EachStationKeepsItsValuesAndASilentOneGoesStale)
{
    StationsRun run({q("1:D0"), q("3:D0"), q("2:D0:2"), q("2:M0"), q("--vplc-stations"), q("1,2"), q("--vplc-set"),
                     q("1:D0=111"), q("--vplc-set"), q("2:D0=222,223"), q("--vplc-set"), q("2:M0=1"), q("--retries"),
                     q("1")});
    ASSERT_TRUE(run.session->severalStations());
    const int blocks = run.session->registerCyclic(run.list);
    EXPECT_EQ(blocks, 4) << "station 1 D0; station 3 D0; station 2 D0:2, M0";
    Freshness fresh(run.list);
    PassTracker pass(blocks);
    QList<int> stationsSent;
    for (int n = 0; n < 100 && pass.passes() < 2; ++n) {
        const Poller::Step step = run.session->poller.step();
        ASSERT_NE(step.outcome, Poller::Outcome::LineLost);
        if (step.outcome == Poller::Outcome::Idle)
            continue;
        ASSERT_TRUE(isCyclicFrame(step.var));
        pass.frameSent(n);
        stationsSent.append(step.var.station);
        if (step.outcome == Poller::Outcome::Retry)
            continue;
        fresh.read(step.var, step.outcome == Poller::Outcome::Good, step.answerId, step.code, step.nak);
        if (step.lastFrame)
            pass.blockEnded();
    }
    EXPECT_EQ(pass.passes(), 2);
    EXPECT_EQ(stationsSent.count(3), 4) << "station 3's frame sent twice each pass (one retry)";

    EXPECT_EQ(run.bytes(0), word(111));
    EXPECT_EQ(run.bytes(2), word(222) + word(223));
    EXPECT_EQ(run.bytes(3), QByteArray(1, '\1'));
    EXPECT_EQ(fresh.why(0), Freshness::Why::Fresh);
    EXPECT_EQ(fresh.why(2), Freshness::Why::Fresh);
    EXPECT_EQ(fresh.why(3), Freshness::Why::Fresh);
    const VariableState silent = fresh.state(1);
    EXPECT_EQ(silent.state, VariableState::NotRead);
    EXPECT_EQ(silent.code, 41) << "no reply";

    const std::map<int, StationTally> &tally = run.session->poller.stationTally();
    ASSERT_EQ(tally.count(3), 1u);
    EXPECT_EQ(tally.at(3).good, 0);
    EXPECT_EQ(tally.at(3).abandoned, 2);
    EXPECT_EQ(tally.at(3).noReply, 2);
    EXPECT_EQ(tally.at(1).good, 2);
    EXPECT_EQ(tally.at(2).good, 4);
    const QString words = stationDiagnosis(tally);
    EXPECT_TRUE(words.contains(QStringLiteral("station 3 gave no answer to any of its %1 frames: is it on the line, "
                                              "and is 3 its number?").arg(tally.at(3).frames)))
        << words.toStdString();
    EXPECT_TRUE(words.contains(q("stations 1, 2 answered every frame"))) << words.toStdString();
}

// A write names its station: it reaches that station's memory only, and
// only that station's variable is being written.
TEST(StationRun, AWriteGoesToItsStationAndMarksOnlyItsVariable)
{
    StationsRun run({q("1:D10"), q("2:D10"), q("--vplc-stations"), q("1,2")});
    const int blocks = run.session->registerCyclic(run.list);
    ASSERT_EQ(blocks, 2);
    Freshness fresh(run.list);
    QByteArray value = word(555);
    ASSERT_GT(run.session->driver.SetRegisterData(q("D"), 10, 2, &value, 1), 0);
    bool written = false;
    for (int n = 0; n < 20 && !written; ++n) {
        const Poller::Step step = run.session->poller.step();
        if (step.outcome == Poller::Outcome::Good && step.var.rwFlag == 1) {
            EXPECT_EQ(step.var.station, 2);
            fresh.written(step.var);
            written = true;
        } else if (step.outcome == Poller::Outcome::Good) {
            fresh.read(step.var, true, step.answerId, 0, false);
        }
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(fresh.why(1), Freshness::Why::WrittenNotReadBack);
    EXPECT_NE(fresh.why(0), Freshness::Why::WrittenNotReadBack) << "station 1's D10 was not written";
    // Read back from each PLC once more: only station 2 holds the value.
    for (int n = 0; n < 4; ++n)
        run.session->poller.step();
    EXPECT_EQ(run.bytes(1), word(555));
    EXPECT_EQ(run.bytes(0), word(0));
}

TEST(StationRun, RecordsNameEachValuesStation)
{
    const auto make = [](int station, const char *text, const char *name = "") {
        Address a;
        QString error;
        EXPECT_TRUE(splitAddress(q(text), &a, &error)) << error.toStdString();
        a.info = findKind(a.kind);
        a.start = a.digits.toInt();
        a.station = station;
        a.name = q(name);
        return a;
    };
    const QList<Address> several{make(1, "D100"), make(2, "D100"), make(2, "M5", "lamp")};
    const QList<Address> one{make(3, "D100")};
    const auto words = [](int code, bool) { return QStringLiteral("code %1").arg(code); };
    VariableState isFresh;
    isFresh.state = VariableState::Fresh;
    const QList<VariableState> fresh3{isFresh, isFresh, isFresh};
    const auto bytes = [](int i) { return i == 2 ? QByteArray(1, '\1') : word(7 + i); };

    const RecordWriter csv(RecordFormat::Csv, several, words);
    EXPECT_EQ(csv.header(), q("time,epoch,pass,1:D100,1:D100.quality,2:D100,2:D100.quality,lamp,lamp.quality,stale\n"));
    const QString json = RecordWriter(RecordFormat::JsonLines, several, words).record(1, fresh3, bytes);
    EXPECT_TRUE(json.contains(q("\"1:D100\":{\"value\":7,")) && json.contains(q("\"2:D100\":{\"value\":8,")))
        << json.toStdString();
    const QString influx = RecordWriter(RecordFormat::Influx, several, words).record(1, fresh3, bytes);
    EXPECT_TRUE(influx.contains(q("plc,address=D100,station=1 value=7i"))) << influx.toStdString();
    EXPECT_TRUE(influx.contains(q("plc,address=D100,station=2 value=8i"))) << influx.toStdString();
    EXPECT_TRUE(influx.contains(q("plc,address=M5,name=lamp,station=2 "))) << influx.toStdString();

    // One station: the columns stay the addresses; the station is still a tag.
    EXPECT_EQ(RecordWriter(RecordFormat::Csv, one, words).header(), q("time,epoch,pass,D100,D100.quality,stale\n"));
    const QList<VariableState> fresh1{isFresh};
    EXPECT_TRUE(RecordWriter(RecordFormat::Influx, one, words).record(1, fresh1, bytes).contains(q(",station=3 ")));
}

}  // namespace
