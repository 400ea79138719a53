// SPDX-License-Identifier: MIT
// Line soak over several stations: the built zentor-host watches and writes
// two or three virtual PLCs on one pseudo-terminal (one line, a station
// each), every answer drawing its fault from the whole mix, and everything
// it says is checked against the memory history of the station it names
// (tests/soak/LineOracle.h).
//
// Each station's values are its own: presets, counters and moving values
// carry the station's number, so a value of one shown as another's is never
// held by the station it is shown for. Every value written is written once
// in the soak, so a write stored at a station it did not name shows too.
// The write runs also write a bit of a word (read, change, write back: the
// word stored must be one the station's word held during the run, with only
// that bit changed), 64-bit values and strings over several registers.
//
// What must hold: no value shown fresh that its station did not hold during
// its pass, no write confirmed that its station did not store, none refused
// or not sent that it stored, none stored at another station, no read-back
// of a value the station never held, no bit of a word written into a word
// the station never held, no failure with exit status 0, no crash or hang.
//
// ZENTOR_STATION_SOAK_SECONDS (default 30), ZENTOR_STATION_SOAK_SEED (1),
// ZENTOR_STATION_SOAK_RATE (0.1 in watches, thrice that in write runs);
// ZENTOR_STATION_SOAK_REPORT names a file for one line of figures,
// ZENTOR_STATION_SOAK_DIR a folder that keeps every run's command line,
// output, --trace, --capture and the stations' histories.
#include "LineOracle.h"

#include "ServerSetup.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace {

using namespace linesoak;
using std::chrono::milliseconds;

constexpr milliseconds Slack{5};
constexpr quint16 DBase = 0x1C00;
constexpr quint16 D(int n) { return quint16(DBase + 2 * n); }
// The word whose bit the write runs set or clear; it moves twice a second.
constexpr int RmwWord = 700;

using Config = SoakConfig;

// Station s's presets: every word carries s in its top digit.
QStringList presetsOf(int s)
{
    const auto w = [s](int low) { return QStringLiteral("0x%1").arg((s << 12) | low, 4, 16, QLatin1Char('0')); };
    return {
        QStringLiteral("%1:D0=%2").arg(s).arg(s * 10000),
        QStringLiteral("%1:D100=%2,%3,%4,%5").arg(s).arg(w(0x101), w(0x102), w(0x103), w(0x104)),
        QStringLiteral("%1:D200=%2,%3,%4,%5").arg(s).arg(w(0x201), w(0x202), w(0x203), w(0x204)),
        QStringLiteral("%1:M1000=%2").arg(s).arg(s == 1   ? QStringLiteral("1,0,0,1,1,0,1,0,0,1,1,1,0,1,0,0")
                                                 : s == 2 ? QStringLiteral("0,1,1,0,0,1,0,1,1,0,0,0,1,0,1,1")
                                                          : QStringLiteral("1,1,0,0,1,1,0,0,0,0,1,1,1,1,0,1")),
    };
}

// The watched variables of a station, as the host is given them ("2:D100:4").
const QStringList Watched = {
    QStringLiteral("D0"), QStringLiteral("D30:u32"), QStringLiteral("D40:2:u32"), QStringLiteral("D100:4"),
    QStringLiteral("D200:4"), QStringLiteral("M1000:16"), QStringLiteral("TV0:2"),
};

class Values
{
public:
    quint16 word() { return m_word++; }
    quint32 dword() { return 0x00060000u + 0x00010001u * m_dword++; }
    // Six characters whose every pair (one register) is the soak's own: a
    // pair stored shows which string it came from.
    QString text()
    {
        const int n = m_text++;
        QString t;
        for (int k = 0; k < 3; ++k) {
            t += QChar(QLatin1Char(char('A' + n % 26)));
            t += QChar(QLatin1Char(char('a' + 8 * k + (n / 26) % 8)));
        }
        return t;
    }

private:
    quint16 m_word = 0x4000;
    quint32 m_dword = 1;
    int m_text = 1;
};

