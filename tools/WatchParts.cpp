// SPDX-License-Identifier: MIT
#include "WatchParts.h"

bool isCyclicFrame(const RW_VAR &v)
{
    return v.rwFlag == 0 && v.reqType == 0 && v.reqId == -1;
}

bool PassTracker::frameSent(qint64 atMs)
{
    if (m_open)
        return false;
    m_open = true;
    m_startedMs = atMs;
    return true;
}

bool PassTracker::blockEnded()
{
    if (m_blocks <= 0 || !m_open)
        return false;
    if (++m_ended < m_blocks)
        return false;
    m_ended = 0;
    m_open = false;
    ++m_passes;
    return true;
}

void PeriodGate::passStarted(qint64 atMs)
{
    m_startedMs = atMs;
    m_nextMs = atMs + m_periodMs;
}

void PeriodGate::passEnded(qint64 atMs)
{
    if (m_periodMs <= 0 || atMs <= m_nextMs)
        return;
    const qint64 periods = (atMs - m_startedMs + m_periodMs - 1) / m_periodMs;
    m_nextMs = m_startedMs + periods * m_periodMs;
}

WriteSchedule::Match WriteSchedule::notice(int reqType, int reqId, int readBackClass)
{
    const auto back = m_readBacks.find(reqId);
    if (reqType == readBackClass && back != m_readBacks.end()) {
        const Match m{Match::ReadBack, back->second};
        m_readBacks.erase(back);
        return m;
    }
    const int index = m_noticed++;
    return index < m_writes ? Match{Match::Write, index} : Match{};
}

bool WatchEnd::over(qint64 nowMs, int passes, bool writesOpen, bool stopRequested) const
{
    if (stopRequested)
        return true;
    const bool timeUp = m_durationMs > 0 && nowMs >= m_durationMs;
    const bool passesDone = m_passes > 0 && passes >= m_passes;
    return (timeUp || passesDone) && !writesOpen;
}
