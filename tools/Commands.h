// SPDX-License-Identifier: MIT
// The sub-commands; each returns the process exit status.
#ifndef TOOLS_COMMANDS_H
#define TOOLS_COMMANDS_H

#include "HostOptions.h"

int runRead(const HostOptions &options);
int runWrite(const HostOptions &options);
int runWatch(const HostOptions &options);
int runCheck(const HostOptions &options);
int runPlan(const HostOptions &options);
int runScan(const HostOptions &options);

#endif
