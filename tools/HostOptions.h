// SPDX-License-Identifier: MIT
// The settings of one zentor-host run and its command line.
//
// Every option is one row of the table in HostOptionRows.cpp: its names, its
// value's name, its help, the commands that take it (Cmd bits) and a reader
// that checks the value and puts it into these settings. The parser, --help
// (and `COMMAND --help`, which lists exactly that command's options) and the
// refusal "--X belongs to ..." all come from the rows. To add an option:
//   1. add its field, with its default, to HostOptions below;
//   2. add one row to hostOptionRows() in HostOptionRows.cpp, after the
//      options it sits beside in the help, e.g.
//        {"no-header", nullptr, "read and watch: no header line in csv.",
//         [](const Given &, HostOptions *o, QString *) { return o->noHeader = true; },
//         Cmd::Read | Cmd::Watch},
//      A value is checked in the reader with opt::integer, opt::seconds or
//      opt::choose (sim/OptionTable.h), which word the refusal the same way.
// The virtual PLC's --vplc-* options are sim/ServerOptions.cpp's rows, shared
// with zentor-vplc.
//
// This header and what it includes stay free of the serial port library and
// of the virtual PLC's headers, so that code which only reads settings needs
// neither.
#ifndef TOOLS_HOST_OPTIONS_H
#define TOOLS_HOST_OPTIONS_H

#include "LineSettings.h"
#include "ScanOptions.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct ServerSetup;  // sim/ServerSetup.h

// The commands, as bits of a row's `commands`.
namespace Cmd {
constexpr unsigned Read = 1u << 0;
constexpr unsigned Write = 1u << 1;
constexpr unsigned Watch = 1u << 2;
constexpr unsigned Check = 1u << 3;
constexpr unsigned Plan = 1u << 4;
constexpr unsigned Serve = 1u << 5;
constexpr unsigned Scan = 1u << 6;
constexpr unsigned Polling = Read | Write | Watch | Serve;  // the commands that poll through the driver
constexpr unsigned Every = ~0u;
}  // namespace Cmd

struct HostOptions
{
    QString command;     // read, write, watch, check, plan
    QStringList items;   // addresses or assignments
    QString library;
    bool virtualPlc = true;  // no --device: the built-in virtual PLC
    LineSettings line;
    int retries = 2;
    int station = 1;
    int maxUnits = 32;
    int language = 1;    // the driver's: 0 Chinese, 1 English
    QString project;
    bool highWordFirst = false;  // 32-bit types over two registers
    enum class Format { Table, Csv, JsonLines, Influx } format = Format::Table;
    bool noHeader = false;  // records without their header line
    // Where records go (LogFile.h): standard output, or a file kept for days.
    QString logPath;          // empty: standard output
    bool append = false;      // go on with an existing log
    qint64 rotateBytes = 0;   // a new file before this size is passed; 0 never
    qint64 rotateEveryMs = 0; // a new file each period; 0 never
    QString capture;     // file to keep the line's traffic in
    bool verify = true;  // read written values back
    // watch
    double durationSec = 0;
    int passes = 0;
    int intervalMs = 1000;
    int periodMs = 0;    // a pass starts at most this often; 0 continuous
    QStringList writes;
    // serve
    QString listen = QStringLiteral("127.0.0.1:8026");  // ADDR:PORT of the page
    bool allowWrites = false;
    // Settings from a profile and the environment (ProfileSettings.h).
    QString profile;
    QString profilesFile;
    bool printSettings = false;  // print them and stop
    ScanOptions scan;  // the stations and settings a scan probes
    // The built-in virtual PLC, as the --vplc-* options set it up; null
    // when the run has a --device (or was not parsed from a command line:
    // the PLC's defaults then).
    std::shared_ptr<const ServerSetup> vplc;
};

enum class HostParse { Run, Help, Version, Error };

// Parses the arguments (program name first). On Help or Version, `text` is
// what to print; on Error, the reason. Options that do not fit the sub-command or the device
// are refused, so a fault test cannot run without its faults.
// A profile and the process's environment lie beneath the command line
// (ProfileSettings.h); the second form is given the environment.
HostParse parseHostOptions(const QStringList &arguments, HostOptions *options, QString *text);
HostParse parseHostOptions(const QStringList &arguments, const QProcessEnvironment &environment,
                           HostOptions *options, QString *text);

// The table the parser is made from, for the help and the tests.
struct HostCommand
{
    const char *name;
    unsigned bit;
    const char *synopsis;  // "read ADDRESS[:COUNT]..."
    const char *what;
};
const std::vector<HostCommand> &hostCommands();
// The names of the long options a command takes, as its help lists them
// (--vplc-* included); an unknown command takes none.
QStringList hostOptionNames(const QString &command);

#endif
