// SPDX-License-Identifier: MIT
// Answers as a captured line did: the recorded bytes after each recorded
// frame, at the recorded times after it, request by request in order. Late
// answers, NAKs, noise, echo and silence all come back as they were.
//
// A replay tells the truth or ends: a request other than the recorded one
// (another command, other settings), a request after the capture's last, or
// one after the point where the captured line was lost gets no answer, and
// the replay ends there with its reason (ended()); nothing is answered after
// that. A run that is replayed can thus never show a value its line did not
// give it.
#ifndef SIM_REPLAY_PLAN_H
#define SIM_REPLAY_PLAN_H

#include "CaptureFile.h"

#include <QString>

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
        // The captured line was lost after this request went out: its
        // reason and the capture's time of it, in microseconds.
        QString lost;
        qint64 lostAtUs = 0;
    };

    ReplayPlan() = default;
    explicit ReplayPlan(const Capture &capture);

    bool isEmpty() const { return m_exchanges.empty(); }
    int size() const { return int(m_exchanges.size()); }

    // The recorded answers to the next request, or null once the replay has
    // ended (ended() says why), this request ending it or not.
    const Exchange *next(const QByteArray &request);

    // Why the replay ended; empty while it goes on as recorded.
    const QString &ended() const { return m_ended; }

    quint64 asRecorded() const { return m_asRecorded; }
    quint64 differed() const { return m_differed; }
    quint64 pastTheEnd() const { return m_pastTheEnd; }

private:
    std::vector<Exchange> m_exchanges;
    QString m_lostFirst;  // the line was lost before any request went out
    qint64 m_lostFirstAtUs = 0;
    std::size_t m_next = 0;
    QString m_ended;
    quint64 m_asRecorded = 0;
    quint64 m_differed = 0;
    quint64 m_pastTheEnd = 0;
};

// "02 30 31 35 31 ...": a frame in a message.
QString replayBytes(const QByteArray &bytes);

#endif
