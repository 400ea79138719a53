// SPDX-License-Identifier: MIT
// A watch that outlives an adapter pulled out and put back: when the line is
// lost, when to try opening it again (a back-off that starts short and
// doubles up to a cap), what to tell the user, and the gap to mark in the
// records once it is back. No I/O and no clock: the loop gives the times
// and does the opening.
//
//   lost(at, why)  -> Down; each value stale with "line lost: why"
//   due(now)       -> time to try; tried(now, false, error) -> wait longer
//   tried(now, true) -> Up again; gap() says from when to when
//
// A line that ended for good (a replay with nothing true left to answer) is
// not reopened: the watch ends with its reason.
#ifndef TOOLS_RECONNECT_H
#define TOOLS_RECONNECT_H

#include <QString>
#include <QtGlobal>

class Reconnect
{
public:
    struct Policy
    {
        qint64 firstWaitMs = 100;  // the first try after a loss
        qint64 capMs = 2000;       // the longest wait between tries (opening a missing path costs nothing)
        // A try that failed is said again at most this often.
        qint64 sayEveryMs = 30000;
    };
    struct Gap
    {
        qint64 fromMs = 0;  // when the line was lost
        qint64 toMs = 0;    // when it was open again
        QString reason;
        int tries = 0;      // opening attempts, the one that worked included
        qint64 lengthMs() const { return toMs - fromMs; }
    };

    Reconnect() = default;
    explicit Reconnect(Policy policy) : m_policy(policy) {}

    bool down() const { return m_down; }
    const QString &reason() const { return m_gap.reason; }

    // The line was lost at `atMs`; the first try comes a first wait later.
    void lost(qint64 atMs, const QString &reason);
    // Milliseconds until the next try at `nowMs`; 0: try now. -1 while up.
    qint64 waitMs(qint64 nowMs) const;
    // A try at `nowMs` opened the line (up again, the gap closed) or did not
    // (`error`: why), the next wait doubled up to the cap.
    void tried(qint64 nowMs, bool opened, const QString &error = QString());

    // The gap of the last loss, once the line is back.
    const Gap &gap() const { return m_gap; }
    // The wait before the next try, for the words.
    qint64 currentWaitMs() const { return m_waitMs; }

    // What to say, if anything, after lost() or tried(): the loss, a failed
    // try now and then (not every one), the line back with its gap. Empty:
    // nothing new to say. Asking clears it.
    QString takeWords(const QString &device);

private:
    Policy m_policy;
    bool m_down = false;
    Gap m_gap;
    qint64 m_waitMs = 0;
    qint64 m_nextTryMs = 0;
    qint64 m_saidMs = 0;
    QString m_lastError;
    enum class Say { Nothing, Lost, StillDown, Back } m_say = Say::Nothing;
};

// "4.2 s", "1 min 5 s": a gap's length in words.
QString gapLengthText(qint64 ms);

#endif
