// SPDX-License-Identifier: MIT
// The watch's side of an adapter pulled out and put back: on a loss, every
// value is marked stale with the reason and a record says so; then the line
// is opened again as Reconnect says (the same path, a link followed anew;
// the built-in virtual PLC's new pty), and once it is back a record and a
// note say from when to when it was lost. A line that ended for good (a
// replay) is not waited for.
#ifndef TOOLS_LINE_RETURN_H
#define TOOLS_LINE_RETURN_H

#include "Freshness.h"
#include "Reconnect.h"
#include "RecordLog.h"
#include "Records.h"
#include "Session.h"

#include <QElapsedTimer>

#include <functional>

class LineReturn
{
public:
    using Say = std::function<void(const QString &)>;
    // `log` may be null (the table only); `clock` is the watch's.
    LineReturn(Session &session, const QList<Address> &list, Freshness &fresh, RecordLog *log,
               const QElapsedTimer &clock, Say say, Reconnect::Policy policy = Reconnect::Policy());

    // The line was lost with `reason` after `passes` passes: waits until it
    // is open again (true) or `over()` says the watch is over first, or the
    // line ended for good (false; the watch ends with the reason).
    bool waitAfterLoss(const QString &reason, int passes, const std::function<bool()> &over);

    // Losses the watch came back from.
    int gaps() const { return m_gaps; }

private:
    void logRecord(int passes, const QString &reason);

    Session &m_s;
    const QList<Address> &m_list;
    Freshness &m_fresh;
    RecordLog *m_log;
    const QElapsedTimer &m_clock;
    Say m_say;
    Reconnect m_reconnect;
    int m_gaps = 0;
};

#endif
