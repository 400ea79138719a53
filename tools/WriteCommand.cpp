// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Session.h"
#include "Writes.h"

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A bit of a word: the word is read now, after every write before it in the
// command, and the bit set or cleared in it (Writes.h: not atomic). False,
// said, when the word cannot be read: the bit is then not written.
bool readWordFirst(Session &s, Assignment *a, int *rc)
{
    QList<ReadResult> results;
    *rc = s.readOnce({a->address}, &results);
    if (*rc != exitcode::Ok)
        return false;
    const ReadResult &r = results.first();
    if (!r.ok) {
        say(QStringLiteral("write %1 = %2: not sent, %3 could not be read first (%4)")
                .arg(a->address.valueName(0)).arg(a->bit).arg(a->address.registerName(0),
                     r.code ? failureWords(s.driver, r.code, r.nak) : QStringLiteral("its answer may have been a copy")));
        return false;
    }
    applyWordBit(a, r.bytes);
    return true;
}

// Writes the assignments, awaits their notices, says how each ended and
// reads back what needs it. `queued` counts the writes of the run so far,
// in the order the poller saw them. False when a write failed or differs;
// `cut` when the run was interrupted or the line lost.
bool writeAll(Session &s, const QList<Assignment> &assignments, int *queued, int *rc, bool *cut)
{
    for (const Assignment &a : assignments) {
        if (!queueAssignment(s, a)) {
            *rc = exitcode::Usage;
            return false;
        }
    }
    // One notice per SetRegisterData call, in the order of the calls: the
    // write list is served first in, first out.
    std::vector<Notice> notices;
    *rc = s.pollForNotices(assignments.size(), &notices);
    *cut = *rc == exitcode::Interrupted || *rc == exitcode::LineLost;
    if (!*cut)
        s.poller.settle();  // a copy of the last acknowledgement withdraws it
    QList<Assignment> confirmed;
    QList<Assignment> unknown;
    bool failed = false;
    for (int i = 0; i < assignments.size(); ++i) {
        // A run cut short says of every value how far it came.
        const Notice *n = i < int(notices.size()) ? &notices.at(size_t(i)) : nullptr;
        const WriteOutcome outcome = writeOutcome(s, n, *queued + i);
        say(outcomeText(s, assignments.at(i), outcome, n));
        // A bit of a word is always read back: the word was written whole.
        if (outcome == WriteOutcome::Confirmed && (s.options.verify || assignments.at(i).isWordBit()))
            confirmed.append(assignments.at(i));
        failed = failed || outcome != WriteOutcome::Confirmed;
        if (outcome == WriteOutcome::Unknown)
            unknown.append(assignments.at(i));
    }
    *queued += assignments.size();
    if (failed)
        s.sayWhatTheLineDid();
    if (*rc == exitcode::Ok && failed)
        *rc = exitcode::Failed;
    if (*cut)
        return false;
    // What the line could not tell is asked of the PLC, verify or not.
    for (const QList<Assignment> *list : {&confirmed, &unknown}) {
        if (list->isEmpty())
            continue;
        int readRc = exitcode::Ok;
        const bool same = verifyWrites(s, *list, &readRc, list == &unknown);
        if (readRc != exitcode::Ok)
            *rc = readRc;
        else if (!same && *rc == exitcode::Ok)
            *rc = exitcode::Failed;
    }
    return *rc == exitcode::Ok;
}

}  // namespace

int runWrite(const HostOptions &options)
{
    Session s(options);
    QList<Assignment> assignments;
    QList<Address> project;
    int rc = s.loadDriver();
    // Names before '=' are a project's variables, written in their types
    // and scaling.
    if (rc == exitcode::Ok && !options.project.isEmpty())
        rc = s.addresses(QStringList(), &project);
    AssignmentRules rules;
    rules.wordBits = true;
    rules.named = &project;
    if (rc == exitcode::Ok)
        rc = parseAssignments(s, options.items, &assignments, rules);
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    // In the order given: the plain writes up to a bit of a word go out
    // together; the bit's word is read only after them, so that it holds
    // what they wrote (D100=0x10 D100.5=1 leaves 0x30).
    int result = exitcode::Ok;
    int queued = 0;
    bool cut = false;
    for (int i = 0; i < assignments.size() && !cut;) {
        QList<Assignment> batch;
        while (i < assignments.size() && !assignments.at(i).isWordBit())
            batch.append(assignments.at(i++));
        if (batch.isEmpty()) {
            Assignment a = assignments.at(i++);
            if (!readWordFirst(s, &a, &rc)) {
                if (rc != exitcode::Ok) {
                    result = rc;
                    break;
                }
                result = result == exitcode::Ok ? exitcode::Failed : result;
                continue;
            }
            batch.append(a);
        }
        rc = exitcode::Ok;
        if (!writeAll(s, batch, &queued, &rc, &cut) && (result == exitcode::Ok || cut))
            result = rc;
        if (rc == exitcode::Usage)
            return rc;
    }
    s.printSummary();
    return result;
}
