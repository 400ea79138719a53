// SPDX-License-Identifier: MIT
#include "Poller.h"

#include <algorithm>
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
    std::vector<Notice> taken;
    {
        std::lock_guard<std::mutex> lock(noticeMutex);
        taken.swap(notices);
    }
    const quint64 from = m_line.discipline().withdrawableFrom();
    const qint64 due = (m_stats.clock.isValid() ? m_stats.clock.nsecsElapsed() : 0)
                       + qint64(m_line.settings().timeoutMs) * 1000000 + 1;
    for (const Notice &n : taken) {
        const quint64 answer = m_lastAnswer.value(qMakePair(n.reqType, n.reqId));
        const bool atRisk = from != 0 && answer >= from;
        m_held.push_back({n, atRisk ? due : 0});
    }
    std::vector<Notice> out;
    while (!m_held.empty()) {
        const Held &h = m_held.front();
        if (h.dueNs != 0 && m_readUntilNs < h.dueNs && !failure(h.notice.reqType, h.notice.reqId).withdrawn)
            break;
        out.push_back(h.notice);
        m_held.pop_front();
    }
    return out;
}

const Notice *Poller::heldNotice(int reqType, int reqId) const
{
    for (const Held &h : m_held) {
        if (h.notice.reqType == reqType && h.notice.reqId == reqId)
            return &h.notice;
    }
    return nullptr;
}

void Poller::remember(quint64 answerId, const RW_VAR &var)
{
    // As far back as the discipline can withdraw.
    constexpr std::size_t Kept = 64;
    m_answered.emplace_back(answerId, var);
    if (m_answered.size() > Kept)
        m_answered.erase(m_answered.begin());
}

std::vector<RW_VAR> Poller::withdrawnVars(const std::vector<quint64> &ids)
{
    std::vector<RW_VAR> vars;
    for (quint64 id : ids) {
        const auto it = std::find_if(m_answered.begin(), m_answered.end(),
                                     [id](const std::pair<quint64, RW_VAR> &a) { return a.first == id; });
        if (it == m_answered.end())
            continue;
        const RW_VAR v = it->second;
        m_answered.erase(it);
        ++m_stats.withdrawn;
        // A one-shot read or a write whose answer is withdrawn has not been
        // answered for certain, whatever its notice says.
        if (v.reqType != 0 || v.reqId != -1 || v.rwFlag != 0) {
            Failure &f = m_requests[qMakePair(v.reqType, v.reqId)];
            f.withdrawn = true;
            if (v.rwFlag == 1)
                f.outcomeUnknown = true;
        }
        vars.push_back(v);
    }
    return vars;
}

Poller::Step Poller::step()
{
    Step s;
    const Protocol *p = m_driver.ComCommunication();
    if (!p) {
        // Nothing to send: what the line still brings decides the notices held.
        if (!m_held.empty())
            s.withdrawn = settle();
        return s;
    }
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
    const bool resend = m_retryNext && frame == m_attempts.frame;
    if (!resend)
        m_attempts = Attempts{frame, 0, 0};
    const qint64 exchangeNs = m_stats.clock.nsecsElapsed();
    SerialLine::Result r = m_line.exchange(frame, replyLen, resend);
    m_stats.elapsedNs = m_stats.clock.nsecsElapsed();
    if (r.lost) {
        s.outcome = Outcome::LineLost;
        s.lostReason = r.lostReason;
        return s;
    }
    s.sent = r.sent;
    s.nak = r.nak;
    m_stats.framesSent += quint64(r.framesOnLine);
    if (r.sent) {
        ++m_attempts.sent;
        m_attempts.naks += r.nak ? 1 : 0;
    } else {
        ++m_stats.framesNotSent;
    }
    if (s.var.rwFlag == 1) {
        const QPair<int, int> key = qMakePair(s.var.reqType, s.var.reqId);
        if (!m_requests.contains(key))
            m_writeRequests.push_back(key);
        m_requests[key].sent += r.sent ? 1 : 0;
    }
    s.code = m_driver.DataCom(&r.reply);
    m_retryNext = s.code == 0;
    StationTally &tally = m_stationTally[s.var.station];
    tally.frames += r.sent ? 1 : 0;
    tally.naks += r.nak ? 1 : 0;
    if (s.code == 1) {
        ++tally.good;
    } else if (s.code != 0) {
        ++tally.abandoned;
        // 41 and up to 52: no reply, whatever the request's class.
        tally.noReply += s.code >= 41 && s.code < 71 ? 1 : 0;
    }
    s.answerId = s.code == 1 ? r.answerId : 0;
    if (s.code == 1) {
        ++m_stats.goodReplies;
        if (s.var.rwFlag == 1)
            ++m_requests[qMakePair(s.var.reqType, s.var.reqId)].acked;
        s.outcome = Outcome::Good;
        s.lastFrame = m_info.frameDone >= m_info.frameTotal;
    } else if (s.code == 0) {
        ++m_stats.retries;
        s.outcome = Outcome::Retry;
    } else {
        m_stats.abandoned[s.code] += 1;
        Failure &f = m_requests[qMakePair(s.var.reqType, s.var.reqId)];
        f.code = s.code;
        f.nak = s.nak;
        if (s.var.rwFlag == 1) {
            if (m_attempts.sent == 0)
                f.notSent = true;
            else if (m_attempts.naks < m_attempts.sent)
                f.outcomeUnknown = true;
        }
        s.outcome = Outcome::Abandoned;
        s.lastFrame = true;
    }
    // An acknowledgement or a NAK: either may turn out another frame's.
    if (r.answerId != 0) {
        remember(r.answerId, s.var);
        if (s.var.rwFlag == 1)
            m_lastAnswer[qMakePair(s.var.reqType, s.var.reqId)] = r.answerId;
    }
    const std::vector<quint64> withdrawn = m_line.takeWithdrawn();
    s.withdrawnIsThis = s.answerId != 0 && std::find(withdrawn.begin(), withdrawn.end(), s.answerId) != withdrawn.end();
    s.withdrawn = withdrawnVars(withdrawn);
    m_readUntilNs = exchangeNs;
    return s;
}

std::vector<RW_VAR> Poller::settle()
{
    m_line.settle();
    // A copy of every answer so far would have come by now.
    for (Held &h : m_held)
        h.dueNs = 0;
    return withdrawnVars(m_line.takeWithdrawn());
}
