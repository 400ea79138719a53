// SPDX-License-Identifier: MIT
// Line soak with an oracle: the built zentor-host watches and writes a
// virtual PLC over a pseudo-terminal whose every answer draws its fault at
// random from the whole mix (late by up to 10 s, dropped, duplicated,
// echoed, after noise, refused, in pieces, corrupt), and everything it says
// is checked against the PLC's memory history (tests/soak/LineOracle.h).
//
// The run is a row of host runs, each against a PLC of its own (so that
// nothing a run left on the line reaches the next, and the oracle of a
// refused write can ask once the PLC has stopped): watches of every kind of
// variable with writes given by --write, and `write` runs of several values,
// each with its own seed and its own line and host settings drawn from the
// soak's seed. The PLC's values move ten times a second: D0 and M0 as
// animate() steps them (D0's block, whose answer takes 150 ms, is the first
// of every pass in the watches of words, so that a pass's start is checked
// too), X7, TV0, and two 32-bit values in D40..D43 whose halves both change,
// so that halves from two moments make a value never held; X10 to X17
// change every two seconds, and a 32-bit counter in D30/D31 steps on every
// request.
//
// What must hold: no value shown fresh that the PLC did not hold during its
// pass, no write confirmed that it did not store, none refused or not sent
// that it stored, no read-back of a value it never held, no write left
// without a word, no failure with exit status 0, no crash or hang.
//
// ZENTOR_LINE_SOAK_SECONDS (default 45), ZENTOR_LINE_SOAK_SEED (1),
// ZENTOR_LINE_SOAK_RATE (the share of answers faulted in watches, 0.1; thrice
// that in write runs) change the run;
// ZENTOR_LINE_SOAK_REPORT names a file that receives one line of figures,
// ZENTOR_LINE_SOAK_DIR a folder that keeps every host run's command line,
// output, --trace, --capture and the PLC's history (by default a temporary
// folder, kept only when something was found).
#include "LineOracle.h"

#include "ServerSetup.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace {

using namespace linesoak;
using std::chrono::milliseconds;

// Printed times are cut to the millisecond; a few more for the two
// processes' reading of the clock.
constexpr milliseconds Slack{5};

// Every kind and length: words, bits, 32-bit values over two registers and
// in 32-bit registers, neighbours that merge into one block (D100:4 and
// D104:2, D0 and D28 to D31), blocks of equal length (D200:4, D300:4 and
// 32CV200:2; X0:16 and M0:16; M1000:32 and D40:2:u32).
const QStringList AllKinds = {
    QStringLiteral("X0:16"),    QStringLiteral("M0:16"),      QStringLiteral("M1000:32"),
    QStringLiteral("D0"),       QStringLiteral("D28:2"),      QStringLiteral("D30:u32"),
    QStringLiteral("D40:2:u32"), QStringLiteral("D100:4"),    QStringLiteral("D104:2"),
    QStringLiteral("D200:4"),   QStringLiteral("D300:4:s16"), QStringLiteral("TV0:3"),
    QStringLiteral("32CV200:2"),
};
// Words only, so that the block every pass reads first (D0 to D31, D0 a
// counter that steps ten times a second) shows when a pass began.
const QStringList Words = {
    QStringLiteral("TV0:3"),  QStringLiteral("32CV200:2"), QStringLiteral("D0"),     QStringLiteral("D30:u32"),
    QStringLiteral("D40:2:u32"), QStringLiteral("D100:4"),  QStringLiteral("D104:2"), QStringLiteral("D200:4"),
    QStringLiteral("D300:4:s16"),
};

