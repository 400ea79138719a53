// SPDX-License-Identifier: MIT
// The host's side of the polling loop: ComCommunication gives the frame,
// the line carries it and brings back what came, DataCom judges it.
#ifndef TOOLS_POLLER_H
#define TOOLS_POLLER_H

#include "DriverApi.h"
#include "SerialLine.h"
#include "Summary.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <functional>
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
        int frameBytes = 0;      // the frame's and its reply's sizes, for
        int replyLen = 0;        // their time on the line
        QString lostReason;
    };

    Poller(DriverApi &driver, COM_INFO &info, SerialLine &line, PollStats &stats);

    // Registers the completion callback with the driver.
    void attach();

    // One cycle; Idle when the driver has nothing to send.
    Step step();

    // Called before each frame is sent (the virtual PLC's moving values).
    std::function<void()> beforeSend;

    // Completion notices that came since the last call, in order.
    std::vector<Notice> takeNotices();

    // How a request's frame was abandoned: the driver's code (0 if it was
    // not), and whether the PLC's last word was a NAK.
    struct Failure
    {
        int code = 0;
        bool nak = false;
    };
    Failure failure(int reqType, int reqId) const { return m_abandoned.value(qMakePair(reqType, reqId)); }
    int abandonCode(int reqType, int reqId) const { return failure(reqType, reqId).code; }

private:
    DriverApi &m_driver;
    COM_INFO &m_info;
    SerialLine &m_line;
    PollStats &m_stats;
    QHash<QPair<int, int>, Failure> m_abandoned;
};

#endif
