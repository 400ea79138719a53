// SPDX-License-Identifier: MIT
#include "ProjectFile.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

bool parseProjectLine(const QString &line, bool highFirst, Address *variable, QString *error)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    error->clear();
    const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
    if (fields.isEmpty())
        return false;
    QStringList plain;
    QHash<QString, QString> attributes;
    for (const QString &f : fields) {
        const int eq = f.indexOf(QLatin1Char('='));
        if (eq < 0) {
            plain << f;
            continue;
        }
        const QString key = f.left(eq);
        if (key != QLatin1String("scale") && key != QLatin1String("offset") && key != QLatin1String("unit")) {
            *error = QStringLiteral("'%1': only scale=, offset= and unit= follow an address").arg(f);
            return false;
        }
        if (attributes.contains(key)) {
            *error = QStringLiteral("%1= is given twice").arg(key);
            return false;
        }
        if (f.size() == eq + 1) {
            *error = QStringLiteral("%1= has no value").arg(key);
            return false;
        }
        attributes.insert(key, f.mid(eq + 1));
    }
    if (plain.isEmpty() || plain.size() > 2) {
        *error = QStringLiteral("expected [NAME] ADDRESS[:COUNT][:TYPE] [scale=S] [offset=O] [unit=U], got '%1'")
                     .arg(line.trimmed());
        return false;
    }
    Address a;
    if (!splitAddress(plain.last(), &a, error, highFirst))
        return false;
    if (!setScaling(&a.format, attributes.value(QStringLiteral("scale")), attributes.value(QStringLiteral("offset")),
                    attributes.value(QStringLiteral("unit")), error)) {
        *error = QStringLiteral("%1: %2").arg(a.text, *error);
        return false;
    }
    if (const KindInfo *kind = findKind(a.kind)) {
        if (!typeFits(*kind, a.format, error)) {
            *error = QStringLiteral("%1: %2").arg(a.text, *error);
            return false;
        }
    }
    if (plain.size() == 2)
        a.name = plain.first();
    *variable = a;
    return true;
}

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
    QHash<QString, int> nameLines;
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        QString line = in.readLine();
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        Address a;
        QString why;
        if (!parseProjectLine(line, highFirst, &a, &why)) {
            if (why.isEmpty())
                continue;  // a blank line
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
            return false;
        }
        if (!a.name.isEmpty()) {
            if (nameLines.contains(a.name)) {
                *error = QStringLiteral("%1:%2: the name '%3' is already used on line %4: names must be unique")
                             .arg(path).arg(lineNumber).arg(a.name).arg(nameLines.value(a.name));
                return false;
            }
            nameLines.insert(a.name, lineNumber);
        }
        variables->append(a);
    }
    if (variables->isEmpty()) {
        *error = QStringLiteral("%1: no variables in the file").arg(path);
        return false;
    }
    return true;
}