// A write at one station: the oracle's Write with the station's prefix on
// what the host is given and names.
struct StationWrite
{
    int station = 1;
    Write write;
    int rmwBit = -1;  // a bit of RmwWord: read, changed, written back
    bool text = false;  // a string: its read-back is not a number
};

StationWrite atStation(int s, Write w)
{
    StationWrite sw;
    sw.station = s;
    sw.write = std::move(w);
    sw.write.assignment = QStringLiteral("%1:%2").arg(s).arg(sw.write.assignment);
    sw.write.name = QStringLiteral("%1:%2").arg(s).arg(sw.write.name);
    return sw;
}

WriteTarget wordTarget(int d, quint16 value, const QString &name)
{
    WriteTarget t;
    t.name = name;
    t.address = D(d);
    t.bytes.append(char(value & 0xFF));
    t.bytes.append(char(value >> 8));
    return t;
}

// A 64-bit value in four registers, low word first; each word one of the
// soak's own.
Write u64Write(int d, Values &values, quint64 *value)
{
    Write w;
    quint64 v = 0;
    for (int k = 0; k < 4; ++k) {
        const quint16 word = values.word();
        v |= quint64(word) << (16 * k);
        w.targets.push_back(wordTarget(d + k, word, QStringLiteral("D%1 (word %2)").arg(d).arg(k)));
    }
    *value = v;
    w.assignment = QStringLiteral("D%1:u64=%2").arg(d).arg(v);
    w.name = QStringLiteral("D%1").arg(d);
    return w;
}

// Six characters in three registers, the first in the low byte.
Write textWrite(int d, const QString &text)
{
    Write w;
    const QByteArray bytes = text.toLatin1();
    for (int k = 0; k < 3; ++k) {
        WriteTarget t;
        t.name = QStringLiteral("D%1 (characters %2, %3)").arg(d).arg(2 * k).arg(2 * k + 1);
        t.address = D(d + k);
        t.bytes = bytes.mid(2 * k, 2);
        w.targets.push_back(t);
    }
    w.assignment = QStringLiteral("D%1:str6=%2").arg(d).arg(text);
    w.name = QStringLiteral("D%1").arg(d);
    return w;
}

Write wordBitWrite(int d, int bit, bool on)
{
    Write w;
    w.assignment = QStringLiteral("D%1.%2=%3").arg(d).arg(bit).arg(on ? 1 : 0);
    w.name = QStringLiteral("D%1.%2").arg(d).arg(bit);
    WriteTarget t;
    t.name = w.name;
    t.bit = true;
    t.address = quint16(D(d) + bit / 8);
    t.bitAddress = quint32(D(d)) * 8 + quint32(bit);
    t.on = on;
    w.targets.push_back(t);
    return w;
}

struct RunPlan
{
    int index = 0;
    bool watch = true;
    int seconds = 0;
    std::vector<int> stations;
    QStringList watched;  // with stations
    std::vector<StationWrite> writes;
    QStringList hostOptions;
    ServerSetup setup;
};

