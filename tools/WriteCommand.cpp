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
    QList<Assignment> confirmed;
    if (rc == exitcode::Ok) {
        for (int i = 0; i < assignments.size(); ++i) {
            bool ok = false;
            const QString text = noticeText(s, assignments.at(i), notices.at(size_t(i)), &ok);
            std::printf("%s\n", text.toUtf8().constData());
            if (ok)
                confirmed.append(assignments.at(i));
            else
                rc = exitcode::Failed;
        }
    }
    if (rc != exitcode::LineLost && rc != exitcode::Interrupted && options.verify && !confirmed.isEmpty()) {
        int readRc = exitcode::Ok;
        if (!verifyWrites(s, confirmed, &readRc) && rc == exitcode::Ok)
            rc = readRc == exitcode::Ok ? exitcode::Failed : readRc;
        else if (readRc != exitcode::Ok)
            rc = readRc;
    }
    s.printSummary();
    return rc;
}
