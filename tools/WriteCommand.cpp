// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Session.h"
#include "Writes.h"

#include <cstdio>

int runWrite(const HostOptions &options)
{
    Session s(options);
    QList<Assignment> assignments;
    int rc = s.loadDriver();
    if (rc == exitcode::Ok)
        rc = parseAssignments(s, options.items, &assignments);
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    for (const Assignment &a : assignments) {
        if (!queueAssignment(s, a))
            return exitcode::Usage;
    }
    // One notice per SetRegisterData call, in the order of the calls: the
    // write list is served first in, first out.
    std::vector<Notice> notices;
    rc = s.pollForNotices(assignments.size(), &notices);
    const bool cut = rc == exitcode::Interrupted || rc == exitcode::LineLost;
    if (!cut)
        s.poller.settle();  // a copy of the last acknowledgement withdraws it
    QList<Assignment> confirmed;
    QList<Assignment> unknown;
    bool failed = false;
    for (int i = 0; i < assignments.size(); ++i) {
        // A run cut short says of every value how far it came.
        const Notice *n = i < int(notices.size()) ? &notices.at(size_t(i)) : nullptr;
        const WriteOutcome outcome = writeOutcome(s, n, i);
        std::printf("%s\n", outcomeText(s, assignments.at(i), outcome, n).toUtf8().constData());
        if (outcome == WriteOutcome::Confirmed)
            confirmed.append(assignments.at(i));
        else
            failed = true;
        if (outcome == WriteOutcome::Unknown)
            unknown.append(assignments.at(i));
    }
    std::fflush(stdout);
    if (failed)
        s.sayWhatTheLineDid();
    if (rc == exitcode::Ok && failed)
        rc = exitcode::Failed;
    if (!cut) {
        // What the line could not tell is asked of the PLC, verify or not.
        const QList<Assignment> check = options.verify ? confirmed : QList<Assignment>();
        for (const QList<Assignment> *list : {&check, const_cast<const QList<Assignment> *>(&unknown)}) {
            if (list->isEmpty())
                continue;
            int readRc = exitcode::Ok;
            const bool same = verifyWrites(s, *list, &readRc, list == &unknown);
            if (readRc != exitcode::Ok)
                rc = readRc;
            else if (!same && rc == exitcode::Ok)
                rc = exitcode::Failed;
        }
    }
    s.printSummary();
    return rc;
}