RunPlan planRun(const Config &c, int index, int secondsLeft, Values &values)
{
    std::mt19937_64 rng(c.seed * 1000003u + quint64(index));
    RunPlan p;
    p.index = index;
    p.watch = index % 2 == 0;
    // Two or three stations, not always the first numbers.
    const std::vector<std::vector<int>> lines = {{1, 2}, {1, 2, 3}, {3, 1}, {2, 3, 1}};
    p.stations = lines[std::size_t(rng() % lines.size())];

    ServerSetup &s = p.setup;
    s.stations = p.stations;
    s.seed = c.seed * 1000u + quint64(index);
    s.faultRate = p.watch ? c.rate : std::min(1.0, 3 * c.rate);
    s.faults = everyFault();
    s.times.delay = {0, 10000};
    s.times.duplicateGap = {0, 5};  // see LineOracleSoak.cpp: a later copy no host can tell
    s.paceBaud = 9600;
    s.dropWhileBusy = rng() % 3 == 0;
    // Over a pseudo-terminal, which has no wire time, a copy sent at once
    // after its original, where the next request of the same length is lost
    // (dropped, dropped while the PLC is busy, or left unanswered), looks
    // like that request's own answer: nothing on the line tells them apart.
    // A real port refuses it (it begins before the request can have reached
    // the PLC); so a run has copies or lost requests, not both (the case is
    // kept, skipped, as LineSoakFindings.ACopyWhereALostAnswerWasDue...; seed
    // 3, run 0 showed 2:D200:4 fresh with station 2's D100 values).
    if (rng() % 3 == 0) {
        s.dropWhileBusy = false;
        for (FaultType t : {FaultType::Drop, FaultType::NoReply, FaultType::NoAck})
            s.faults.erase(t);
    } else {
        s.faults.erase(FaultType::Duplicate);
    }
    s.quirks.echo = rng() % 4 == 0;
    s.quirks.noiseBytes = rng() % 4 == 0 ? int(1 + rng() % 3) : 0;
    // One station may be much worse than the others.
    if (rng() % 2 == 0)
        s.stationFaultRates[p.stations.back()] = std::min(1.0, 4 * s.faultRate);
    QString error;
    for (int st : p.stations) {
        for (const QString &text : presetsOf(st)) {
            MemoryPreset preset;
            if (!parsePreset(text, &preset, &error))
                qFatal("station soak: %s", qPrintable(error));
            s.presets.push_back(preset);
        }
        Counter32 counter;
        if (!parseCounter32(QStringLiteral("%1:D30:%2").arg(st).arg(quint32(st) << 24), &counter, &error))
            qFatal("station soak: %s", qPrintable(error));
        s.counters.push_back(counter);
    }

    const auto number = [&](std::vector<int> from) { return QString::number(from[std::size_t(rng() % from.size())]); };
    p.hostOptions << QStringLiteral("--timeout") << number({100, 250, 500, 500, 1000})
                  << QStringLiteral("--retries") << (p.watch ? number({0, 1, 2, 2, 3}) : number({0, 0, 1, 2}))
                  << QStringLiteral("--max-units") << number({32, 32, 8, 3})
                  << QStringLiteral("--check-header")
                  << (rng() % 4 == 0 ? QStringLiteral("off") : QStringLiteral("auto"));
    std::vector<std::function<StationWrite()>> candidates;
    for (int st : p.stations) {
        if (p.watch) {
            for (int k = 0; k < 4; ++k)
                candidates.push_back([&values, st, k] {
                    return atStation(st, wordWrite(QStringLiteral("D%1").arg(200 + k), values.word()));
                });
            for (int k : {0, 9}) {
                const bool on = rng() % 2 == 0;
                candidates.push_back([st, k, on] { return atStation(st, bitWrite(QStringLiteral("M%1").arg(1000 + k), on)); });
            }
            candidates.push_back([&values, st] { return atStation(st, dwordWrite(QStringLiteral("D610"), values.dword())); });
        } else {
            for (int k = 0; k < 3; ++k)
                candidates.push_back([&values, st, k] {
                    return atStation(st, wordWrite(QStringLiteral("D%1").arg(500 + k), values.word()));
                });
            const int bit = int(rng() % 16);
            const bool on = rng() % 2 == 0;
            candidates.push_back([st, bit, on] {
                StationWrite w = atStation(st, wordBitWrite(RmwWord, bit, on));
                w.rmwBit = bit;
                return w;
            });
            candidates.push_back([&values, st] {
                quint64 v = 0;
                return atStation(st, u64Write(800, values, &v));
            });
            candidates.push_back([&values, st] {
                StationWrite w = atStation(st, textWrite(820, values.text()));
                w.text = true;
                return w;
            });
            candidates.push_back([&values, st] { return atStation(st, dwordWrite(QStringLiteral("D600"), values.dword())); });
        }
    }
    std::shuffle(candidates.begin(), candidates.end(), rng);
    const int n = p.watch ? int(1 + rng() % 5) : int(3 + rng() % 6);
    for (int i = 0; i < n && i < int(candidates.size()); ++i)
        p.writes.push_back(candidates[std::size_t(i)]());
    if (p.watch) {
        p.seconds = std::max(10, std::min(int(15 + rng() % 31), secondsLeft));
        for (int st : p.stations) {
            for (const QString &v : Watched) {
                if (rng() % 3 != 0)
                    p.watched << QStringLiteral("%1:%2").arg(st).arg(v);
            }
        }
        if (p.watched.isEmpty())
            p.watched << QStringLiteral("%1:D0").arg(p.stations.front());
        p.hostOptions << QStringLiteral("--format") << QStringLiteral("jsonl") << QStringLiteral("--duration")
                      << QString::number(p.seconds);
        for (const StationWrite &w : p.writes)
            p.hostOptions << QStringLiteral("--write") << w.write.assignment;
    } else if (rng() % 3 == 0) {
        p.hostOptions << QStringLiteral("--no-verify");
    }
    return p;
}

