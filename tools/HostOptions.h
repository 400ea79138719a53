// SPDX-License-Identifier: MIT
// The command line of zentor-host.
#ifndef TOOLS_HOST_OPTIONS_H
#define TOOLS_HOST_OPTIONS_H

#include "SerialLine.h"
#include "VirtualDevice.h"

#include <QString>
#include <QStringList>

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
    enum class Format { Table, Csv, JsonLines } format = Format::Table;
    QString capture;     // file to keep the line's traffic in
    bool verify = true;  // read written values back
    // watch
    double durationSec = 0;
    int passes = 0;
    int intervalMs = 1000;
    int periodMs = 0;    // a pass starts at most this often; 0 continuous
    QStringList writes;
    // the built-in virtual PLC
    VirtualPlcSettings vplc;
};

enum class HostParse { Run, Help, Version, Error };

// Parses the arguments (program name first). On Help or Version, `text` is
// what to print; on Error, the reason. Options that do not fit the sub-command or the device
// are refused, so a fault test cannot run without its faults.
HostParse parseHostOptions(const QStringList &arguments, HostOptions *options, QString *text);

#endif
