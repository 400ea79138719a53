// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Freshness.h"
#include "LineReturn.h"
#include "RecordLog.h"
#include "Session.h"
#include "StationList.h"
#include "Summary.h"
#include "WatchParts.h"
#include "Writes.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <cstdio>
#include <unistd.h>

namespace {

void print(std::FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fflush(to);
}

// The live table: its text, redrawn in place on a terminal; the caller
// prints it.
class Table
{
public:
    Table(Session &s, const QList<Address> &list, const Freshness &fresh, bool terminal)
        : m_s(s), m_list(list), m_fresh(fresh), m_terminal(terminal)
    {
        for (const Address &a : list) {
            m_nameWidth = std::max(m_nameWidth, int(a.name.size()));
            m_addressWidth = std::max(m_addressWidth, int(stationLabel(a, s.severalStations()).size()));
        }
    }

    // A message that belongs under the table: kept under the redrawn table
    // on a terminal; on a pipe the text to print at once.
    QString note(const QString &line)
    {
        if (!m_terminal)
            return line + QLatin1Char('\n');
        m_notes << line;
        return QString();
    }

    // Whether anything changed since the table was last drawn: on a pipe the
    // last table must not come twice.
    bool changed(int passes) const
    {
        // The drawn counters start at values no run has reached, so the answer is true before the
        // first drawing.
        return m_s.stats.framesSent != m_framesDrawn || passes != m_passesDrawn || m_notes.size() != m_notesDrawn;
    }