// Steps every station's moving values, each in its own range; a Ticker calls
// it ten times a second while a run lasts.
void animate(PtyServer &server, const std::vector<int> &stations, quint32 tick)
{
    for (int st : stations) {
        server.withStation(st, [tick, st](VirtualPlc &plc) {
            plc.animate();
            plc.setWord(0x1400, quint16((st << 12) | (tick & 0x0FFF)));          // TV0
            plc.setWord(0x1402, quint16((st << 12) | ((tick * 7) & 0x0FFF)));    // TV1
            plc.setDword(D(40), (quint32(st) << 28) | (0x00010001u * tick & 0x0FFFFFFF));
            plc.setDword(D(42), (quint32(st) << 28) | ((0x00030001u * tick) & 0x0FFFFFFF));
            if (tick % 5 == 0)
                plc.setWord(D(RmwWord), quint16((st << 12) | ((tick * 0x35) & 0x0FFF)));
        });
    }
}

struct Totals
{
    Figures figures;
    quint64 records = 0;
    quint64 transactions = 0, faults = 0;
    quint64 rmwChecked = 0;
    quint64 frames = 0, good = 0, abandoned = 0;
    QStringList findings;
};

// The host's words for the stations' variables in a record of several
// stations: one oracle per station looks at its own.
std::vector<Variable> variablesOf(const QStringList &watched, int station)
{
    std::vector<Variable> out;
    const QString prefix = QStringLiteral("%1:").arg(station);
    for (const QString &text : watched) {
        if (!text.startsWith(prefix))
            continue;
        QString error;
        auto v = parseVariable(text.mid(prefix.size()), &error);
        if (!v)
            qFatal("station soak: %s", qPrintable(error));
        v->text = text;
        out.push_back(*v);
    }
    return out;
}

