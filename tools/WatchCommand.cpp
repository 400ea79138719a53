#include "Commands.h"
#include "Session.h"
#include "Writes.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

enum class State { NotRead, Good, Stale };

// One variable of the table; each of its registers has its own state, as
// different frames may carry them.
struct Row
{
    const Address *address;
    QVector<State> states;

    State state() const
    {
        if (states.contains(State::NotRead))
            return State::NotRead;
        return states.contains(State::Stale) ? State::Stale : State::Good;
    }
};

bool isCyclic(const RW_VAR &v)
{
    return v.rwFlag == 0 && v.reqType == 0 && v.reqId == -1;
}

// Marks the registers a cyclic frame covered with the frame's outcome.
void mark(QList<Row> &rows, const RW_VAR &v, bool good)
{
    const KindInfo *kind = findKind(v.regType);
    if (!kind)
        return;
    const int first = v.startAddr;
    const int last = kind->isBit() ? first + 8 * v.count - 1 : first + v.count / kind->unitsPerRegister() - 1;
    for (Row &r : rows) {
        if (r.address->kind != v.regType)
            continue;
        for (int i = 0; i < r.states.size(); ++i) {
            const int n = r.address->start + i;
            if (n < first || n > last)
                continue;
            if (good)
                r.states[i] = State::Good;
            else if (r.states[i] == State::Good)
                r.states[i] = State::Stale;
        }
    }
}

class Table
{
public:
    Table(Session &s, const QList<Row> &rows) : m_s(s), m_rows(rows), m_terminal(::isatty(STDOUT_FILENO) == 1)
    {
        for (const Row &r : rows) {
            m_nameWidth = std::max(m_nameWidth, int(r.address->name.size()));
            m_addressWidth = std::max(m_addressWidth, int(r.address->text.size()));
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

    void render(double seconds, int passes)
    {
        QString out;
        if (m_terminal && m_lines > 0)
            out += QStringLiteral("\x1b[%1F\x1b[J").arg(m_lines);  // back over the last table
        out += QStringLiteral("-- %1 s, %2 passes, %3 frames, %4 retries, %5 abandoned --\n")
                   .arg(seconds, 0, 'f', 1).arg(passes).arg(m_s.stats.framesSent).arg(m_s.stats.retries)
                   .arg(m_s.stats.abandonedTotal());
        for (const Row &r : m_rows)
            out += rowText(r) + QLatin1Char('\n');
        for (const QString &n : m_notes)
            out += n + QLatin1Char('\n');
        m_lines = 1 + m_rows.size() + m_notes.size();
        print(out);
    }

private:
    QString rowText(const Row &r) const
    {
        const Address &a = *r.address;
        QString line;
        if (m_nameWidth > 0)
            line += a.name.leftJustified(m_nameWidth + 2);
        line += a.text.leftJustified(m_addressWidth) + QStringLiteral(" = ");
        const State state = r.state();
        if (state == State::NotRead)
            return line + QStringLiteral("?   [not read yet]");
        QByteArray bytes;
        m_s.driver.GetRegisterData(a.kind, a.start, m_s.options.station, &bytes, a.driverUnits());
        if (a.count == 1) {
            line += formatValue(*a.info, valueAt(*a.info, bytes, 0));
        } else {
            QStringList values;
            for (int i = 0; i < a.count; ++i)
                values << QString::number(valueAt(*a.info, bytes, i));
            line += values.join(QLatin1Char(' '));
        }
        if (state == State::Stale)
            line += QStringLiteral("   [stale: its last read failed]");
        return line;
    }

    static void print(const QString &text)
    {
        std::fputs(text.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    Session &m_s;
    const QList<Row> &m_rows;
    const bool m_terminal;
    int m_nameWidth = 0;
    int m_addressWidth = 0;
    int m_lines = 0;
    QStringList m_notes;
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
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    QList<Keyboard> keyboard = readListOf(list);
    QList<Row> rows;
    for (const Address &a : list)
        rows.append({&a, QVector<State>(a.count, State::NotRead)});
    const int blocks = s.driver.ReCreatReadVarList(&keyboard);

    Table table(s, rows);
    QElapsedTimer clock;
    clock.start();
    qint64 nextRender = 0;
    int finishedBlocks = 0;
    bool writesQueued = writes.isEmpty();
    int writeNotices = 0;
    bool writesFailed = false;
    for (;;) {
        const int passes = blocks ? finishedBlocks / blocks : 0;
        const bool timeUp = options.durationSec > 0 && clock.elapsed() >= options.durationSec * 1000;
        const bool passesDone = options.passes > 0 && passes >= options.passes;
        const bool writesOpen = writeNotices < writes.size();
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

        const Poller::Step step = s.poller.step();
        if (step.outcome == Poller::Outcome::LineLost) {
            complain(QStringLiteral("the line went away: %1").arg(step.lostReason));
            rc = exitcode::LineLost;
            break;
        }
        if (step.outcome == Poller::Outcome::Idle) {
            QThread::msleep(10);
        } else if (isCyclic(step.var) && step.outcome != Poller::Outcome::Retry) {
            mark(rows, step.var, step.outcome == Poller::Outcome::Good);
            if (step.lastFrame)
                ++finishedBlocks;
        }
        for (const Notice &n : s.poller.takeNotices()) {
            if (writeNotices < writes.size()) {
                bool ok = false;
                table.note(noticeText(s, writes.at(writeNotices), n, &ok));
                writesFailed = writesFailed || !ok;
            }
            ++writeNotices;
        }
        if (clock.elapsed() >= nextRender) {
            table.render(clock.elapsed() / 1000.0, passes);
            nextRender = clock.elapsed() + options.intervalMs;
        }
    }
    table.render(clock.elapsed() / 1000.0, blocks ? finishedBlocks / blocks : 0);
    s.printSummary();
    if (rc != exitcode::Ok)
        return rc;
    if (writesFailed)
        return exitcode::Failed;
    for (const Row &r : rows) {
        if (r.state() != State::Good)
            return exitcode::Failed;  // a value on the table is not current
    }
    return exitcode::Ok;
}
