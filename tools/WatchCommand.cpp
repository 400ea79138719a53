// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Freshness.h"
#include "RecordLog.h"
#include "Session.h"
#include "Writes.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

bool isCyclic(const RW_VAR &v)
{
    return v.rwFlag == 0 && v.reqType == 0 && v.reqId == -1;
}

class Table
{
public:
    Table(Session &s, const QList<Address> &list, const Freshness &fresh)
        : m_s(s), m_list(list), m_fresh(fresh), m_terminal(::isatty(STDOUT_FILENO) == 1)
    {
        for (const Address &a : list) {
            m_nameWidth = std::max(m_nameWidth, int(a.name.size()));
            m_addressWidth = std::max(m_addressWidth, int(a.text.size()));
        }
    }

    // A message that belongs under the table: printed at once on a pipe,
    // kept under the redrawn table on a terminal.
    void note(const QString &line)
    {
        if (m_terminal)
            m_notes << line;
        else
            print(line + QLatin1Char('\n'));
    }

    // Whether anything changed since the table was last drawn: on a pipe the
    // last table must not come twice.
    bool changed(int passes) const
    {
        return m_s.stats.framesSent != m_framesDrawn || passes != m_passesDrawn || m_notes.size() != m_notesDrawn;
    }

    void render(double seconds, int passes)
    {
        m_framesDrawn = m_s.stats.framesSent;
        m_passesDrawn = passes;
        m_notesDrawn = m_notes.size();
        QString out;
        if (m_terminal && m_lines > 0)
            out += QStringLiteral("\x1b[%1F\x1b[J").arg(m_lines);  // back over the last table
        out += QStringLiteral("-- %1 s, %2 passes, %3 frames, %4 retries, %5 abandoned --\n")
                   .arg(seconds, 0, 'f', 1).arg(passes).arg(m_s.stats.framesSent).arg(m_s.stats.retries)
                   .arg(m_s.stats.abandonedTotal());
        for (int i = 0; i < m_list.size(); ++i)
            out += rowText(i) + QLatin1Char('\n');
        for (const QString &n : m_notes)
            out += n + QLatin1Char('\n');
        m_lines = 1 + m_list.size() + m_notes.size();
        print(out);
    }

private:
    QString rowText(int i) const
    {
        const Address &a = m_list.at(i);
        QString line;
        if (m_nameWidth > 0)
            line += a.name.leftJustified(m_nameWidth + 2);
        line += a.text.leftJustified(m_addressWidth) + QStringLiteral(" = ");
        const Freshness::Why why = m_fresh.why(i, m_s.line.discipline().atRiskFrom());
        if (why == Freshness::Why::NotRead)
            return line + QStringLiteral("?   [not read yet]");
        QByteArray bytes;
        m_s.driver.GetRegisterData(a.kind, a.start, m_s.options.station, &bytes, a.driverUnits());
        if (a.values == 1) {
            line += a.shown(bytes, 0);
        } else {
            QStringList values;
            for (int i = 0; i < a.values; ++i)
                values << a.shown(bytes, i, ValueStyle::Plain);
            line += values.join(QLatin1Char(' '));
        }
        if (why != Freshness::Why::Fresh)
            line += QStringLiteral("   [stale: %1]").arg(Freshness::words(why));
        return line;
    }

