// SPDX-License-Identifier: MIT
// What `zentor-host scan` is asked to probe: which stations, and which serial
// settings beside the line's own (--baud, --parity, --data-bits,
// --stop-bits), with the text forms of its options. No I/O.
#ifndef TOOLS_SCAN_OPTIONS_H
#define TOOLS_SCAN_OPTIONS_H

#include "LineSettings.h"

#include <QString>

#include <vector>

namespace scan {

// Every station a frame can name: its two station digits.
constexpr int FirstStation = 0;
constexpr int LastStation = 255;

// The rates `--bauds all` tries, in the order they are tried after the
// line's own: the common rates of such PLCs first, then the rest from the
// fastest (a probe at a slow rate costs the most).
const std::vector<int> &allBauds();

}  // namespace scan

struct ScanOptions
{
    std::vector<int> stations;      // in the order given; empty: every one
    std::vector<int> bauds;         // tried beside --baud; empty: --baud only
    std::vector<Parity> parities;   // tried beside --parity; empty: --parity only
    bool everySetting = false;      // go on after a setting at which a station answered
    // A probe's wait for its answer beyond its line time, in ms; 0: derived
    // from the line time (ScanPlan.h).
    int waitMs = 0;
};

// Text forms; each gives false with the reason.
// "0-255", "1,3,8", "1-4,9": station numbers 0 to 255, each once, in order.
bool parseScanStations(const QString &text, std::vector<int> *out, QString *error);
// "9600,19200", "all": rates a serial port can be set to, each once.
bool parseScanBauds(const QString &text, std::vector<int> *out, QString *error);
// "N,E,O", "none,even", "all": each once.
bool parseScanParities(const QString &text, std::vector<Parity> *out, QString *error);

// "0-31", "1, 3, 5-9": stations in short form, as given (runs of three or
// more ascending numbers as one).
QString stationsText(const std::vector<int> &stations);

#endif
