// SPDX-License-Identifier: MIT
// The virtual PLC's command-line options as rows of an option table
// (OptionTable.h), shared by zentor-vplc (--seed, --faults, ...) and
// zentor-host (--vplc-seed, --vplc-faults, ...), so both take the same values
// within the same limits and say the same things about them.
#ifndef SIM_SERVER_OPTIONS_H
#define SIM_SERVER_OPTIONS_H

#include "OptionTable.h"
#include "ServerSetup.h"

#include <QCommandLineParser>
#include <QString>
#include <vector>

namespace serveropt {
// Rows that say what the PLC's memory and line do: a replay answers as the
// capture did instead, so they do not go with --replay.
constexpr unsigned NotWithReplay = 1u << 0;
}  // namespace serveropt

// Each option once, in the order the help lists them.
const std::vector<opt::Row<ServerSetup>> &serverOptionRows();

// Fills `setup` from what was given under `prefix` (the rest stays as it
// is); false with the reason for a value out of range, an unknown fault,
// --faults without --fault-rate, or an option that does not go with --replay.
bool readServerOptions(const QCommandLineParser &parser, const QString &prefix, ServerSetup *setup,
                       QString *error);

#endif
