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

// Bits of words: each word is read first and the bit set or cleared in it
// (Writes.h: not atomic). Those whose word cannot be read are not written:
// they are said and left out of `assignments`. False when one was left out.
bool readWordsFirst(Session &s, QList<Assignment> *assignments, int *rc)
{
    QList<Address> words;
    for (const Assignment &a : *assignments) {
        if (a.isWordBit())
            words.append(a.address);
    }
    if (words.isEmpty())
        return true;
    QList<ReadResult> results;
    *rc = s.readOnce(words, &results);
    if (*rc != exitcode::Ok)
        return false;
    bool all = true;
    QList<Assignment> kept;
    int w = 0;
    for (Assignment a : *assignments) {
        if (!a.isWordBit()) {
            kept.append(a);
            continue;
        }
        const ReadResult &r = results.at(w++);
        if (!r.ok) {
            say(QStringLiteral("write %1 = %2: not sent, %3 could not be read first (%4)")
                    .arg(a.address.valueName(0)).arg(a.bit).arg(a.address.registerName(0),
                         r.code ? failureWords(s.driver, r.code, r.nak) : QStringLiteral("its answer may have been a copy")));
            all = false;
            continue;
        }
        applyWordBit(&a, r.bytes);
        kept.append(a);
    }
    *assignments = kept;
    return all;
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
    rules.chooseStation = options.project.isEmpty();
    rules.wordBits = true;
    rules.named = &project;
    if (rc == exitcode::Ok)
        rc = parseAssignments(s, options.items, &assignments, rules);
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    const bool allRead = readWordsFirst(s, &assignments, &rc);
    if (rc != exitcode::Ok) {
        s.printSummary();
        return rc;
    }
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
    bool failed = !allRead;
    for (int i = 0; i < assignments.size(); ++i) {
        // A run cut short says of every value how far it came.
        const Notice *n = i < int(notices.size()) ? &notices.at(size_t(i)) : nullptr;
        const WriteOutcome outcome = writeOutcome(s, n, i);
        std::printf("%s\n", outcomeText(s, assignments.at(i), outcome, n).toUtf8().constData());
        // A bit of a word is always read back: the word was written whole.
        if (outcome == WriteOutcome::Confirmed && (options.verify || assignments.at(i).isWordBit()))
            confirmed.append(assignments.at(i));
        failed = failed || outcome != WriteOutcome::Confirmed;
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
        for (const QList<Assignment> *list : {const_cast<const QList<Assignment> *>(&confirmed),
                                              const_cast<const QList<Assignment> *>(&unknown)}) {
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