    static void print(const QString &text)
    {
        std::fputs(text.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    Session &m_s;
    const QList<Address> &m_list;
    const Freshness &m_fresh;
    const bool m_terminal;
    int m_nameWidth = 0;
    int m_addressWidth = 0;
    int m_lines = 0;
    QStringList m_notes;
    quint64 m_framesDrawn = ~0ull;
    int m_passesDrawn = -1;
    int m_notesDrawn = -1;
};

}  // namespace

int runWatch(const HostOptions &options)
{
    Session s(options);
    QList<Address> list;
    QList<Assignment> writes;
    int rc = s.loadDriver();
    if (rc == exitcode::Ok)
        rc = s.addresses(options.items, &list);
    if (rc == exitcode::Ok)
        rc = parseAssignments(s, options.writes, &writes);
    // A log that cannot be kept is said before the line is touched.
    std::unique_ptr<RecordLog> log;
    if (rc == exitcode::Ok && options.format != HostOptions::Format::Table) {
        log = std::make_unique<RecordLog>(options, s.driver, list);
        rc = log->open();
    }
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    QList<Keyboard> keyboard = readListOf(list);
    Freshness fresh(list);
    const int blocks = s.driver.ReCreatReadVarList(&keyboard);

    const bool records = log != nullptr;
    Table table(s, list, fresh);
    // Write notices go under the table, or to stderr beside the records.
    const auto note = [&](const QString &line) {
        if (records)
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        else
            table.note(line);
    };
    QElapsedTimer clock;
    clock.start();
    qint64 nextRender = 0;
    int finishedBlocks = 0;
    bool writesQueued = writes.isEmpty();
    int writeNotices = 0;
    std::map<int, int> readBacks;  // one-shot read's reqId -> the write it checks
    bool writesFailed = false;
    qint64 passStartedMs = 0;
    bool passOpen = false;  // a frame of the current pass has gone out
    // A frame was abandoned: what the line did is said once its pass is over,
    // when answers later than the frame's time-out have had time to come.
    bool lineToSay = false;
    QString passStarted;
    for (;;) {
        const int passes = blocks ? finishedBlocks / blocks : 0;
        const bool timeUp = options.durationSec > 0 && clock.elapsed() >= options.durationSec * 1000;
        const bool passesDone = options.passes > 0 && passes >= options.passes;
        const bool writesOpen = writeNotices < writes.size() || !readBacks.empty();
        if (stopRequested() || ((timeUp || passesDone) && !writesOpen))
            break;
        if (!writesQueued && passes >= 1) {
            // As a screen does: the values go in while the list is polled.
            for (const Assignment &a : writes) {
                if (!queueAssignment(s, a))
                    return exitcode::Usage;
            }
            writesQueued = true;
        }
        // A poll period keeps the line idle until the next pass is due.
        if (options.periodMs > 0 && !passOpen && passes > 0
            && clock.elapsed() < passStartedMs + options.periodMs) {
            const qint64 endMs = options.durationSec > 0 ? qint64(options.durationSec * 1000) : -1;
            qint64 wait = passStartedMs + options.periodMs - clock.elapsed();
            if (endMs >= 0)
                wait = qMin(wait, endMs - clock.elapsed());
            QThread::msleep(ulong(qBound(qint64(0), wait, qint64(20))));
            if (!records && clock.elapsed() >= nextRender && table.changed(passes)) {
                table.render(clock.elapsed() / 1000.0, passes);
                nextRender = clock.elapsed() + options.intervalMs;
            }
            continue;
        }

        const qint64 stepStartedMs = clock.elapsed();
        // A pass begins when its first frame goes out, not when its answer is
        // in: the PLC may change the value while the answer is on its way.
        const QString stepStarted = passOpen ? QString() : RecordWriter::now();
        const Poller::Step step = s.poller.step();
        if (step.outcome == Poller::Outcome::LineLost) {
            complain(QStringLiteral("the line went away: %1").arg(step.lostReason));
            rc = exitcode::LineLost;
            break;
        }
        if (step.outcome == Poller::Outcome::Idle) {
            QThread::msleep(10);
        } else if (isCyclic(step.var)) {
            if (!passOpen) {
                passOpen = true;
                passStartedMs = stepStartedMs;
                passStarted = stepStarted;
                s.progress.start(QStringLiteral("pass %1").arg(passes + 1), blocks, s.lineMs(step));
            }
            s.progress.frameDone(s.lineMs(step));
        } else if (step.var.rwFlag == 1) {
            if (step.outcome == Poller::Outcome::Good)
                fresh.written(step.var);
            else if (step.outcome == Poller::Outcome::Retry)
                fresh.writing(step.var);
            else if (step.outcome == Poller::Outcome::Abandoned) {
                const Poller::Failure f = s.poller.failure(step.var.reqType, step.var.reqId);
                fresh.writeFailed(step.var, !f.certainlyNotWritten(), step.code, step.nak);
            }
        }
        lineToSay = lineToSay || step.outcome == Poller::Outcome::Abandoned;
        for (const RW_VAR &v : step.withdrawn)
            fresh.withdrawn(v);
        if (isCyclic(step.var) && step.outcome != Poller::Outcome::Retry && step.outcome != Poller::Outcome::Idle) {
            if (!step.withdrawnIsThis)
                fresh.read(step.var, step.outcome == Poller::Outcome::Good, step.answerId, step.code, step.nak);
            if (step.lastFrame && blocks > 0 && ++finishedBlocks % blocks == 0) {
                passOpen = false;
                s.progress.finish();
                if (lineToSay) {
                    s.sayWhatTheLineDid();
                    lineToSay = false;
                }
                if (records) {
                    QList<VariableState> states;
                    for (int i = 0; i < list.size(); ++i)
                        states.append(fresh.state(i, s.line.discipline().atRiskFrom()));
                    log->add(finishedBlocks / blocks, states, [&](int i) {
                        const Address &a = list.at(i);
                        QByteArray bytes;
                        s.driver.GetRegisterData(a.kind, a.start, options.station, &bytes, a.driverUnits());
                        return bytes;
                    }, passStarted);
                }
            }
        }
        for (const Notice &n : s.poller.takeNotices()) {
            // A read-back of a write whose outcome the line could not tell.
            const auto back = readBacks.find(n.reqId);
            if (n.reqType == Session::OnceReadClass && back != readBacks.end()) {
                note(readBackText(s, writes.at(back->second), n));
                readBacks.erase(back);
                continue;
            }
            if (writeNotices < writes.size()) {
                const Assignment &a = writes.at(writeNotices);
                const WriteOutcome outcome = writeOutcome(s, &n, writeNotices);
                note(outcomeText(s, a, outcome, &n));
                writesFailed = writesFailed || outcome != WriteOutcome::Confirmed;
                if (outcome == WriteOutcome::Unknown)
                    readBacks[s.queueOnceRead(a.address)] = writeNotices;
            }
            ++writeNotices;
        }
        if (log)
            log->sayProblems();
        if (!records && clock.elapsed() >= nextRender) {
            table.render(clock.elapsed() / 1000.0, blocks ? finishedBlocks / blocks : 0);
            nextRender = clock.elapsed() + options.intervalMs;
        }
    }
    s.progress.finish();
    // A watch ended before every write got through says of each write still
    // open how far it came: sent without an answer yet, or not sent.
    for (int i = writeNotices; i < writes.size(); ++i) {
        note(outcomeText(s, writes.at(i), writeOutcome(s, nullptr, i), nullptr));
        writesFailed = true;
    }
    if (lineToSay)
        s.sayWhatTheLineDid();
    const int passes = blocks ? finishedBlocks / blocks : 0;
    if (!records && table.changed(passes))
        table.render(clock.elapsed() / 1000.0, passes);
    const bool logged = !log || log->finish();
    s.printSummary();
    if (rc != exitcode::Ok)
        return rc;
    if (!logged)
        return exitcode::Failed;  // a record was lost
    if (writesFailed)
        return exitcode::Failed;
    for (int i = 0; i < list.size(); ++i) {
        if (fresh.why(i, s.line.discipline().atRiskFrom()) != Freshness::Why::Fresh)
            return exitcode::Failed;  // a value on the table is not current
    }
    return exitcode::Ok;
}
