// SPDX-License-Identifier: MIT
// The oracle of the line soak: what the command-line host said, checked
// against the virtual PLC's memory history.
//
//   - A value a watch record shows fresh must be one its registers held at
//     some time during its pass: from the record's "started" to its "time",
//     each widened by a few milliseconds, since both are printed to the
//     millisecond.
//   - A write the host calls "confirmed by the PLC" must have been stored by
//     a write request between the run's start and its end; one called
//     "refused" or "not sent" must not have been stored at all (the oracle
//     asks once the PLC is stopped, so nothing can still come). Writes of
//     several registers are judged register by register: the host may cut
//     them into frames. A bit's write is known by the store of its byte, so
//     the writes of one run keep to one bit a byte.
//   - A value a `write` run reads back must be one its register held during
//     the run, and one said to be held must have been written.
//
// Each run's values are checked against that run's history; a finding is a
// sentence naming the run, the pass, the value and what the PLC held.
#ifndef LINE_ORACLE_H
#define LINE_ORACLE_H

#include "MemoryHistory.h"
#include "PlcKinds.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace linesoak {

using TimePoint = MemoryHistory::TimePoint;

// A watched variable as the host is given it: "D0", "M0:16", "D40:2:u32",
// "D300:4:s16", "32CV200:2".
struct Variable
{
    enum class Type { U16, S16, U32, S32, Bit };
    QString text;
    PlcRegister first;
    Type type = Type::U16;
    int values = 1;

    // Where value i lies in the PLC's memory.
    quint16 address(int i) const;
    int bytes() const;  // of one value (a bit: the byte holding it)
    // Value i as the host shows it, from the bytes at address(i).
    qint64 decode(const QByteArray &bytes, int i) const;
};

// Null with a reason for a text the oracle does not know.
std::optional<Variable> parseVariable(const QString &text, QString *error);

// One register (or bit) a write stores.
struct WriteTarget
{
    QString name;            // "D200", "M1000"
    quint16 address = 0;     // words: the register's first byte
    QByteArray bytes;        // words: what is stored, least significant first
    bool bit = false;
    quint32 bitAddress = 0;  // bits
    bool on = false;
};

// A value the host is told to write ("D600:u32=70000") and what it stores.
struct Write
{
    QString assignment;  // as the host is given it
    QString name;        // the register the host names in its notice
    std::vector<WriteTarget> targets;
};

// A 16-bit word, a 32-bit value over two words (low word first), or a bit.
Write wordWrite(const QString &reg, quint16 value);
Write dwordWrite(const QString &reg, quint32 value);
Write bitWrite(const QString &reg, bool on);

enum class WriteOutcome { Confirmed, Refused, NotSent, Unknown, Pending, Missing };
// From the host's notice: "write D100 = 5 (0x0005): confirmed by the PLC".
WriteOutcome outcomeOf(const QString &notice);
QString outcomeName(WriteOutcome outcome);

struct Figures
{
    quint64 runs = 0, watchRuns = 0, writeRuns = 0;
    quint64 records = 0;        // passes printed
    quint64 valuesShown = 0;    // every value in a record
    quint64 valuesFresh = 0;    // of which shown fresh
    quint64 valuesChecked = 0;  // fresh ones the history could judge
    quint64 valuesUnknown = 0;  // fresh ones it could not (a window before it began)
    quint64 wrongValues = 0;
    quint64 readBacks = 0, wrongReadBacks = 0;
    QMap<WriteOutcome, quint64> writes;
    quint64 unknownTaken = 0;      // of the unknown or pending writes, stored
    quint64 wrongConfirmations = 0;  // confirmed, never stored
    quint64 wronglyRefused = 0;      // refused or not sent, stored all the same
    quint64 silentFailures = 0;      // exit status 0 with a write that failed
    QMap<QString, quint64> staleWhy;  // the host's reasons, by words

    double freshShare() const { return valuesShown ? double(valuesFresh) / double(valuesShown) : 0.0; }
    quint64 writesTotal() const;
    quint64 wrong() const { return wrongValues + wrongReadBacks + wrongConfirmations + wronglyRefused + silentFailures; }
    void add(const Figures &other);
};

class LineOracle
{
public:
    LineOracle(const MemoryHistory &history, std::vector<Variable> variables, std::chrono::milliseconds slack);