    QString render(double seconds, int passes)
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
        return out;
    }

private:
    QString rowText(int i) const
    {
        const Address &a = m_list.at(i);
        QString line;
        if (m_nameWidth > 0)
            line += a.name.leftJustified(m_nameWidth + 2);
        line += stationLabel(a, m_s.severalStations()).leftJustified(m_addressWidth) + QStringLiteral(" = ");
        const Freshness::Why why = m_fresh.why(i, m_s.line.discipline().atRiskFrom());
        if (why == Freshness::Why::NotRead)
            return line + QStringLiteral("?   [not read yet]");
        QByteArray bytes;
        m_s.driver.GetRegisterData(a.kind, a.start, a.station, &bytes, a.driverUnits());
        if (a.values == 1) {
            line += a.shown(bytes, 0);
        } else {
            QStringList values;
            for (int i = 0; i < a.values; ++i)
                values << a.shown(bytes, i, ValueStyle::Plain);
            line += values.join(QLatin1Char(' '));
        }
        if (why != Freshness::Why::Fresh) {
            // A failed read says how it failed: on a line of several
            // stations, which one went silent shows in its own rows.
            const VariableState st = m_fresh.state(i, m_s.line.discipline().atRiskFrom());
            line += QStringLiteral("   [stale: %1%2]").arg(Freshness::words(why),
                st.code ? QStringLiteral(": ") + failureWords(m_s.driver, st.code, st.nak) : QString());
        }
        return line;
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
    int rc = s.loadDriverAndVariables(&list);
    if (rc == exitcode::Ok)
        rc = parseAssignments(s, options.writes, &writes);
    const bool records = options.format != HostOptions::Format::Table;
    // A log that cannot be kept is said before the line is touched.
    std::unique_ptr<RecordLog> log;
    if (rc == exitcode::Ok && records) {
        log = std::make_unique<RecordLog>(options, s.driver, list);
        rc = log->open();
    }
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    Freshness fresh(list);
    const int blocks = s.registerCyclic(list);
    PassTracker pass(blocks);
    PeriodGate gate(options.periodMs);
    WriteSchedule schedule(writes.size());
    const WatchEnd end(options.durationSec, options.passes);

    Table table(s, list, fresh, ::isatty(STDOUT_FILENO) == 1);
    // Write notices go under the table, or to stderr beside the records.
    const auto note = [&](const QString &line) {
        if (records)
            print(stderr, line + QLatin1Char('\n'));
        else
            print(stdout, table.note(line));
    };
    QElapsedTimer clock;
    clock.start();
    qint64 nextRender = 0;
    const auto render = [&](bool always) {
        if (records || clock.elapsed() < nextRender || !(always || table.changed(pass.passes())))
            return;
        print(stdout, table.render(clock.elapsed() / 1000.0, pass.passes()));
        nextRender = clock.elapsed() + options.intervalMs;
    };
    LineReturn lineReturn(s, list, fresh, log.get(), clock, [&](const QString &line) {
        note(line);
        render(true);
    });
    bool writesFailed = false;
    // A frame was abandoned: what the line did is said once its pass is over,
    // when answers later than the frame's time-out have had time to come.
    bool lineToSay = false;
    QString passStarted;
    while (!end.over(clock.elapsed(), pass.passes(), schedule.open(), stopRequested())) {
        if (schedule.due(pass.passes())) {
            for (const Assignment &a : writes) {
                if (!queueAssignment(s, a))
                    return exitcode::Usage;
            }
            schedule.queued();
        }
        // Between passes the line stays idle until the gate opens.
        if (!pass.open()) {
            qint64 wait = gate.waitMs(clock.elapsed());
            if (end.leftMs(clock.elapsed()) >= 0)
                wait = qMin(wait, end.leftMs(clock.elapsed()));
            if (wait > 0) {
                QThread::msleep(ulong(qMin(wait, qint64(20))));
                render(false);
                continue;
            }
        }

        const qint64 stepStartedMs = clock.elapsed();
        const QString stepStarted = pass.open() ? QString() : RecordWriter::now();
        const Poller::Step step = s.poller.step();
        if (step.outcome == Poller::Outcome::LineLost) {
            // An adapter pulled out: waited for, opened again, the gap marked.
            if (lineReturn.waitAfterLoss(step.lostReason, pass.passes(), [&] {
                    return end.over(clock.elapsed(), pass.passes(), false, stopRequested());
                }))
                continue;
            complain(QStringLiteral("the line went away: %1").arg(step.lostReason));
            rc = exitcode::LineLost;
            break;
        }
        const bool cyclic = step.outcome != Poller::Outcome::Idle && isCyclicFrame(step.var);
        if (step.outcome == Poller::Outcome::Idle) {
            QThread::msleep(10);
        } else if (cyclic) {
            if (pass.frameSent(stepStartedMs)) {
                gate.passStarted(stepStartedMs);
                passStarted = stepStarted;
                s.progress.start(QStringLiteral("pass %1").arg(pass.passes() + 1), blocks, s.lineMs(step));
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
        if (cyclic && step.outcome != Poller::Outcome::Retry) {
            if (!step.withdrawnIsThis)
                fresh.read(step.var, step.outcome == Poller::Outcome::Good, step.answerId, step.code, step.nak);
            if (step.lastFrame && pass.blockEnded()) {
                gate.passEnded(clock.elapsed());
                s.progress.finish();
                if (lineToSay) {
                    s.sayWhatTheLineDid();
                    lineToSay = false;
                }
                if (records) {
                    QList<VariableState> states;
                    for (int i = 0; i < list.size(); ++i)
                        states.append(fresh.state(i, s.line.discipline().atRiskFrom()));
                    log->add(pass.passes(), states, [&](int i) {
                        const Address &a = list.at(i);
                        QByteArray bytes;
                        s.driver.GetRegisterData(a.kind, a.start, a.station, &bytes, a.driverUnits());
                        return bytes;
                    }, passStarted);
                }
            }
        }
        for (const Notice &n : s.poller.takeNotices()) {
            const WriteSchedule::Match m = schedule.notice(n.reqType, n.reqId, Session::OnceReadClass);
            if (m.kind == WriteSchedule::Match::ReadBack) {
                // A read-back of a write whose outcome the line could not tell.
                note(readBackText(s, writes.at(m.write), n));
            } else if (m.kind == WriteSchedule::Match::Write) {
                const Assignment &a = writes.at(m.write);
                const WriteOutcome outcome = writeOutcome(s, &n, m.write);
                note(outcomeText(s, a, outcome, &n));
                writesFailed = writesFailed || outcome != WriteOutcome::Confirmed;
                if (outcome == WriteOutcome::Unknown)
                    schedule.readBackQueued(s.queueOnceRead(a.address), m.write);
            }
        }
        if (log)
            log->sayProblems();
        render(true);
    }
    s.progress.finish();
    // Notices held back while a copy could withdraw their answers: the line
    // is given its time-out to bring one (not after a signal or a lost line).
    if (rc == exitcode::Ok && s.poller.holding()) {
        for (const RW_VAR &v : s.poller.settle())
            fresh.withdrawn(v);
    }
    // A watch ended before every write got through says of each write still
    // open how far it came: sent without an answer yet, or not sent.
    for (int i = schedule.firstUnanswered(); i < writes.size(); ++i) {
        note(outcomeText(s, writes.at(i), writeOutcome(s, nullptr, i), nullptr));
        writesFailed = true;
    }
    if (lineToSay)
        s.sayWhatTheLineDid();
    nextRender = 0;
    render(false);
    const bool logLost = log && !log->finish();
    s.printSummary();
    if (rc != exitcode::Ok)
        return rc;
    if (logLost)
        return exitcode::Failed;
    if (writesFailed)
        return exitcode::Failed;
    for (int i = 0; i < list.size(); ++i) {
        if (fresh.why(i, s.line.discipline().atRiskFrom()) != Freshness::Why::Fresh)
            return exitcode::Failed;  // a value on the table is not current
    }
    return exitcode::Ok;
}
