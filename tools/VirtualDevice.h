// SPDX-License-Identifier: MIT
// The built-in virtual PLC: served on a pseudo-terminal from a thread of
// this process, so the host still talks to it through a real tty.
#ifndef TOOLS_VIRTUAL_DEVICE_H
#define TOOLS_VIRTUAL_DEVICE_H

#include "PtyServer.h"
#include "ServerSetup.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

// Station, faults, line quirks, presets, counters, animation, replay and
// history file (sim/ServerSetup.h); the host sets paceBaud to its baud rate.
using VirtualPlcSettings = ServerSetup;

class VirtualDevice
{
public:
    VirtualDevice() = default;
    // Stops serving and writes the memory history, if one was asked for.
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice &) = delete;
    VirtualDevice &operator=(const VirtualDevice &) = delete;

    bool start(const VirtualPlcSettings &settings, QString *error);
    QString devicePath() const { return m_server->slavePath(); }

    // Moves the animated values on when their period has passed.
    void tick();

    // "virtual PLC: 12 requests, 11 replies, ...; faults injected: 1 noreply".
    QString statsLine() const;

    // Why the replay ended (sim/ReplayPlan.h); empty while it goes on as
    // recorded, or when there is none.
    QString replayEnded() const { return m_server->stats().replayEnded; }

private:
    std::unique_ptr<PtyServer> m_server;
    std::shared_ptr<MemoryHistory> m_history;
    QString m_historyFile;
    std::map<int, QString> m_stationHistories;
    bool m_animate = false;
    QElapsedTimer m_running;
    qint64 m_steps = 0;
    QString m_replayed;
};

#endif
