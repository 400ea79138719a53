// SPDX-License-Identifier: MIT
// serve's polling side: the watch's loop over the session, from the watch's
// parts (WatchParts.h: passes, the period gate, the end), the freshness of
// every value and writes through the host's write road; it publishes what it
// knows to the hub and takes the page's writes from it. The line runs at the
// loop's pace alone: clients only read snapshots. The page's writes come at
// any time, so their notices are matched here, in the order the driver's
// write list serves them, rather than by the watch's fixed WriteSchedule.
#ifndef TOOLS_SERVE_SERVE_LOOP_H
#define TOOLS_SERVE_SERVE_LOOP_H

#include "Addresses.h"
#include "Freshness.h"
#include "Hub.h"
#include "Poller.h"
#include "Writes.h"

#include <QElapsedTimer>
#include <QList>
#include <QVector>

#include <deque>
#include <functional>
#include <map>

class LineReturn;
class Session;

class ServeLoop
{
public:
    ServeLoop(Session &session, const QList<Address> &variables, Hub &hub, bool writesAllowed);

    // Polls until a stop signal or `durationSec` (0: none); a line lost is
    // opened again as the watch does (LineReturn), its gap marked on the
    // page, unless it ended for good (a replay): then the run ends. An exit
    // code.
    int run(double durationSec, int periodMs);

private:
    // A write from the page, from its request to its outcome.
    struct WebWrite
    {
        int id = 0;
        int order = 0;     // among the writes handed to the driver
        int row = -1;
        Assignment assignment;
        enum class State { Pending, Confirmed, Unknown, Failed } state = State::Pending;
        QString text;      // the outcome as the write command words it
        QString readBack;  // what a read after it found
    };

    // A line lost, from its loss until it is back (true) or the run is over
    // (false): the gap on the page, the values stale meanwhile.
    bool waitAfterLoss(LineReturn &lineReturn, const QString &reason, const std::function<bool()> &over);
    void takeWrites();
    Hub::Answer judge(const std::string &variable, const std::string &value, WebWrite *out);
    void onNotice(const Notice &n);
    void onStep(const Poller::Step &step);
    void checkReadBacks();
    // The latest state to the hub; at most as often as the page needs it,
    // unless `force`.
    void publish(bool force = false);

    Session &m_s;
    const QList<Address> &m_list;
    Hub &m_hub;
    const bool m_writesAllowed;
    Freshness m_fresh;
    QElapsedTimer m_clock;
    QVector<qint64> m_freshAtMs;  // when each row was last read fresh; -1 never
    int m_passes = 0;
    bool m_somethingFailed = false;
    std::deque<WebWrite> m_writes;       // the latest writes, shown on the page
    int m_nextId = 1;
    int m_queued = 0;                    // writes handed to the driver
    int m_noticed = 0;                   // of them, the ones with a notice
    std::map<int, int> m_readBacks;      // one-shot read's reqId -> write id
    qint64 m_lastPublishMs = -100000;
    quint64 m_framesPublished = ~0ull;
    int m_passesInHistory = -1;
    bool m_changed = true;
    // The line's losses, the latest last: epoch milliseconds, to 0 while down.
    struct Gap
    {
        qint64 fromMs = 0;
        qint64 toMs = 0;
        QString reason;
    };
    std::deque<Gap> m_gaps;
    bool m_lineDown = false;
    QString m_lineNote;  // the latest words about a loss or a return
};

#endif
