// A project file: the variables an HMI project polls, one per line,
//   [NAME] ADDRESS[:COUNT]      # comment
// Blank lines and text after '#' are ignored.
#ifndef TOOLS_PROJECT_FILE_H
#define TOOLS_PROJECT_FILE_H

#include "Addresses.h"

#include <QList>
#include <QString>

// Reads the file's variables; false with "file:line: reason" on a fault.
bool readProjectFile(const QString &path, QList<Address> *variables, QString *error);

#endif
