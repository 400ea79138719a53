// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "RecordLog.h"
#include "Session.h"

#include <cstdio>
#include <memory>

namespace {

void printValues(const Address &a, const ReadResult &r)
{
    for (int i = 0; i < a.values; ++i) {
        QString line = QStringLiteral("%1 = %2").arg(a.valueName(i), a.shown(r.bytes, i));
        if (!a.name.isEmpty())
            line += QStringLiteral("   %1").arg(a.name);
        std::printf("%s\n", line.toUtf8().constData());
    }
}

// The read as one record of a logger's output.
void logRecord(RecordLog &log, const QList<ReadResult> &results)
{
    QList<VariableState> states;
    for (const ReadResult &r : results)
        states.append({r.ok ? VariableState::Fresh : VariableState::NotRead, r.code, r.nak, QString()});
    log.add(1, states, [&](int i) { return results.at(i).bytes; });
}

}  // namespace

int runRead(const HostOptions &options)
{
    Session s(options);
    QList<Address> list;
    int rc = s.loadDriverAndVariables(&list);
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

    QList<ReadResult> results;
    rc = s.readOnce(list, &results);
    if (rc == exitcode::Ok) {
        for (const ReadResult &r : results) {
            if (!r.ok)
                s.sayWhatTheLineDid();
        }
        for (int i = 0; i < list.size(); ++i) {
            const ReadResult &r = results.at(i);
            if (!r.ok) {
                complain(r.code ? QStringLiteral("%1: not read: %2")
                                      .arg(list.at(i).text, failureWords(s.driver, r.code, r.nak))
                                : QStringLiteral("%1: not read: every answer to it could have been a copy of "
                                                 "another").arg(list.at(i).text));
                rc = exitcode::Failed;
            } else if (options.format == HostOptions::Format::Table) {
                printValues(list.at(i), r);
            }
        }
        if (log)
            logRecord(*log, results);
    }
    if (log && !log->finish())
        rc = exitcode::Failed;
    std::fflush(stdout);
    s.printSummary();
    return rc;
}
