// SPDX-License-Identifier: MIT
#include "ReplayPlan.h"

namespace {

QString seconds(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 3);
}

QString lostText(const QString &reason, qint64 atUs)
{
    return QStringLiteral("the captured line was lost here, %1 s into the capture: %2").arg(seconds(atUs), reason);
}

}  // namespace

QString replayBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

ReplayPlan::ReplayPlan(const Capture &capture)
{
    qint64 sentAt = 0;
    for (const CaptureEvent &e : capture.events) {
        if (e.direction == lineevent::Direction) {
            if (!e.bytes.startsWith(lineevent::Lost))
                continue;
            // The replay ends at the first loss: what came after it is
            // another line's (an adapter plugged in again).
            QString reason = QString::fromUtf8(e.bytes.mid(int(qstrlen(lineevent::Lost)))).trimmed();
            if (reason.isEmpty())
                reason = QStringLiteral("no reason recorded");
            if (m_exchanges.empty()) {
                m_lostFirst = reason;
                m_lostFirstAtUs = e.atUs;
            } else {
                m_exchanges.back().lost = reason;
                m_exchanges.back().lostAtUs = e.atUs;
            }
            break;
        } else if (e.direction == '>') {
            m_exchanges.push_back({e.bytes, {}, QString(), 0});
            sentAt = e.atUs;
        } else if (!m_exchanges.empty()) {
            // Bytes before the first frame answered nothing the replay is asked.
            m_exchanges.back().answers.push_back({std::chrono::microseconds(e.atUs - sentAt), e.bytes});
        }
    }
}

const ReplayPlan::Exchange *ReplayPlan::next(const QByteArray &request)
{
    if (!m_ended.isEmpty()) {
        ++m_pastTheEnd;
        return nullptr;
    }
    const std::size_t number = m_next + 1;  // as a user counts them
    if (m_next == 0 && !m_lostFirst.isEmpty()) {
        m_ended = lostText(m_lostFirst, m_lostFirstAtUs);
    } else if (m_next > 0 && !m_exchanges[m_next - 1].lost.isEmpty()) {
        const Exchange &before = m_exchanges[m_next - 1];
        m_ended = lostText(before.lost, before.lostAtUs);
    } else if (m_next >= m_exchanges.size()) {
        m_ended = QStringLiteral("the capture ends after %1 requests; request %2 has no recorded answer")
                      .arg(m_exchanges.size()).arg(number);
    } else if (m_exchanges[m_next].request != request) {
        ++m_differed;
        m_ended = QStringLiteral("request %1 is not the one recorded (sent %2, recorded %3): another command or "
                                 "other settings than the capture's")
                      .arg(number).arg(replayBytes(request), replayBytes(m_exchanges[m_next].request));
        return nullptr;
    } else {
        ++m_asRecorded;
        return &m_exchanges[m_next++];
    }
    ++m_pastTheEnd;
    return nullptr;
}
