// SPDX-License-Identifier: MIT
// A project file: the variables an HMI project polls, one a line,
//   [NAME] [STATION:]ADDRESS[.BIT][:COUNT][:TYPE] [scale=S] [offset=O] [unit=U]   # comment
// for example
//   boiler_temp  D10:s16   scale=0.1 unit=degC   # shown as raw * 0.1
//   pump_on      D20.3                           # bit 3 of D20
//   recipe_name  D30:str16                       # 16 characters over D30..D37
//   line2_speed  2:D100                          # D100 of station 2
// ADDRESS and TYPE as in Addresses.h and ValueTypes.h (D200:f32,
// D10:2:s16, D40:bcd, D50:u64-hi). A value is shown as raw * S + O with
// unit U (no blanks in U) and a written one is converted back; scale, offset
// and unit are for number types only, each given at most once, in any
// order. NAME is any text without blanks or '='; two variables may not have
// the same name. Blank lines and text after '#' are ignored; the file is
// UTF-8.
#ifndef TOOLS_PROJECT_FILE_H
#define TOOLS_PROJECT_FILE_H

#include "Addresses.h"

#include <QList>
#include <QString>

// Reads the file's variables; false with "file:line: reason" on a fault.
// `highFirst` is the run's word order for types that do not name one.
bool readProjectFile(const QString &path, QList<Address> *variables, QString *error, bool highFirst = false);

// One line's variable (comment already cut); false with the reason. Blank
// lines give false with an empty reason.
bool parseProjectLine(const QString &line, bool highFirst, Address *variable, QString *error);

#endif
