// SPDX-License-Identifier: MIT
// The host's side of the polling loop: ComCommunication gives the frame,
// the line carries it and brings back what came, DataCom judges it.
//
// Beside the driver's own bookkeeping the poller keeps what only the line
// knows: whether each frame went out at all, how each attempt ended, and
// which accepted answers were withdrawn afterwards. A request is good only
// when every one of its frames was answered by its own answer.
#ifndef TOOLS_POLLER_H
#define TOOLS_POLLER_H

#include "DriverApi.h"
#include "SerialLine.h"
#include "StationList.h"
#include "Summary.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

struct Notice
{
    int port, reqType, reqId, status;  // status 1 good, 2 abandoned
};

class Poller
{
public:
    enum class Outcome { Idle, Good, Retry, Abandoned, LineLost };
    struct Step
    {
        Outcome outcome = Outcome::Idle;
        RW_VAR var;        // the variable of the frame that was on the line
        int code = 0;      // DataCom's result
        bool lastFrame = false;  // the frame finished its request
        bool nak = false;        // the PLC refused the frame
        bool sent = false;       // the frame went out on the line
        quint64 answerId = 0;    // the accepted answer, if any
        int frameBytes = 0;      // the frame's and its reply's sizes, for
        int replyLen = 0;        // their time on the line
        QString lostReason;
        // Answers accepted earlier (or this step's own) that the line has
        // since shown may have been copies or another frame's: the registers
        // they carried, or the writes they confirmed, must not be trusted.
        std::vector<RW_VAR> withdrawn;
        bool withdrawnIsThis = false;
    };

    // How a request went on the line, over all its frames.
    struct Failure
    {
        int code = 0;          // the driver's code of an abandoned frame (0 if none was)
        bool nak = false;      // and the PLC's last word was a NAK
        bool withdrawn = false;  // one of its answers was withdrawn
        // A write: an abandoned frame of it went out and was not refused
        // every time, so the PLC may have taken it.
        bool outcomeUnknown = false;
        bool notSent = false;  // an abandoned frame of it never went out
        int sent = 0;          // frames of it that went out, resends counted
        int acked = 0;         // frames of it answered by their own answer
        bool failed() const { return code != 0 || withdrawn; }
        // A write the PLC cannot have taken: nothing of it acknowledged, and
        // every frame of it unsent or refused each time it went out.
        bool certainlyNotWritten() const { return code != 0 && acked == 0 && !outcomeUnknown; }
    };

    Poller(DriverApi &driver, COM_INFO &info, SerialLine &line, PollStats &stats);

    // Registers the completion callback with the driver.
    void attach();

    // One cycle; Idle when the driver has nothing to send.
    Step step();

    // At the end of a run: lets the line bring what it still has, so that a
    // copy shows; the variables whose answers were withdrawn.
    std::vector<RW_VAR> settle();

    // Called before each frame is sent (the virtual PLC's moving values).
    std::function<void()> beforeSend;

    // Completion notices that came since the last call, in order. A write's
    // notice whose acknowledgement or NAK a copy still to come could withdraw
    // (a twin of the answer before it, or taken after one) is held back until
    // the line has been read a time-out past it, or settled, or the answer
    // withdrawn: so a write is called confirmed, or refused, only once its
    // answer can no longer turn out to be another frame's. The
    // notices after a held one wait behind it, in order.
    std::vector<Notice> takeNotices();
    // A notice held back (see takeNotices), or null: at a run's end, what it
    // says is what the run knows.
    const Notice *heldNotice(int reqType, int reqId) const;
    bool holding() const { return !m_held.empty(); }

    Failure failure(int reqType, int reqId) const { return m_requests.value(qMakePair(reqType, reqId)); }
    // Write requests in the order their first frame came up: the driver
    // serves its write list first in, first out.
    const std::vector<QPair<int, int>> &writeRequests() const { return m_writeRequests; }
    int abandonCode(int reqType, int reqId) const { return failure(reqType, reqId).code; }
    // How each station's frames went, by the station each frame named.
    const std::map<int, StationTally> &stationTally() const { return m_stationTally; }

private:
    // The attempts of the frame being sent, until it is answered or abandoned.
    struct Attempts
    {
        QByteArray frame;
        int sent = 0;
        int naks = 0;
    };
    // The variables of withdrawn answers; marks their requests.
    std::vector<RW_VAR> withdrawnVars(const std::vector<quint64> &ids);
    void remember(quint64 answerId, const RW_VAR &var);

    DriverApi &m_driver;
    COM_INFO &m_info;
    SerialLine &m_line;
    PollStats &m_stats;
    QHash<QPair<int, int>, Failure> m_requests;
    std::vector<QPair<int, int>> m_writeRequests;
    Attempts m_attempts;
    bool m_retryNext = false;
    // Accepted answers a withdrawal can still reach, oldest first.
    std::vector<std::pair<quint64, RW_VAR>> m_answered;
    std::map<int, StationTally> m_stationTally;
    struct Held
    {
        Notice notice;
        qint64 dueNs = 0;  // 0: free to go
    };
    std::deque<Held> m_held;
    QHash<QPair<int, int>, quint64> m_lastAnswer;  // a write's latest acknowledgement or NAK taken
    qint64 m_readUntilNs = 0;  // the line was read from here on (an exchange began, or it settled)
};

#endif
