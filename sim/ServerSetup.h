// SPDX-License-Identifier: MIT
// What a served virtual PLC is to be and do, as zentor-vplc and zentor-host
// (--vplc-*) set it, the text forms of its values, and the server made from
// it.
#ifndef SIM_SERVER_SETUP_H
#define SIM_SERVER_SETUP_H

#include "FaultPlan.h"
#include "MemoryHistory.h"
#include "PlcKinds.h"
#include "PtyServer.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// A fault for the Nth transaction (FaultPlan::scheduleAt).
struct FaultAt {
    quint64 transaction = 0;
    FaultType type = FaultType::Delay;
    std::optional<std::chrono::milliseconds> delay;
};

// Values for a register and the ones after it.
struct MemoryPreset {
    PlcRegister first;
    std::vector<quint32> values;
};

// A 32-bit counter (VirtualPlc::addCounter32) at a register, from `start` or
// from what the memory holds.
struct Counter32 {
    PlcRegister reg;
    std::optional<quint32> start;
};

struct ServerSetup {
    int station = 1;
    quint64 seed = 1;
    double faultRate = 0.0;
    FaultSet faults = allFaults();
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
    QString history;       // a file for the memory history at the end
};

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

// Text forms out.
QString msRangeText(MsRange range);
QString faultNames(const FaultSet &types);

FaultPlan faultPlanOf(const ServerSetup &setup);

// Stores the presets in the order given, then the counters' start values,
// and adds the counters.
void preparePlc(VirtualPlc &plc, const ServerSetup &setup);

// The server as the setup says, not yet started: a PLC with the presets and
// counters (recorded into `history` if one is given, which is attached
// first), the fault plan, pacing, line quirks, drop-while-busy, and the
// replay read from its file. Null with a reason if the capture cannot be
// read.
std::unique_ptr<PtyServer> makeServer(const ServerSetup &setup, std::shared_ptr<MemoryHistory> history,
                                      QString *error);

#endif