void runOne(const RunPlan &p, const QString &dir, Totals *totals)
{
    const QString base = QStringLiteral("%1/run-%2").arg(dir).arg(p.index, 3, 10, QLatin1Char('0'));
    ServerSetup setup = p.setup;
    for (int st : p.stations)
        setup.stationHistories[st] = base + QStringLiteral(".history-%1").arg(st);
    QString error;
    std::unique_ptr<PtyServer> server = makeServer(setup, nullptr, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    std::map<int, std::shared_ptr<MemoryHistory>> histories;
    for (int st : p.stations)
        server->withStation(st, [&](VirtualPlc &plc) { histories[st] = plc.history(); });

    QStringList assignments;
    for (const StationWrite &w : p.writes)
        assignments << w.write.assignment;
    const QStringList args = hostArguments(p.watch, p.watched, assignments, p.hostOptions, server->slavePath(), base,
                                           QStringLiteral("virtual PLC seed %1").arg(p.setup.seed));
    QProcess host;
    const TimePoint start = MemoryHistory::Clock::now();
    bool finished = false;
    {
        Ticker animator([&server, &p](quint32 tick) { animate(*server, p.stations, tick); });
        ASSERT_TRUE(startHost(host, args, base)) << "cannot start zentor-host";
        finished = awaitHost(host, p.seconds);
    }
    const TimePoint end = MemoryHistory::Clock::now();
    const PtyStats stats = server->stats();
    server->stop();
    if (!writeStationHistories(*server, setup.stationHistories, &error))
        ADD_FAILURE() << error.toStdString();

    const QStringList out = linesOf(base + QStringLiteral(".out"));
    const QStringList err = linesOf(base + QStringLiteral(".err"));
    const QString context = QStringLiteral("run %1").arg(p.index);
    std::map<int, std::unique_ptr<LineOracle>> oracles;
    for (int st : p.stations) {
        oracles[st] = std::make_unique<LineOracle>(*histories[st], variablesOf(p.watched, st), Slack);
        oracles[st]->setContext(QStringLiteral("%1, station %2").arg(context).arg(st));
    }
    if (p.watch) {
        for (const QString &line : out) {
            ++totals->records;
            for (auto &o : oracles)
                o.second->checkRecord(line.toUtf8());
        }
    }
    const QStringList notices = writeNotices(p.watch ? err : out);
    if (notices.size() > int(p.writes.size()))
        totals->findings << QStringLiteral("%1: more write notices than writes").arg(context);
    const bool ok = exitedOk(finished, host);
    for (std::size_t i = 0; i < p.writes.size(); ++i) {
        const StationWrite &sw = p.writes[i];
        const Write &w = sw.write;
        LineOracle &oracle = *oracles[sw.station];
        // A bit of a word is named with its word in the notice.
        const QString notice = int(i) < notices.size() ? notices.at(int(i)) : QString();
        if (!notice.isEmpty() && !isNoticeOf(notice, w))
            totals->findings << QStringLiteral("%1: notice \"%2\" is not of %3").arg(context, notice, w.assignment);
        oracle.checkWriteOf(w, notice, start, end, ok);
        // Stored at a station it did not name: every value is the soak's own.
        for (int other : p.stations) {
            if (other == sw.station || sw.rmwBit >= 0 || w.targets.front().bit)
                continue;
            for (const WriteTarget &t : w.targets) {
                if (histories[other]->writeTookEffect(t.address, t.bytes, start))
                    totals->findings << QStringLiteral("%1: %2 (%3) was stored at station %4")
                                            .arg(context, w.assignment, t.name).arg(other);
            }
        }
        if (!sw.text) {
            for (const QString &line : out) {
                if (!isReadBackOf(line, w))
                    continue;
                // A bit's word the PLC changed around it is said after the verdict.
                static const QRegularExpression word(QStringLiteral(" \\(\\S+ = 0x[0-9A-F]+, not the 0x[0-9A-F]+ "
                                                                    "written: the PLC changed its other bits\\)$"));
                oracle.checkReadBack(w, QString(line).remove(word), start, end);
            }
        }
        // The word a bit was written into: one the station's word held
        // during the run, only that bit changed.
        if (sw.rmwBit >= 0) {
            const quint16 mask = quint16(~(1u << sw.rmwBit));
            for (const MemoryHistory::Change &c : histories[sw.station]->changes(D(RmwWord), 2, start, end)) {
                if (c.cause != MemoryHistory::Cause::Write || c.address != D(RmwWord) || c.after.size() != 2)
                    continue;
                ++totals->rmwChecked;
                const quint16 written = quint16(quint8(c.after.at(0)) | quint8(c.after.at(1)) << 8);
                const MemoryHistory &h = *histories[sw.station];
                const auto held = h.valuesDuring(D(RmwWord), 2, std::max(start - Slack, h.knownFrom()), c.at);
                bool found = false;
                for (const QByteArray &b : held ? *held : std::vector<QByteArray>()) {
                    const quint16 v = quint16(quint8(b.at(0)) | quint8(b.at(1)) << 8);
                    found = found || (v & mask) == (written & mask);
                }
                if (!found)
                    totals->findings << QStringLiteral("%1: %2 wrote D%3 = 0x%4 at %5, a word station %6 never "
                                                       "held before (bit %7 aside)")
                                            .arg(context, w.assignment)
                                            .arg(RmwWord)
                                            .arg(written, 4, 16, QLatin1Char('0'))
                                            .arg(timeText(c.at))
                                            .arg(sw.station)
                                            .arg(sw.rmwBit);
            }
        }
    }
    for (auto &o : oracles) {
        Figures f = o.second->figures();
        f.records = 0;
        totals->figures.add(f);
        totals->findings << o.second->findings();
    }
    Figures run;
    run.runs = 1;
    (p.watch ? run.watchRuns : run.writeRuns) = 1;
    totals->figures.add(run);
    if (!finished)
        totals->findings << QStringLiteral("%1: the host did not finish").arg(context);
    else if (host.exitStatus() != QProcess::NormalExit)
        totals->findings << QStringLiteral("%1: the host crashed").arg(context);
    else if (host.exitCode() > 1)
        totals->findings << QStringLiteral("%1: the host exited with status %2").arg(context).arg(host.exitCode());
    static const QRegularExpression summary(
        QStringLiteral("summary: (\\d+) frames sent, (\\d+) good replies, \\d+ retries, (\\d+) abandoned"));
    const QRegularExpressionMatch m = summary.match(err.join(QLatin1Char('\n')) + out.join(QLatin1Char('\n')));
    if (m.hasMatch()) {
        totals->frames += m.captured(1).toULongLong();
        totals->good += m.captured(2).toULongLong();
        totals->abandoned += m.captured(3).toULongLong();
    }
    totals->transactions += stats.transactions;
    for (quint64 n : stats.faults)
        totals->faults += n;
}

TEST(StationSoak, EveryStationShowsOnlyWhatItHeldAndStoresOnlyItsOwnWrites)
{
    const Config c = soakConfig("ZENTOR_STATION_SOAK", 30);
    QTemporaryDir temporary;
    const QString dir = runsFolder(c, temporary);
    ASSERT_FALSE(dir.isEmpty()) << "no folder for the host runs";

    Totals totals;
    Values values;
    const int seconds = runSoak(c, [&](int index, int secondsLeft) {
        runOne(planRun(c, index, secondsLeft, values), dir, &totals);
        return !HasFatalFailure();
    });
    if (HasFatalFailure())
        return;
    const Figures &f = totals.figures;
    const QString writes = outcomesText(f);
    const QString line =
        QStringLiteral("station-soak seed=%1 rate=%2 seconds=%3 runs=%4 (watch %5, write %6) records=%7 "
                       "values=%8 fresh=%9 checked=%10 unknown=%11 wrong=%12 read-backs=%13 wrong-read-backs=%14 "
                       "writes=%15%16 unknown-stored=%17 wrong-confirmed=%18 wrongly-refused=%19 "
                       "silent-failures=%20 rmw-words=%21 transactions=%22 faults=%23 host: frames=%24 good=%25 "
                       "abandoned=%26 findings=%27")
            .arg(c.seed).arg(c.rate).arg(seconds).arg(f.runs).arg(f.watchRuns).arg(f.writeRuns)
            .arg(totals.records).arg(f.valuesShown).arg(f.valuesFresh).arg(f.valuesChecked).arg(f.valuesUnknown)
            .arg(f.wrongValues).arg(f.readBacks).arg(f.wrongReadBacks).arg(f.writesTotal()).arg(writes)
            .arg(f.unknownTaken).arg(f.wrongConfirmations).arg(f.wronglyRefused).arg(f.silentFailures)
            .arg(totals.rmwChecked).arg(totals.transactions).arg(totals.faults).arg(totals.frames)
            .arg(totals.good).arg(totals.abandoned).arg(totals.findings.size());
    std::printf("%s\n", line.toUtf8().constData());
    appendReport(c.report, line);
    for (const QString &finding : totals.findings)
        ADD_FAILURE() << finding.toStdString();
    keepRunsIfFound(totals.findings, temporary, dir);
    EXPECT_GT(totals.records, 0u);
    EXPECT_GT(f.valuesChecked, 0u);
    EXPECT_GT(f.writesTotal(), 0u);
    EXPECT_GT(totals.faults, 0u) << "the line laid no fault";
    EXPECT_EQ(f.valuesUnknown, 0u) << "values the history could not judge";
}

}  // namespace
