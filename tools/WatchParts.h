// SPDX-License-Identifier: MIT
// The parts of the watch loop, one concern each and no I/O: the loop in
// WatchCommand.cpp feeds them what the poller did and carries out what they
// decide.
//   PassTracker   which frames make up a pass of the cyclic list, and when
//                 one begins and ends
//   PeriodGate    when the next pass may begin (--period)
//   WriteSchedule when the --write values go in, and which notice belongs
//                 to which write or read-back
//   WatchEnd      when the watch is over (--duration, --passes, writes open)
#ifndef TOOLS_WATCH_PARTS_H
#define TOOLS_WATCH_PARTS_H

#include "DriverApi.h"

#include <QString>
#include <QtGlobal>

#include <map>

// A frame of the cyclic list (the driver's rebuilt blocks carry reqId -1).
bool isCyclicFrame(const RW_VAR &v);

class PassTracker
{
public:
    // `blocks`: what ReCreatReadVarList made of the list.
    explicit PassTracker(int blocks) : m_blocks(blocks) {}

    int passes() const { return m_passes; }
    bool open() const { return m_open; }
    qint64 startedMs() const { return m_startedMs; }

    // A cyclic frame is going out at `atMs`; true when it opens a pass (a
    // pass begins when its first frame goes out, not when its answer is in:
    // the PLC may change the value while the answer is on its way).
    bool frameSent(qint64 atMs);
    // A cyclic frame's request ended, answered or abandoned (not a retry);
    // true when it was the pass's last block.
    bool blockEnded();

private:
    int m_blocks;
    int m_ended = 0;  // blocks of the open pass that ended
    int m_passes = 0;
    bool m_open = false;
    qint64 m_startedMs = 0;
};

// A pass begins at most once a period, counted from the previous pass's
// beginning. A pass that runs over its period (retries, time-outs, a held
// answer) is followed at the next whole period from its beginning, never at
// once: faults neither crowd passes together nor catch up on the periods
// they cost.
class PeriodGate
{
public:
    explicit PeriodGate(qint64 periodMs) : m_periodMs(periodMs) {}

    // Milliseconds the next pass must wait at `nowMs`; 0: it may begin.
    qint64 waitMs(qint64 nowMs) const { return m_periodMs > 0 ? qMax<qint64>(0, m_nextMs - nowMs) : 0; }
    void passStarted(qint64 atMs);
    void passEnded(qint64 atMs);

private:
    qint64 m_periodMs;
    qint64 m_startedMs = 0;
    qint64 m_nextMs = 0;
};

class WriteSchedule
{
public:
    explicit WriteSchedule(int writes) : m_writes(writes), m_queued(writes == 0) {}

    // The writes go in once the first pass is done, as a screen's do: while
    // the list is polled.
    bool due(int passes) const { return !m_queued && passes >= 1; }
    void queued() { m_queued = true; }

    // What a completion notice is, in the order the notices come.
    struct Match
    {
        enum Kind { ReadBack, Write, Other } kind = Other;
        int write = -1;  // the assignment it belongs to
    };
    // `reqType`, `reqId`: the notice's; `readBackClass` the request class of
    // one-shot reads.
    Match notice(int reqType, int reqId, int readBackClass);
    // A write whose outcome the line could not tell is read back.
    void readBackQueued(int reqId, int write) { m_readBacks[reqId] = write; }

    // Writes without their notice yet, or read-backs without theirs.
    bool open() const { return m_noticed < m_writes || !m_readBacks.empty(); }
    // The first write that has no notice yet.
    int firstUnanswered() const { return m_noticed; }
    int count() const { return m_writes; }

private:
    int m_writes;
    bool m_queued;
    int m_noticed = 0;
    std::map<int, int> m_readBacks;  // one-shot read's reqId -> the write it checks
};

// When the watch stops: at a stop request, or once the duration or the
// passes are done and no write is open.
class WatchEnd
{
public:
    WatchEnd(double durationSec, int passes) : m_durationMs(qint64(durationSec * 1000)), m_passes(passes) {}
    bool over(qint64 nowMs, int passes, bool writesOpen, bool stopRequested) const;
    // The time left, for a wait not to sleep past the end; -1 without a duration.
    qint64 leftMs(qint64 nowMs) const { return m_durationMs > 0 ? qMax<qint64>(0, m_durationMs - nowMs) : -1; }

private:
    qint64 m_durationMs;
    int m_passes;
};

#endif
