// SPDX-License-Identifier: MIT
// A reader of InfluxDB line protocol points, as a database splits them:
// unescaped commas, spaces and equals signs separate; a backslash escapes
// the character after it; a string field runs to its unescaped quote. For
// tests that read back what the host wrote.
#ifndef TESTS_SUPPORT_LINE_PROTOCOL_H
#define TESTS_SUPPORT_LINE_PROTOCOL_H

#include <QString>

#include <map>

namespace lp {

struct Point
{
    QString measurement;
    std::map<QString, QString> tags;
    std::map<QString, QString> fields;  // strings without their quotes, others as written ("-5i", "12.5")
    std::map<QString, bool> quoted;     // which fields were strings
    QString timestamp;
};

inline bool parse(const QString &line, Point *p, QString *why)
{
    int i = 0;
    const auto token = [&](const QString &stops) {
        QString out;
        while (i < line.size() && !stops.contains(line.at(i))) {
            if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size())
                ++i;
            out += line.at(i++);
        }
        return out;
    };
    const auto fail = [why](const char *text) {
        *why = QString::fromUtf8(text);
        return false;
    };
    *p = Point();
    p->measurement = token(QStringLiteral(", "));
    if (p->measurement.isEmpty())
        return fail("no measurement");
    while (i < line.size() && line.at(i) == QLatin1Char(',')) {
        ++i;
        const QString key = token(QStringLiteral("=, "));
        if (i >= line.size() || line.at(i) != QLatin1Char('='))
            return fail("tag without value");
        ++i;
        const QString value = token(QStringLiteral(", "));
        if (key.isEmpty() || value.isEmpty())
            return fail("empty tag key or value");
        p->tags[key] = value;
    }
    if (i >= line.size() || line.at(i) != QLatin1Char(' '))
        return fail("no field set");
    do {
        ++i;
        const QString key = token(QStringLiteral("=, "));
        if (key.isEmpty() || i >= line.size() || line.at(i) != QLatin1Char('='))
            return fail("field without key or value");
        ++i;
        QString value;
        const bool quoted = i < line.size() && line.at(i) == QLatin1Char('"');
        if (quoted) {
            ++i;
            while (i < line.size() && line.at(i) != QLatin1Char('"')) {
                if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size())
                    ++i;
                value += line.at(i++);
            }
            if (i >= line.size())
                return fail("open string");
            ++i;
        } else {
            value = token(QStringLiteral(", "));
            if (value.isEmpty())
                return fail("empty field value");
        }
        p->fields[key] = value;
        p->quoted[key] = quoted;
    } while (i < line.size() && line.at(i) == QLatin1Char(','));
    if (i >= line.size() || line.at(i) != QLatin1Char(' '))
        return fail("no timestamp");
    p->timestamp = line.mid(i + 1);
    bool digits = !p->timestamp.isEmpty();
    for (const QChar c : p->timestamp)
        digits = digits && c.isDigit();
    if (!digits)
        return fail("timestamp is no integer");
    return true;
}

}  // namespace lp

#endif
