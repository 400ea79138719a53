// SPDX-License-Identifier: MIT
// --print-settings: each setting of a run as it came out of the command
// line, the environment, the profile and the defaults, and where it came
// from.
#ifndef TOOLS_SETTINGS_REPORT_H
#define TOOLS_SETTINGS_REPORT_H

#include "HostOptions.h"
#include "ProfileSettings.h"

#include <QString>

// The settings `command` (Cmd bits; Cmd::Every for none) takes, one a line:
// name, value as the run holds it, source.
QString settingsReport(const HostOptions &options, const LayeredArguments &layers, unsigned command);

// A setting's value as the run holds it ("19200", "even", "built-in virtual
// PLC"); empty for an option this file does not know.
QString settingValue(const HostOptions &options, const QString &longName);

#endif