// Distinct values everywhere, so that an answer taken for another frame's
// shows.
const QStringList Presets = {
    QStringLiteral("X0=1,0,1,1,0,0,1,0,1,1,1,0,0,1,0,1"),
    QStringLiteral("M1=1,1,0,1,0,0,1,1,1,0,1,0,0,0,1"),
    QStringLiteral("M1000=1,0,0,1,1,0,1,0,0,1,1,1,0,1,0,0,1,0,1,1,0,0,0,1,1,0,1,0,1,1,1,0"),
    QStringLiteral("D28=0x2801,0x2901"),
    QStringLiteral("D100=0x1101,0x1102,0x1103,0x1104,0x1105,0x1106"),
    QStringLiteral("D200=0x2201,0x2202,0x2203,0x2204"),
    QStringLiteral("D300=0x8301,0x8302,0x0303,0xF304"),
    QStringLiteral("D500=0x5001,0x5002,0x5003,0x5004,0x5005,0x5006,0x5007,0x5008"),
    QStringLiteral("TV0=0x7101,0x7102,0x7103"),
    QStringLiteral("32CV200=0x80000001,0x12345678"),
};
const quint16 TickerAddress = 0x1C00 + 2 * 40;  // D40..D43: two 32-bit values
// X7 moves with every step, X10 to X17 every two seconds; TV0 counts the steps.
const quint16 InputBit = 7;
const quint16 SlowInputs = 1;
const quint16 TimerWord = 0x1400;

using Config = SoakConfig;

// What the host's summary said, over every run.
struct HostFigures
{
    quint64 frames = 0, good = 0, retries = 0, abandoned = 0;
    quint64 late = 0, surplus = 0, ambiguous = 0, probes = 0, keptBack = 0, withdrawn = 0;

    void add(const QString &err)
    {
        static const QRegularExpression summary(QStringLiteral(
            "summary: (\\d+) frames sent, (\\d+) good replies, (\\d+) retries, (\\d+) abandoned"));
        static const QRegularExpression line(QStringLiteral(
            "line discipline: (\\d+) late answers dropped .*?, (\\d+) answers nobody was owed, (\\d+) of no "
            "certain frame; (\\d+) probes, (\\d+) frames kept back while out of step, (\\d+) accepted answers "
            "withdrawn"));
        const QRegularExpressionMatch s = summary.match(err);
        if (s.hasMatch()) {
            frames += s.captured(1).toULongLong();
            good += s.captured(2).toULongLong();
            retries += s.captured(3).toULongLong();
            abandoned += s.captured(4).toULongLong();
        }
        const QRegularExpressionMatch l = line.match(err);
        if (l.hasMatch()) {
            late += l.captured(1).toULongLong();
            surplus += l.captured(2).toULongLong();
            ambiguous += l.captured(3).toULongLong();
            probes += l.captured(4).toULongLong();
            keptBack += l.captured(5).toULongLong();
            withdrawn += l.captured(6).toULongLong();
        }
    }
};

struct RunPlan
{
    int index = 0;
    bool watch = true;
    int seconds = 0;  // a watch's --duration
    QStringList watched;
    QStringList hostOptions;
    std::vector<Write> writes;
    ServerSetup setup;
};

// Values written are never written twice in a soak, nor preset.
class Values
{
public:
    quint16 word() { return m_word++; }
    quint32 dword() { return 0x00050000u + 0x00010001u * m_dword++; }

private:
    quint16 m_word = 0x3000;
    quint32 m_dword = 1;
};

template <typename T>
const T &pick(std::mt19937_64 &rng, const std::vector<T> &from)
{
    return from[std::size_t(rng() % from.size())];
}

// `n` distinct writes from the candidates (each a function making a Write).
std::vector<Write> pickWrites(std::mt19937_64 &rng, int n, std::vector<std::function<Write()>> candidates)
{
    std::shuffle(candidates.begin(), candidates.end(), rng);
    std::vector<Write> writes;
    for (int i = 0; i < n && i < int(candidates.size()); ++i)
        writes.push_back(candidates[std::size_t(i)]());
    return writes;
}

