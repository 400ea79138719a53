// SPDX-License-Identifier: MIT
// Values a user writes: "D100=1234", "M5=1", "D200=1,2,0x10" (consecutive
// registers), "D200:f32=12.5" (a typed value, see ValueTypes.h), queued
// through SetRegisterData as a screen would.
#ifndef TOOLS_WRITES_H
#define TOOLS_WRITES_H

#include "Addresses.h"

#include <QList>
#include <QString>

class Session;
struct Notice;

struct Assignment
{
    Address address;
    QByteArray bytes;  // the host's value layout, address.values of them
    QString valueText() const;
};

// Parses and checks every assignment; prints the reason for the first
// refused one and returns an exit code.
int parseAssignments(Session &session, const QStringList &items, QList<Assignment> *out);

// Hands one assignment to the driver; false (with a message printed) when the
// driver queued nothing.
bool queueAssignment(Session &session, const Assignment &a);

// How a write ended, as far as the line can tell.
enum class WriteOutcome {
    Confirmed,  // every frame of it acknowledged by its own acknowledgement
    Refused,    // the PLC cannot have taken it: unsent, or refused every time
    Unknown,    // it went out and may or may not have been taken
    Pending,    // no notice yet: sent, not answered (a run cut short)
    NotSent,    // no notice yet, and nothing of it went out
};

// The outcome of the write with this notice; a run cut short has none: the
// poller tells how far the write came.
WriteOutcome writeOutcome(Session &session, const Notice *n, int index);

// "write D100 = 1234 (0x04D2): confirmed by the PLC", "...: outcome
// unknown, ...", "...: not sent".
QString outcomeText(Session &session, const Assignment &a, WriteOutcome outcome, const Notice *n);

// "read back D100 = 5: the PLC holds the value written" from the notice of a
// one-shot read of the write's registers (Session::queueOnceRead).
QString readBackText(Session &session, const Assignment &a, const Notice &n);

// Reads the written registers back and compares; false when one differs or
// cannot be read. Returns an exit code through `rc` for line failures.
// `unknown`: the writes' outcomes were not known, and the words say whether
// the PLC holds the values written.
bool verifyWrites(Session &session, const QList<Assignment> &written, int *rc, bool unknown = false);

#endif
