// SPDX-License-Identifier: MIT
// Register addresses as users write them (D100, X17, M0:16, SD9000,
// 32CV200, d100 alike: kind letters in either case; D100.5 a bit of a word;
// 3:D100 the register of station 3) and the values they hold. The driver decides whether an address
// exists (CheckAddrCorrect) and what register number it names
// (AddrStringToInt); this file only splits the text and knows how many
// bytes a unit takes in the host's value layout.
#ifndef TOOLS_ADDRESSES_H
#define TOOLS_ADDRESSES_H

#include "ValueTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class DriverApi;

// What a host's screen editor knows of a register kind to lay out its values.
struct KindInfo
{
    const char *text;
    enum Unit { Bit, Word16, Word32 } unit;
    int notation;       // 8 for X and Y, else 10
    int addressOffset;  // address of register number 0 (SM, SD 9000; 32CV 200)
    int lastRegister;   // register number of the kind's last address

    bool isBit() const { return unit == Bit; }
    // Units the driver counts per register: two 16-bit halves for "32CV".
    int unitsPerRegister() const { return unit == Word32 ? 2 : 1; }
    // Bytes per register in GetRegisterData/SetRegisterData arrays.
    int bytesPerRegister() const { return unit == Bit ? 1 : unit == Word16 ? 2 : 4; }
};

// The host-side description of a kind text, or null for any other text.
const KindInfo *findKind(const QString &kind);

struct Address
{
    QString text;     // as written, the kind in capitals: "D100:4", "3:D100.5"
    QString name;     // a project variable's name, if any
    int station = -1; // the station named before the address; -1: the run's (--station)
    bool stationGiven = false;  // named in the text, and so in the value's name
    QString kind;     // "D"
    QString digits;   // "100"
    int count = 1;    // registers (bits for bit kinds)
    int start = 0;    // register number, from the driver
    const KindInfo *info = nullptr;
    ValueFormat format;
    int values = 1;   // values of the format: count / registersPerValue

    int driverUnits() const { return count * info->unitsPerRegister(); }
    int stationOr(int runStation) const { return station >= 0 ? station : runStation; }
    // The address of register `start + i` as a user writes it ("3:D101"
    // when the text named the station).
    QString registerName(int i) const;
    // The address of value `i`: its first register, or "D100.5".
    QString valueName(int i) const;
    // What names value `i` in records and tables: the variable's name
    // (with "[i]" when it has several values), else the value's address.
    QString columnName(int i) const;
    // Value `i` out of the variable's GetRegisterData array.
    Value value(const QByteArray &bytes, int i) const { return decodeValue(*info, format, bytes, i); }
    QString shown(const QByteArray &bytes, int i, ValueStyle style = ValueStyle::Table) const;
};

// Splits "[STATION:]KIND DIGITS[.BIT][:COUNT][:TYPE]" (COUNT values of TYPE,
// see ValueTypes.h; a .BIT stands alone, with no count or type); false with
// a reason for text that is no address at all (the driver judges the rest).
// The kind is put in capitals first: the driver knows "D", not "d".
// `highFirst` is the run's word order for types that do not name theirs.
bool splitAddress(const QString &text, Address *address, QString *error, bool highFirst = false);

// Asks the driver whether the address and its count exist; on success the
// register number is filled in. `language` is 0 Chinese, 1 English. The
// message is the driver's own, except for an address the driver lets pass
// one past the kind's last one (S1000, T256, CV200, SM9256, 32CV256...):
// the PLC has no such register, and a write there would land in whatever
// follows the kind's area, so this host refuses it.
bool checkAddress(DriverApi &driver, Address *address, int language, QString *message);

// Every value of the run named once: a name or an address that two
// variables would both give (two columns "D1" in a CSV header, two InfluxDB
// series D1) is refused, so that a column, a key or a series means one
// thing. Runs that write records check it; a table shows every variable on
// a row of its own (D112:f64 beside D112:4:hex). The variables' addresses
// must have been checked.
bool checkNames(const QList<Address> &variables, QString *error);

#endif
