// SPDX-License-Identifier: MIT
#include "Reconnect.h"

void Reconnect::lost(qint64 atMs, const QString &reason)
{
    if (m_down)
        return;  // a loss while trying is the same gap
    m_down = true;
    m_gap = Gap{atMs, 0, reason, 0};
    m_waitMs = m_policy.firstWaitMs;
    m_nextTryMs = atMs + m_waitMs;
    m_saidMs = atMs;
    m_lastError.clear();
    m_say = Say::Lost;
}

qint64 Reconnect::waitMs(qint64 nowMs) const
{
    if (!m_down)
        return -1;
    return qMax<qint64>(0, m_nextTryMs - nowMs);
}

void Reconnect::tried(qint64 nowMs, bool opened, const QString &error)
{
    if (!m_down)
        return;
    ++m_gap.tries;
    if (opened) {
        m_down = false;
        m_gap.toMs = nowMs;
        m_say = Say::Back;
        return;
    }
    m_lastError = error;
    m_waitMs = qMin(m_policy.capMs, m_waitMs * 2);
    m_nextTryMs = nowMs + m_waitMs;
    if (m_say == Say::Nothing && nowMs - m_saidMs >= m_policy.sayEveryMs) {
        m_say = Say::StillDown;
        m_saidMs = nowMs;
    }
}

QString Reconnect::takeWords(const QString &device)
{
    const Say say = m_say;
    m_say = Say::Nothing;
    switch (say) {
    case Say::Nothing:
        return QString();
    case Say::Lost:
        return QStringLiteral("line lost: %1; every value is stale; opening %2 again (every %3 at most)")
            .arg(m_gap.reason, device, gapLengthText(m_policy.capMs));
    case Say::StillDown:
        return QStringLiteral("line still lost after %1 and %2 tries: %3")
            .arg(gapLengthText(m_saidMs - m_gap.fromMs)).arg(m_gap.tries).arg(m_lastError);
    case Say::Back:
        return QStringLiteral("line back after %1 (%2 tries): %3 open again; values stale until read again")
            .arg(gapLengthText(m_gap.lengthMs())).arg(m_gap.tries).arg(device);
    }
    return QString();
}

QString gapLengthText(qint64 ms)
{
    if (ms < 60000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    const qint64 s = (ms + 500) / 1000;
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}
