// SPDX-License-Identifier: MIT
// Which stations a run's variables name, and the cyclic list of a run that
// spans several.
//
// The driver keeps one station for the whole run (COM_INFO station) unless
// COM_INFO multiStation is set; then each variable keeps its own, and its
// values live apart from every other station's. Its rebuilt read list gives
// every block COM_INFO's station (the host's records for it name none), so a
// run of several stations has the driver group each station's variables in
// turn, with COM_INFO station set to that station, copies the blocks it made
// out of its cyclic list, and registers them all with AddListReadVar, which
// keeps each block's station. How variables are cut, merged and ordered into
// blocks stays the driver's alone.
#ifndef TOOLS_STATION_LIST_H
#define TOOLS_STATION_LIST_H

#include "Addresses.h"
#include "DriverApi.h"

#include <QList>
#include <QString>

#include <map>

// The stations of the addresses (each resolved to a number), in the order
// they first come.
QList<int> stationsOf(const QList<Address> &addresses);

// The address as a run shows and logs it: on a run of several stations
// with its station first ("2:D100"), whether it was written so or not.
// `text`: another of its names (a register of it), the address's own if null.
QString stationLabel(const Address &a, bool severalStations, const QString &text = QString());

// The addresses as the host's cyclic list for ReCreatReadVarList.
QList<Keyboard> readListOf(const QList<Address> &addresses);

// The cyclic blocks covering the addresses of several stations: stations in
// the order they first come, each one's blocks as ReCreatReadVarList makes
// them for that station alone. Asks the driver, whose cyclic list is empty
// afterwards and whose COM_INFO (`info`, the record it was given) has its
// station back. Call it where the driver is configured, not while another
// thread polls.
QList<RW_VAR> stationReadList(const DriverApi &driver, COM_INFO *info, const QList<Address> &addresses);

// How one station's frames went on the line, resends counted.
struct StationTally
{
    int frames = 0;     // frames that went out to it
    int good = 0;       // answered by their own answer
    int abandoned = 0;  // given up after the retry limit
    int noReply = 0;    // of them, given up for want of an answer
    int naks = 0;       // answers that were its NAK
};

// Once requests failed on a line of several stations: which station
// answered and which did not, in words ("station 2 gave no answer to any of
// its 8 frames: is it on the line and is 2 its number?"); empty when no
// station's request was given up but those of `said` (already spoken of).
QString stationDiagnosis(const std::map<int, StationTally> &tally, const QList<int> &said = QList<int>());
// The stations some of whose requests were given up.
QList<int> failedStations(const std::map<int, StationTally> &tally);

#endif
