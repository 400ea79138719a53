// SPDX-License-Identifier: MIT
// Whether a watched value is the PLC's, register by register.
//
// A value is fresh only when the answer to its own read frame carried it:
//   - a read that failed, or whose answer was withdrawn (it may have been a
//     copy of another), leaves its registers stale until they are read again;
//   - the driver puts a written value into its image when the write is
//     framed, before the PLC has it: a register being written is not fresh,
//     and after its write was acknowledged it is fresh again only from a read
//     that began after the acknowledgement; after a write was refused, or its
//     outcome is unknown, it is stale until it is read again;
//   - each station's registers are its own: a frame of one station says
//     nothing of another's, so a silent station's values go stale while the
//     others' stay fresh;
//   - a 32-bit value over two registers is fresh only when both halves came
//     in one answer: two frames are two moments, and a counter stepping
//     between them would show a value it never held.
#ifndef TOOLS_FRESHNESS_H
#define TOOLS_FRESHNESS_H

#include "Addresses.h"
#include "DriverApi.h"
#include "Records.h"

#include <QList>
#include <QVector>

class Freshness
{
public:
    enum class Why {
        NotRead,
        Fresh,
        ReadFailed,          // its last read was abandoned
        Withdrawn,           // the answer that carried it may have been a copy
        Writing,             // a write of it is on its way
        WrittenNotReadBack,  // written and acknowledged, not read since
        WriteRefused,        // the PLC refused its write
        WriteUnknown,        // its write may or may not have been taken
        Torn,                // its halves came in two answers
        AtRisk,              // a copy the line may still bring would withdraw its answer
        LineLost,            // the line was lost since it was read
    };

    explicit Freshness(const QList<Address> &variables);

    // A cyclic read frame's outcome: `answerId` names the answer that carried
    // it when it was good; `code` and `nak` how it failed otherwise.
    void read(const RW_VAR &v, bool good, quint64 answerId, int code, bool nak);
    // A write frame went out and is not answered yet (a resend follows).
    void writing(const RW_VAR &v);
    // A write frame was acknowledged by its own acknowledgement.
    void written(const RW_VAR &v);
    // A write frame was abandoned: refused for certain, or its outcome unknown.
    void writeFailed(const RW_VAR &v, bool unknown, int code, bool nak);
    // The answer that carried this frame (a read's values, a write's
    // acknowledgement) was withdrawn after it was taken.
    void withdrawn(const RW_VAR &v);
    // The line was lost (an adapter pulled out): every value is stale until
    // it is read again, and says why.
    void lineLost(const QString &reason);

    // Variable `i` as a whole: fresh only if every register of it is.
    // `atRiskFrom`: answers from this number on may yet be withdrawn (the
    // line discipline's atRiskFrom(); 0: none).
    VariableState state(int i, quint64 atRiskFrom = 0) const;
    Why why(int i, quint64 atRiskFrom = 0) const;

    // "its last read failed", "written, not read back yet"...
    static QString words(Why why);

private:
    struct Register
    {
        Why why = Why::NotRead;
        quint64 answerId = 0;
        int code = 0;
        bool nak = false;
    };
    // Calls f(register) for each register of a variable the record covers.
    template <typename F>
    void each(const RW_VAR &v, F f);

    const QList<Address> &m_variables;
    QVector<QVector<Register>> m_registers;
    QString m_lostReason;
};

#endif
