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

// "write D100 = 1234 (0x04D2): confirmed by the PLC" or the code it was
// abandoned with; `ok` tells which.
QString noticeText(Session &session, const Assignment &a, const Notice &n, bool *ok);

// Reads the written registers back and compares; false when one differs or
// cannot be read. Returns an exit code through `rc` for line failures.
bool verifyWrites(Session &session, const QList<Assignment> &written, int *rc);

#endif