RunPlan planRun(const Config &c, int index, int secondsLeft, Values &values)
{
    std::mt19937_64 rng(c.seed * 1000003u + quint64(index));
    RunPlan p;
    p.index = index;
    p.watch = index % 2 == 0;

    ServerSetup &s = p.setup;
    s.seed = c.seed * 1000u + quint64(index);
    // A write run is over in a second or two: thrice the rate on its few
    // frames makes refused, unknown and unsent writes happen at all.
    s.faultRate = p.watch ? c.rate : std::min(1.0, 3 * c.rate);
    s.faults = everyFault();
    s.times.delay = {0, 10000};
    // Copies come as a repeater's or a second PLC's do, at once: within the
    // next frame's line time. A copy later than that, where that frame's own
    // answer is lost, is the one thing no host can tell from a clean line
    // (tests/line, tests/e2e keep it, skipped with the reason).
    s.times.duplicateGap = {0, 5};
    s.paceBaud = 9600;
    s.dropWhileBusy = rng() % 3 == 0;
    s.quirks.echo = rng() % 4 == 0;
    s.quirks.noiseBytes = rng() % 4 == 0 ? int(1 + rng() % 3) : 0;
    for (const QString &text : Presets) {
        MemoryPreset preset;
        QString error;
        if (!parsePreset(text, &preset, &error))
            qFatal("line soak: %s", qPrintable(error));
        s.presets.push_back(preset);
    }
    Counter32 counter;
    QString error;
    if (!parseCounter32(QStringLiteral("D30:0xFFF0"), &counter, &error))
        qFatal("line soak: %s", qPrintable(error));
    s.counters.push_back(counter);

    const auto number = [&](std::vector<int> from) { return QString::number(pick(rng, from)); };
    p.hostOptions << QStringLiteral("--timeout") << number({100, 250, 500, 500, 1000})
                  << QStringLiteral("--retries") << (p.watch ? number({0, 1, 2, 2, 3}) : number({0, 0, 1, 2}))
                  << QStringLiteral("--max-units") << number({32, 32, 8, 3})
                  << QStringLiteral("--check-header")
                  << pick(rng, std::vector<QString>{QStringLiteral("auto"), QStringLiteral("auto"),
                                                    QStringLiteral("off"), QStringLiteral("on")});
    std::vector<std::function<Write()>> candidates;
    if (p.watch) {
        p.seconds = std::max(10, std::min(int(20 + rng() % 41), secondsLeft));
        p.watched = index % 4 == 0 ? AllKinds : Words;
        for (int k = 0; k < 4; ++k)
            candidates.push_back([&values, k] { return wordWrite(QStringLiteral("D%1").arg(200 + k), values.word()); });
        // Bits in bytes of their own: the history keeps a bit's write as a
        // store of its byte, which would also tell of a neighbour's.
        for (int k : {0, 9, 17, 31}) {
            const bool on = rng() % 2 == 0;
            candidates.push_back([k, on] { return bitWrite(QStringLiteral("M%1").arg(1000 + k), on); });
        }
        candidates.push_back([&values] { return wordWrite(QStringLiteral("D104"), values.word()); });
        candidates.push_back([&values] { return dwordWrite(QStringLiteral("D610"), values.dword()); });
        p.writes = pickWrites(rng, int(1 + rng() % 4), candidates);
        p.hostOptions << QStringLiteral("--format") << QStringLiteral("jsonl") << QStringLiteral("--duration")
                      << QString::number(p.seconds);
        for (const Write &w : p.writes)
            p.hostOptions << QStringLiteral("--write") << w.assignment;
    } else {
        for (int k = 0; k < 8; ++k)
            candidates.push_back([&values, k] { return wordWrite(QStringLiteral("D%1").arg(500 + k), values.word()); });
        for (int k = 0; k < 4; ++k) {
            const bool on = rng() % 2 == 0;
            candidates.push_back([k, on] { return bitWrite(QStringLiteral("M%1").arg(1100 + 8 * k), on); });
        }
        candidates.push_back([&values] { return dwordWrite(QStringLiteral("D600"), values.dword()); });
        candidates.push_back([&values] { return wordWrite(QStringLiteral("D201"), values.word()); });
        p.writes = pickWrites(rng, int(3 + rng() % 6), candidates);
        if (rng() % 3 == 0)
            p.hostOptions << QStringLiteral("--no-verify");
    }
    return p;
}

QString setupText(const ServerSetup &s)
{
    return QStringLiteral("virtual PLC: seed %1, fault rate %2, faults %3, delay %4 ms, pace %5 baud%6%7%8")
        .arg(s.seed)
        .arg(s.faultRate)
        .arg(faultNames(s.faults), msRangeText(s.times.delay))
        .arg(s.paceBaud)
        .arg(s.dropWhileBusy ? QStringLiteral(", drops requests while busy") : QString(),
             s.quirks.echo ? QStringLiteral(", echo") : QString(),
             s.quirks.noiseBytes ? QStringLiteral(", %1 noise bytes before every answer").arg(s.quirks.noiseBytes)
                                 : QString());
}

