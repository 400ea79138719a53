// SPDX-License-Identifier: MIT
// The built-in virtual PLC: served on a pseudo-terminal from a thread of
// this process, so the host still talks to it through a real tty.
#ifndef TOOLS_VIRTUAL_DEVICE_H
#define TOOLS_VIRTUAL_DEVICE_H

#include "PtyServer.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

struct VirtualPlcSettings
{
    int station = 1;
    quint64 seed = 1;
    double faultRate = 0.0;
    FaultSet faults;
    int delayMs = 1000;
    bool animate = false;
    int paceBaud = 0;  // replies leave at the line's byte time
    LineQuirks quirks;  // an echoing adapter, noise before replies
    QString replay;     // a capture to answer from instead of the memory
};

class VirtualDevice
{
public:
    bool start(const VirtualPlcSettings &settings, QString *error);
    QString devicePath() const { return m_server->slavePath(); }

    // Moves the animated values on when their period has passed.
    void tick();

    // "requests 12 replies 11 ... faults noreply=1 ...".
    QString statsLine() const;

private:
    std::unique_ptr<PtyServer> m_server;
    bool m_animate = false;
    QElapsedTimer m_running;
    qint64 m_steps = 0;
    QString m_replayed;
};

#endif
