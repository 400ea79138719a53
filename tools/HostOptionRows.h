// SPDX-License-Identifier: MIT
// The rows of zentor-host's option table (how to add one: HostOptions.h).
#ifndef TOOLS_HOST_OPTION_ROWS_H
#define TOOLS_HOST_OPTION_ROWS_H

#include "HostOptions.h"
#include "OptionTable.h"

#include <vector>

namespace hostmark {
constexpr unsigned RealLine = 1u << 0;  // a pty cannot carry it: refused without --device
// Neither a profile nor the environment may give it (ProfileSettings.h): it
// changes the PLC's memory, or chooses the layers themselves.
constexpr unsigned CommandLineOnly = 1u << 1;
}  // namespace hostmark

const std::vector<opt::Row<HostOptions>> &hostOptionRows();

#endif