// Steps the PLC's moving values; a Ticker calls it ten times a second while a
// run lasts.
void animate(PtyServer &server, quint32 tick)
{
    server.withPlc([tick](VirtualPlc &plc) {
        plc.animate();
        plc.setBit(InputBit, tick % 2 == 1);
        if (tick % 20 == 0)
            plc.setByte(SlowInputs, plc.byteAt(SlowInputs) ^ 0xFF);
        plc.setWord(TimerWord, quint16(tick));
        plc.setDword(TickerAddress, 0x00010001u * tick);
        plc.setDword(TickerAddress + 4, (0x00010001u * tick) ^ 0xA5A55A5Au);
    });
}

struct Totals
{
    Figures figures;
    HostFigures host;
    std::array<quint64, FaultTypeCount> faults{};
    quint64 transactions = 0;
    QStringList findings;
};

// One host run against a PLC of its own; adds what it saw to `totals`.
void runOne(const RunPlan &p, const QString &dir, Totals *totals)
{
    const QString base = QStringLiteral("%1/run-%2").arg(dir).arg(p.index, 3, 10, QLatin1Char('0'));
    auto history = std::make_shared<MemoryHistory>();
    QString error;
    std::unique_ptr<PtyServer> server = makeServer(p.setup, history, &error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->start(&error)) << error.toStdString();

    QStringList assignments;
    for (const Write &w : p.writes)
        assignments << w.assignment;
    const QStringList args = hostArguments(p.watch, p.watched, assignments, p.hostOptions, server->slavePath(), base,
                                           setupText(p.setup));

    QProcess host;
    const TimePoint start = MemoryHistory::Clock::now();
    bool finished = false;
    {
        Ticker animator([&server](quint32 tick) { animate(*server, tick); });
        ASSERT_TRUE(startHost(host, args, base)) << "cannot start zentor-host";
        finished = awaitHost(host, p.seconds);
    }
    const TimePoint end = MemoryHistory::Clock::now();
    const PtyStats stats = server->stats();
    server->stop();
    if (!writeHistoryFile(*history, base + QStringLiteral(".history"), &error))
        ADD_FAILURE() << error.toStdString();

    std::vector<Variable> variables;
    for (const QString &text : p.watched) {
        auto v = parseVariable(text, &error);
        ASSERT_TRUE(v) << error.toStdString();
        variables.push_back(*v);
    }
    LineOracle oracle(*history, variables, Slack);
    oracle.setContext(QStringLiteral("run %1").arg(p.index));
    const QStringList out = linesOf(base + QStringLiteral(".out"));
    const QStringList err = linesOf(base + QStringLiteral(".err"));
    const QStringList notices = writeNotices(p.watch ? err : out);
    if (p.watch) {
        for (const QString &line : out)
            oracle.checkRecord(line.toUtf8());
    }
    if (notices.size() > int(p.writes.size()))
        ADD_FAILURE() << "run " << p.index << ": more write notices than writes";
    const bool ok = exitedOk(finished, host);
    for (std::size_t i = 0; i < p.writes.size(); ++i) {
        const Write &w = p.writes[i];
        const QString notice = int(i) < notices.size() ? notices.at(int(i)) : QString();
        if (!notice.isEmpty() && !isNoticeOf(notice, w))
            ADD_FAILURE() << "run " << p.index << ": notice " << notice.toStdString() << " is not of "
                          << w.assignment.toStdString();
        oracle.checkWriteOf(w, notice, start, end, ok);
        for (const QString &line : out) {
            if (isReadBackOf(line, w))
                oracle.checkReadBack(w, line, start, end);
        }
    }

    Figures f = oracle.figures();
    f.runs = 1;
    (p.watch ? f.watchRuns : f.writeRuns) = 1;
    totals->figures.add(f);
    totals->findings << oracle.findings();
    if (!finished)
        totals->findings << QStringLiteral("run %1: the host did not finish in %2 s").arg(p.index).arg(p.seconds + 240);
    else if (host.exitStatus() != QProcess::NormalExit)
        totals->findings << QStringLiteral("run %1: the host crashed").arg(p.index);
    else if (host.exitCode() > 1)
        totals->findings << QStringLiteral("run %1: the host exited with status %2").arg(p.index).arg(host.exitCode());
    totals->host.add(err.join(QLatin1Char('\n')));
    for (int t = 0; t < FaultTypeCount; ++t)
        totals->faults[std::size_t(t)] += stats.faults[std::size_t(t)];
    totals->transactions += stats.transactions;
}

