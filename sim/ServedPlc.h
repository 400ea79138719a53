// SPDX-License-Identifier: MIT
// A virtual PLC served on a pseudo-terminal as zentor-vplc and the host's
// built-in PLC serve it: the server made from a ServerSetup and started,
// the animation clock, the history files written at the end, and the one
// stats line both print.
//
// The stats line, key and count in words a script can pick out:
//   requests 3 replies 2 discarded 0 busy-dropped 0 transactions 2
//   unanswered 1 faults nak=1 unplugs 1 plugs 1
//   | station 1: transactions 1 faults none | station 3: transactions 1 faults nak=1
// Faults name only the types that happened ("faults none" when none did);
// unplugs and plugs come once the adapter was pulled out; the stations'
// shares only on a line of several.
#ifndef SIM_SERVED_PLC_H
#define SIM_SERVED_PLC_H

#include "MemoryHistory.h"
#include "PtyServer.h"
#include "ServerSetup.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>

class ServedPlc
{
public:
    using Clock = std::chrono::steady_clock;
    // One animation step this often, counted from start().
    static constexpr std::chrono::milliseconds AnimatePeriod{100};

    ServedPlc() = default;
    // Stops serving; the histories are written by finish() only.
    ~ServedPlc();
    ServedPlc(const ServedPlc &) = delete;
    ServedPlc &operator=(const ServedPlc &) = delete;

    // Makes the server as the setup says (makeServer); false with a reason
    // (a setting it cannot take, a capture it cannot read). Once.
    bool prepare(const ServerSetup &setup, QString *error);
    // Opens the pty and serves; false with a reason.
    bool start(QString *error);
    // Both.
    bool start(const ServerSetup &setup, QString *error) { return prepare(setup, error) && start(error); }
    bool isStarted() const { return m_server && m_server->isRunning(); }

    // Null before a successful prepare().
    PtyServer *server() { return m_server.get(); }
    // Empty before start() and while unplugged.
    QString devicePath() const;

    // Steps the animated values once for every period passed since start()
    // and not yet stepped, so they move with the clock whoever calls this
    // and however late.
    void tick();
    // When tick() has its next step to make; Clock::time_point::max()
    // without animation.
    Clock::time_point nextStep() const;

    // Stops serving and writes the memory histories asked for; false with
    // the first failure. Later calls do nothing and give true.
    bool finish(QString *error);

    // The counts so far (zero before start()).
    PtyStats stats() const;

private:
    std::unique_ptr<PtyServer> m_server;
    std::shared_ptr<MemoryHistory> m_history;
    QString m_historyFile;
    std::map<int, QString> m_stationHistories;
    bool m_animate = false;
    bool m_finished = false;
    Clock::time_point m_started;
    qint64 m_steps = 0;
};

// The stats line (see above); `replay`, when not empty, comes after the
// line's own counts and before the stations' shares, as it is.
QString servedStatsLine(const PtyStats &stats, const QString &replay = QString());
// " replay as-recorded=N differed=N past-the-end=N" while replaying, else
// nothing.
QString replayCounts(const PtyStats &stats);

#endif
