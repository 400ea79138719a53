// SPDX-License-Identifier: MIT
// What a served virtual PLC is to be and do, as zentor-vplc and zentor-host
// (--vplc-*) set it, the text forms of its values, and the server made from
// it.
//
// A line may carry several stations (`stations`), each a PLC of its own:
// presets, counters, scheduled faults and histories name their station with
// a "S:" before the text ("3:D100=5"); without one they are every station's
// (a history: the first station's). Station i of the line (0 the first)
// draws its faults from seed + i, so a line of one is as it ever was.
#ifndef SIM_SERVER_SETUP_H
#define SIM_SERVER_SETUP_H

#include "FaultPlan.h"
#include "MemoryHistory.h"
#include "PlcKinds.h"
#include "PtyServer.h"
#include "UartModel.h"
#include "UnplugPlan.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A fault for the Nth transaction (FaultPlan::scheduleAt) of a station's
// plan, or of every station's.
struct FaultAt {
    quint64 transaction = 0;
    FaultType type = FaultType::Delay;
    std::optional<std::chrono::milliseconds> delay;
    std::optional<int> station;
};

// Values for a register and the ones after it, in one station's memory or
// in every station's.
struct MemoryPreset {
    PlcRegister first;
    std::vector<quint32> values;
    std::optional<int> station;
};

// A 32-bit counter (VirtualPlc::addCounter32) at a register, from `start` or
// from what the memory holds, in one station or in every one.
struct Counter32 {
    PlcRegister reg;
    std::optional<quint32> start;
    std::optional<int> station;
};

struct ServerSetup {
    int station = 1;
    quint64 seed = 1;
    double faultRate = 0.0;
    FaultSet faults = allFaults();
    std::map<int, double> stationFaultRates;  // a station's own, in place of faultRate
    std::map<int, FaultSet> stationFaults;    // a station's own, in place of faults
    FaultTimes times;
    std::vector<FaultAt> faultsAt;
    bool dropWhileBusy = false;
    LineQuirks quirks;
    int paceBaud = 0;  // 0: answers as fast as the pty takes them
    int paceBitsPerByte = LineBitsPerByte;  // the host's framing: parity and stop bits count
    std::vector<MemoryPreset> presets;
    std::vector<Counter32> counters;
    bool animate = false;  // the embedding program steps VirtualPlc::animate()
    QString replay;        // a capture to answer from instead of the memory
    QString history;       // a file for the memory history at the end (the first station's)
    std::map<int, QString> stationHistories;  // a station's history file

    std::vector<int> stations;        // the line's stations in order; empty: `station` alone
    std::optional<LineFraming> line;  // the PLC's own port settings; none: it takes any host's
    UnplugPlan unplugs;               // when the adapter is pulled out and put back
    // The data bits and parity of a host in this program, which the pty does
    // not keep (PtyServer::setHostDataFormat); none: as the pty holds them.
    std::optional<std::pair<int, char>> hostDataFormat;
};

// The stations on the line, in order.
std::vector<int> stationsOf(const ServerSetup &setup);

// Text forms; each gives false with the reason.
// "500" or "0-10000"; every number 0 to `largest`, the first not above the second.
bool parseMsRange(const QString &text, int largest, MsRange *out, QString *error);
// "nak,delay", or "all" for every type.
bool parseFaultList(const QString &text, FaultSet *out, QString *error);
// "3:nak", "1:delay:2300" (N counts from 1).
bool parseFaultAt(const QString &text, FaultAt *out, QString *error);
// "D100=0x2222", "D0=1,2,3", "M5=1,0,1", "32CV200=70000".
bool parsePreset(const QString &text, MemoryPreset *out, QString *error);
// "D32", "D32:0xFFFF", "32CV200:5".
bool parseCounter32(const QString &text, Counter32 *out, QString *error);
// Each of the three also takes a station first: "3:D100=5", "3:D32",
// "3:1:nak" (a fault-at's station form has a number second).

// "1,3,7", "1-4,9": station numbers 0 to 255, each once.
bool parseStations(const QString &text, std::vector<int> *out, QString *error);
// "3:TEXT": station 3's value (a history file, a fault rate); false (and
// nothing set) if the text names no station 0 to 255 or nothing after it.
bool parseStationForm(const QString &text, int *station, QString *rest);
// The PLC's own port: a rate a tty can be set to, 7 or 8 data bits, parity
// "N", "E" or "O" (or "none", "even", "odd"), 1 or 2 stop bits.
bool parseLineBaud(const QString &text, int *out, QString *error);
bool parseLineParity(const QString &text, char *out, QString *error);

// Text forms out.
QString msRangeText(MsRange range);
QString faultNames(const FaultSet &types);

// The fault plan of the line's first station, and of station `station`,
// the line's `index`th (0 the first).
FaultPlan faultPlanOf(const ServerSetup &setup);
FaultPlan faultPlanOf(const ServerSetup &setup, int station, int index);

// Stores the presets for the PLC's station (its own and every station's) in
// the order given, then the counters' start values, and adds the counters.
void preparePlc(VirtualPlc &plc, const ServerSetup &setup);

// The server as the setup says, not yet started: the line's stations with
// their presets and counters (the first recorded into `history` if one is
// given, which is attached first; each station of `stationHistories` into a
// history of its own), their fault plans, pacing, line quirks,
// drop-while-busy, the PLC's port settings, the host's data format, the
// unplug plan, and the replay read from its file. Null with a reason if the
// capture cannot be read.
std::unique_ptr<PtyServer> makeServer(const ServerSetup &setup, std::shared_ptr<MemoryHistory> history,
                                      QString *error);

// Writes the history of each station of `files` (a setup's
// stationHistories, the PLCs made by makeServer) to its file;
// false with the first failure.
bool writeStationHistories(PtyServer &server, const std::map<int, QString> &files, QString *error);

#endif
