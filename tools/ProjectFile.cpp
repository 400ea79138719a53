// SPDX-License-Identifier: MIT
#include "ProjectFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

bool readProjectFile(const QString &path, QList<Address> *variables, QString *error, bool highFirst)
{
    // "-" is the standard input. A pipe is read to its end first: a stream
    // over it would find nothing before the writer's first bytes came.
    QFile file(path);
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly | QIODevice::Text)
                                                   : file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!opened) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    QTextStream in(text);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    in.setCodec("UTF-8");  // Qt 6 reads UTF-8 by default
#endif
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        QString line = in.readLine();
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        if (fields.size() > 2) {
            *error = QStringLiteral("%1:%2: expected [NAME] ADDRESS[:COUNT][:TYPE], got '%3'")
                         .arg(path).arg(lineNumber).arg(line.trimmed());
            return false;
        }
        Address a;
        QString why;
        if (!splitAddress(fields.last(), &a, &why, highFirst)) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
            return false;
        }
        if (fields.size() == 2)
            a.name = fields.first();
        variables->append(a);
    }
    if (variables->isEmpty()) {
        *error = QStringLiteral("%1: no variables in the file").arg(path);
        return false;
    }
    return true;
}
