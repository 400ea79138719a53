// SPDX-License-Identifier: MIT
// The built-in virtual PLC: served on a pseudo-terminal from a thread of
// this process, so the host still talks to it through a real tty. Set up,
// animated, recorded and reported as zentor-vplc is (sim/ServedPlc.h).
#ifndef TOOLS_VIRTUAL_DEVICE_H
#define TOOLS_VIRTUAL_DEVICE_H

#include "ServedPlc.h"
#include "ServerSetup.h"

#include <QString>

// Station, faults, line quirks, presets, counters, animation, replay and
// history file (sim/ServerSetup.h); the host sets paceBaud to its baud rate
// and hostDataFormat to its data bits and parity.
using VirtualPlcSettings = ServerSetup;

class VirtualDevice
{
public:
    VirtualDevice() = default;
    // Stops serving and writes the memory histories, if they were asked for.
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice &) = delete;
    VirtualDevice &operator=(const VirtualDevice &) = delete;

    bool start(const VirtualPlcSettings &settings, QString *error);
    QString devicePath() const { return m_plc.devicePath(); }

    // Moves the animated values on when their period has passed.
    void tick() { m_plc.tick(); }

    // The data bits and parity the host now sets on its port, which the pty
    // does not carry (the PLC's own port settings tell them apart).
    void setHostDataFormat(int dataBits, char parity);

    // "virtual PLC: " and zentor-vplc's stats line, the replay in words.
    QString statsLine() const;

    // Why the replay ended (sim/ReplayPlan.h); empty while it goes on as
    // recorded, or when there is none.
    QString replayEnded() const { return m_plc.stats().replayEnded; }

private:
    QString replayWords(const PtyStats &s) const;

    ServedPlc m_plc;
    QString m_replayed;
};

#endif
