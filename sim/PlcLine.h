// SPDX-License-Identifier: MIT
// Several PLCs on one RS-485 multi-drop line, each with its own memory and
// its own fault plan.
//
// Every station hears every request (its 32-bit counters step on each, as a
// lone PLC's do on requests for another station), and at most one talks:
//   - the station whose number the request names answers it as a lone PLC
//     would (VirtualPlc::answer through its own FaultPlan), and only its
//     plan counts the transaction;
//   - a number no station has gets no answer at all;
//   - a request that more than one station takes as its own gets none: a
//     lone PLC refuses a request whose station digits it cannot read with a
//     NAK, but on a line of several no station can tell it is the one
//     addressed, and a station must not talk unless addressed (two NAKs at
//     once would collide). Two stations given the same number likewise.
// So a line of one station answers exactly as a lone VirtualPlc does.
//
// No I/O: PtyServer puts it on a pty.
#ifndef SIM_PLC_LINE_H
#define SIM_PLC_LINE_H

#include "FaultPlan.h"
#include "VirtualPlc.h"

#include <QByteArray>

#include <vector>

class PlcLine
{
public:
    struct Station {
        VirtualPlc plc;
        FaultPlan plan;
    };

    // What the line made of one request.
    struct Heard {
        int station = -1;  // the station that answered; -1: none did
        FaultPlan::Outcome outcome;  // its answer as its plan shaped it
        bool answered() const { return station >= 0; }
    };

    PlcLine() = default;
    // A line of one station.
    PlcLine(VirtualPlc plc, FaultPlan plan);

    // Adds a station; false (and nothing added) if its number is on the line.
    bool add(VirtualPlc plc, FaultPlan plan = FaultPlan());

    Heard hear(const QByteArray &request);

    bool empty() const { return m_stations.empty(); }
    std::size_t size() const { return m_stations.size(); }
    // In the order they were added.
    std::vector<Station> &stations() { return m_stations; }
    const std::vector<Station> &stations() const { return m_stations; }
    // By station number; null if none has it.
    Station *find(int number);
    const Station *find(int number) const;

private:
    std::vector<Station> m_stations;
};

#endif
