// SPDX-License-Identifier: MIT
// The command line of zentor-vplc.
#ifndef SIM_VPLC_OPTIONS_H
#define SIM_VPLC_OPTIONS_H

#include "ServerSetup.h"

#include <QString>
#include <QStringList>

struct VplcOptions {
    QString link;            // symlink to make to the slave, if any
    ServerSetup setup;       // the PLC, its faults, its line
    double durationSec = 0;  // 0: until SIGINT or SIGTERM
};

enum class VplcParse { Run, Help, Version, Error };

// Parses the arguments (program name first). On Help or Version, `text` is
// what to print; on Error, the reason. Anything it does not understand is an
// error, so a fault test can never run with fewer faults than it asked for.
VplcParse parseVplcOptions(const QStringList &arguments, VplcOptions *options, QString *text);

#endif
