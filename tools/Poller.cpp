// SPDX-License-Identifier: MIT
#include "Poller.h"

#include <mutex>

namespace {

// The callback has no context argument, so the notices wait in one queue of
// the process. The driver calls it on the polling thread with its list lock
// held: it only records.
std::mutex noticeMutex;
std::vector<Notice> notices;

void onNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
{
    std::lock_guard<std::mutex> lock(noticeMutex);
    notices.push_back({port, reqType, reqId, status});
}

}  // namespace

Poller::Poller(DriverApi &driver, COM_INFO &info, SerialLine &line, PollStats &stats)
    : m_driver(driver), m_info(info), m_line(line), m_stats(stats)
{
}

void Poller::attach()
{
    m_driver.RegistCallBackFuncIntf(&onNotice, 0);
}

std::vector<Notice> Poller::takeNotices()
{
    std::lock_guard<std::mutex> lock(noticeMutex);
    std::vector<Notice> taken;
    taken.swap(notices);
    return taken;
}

Poller::Step Poller::step()
{
    Step s;
    const Protocol *p = m_driver.ComCommunication();
    if (!p)
        return s;
    // The record lives in the driver's pending list only until DataCom.
    const QByteArray frame = p->frame;
    const int replyLen = p->replyLen;
    s.var = p->var;
    s.frameBytes = frame.size();
    s.replyLen = replyLen;

    if (beforeSend)
        beforeSend();
    if (!m_stats.clock.isValid())
        m_stats.clock.start();
    SerialLine::Result r = m_line.exchange(frame, replyLen);
    m_stats.elapsedNs = m_stats.clock.nsecsElapsed();
    if (r.lost) {
        s.outcome = Outcome::LineLost;
        s.lostReason = r.lostReason;
        return s;
    }
    ++m_stats.framesSent;
    s.nak = r.nak;
    s.code = m_driver.DataCom(&r.reply);
    if (s.code != 1)
        m_line.settle();
    if (s.code == 1) {
        ++m_stats.goodReplies;
        s.outcome = Outcome::Good;
        s.lastFrame = m_info.frameDone >= m_info.frameTotal;
    } else if (s.code == 0) {
        ++m_stats.retries;
        s.outcome = Outcome::Retry;
    } else {
        m_stats.abandoned[s.code] += 1;
        m_abandoned.insert(qMakePair(s.var.reqType, s.var.reqId), Failure{s.code, s.nak});
        s.outcome = Outcome::Abandoned;
        s.lastFrame = true;
    }
    return s;
}
