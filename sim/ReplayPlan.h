// SPDX-License-Identifier: MIT
// Answers as a captured line did: the recorded bytes after each recorded
// frame, at the recorded times after it, request by request in order. Late
// answers, NAKs, noise, echo and silence all come back as they were.
#ifndef SIM_REPLAY_PLAN_H
#define SIM_REPLAY_PLAN_H

#include "CaptureFile.h"

#include <chrono>
#include <vector>

class ReplayPlan
{
public:
    struct Answer
    {
        std::chrono::microseconds after{0};  // since the request came
        QByteArray bytes;
    };
    struct Exchange
    {
        QByteArray request;
        std::vector<Answer> answers;
    };

    ReplayPlan() = default;
    explicit ReplayPlan(const Capture &capture);

    bool isEmpty() const { return m_exchanges.empty(); }
    int size() const { return int(m_exchanges.size()); }

    // The recorded answers to the next request, or null once the capture is
    // used up. A request other than the recorded one is still answered as
    // recorded, and counted.
    const Exchange *next(const QByteArray &request);

    quint64 asRecorded() const { return m_asRecorded; }
    quint64 differed() const { return m_differed; }
    quint64 pastTheEnd() const { return m_pastTheEnd; }

private:
    std::vector<Exchange> m_exchanges;
    std::size_t m_next = 0;
    quint64 m_asRecorded = 0;
    quint64 m_differed = 0;
    quint64 m_pastTheEnd = 0;
};

#endif
