// SPDX-License-Identifier: MIT
// Settings from a profile and from the environment, beneath the command
// line: the command line wins over the environment, the environment over the
// profile, the profile over the defaults.
//
// Neither has a parser of its own. A value from either becomes the option it
// names ("baud = 19200" in a profile, ZENTOR_BAUD=19200, both "--baud 19200")
// and goes through that option's row of the table (HostOptionRows.cpp), with
// its checks and limits; a refusal names the file and key, or the variable.
// The layers only add options the command line did not give, so they can do
// nothing the command line could not; the rows marked CommandLineOnly (what
// changes the PLC's memory, and the layers' own options) are taken from the
// command line alone.
//
// A profile is a group of an INI file (QSettings), chosen with --profile NAME:
//
//   [site]
//   device = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0
//   baud = 19200
//   parity = even
//   trace = true          ; a switch: true or false
//
// The file is --profiles FILE, else $XDG_CONFIG_HOME/zentor-host/profiles.ini,
// else ~/.config/zentor-host/profiles.ini. A key is an option's long name; an
// environment variable is ZENTOR_ and the long name in capitals with '_' for
// '-' (ZENTOR_DATA_BITS). ZENTOR_PROFILE and ZENTOR_PROFILES stand for
// --profile and --profiles. Other ZENTOR_ variables are left alone: other
// programs of the project have theirs.
#ifndef TOOLS_PROFILE_SETTINGS_H
#define TOOLS_PROFILE_SETTINGS_H

#include "HostOptions.h"
#include "OptionTable.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>

// Where a setting's value came from.
struct SettingSource
{
    enum Kind { Default, Profile, Environment, CommandLine } kind = Default;
    QString where;  // "profile site (/path/profiles.ini)", "ZENTOR_BAUD"
    QString given;  // the value as given there

    QString text() const;  // "default", "command line", "environment ZENTOR_BAUD", ...
};

struct LayeredArguments
{
    // The command line with the layers' options put before its own (so
    // that its own, coming last, are the ones that count).
    QStringList arguments;
    // By long name, the rows that a layer or the command line set.
    std::map<QString, SettingSource> sources;
    QString profileFile;  // the file the profile was read from, if one was
    QString profile;      // its name

    // Adds where the option came from to a refusal that names it first
    // ("--flow needs a real line (--device)" -> "... (set by ZENTOR_FLOW)").
    QString explain(const QString &refusal) const;
};

// The environment variable of an option: "ZENTOR_DATA_BITS" for "data-bits".
QString environmentName(const char *rowNames);

// Whether a layer may hold the row.
bool layerMayHold(const opt::Row<HostOptions> &row);

// The profiles file when --profiles names none.
QString defaultProfilesFile(const QProcessEnvironment &environment);

// Puts the profile's and the environment's settings beneath the command
// line. `arguments`: the program name first. False with the reason (which
// names the file and key, or the variable) when a value or key is refused.
bool layerArguments(const QStringList &arguments, const QProcessEnvironment &environment, LayeredArguments *out,
                    QString *error);

#endif
