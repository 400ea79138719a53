// SPDX-License-Identifier: MIT
// Values a user writes: "D100=1234", "M5=1", "D200=1,2,0x10" (consecutive
// registers), "D200:f32=12.5" (a typed value, see ValueTypes.h),
// "D300:str8=PUMP 1" (one string, commas and all), "3:D100=5" (station 3;
// the stations of a run's variables and writes set the driver's mode,
// Session::resolveStation),
// "setpoint=21.5" (a project variable by its name, in its type and scaling),
// queued through SetRegisterData as a screen would.
//
// A bit of a word, "D100.5=1": the PLC has no command that writes one bit
// of a D register, so the write command reads the word, sets or clears the
// bit, writes the whole word back and reads it back. That is not atomic: a
// change the PLC's program makes to the word's other bits between the read
// and the write is overwritten. The read-back says when the word no longer
// holds what was written.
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
    QByteArray bytes;  // the host's value layout, address.values of them; the word for a bit of a word
    int bit = -1;      // a bit of a word: the value it is given (0 or 1)

    bool isWordBit() const { return address.format.type == ValueType::WordBit; }
    // "1234 (0x04D2)", "1, 2", a bit of a word with its word: "1 (D100 = 0x0030)".
    QString valueText() const;
    // Whether value `k` of a read of the variable is the one written (a bit
    // of a word: its bit).
    bool heldIn(const QByteArray &read, int k) const;
};

// How assignments are taken.
struct AssignmentRules
{
    // Bits of words are taken (the write command's read-modify-write).
    bool wordBits = false;
    // Variables a name before '=' may name (a project's).
    const QList<Address> *named = nullptr;
};

// Parses and checks every assignment; prints the reason for the first
// refused one and returns an exit code.
int parseAssignments(Session &session, const QStringList &items, QList<Assignment> *out,
                     const AssignmentRules &rules = AssignmentRules());

// A bit of a word given the word read from the PLC: its bytes become the
// word with the bit set or cleared.
void applyWordBit(Assignment *a, const QByteArray &word);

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