QString figuresLine(const Config &c, int seconds, const Totals &t)
{
    const Figures &f = t.figures;
    QString faults;
    for (int k = 0; k < FaultTypeCount; ++k)
        faults += QStringLiteral(" %1=%2").arg(faultName(FaultType(k))).arg(t.faults[std::size_t(k)]);
    const QString writes = outcomesText(f);
    return QStringLiteral(
               "line-soak seed=%1 rate=%2 seconds=%3 runs=%4 (watch %5, write %6) passes=%7 values=%8 fresh=%9 "
               "(%10 %) checked=%11 unknown=%12 wrong=%13 read-backs=%14 wrong-read-backs=%15 writes=%16%17 "
               "unknown-stored=%18 wrong-confirmed=%19 wrongly-refused=%20 silent-failures=%21 "
               "transactions=%22 faults:%23 host: frames=%24 good=%25 retries=%26 abandoned=%27 late=%28 "
               "surplus=%29 ambiguous=%30 probes=%31 kept-back=%32 withdrawn=%33 findings=%34")
        .arg(c.seed).arg(c.rate).arg(seconds).arg(f.runs).arg(f.watchRuns).arg(f.writeRuns).arg(f.records)
        .arg(f.valuesShown).arg(f.valuesFresh)
        .arg(100.0 * f.freshShare(), 0, 'f', 1)
        .arg(f.valuesChecked).arg(f.valuesUnknown).arg(f.wrongValues).arg(f.readBacks).arg(f.wrongReadBacks)
        .arg(f.writesTotal()).arg(writes).arg(f.unknownTaken).arg(f.wrongConfirmations).arg(f.wronglyRefused)
        .arg(f.silentFailures).arg(t.transactions).arg(faults).arg(t.host.frames).arg(t.host.good)
        .arg(t.host.retries).arg(t.host.abandoned).arg(t.host.late).arg(t.host.surplus).arg(t.host.ambiguous)
        .arg(t.host.probes).arg(t.host.keptBack).arg(t.host.withdrawn).arg(t.findings.size());
}

TEST(LineSoak, EverythingTheHostShowsIsWhatThePlcHeld)
{
    const Config c = soakConfig("ZENTOR_LINE_SOAK", 45);
    QTemporaryDir temporary;
    const QString dir = runsFolder(c, temporary);
    ASSERT_FALSE(dir.isEmpty()) << "no folder for the host runs";

    Totals totals;
    Values values;
    // At least one watch and one write run, whatever the length.
    const int seconds = runSoak(c, [&](int index, int secondsLeft) {
        runOne(planRun(c, index, secondsLeft, values), dir, &totals);
        return !HasFatalFailure();
    });
    if (HasFatalFailure())
        return;

    const QString line = figuresLine(c, seconds, totals);
    std::printf("%s\n", line.toUtf8().constData());
    for (auto it = totals.figures.staleWhy.cbegin(); it != totals.figures.staleWhy.cend(); ++it)
        std::printf("  stale, %llu values: %s\n", it.value(), it.key().toUtf8().constData());
    appendReport(c.report, line);
    for (const QString &finding : totals.findings)
        ADD_FAILURE() << finding.toStdString();
    keepRunsIfFound(totals.findings, temporary, dir);
    // A soak that checked nothing would pass whatever the host did.
    const Figures &f = totals.figures;
    EXPECT_GT(f.records, 0u);
    EXPECT_GT(f.valuesChecked, 0u);
    EXPECT_GT(f.writesTotal(), 0u);
    quint64 faults = 0;
    for (quint64 n : totals.faults)
        faults += n;
    EXPECT_GT(faults, 0u) << "the line laid no fault";
    EXPECT_EQ(f.valuesUnknown, 0u) << "values the history could not judge";
    EXPECT_EQ(f.wrong(), 0u);
}

}  // namespace