    // The run's name for the findings: "run 3".
    void setContext(const QString &context) { m_context = context; }

    // One line of a watch's JSON Lines output.
    void checkRecord(const QByteArray &line);
    // A write and the host's notice of it (empty when it said nothing);
    // `start` and `end` bound the run.
    void checkWrite(const Write &write, const QString &notice, TimePoint start, TimePoint end);
    // A `write` run's read-back line: "read back D500 = 12345 (0x3039): same".
    void checkReadBack(const Write &write, const QString &line, TimePoint start, TimePoint end);
    // The host exited with status 0 although this write was not confirmed.
    void silentFailure(const Write &write, WriteOutcome outcome);
    // checkWrite, and silentFailure if the host exited with status 0 all
    // the same.
    void checkWriteOf(const Write &write, const QString &notice, TimePoint start, TimePoint end, bool exitedOk);

    const Figures &figures() const { return m_figures; }
    const QStringList &findings() const { return m_findings; }

private:
    void find(const QString &what);
    QString heldText(quint16 address, int bytes, TimePoint from, TimePoint to) const;
    bool stored(const WriteTarget &t, TimePoint from, std::optional<TimePoint> *at) const;

    const MemoryHistory &m_history;
    std::vector<Variable> m_variables;
    std::chrono::milliseconds m_slack;
    QString m_context;
    Figures m_figures;
    QStringList m_findings;
};

// "2027-01-02T08:19:57.117Z" or with an offset; null if unreadable.
std::optional<TimePoint> parseTime(const QString &text);
QString timeText(TimePoint t);

// What the two line soaks (one station, several) share in driving the host.

// A soak's settings from PREFIX_SECONDS, _SEED, _RATE, _DIR and _REPORT.
struct SoakConfig
{
    int seconds = 45;
    quint64 seed = 1;
    double rate = 0.1;
    QString dir;
    QString report;
};
SoakConfig soakConfig(const char *prefix, int defaultSeconds);

// A file's lines, empty ones left out; none if it cannot be read.
QStringList linesOf(const QString &path);

// The host's arguments for one run: a watch of `watched` or a `write` run of
// `assignments`, then `options`, the device, --trace and --capture to
// base.capture. Kept with `about` (what the PLC was) in base.command.
QStringList hostArguments(bool watch, const QStringList &watched, const QStringList &assignments,
                          const QStringList &options, const QString &device, const QString &base, const QString &about);

// Starts zentor-host with its output in base.out and base.err.
bool startHost(QProcess &host, const QStringList &args, const QString &base);
// Waits for the host past a run of `seconds` (every write may meet answers
// 10 s late on each of its frames), killing one that does not end: false then.
bool awaitHost(QProcess &host, int seconds);
bool exitedOk(bool finished, const QProcess &host);

// The host's notices of writes among its lines, in order.
QStringList writeNotices(const QStringList &lines);
// "write D100 = ..." is of D100; "read back D100 = ..." or "read back D100:u32 ..." too.
bool isNoticeOf(const QString &notice, const Write &write);
bool isReadBackOf(const QString &line, const Write &write);

// " confirmed=3 refused=1 ..." for every outcome.
QString outcomesText(const Figures &f);
// Appends a line to the report file, if one is named.
void appendReport(const QString &path, const QString &line);

// The folder for the host runs: the configured one, or `temporary`; empty
// if neither can be had.
QString runsFolder(const SoakConfig &c, const QTemporaryDir &temporary);
// Calls run(index, seconds left, at least 10) until the soak's seconds are
// over, at least twice (a watch and a write run), or until it returns false
// (a fatal failure). The seconds it took.
int runSoak(const SoakConfig &c, const std::function<bool(int index, int secondsLeft)> &run);
// Keeps the host runs (and says where) when something was found.
void keepRunsIfFound(const QStringList &findings, QTemporaryDir &temporary, const QString &dir);

// Calls step(1), step(2), ... ten times a second on a thread of its own
// while it lives: the PLC's moving values during a run.
class Ticker
{
public:
    explicit Ticker(std::function<void(quint32 tick)> step);
    ~Ticker();
    Ticker(const Ticker &) = delete;
    Ticker &operator=(const Ticker &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace linesoak

#endif
