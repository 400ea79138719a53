// SPDX-License-Identifier: MIT
// A project file: the variables an HMI project polls, one per line,
//   [NAME] ADDRESS[:COUNT][:TYPE]      # comment
// TYPE as in ValueTypes.h (D200:f32, D10:2:s16). Blank lines and text after
// '#' are ignored.
#ifndef TOOLS_PROJECT_FILE_H
#define TOOLS_PROJECT_FILE_H

#include "Addresses.h"

#include <QList>
#include <QString>

// Reads the file's variables; false with "file:line: reason" on a fault.
// `highFirst` is the run's word order for 32-bit types that do not name one.
bool readProjectFile(const QString &path, QList<Address> *variables, QString *error, bool highFirst = false);

#endif
