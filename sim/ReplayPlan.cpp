// SPDX-License-Identifier: MIT
#include "ReplayPlan.h"

ReplayPlan::ReplayPlan(const Capture &capture)
{
    qint64 sentAt = 0;
    for (const CaptureEvent &e : capture.events) {
        if (e.direction == '>') {
            m_exchanges.push_back({e.bytes, {}});
            sentAt = e.atUs;
        } else if (!m_exchanges.empty()) {
            // Bytes before the first frame answered nothing the replay is asked.
            m_exchanges.back().answers.push_back({std::chrono::microseconds(e.atUs - sentAt), e.bytes});
        }
    }
}

const ReplayPlan::Exchange *ReplayPlan::next(const QByteArray &request)
{
    if (m_next >= m_exchanges.size()) {
        ++m_pastTheEnd;
        return nullptr;
    }
    const Exchange &e = m_exchanges[m_next++];
    if (e.request == request)
        ++m_asRecorded;
    else
        ++m_differed;
    return &e;
}
