#include "Commands.h"
#include "Session.h"
#include "Writes.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

enum class RowState { NotRead, Good, Stale };

struct Row
{
    const Address *address;
    int index;  // register within the address
    RowState state = RowState::NotRead;

    int number() const { return address->start + index; }
};

bool isCyclic(const RW_VAR &v)
{
    return v.rwFlag == 0 && v.reqType == 0 && v.reqId == -1;
}

// Marks the rows a cyclic frame covered with the frame's outcome.
void mark(QList<Row> &rows, const RW_VAR &v, bool good)
{
    const KindInfo *kind = findKind(v.regType);
    if (!kind)
        return;
    const int first = v.startAddr;
    const int last = kind->isBit() ? first + 8 * v.count - 1 : first + v.count / kind->unitsPerRegister() - 1;
    for (Row &r : rows) {
        if (r.address->kind != v.regType || r.number() < first || r.number() > last)
            continue;
        if (good)
            r.state = RowState::Good;
        else if (r.state == RowState::Good)
            r.state = RowState::Stale;
    }
}

void render(Session &s, const QList<Address> &list, const QList<Row> &rows, double seconds, int passes,
            bool terminal)
{
    QString out;
    if (terminal)
        out += QStringLiteral("\x1b[H\x1b[2J");
    out += QStringLiteral("-- %1 s, %2 passes, %3 frames, %4 retries, %5 abandoned --\n")
               .arg(seconds, 0, 'f', 1).arg(passes).arg(s.stats.framesSent).arg(s.stats.retries)
               .arg(s.stats.abandonedTotal());
    QHash<const Address *, QByteArray> values;
    for (const Address &a : list) {
        QByteArray bytes;
        s.driver.GetRegisterData(a.kind, a.start, s.options.station, &bytes, a.driverUnits());
        values.insert(&a, bytes);
    }
    for (const Row &r : rows) {
        const Address &a = *r.address;
        QString value = r.state == RowState::NotRead
            ? QStringLiteral("?")
            : formatValue(*a.info, valueAt(*a.info, values.value(&a), r.index));
        QString line = QStringLiteral("%1 = %2").arg(a.registerName(r.index), value);
        if (r.state == RowState::NotRead)
            line += QStringLiteral("   [not read yet]");
        else if (r.state == RowState::Stale)
            line += QStringLiteral("   [stale: its last read failed]");
        if (!a.name.isEmpty() && r.index == 0)
            line += QStringLiteral("   %1").arg(a.name);
        out += line + QLatin1Char('\n');
    }
    std::fputs(out.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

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

    QList<Keyboard> keyboard;
    QList<Row> rows;
    for (const Address &a : list) {
        Keyboard k{};
        k.name = a.name;
        k.addrText = a.text;
        k.regType = a.kind;
        k.count = a.driverUnits();
        k.startAddr = a.start;
        keyboard.append(k);
        for (int i = 0; i < a.count; ++i)
            rows.append({&a, i});
    }
    const int blocks = s.driver.ReCreatReadVarList(&keyboard);

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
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
            if (writeNotices < writes.size() && !reportNotice(s, writes.at(writeNotices), n))
                writesFailed = true;
            ++writeNotices;
        }
        if (clock.elapsed() >= nextRender) {
            render(s, list, rows, clock.elapsed() / 1000.0, passes, terminal);
            nextRender = clock.elapsed() + options.intervalMs;
        }
    }
    render(s, list, rows, clock.elapsed() / 1000.0, blocks ? finishedBlocks / blocks : 0, terminal);
    s.printSummary();
    if (rc != exitcode::Ok)
        return rc;
    if (writesFailed)
        return exitcode::Failed;
    for (const Row &r : rows) {
        if (r.state != RowState::Good)
            return exitcode::Failed;  // a value on the table is not current
    }
    return exitcode::Ok;
}
