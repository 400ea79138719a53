// SPDX-License-Identifier: MIT
// The command line of zentor-vplc.
#ifndef SIM_VPLC_OPTIONS_H
#define SIM_VPLC_OPTIONS_H

#include "FaultPlan.h"
#include "PtyServer.h"

#include <QString>
#include <QStringList>

struct VplcOptions {
    QString link;            // symlink to make to the slave, if any
    quint8 station = 1;
    quint64 seed = 1;
    double faultRate = 0.0;
    FaultSet faults;
    int delayMs = 1000;
    int paceBaud = 0;        // 0: replies as fast as the pty takes them
    bool animate = false;
    LineQuirks quirks;
    QString replay;          // a capture to answer from
    double durationSec = 0;  // 0: until SIGINT or SIGTERM
};

enum class VplcParse { Run, Help, Version, Error };

// Parses the arguments (program name first). On Help or Version, `text` is
// what to print; on
// Error, the reason. Anything it does not understand is an error, so a fault
// test can never run with fewer faults than it asked for.
VplcParse parseVplcOptions(const QStringList &arguments, VplcOptions *options, QString *text);

#endif
