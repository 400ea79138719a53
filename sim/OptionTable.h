// SPDX-License-Identifier: MIT
// Command-line options as data. A tool describes each option by one row: its
// names, its value's name, its help, the commands that take it and how its
// value is read and checked into the tool's settings. The parser, the help
// text and the refusal of an option given to a command that does not take it
// all come from the rows, so an option is added in one place.
//
// zentor-vplc and zentor-host share the virtual PLC's rows
// (ServerOptions.h): the host serves them under a prefix ("--vplc-seed"),
// with the same limits and messages.
#ifndef SIM_OPTION_TABLE_H
#define SIM_OPTION_TABLE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace opt {

constexpr unsigned EveryCommand = ~0u;

// What was given of one option, for the row's reader.
struct Given
{
    QString flag;        // "--vplc-seed": as messages name it
    QStringList values;  // a switch has none; a repeated option several
    const QCommandLineParser *parser = nullptr;
    QString prefix;

    // The last value counts when an option is given twice.
    QString value() const { return values.isEmpty() ? QString() : values.constLast(); }
    // Another option of the same rows, by its long name.
    bool isSet(const char *name) const { return parser->isSet(prefix + QLatin1String(name)); }
    QString flagOf(const char *name) const { return QStringLiteral("--") + prefix + QLatin1String(name); }
    // "--flag why": the reader's refusal.
    bool fail(const QString &why, QString *error) const
    {
        *error = flag + QLatin1Char(' ') + why;
        return false;
    }
};

template <typename Settings>
struct Row
{
    // Reads and checks the value into the settings; false with the reason.
    using Reader = bool (*)(const Given &given, Settings *settings, QString *error);

    Row(const char *names, const char *valueName, QString help, Reader read, unsigned commands = EveryCommand,
        unsigned marks = 0, QString embeddedHelp = QString())
        : names(names), valueName(valueName), help(std::move(help)), read(read), commands(commands), marks(marks),
          embeddedHelp(std::move(embeddedHelp))
    {
    }

    const char *names;      // "device", or "d,device" with a one-letter name first
    const char *valueName;  // "PATH"; null for a switch
    QString help;
    Reader read;
    unsigned commands;      // the tool's commands (bits) that take it
    unsigned marks;         // the tool's own groups of options
    QString embeddedHelp;   // help under a prefix, where it differs
};

// The long name: the last of the names.
inline QString longName(const char *names)
{
    return QString::fromLatin1(names).split(QLatin1Char(',')).constLast();
}

inline QString flag(const char *names, const QString &prefix = QString())
{
    return QStringLiteral("--") + prefix + longName(names);
}

// The row as a parser option. Under a prefix only the long name is kept and
// the help goes on after `lead` in lower case: "Virtual PLC: seed of ...".
template <typename S>
QCommandLineOption optionOf(const Row<S> &row, const QString &prefix, const QString &lead)
{
    QStringList names = QString::fromLatin1(row.names).split(QLatin1Char(','));
    if (!prefix.isEmpty())
        names = QStringList{prefix + names.constLast()};
    QString help = !prefix.isEmpty() && !row.embeddedHelp.isEmpty() ? row.embeddedHelp : row.help;
    if (!lead.isEmpty() && !help.isEmpty())
        help[0] = help[0].toLower();
    return QCommandLineOption(names, lead + help,
                              row.valueName ? QString::fromLatin1(row.valueName) : QString());
}

// Adds the rows that `command` takes.
template <typename S>
void addRows(QCommandLineParser &parser, const std::vector<Row<S>> &rows, const QString &prefix = QString(),
             const QString &lead = QString(), unsigned command = EveryCommand)
{
    for (const Row<S> &row : rows) {
        if (row.commands & command)
            parser.addOption(optionOf(row, prefix, lead));
    }
}

template <typename S>
bool isGiven(const QCommandLineParser &parser, const Row<S> &row, const QString &prefix = QString())
{
    return parser.isSet(prefix + longName(row.names));
}

// The given rows, in the table's order.
template <typename S>
std::vector<const Row<S> *> givenRows(const QCommandLineParser &parser, const std::vector<Row<S>> &rows,
                                      const QString &prefix = QString())
{
    std::vector<const Row<S> *> out;
    for (const Row<S> &row : rows) {
        if (isGiven(parser, row, prefix))
            out.push_back(&row);
    }
    return out;
}

// Reads every given row, in the table's order, into `settings` (what was
// not given stays as it is); false with the first refusal.
template <typename S>
bool readRows(const QCommandLineParser &parser, const std::vector<Row<S>> &rows, const QString &prefix,
              S *settings, QString *error)
{
    for (const Row<S> &row : rows) {
        const QString name = prefix + longName(row.names);
        if (!row.read || !parser.isSet(name))
            continue;
        const Given given{QStringLiteral("--") + name, parser.values(name), &parser, prefix};
        if (!row.read(given, settings, error))
            return false;
    }
    return true;
}

// Refuses a given row marked `mark` when `other` (a long name) is given too:
// "--set does not go with --replay: why".
template <typename S>
bool refuseBeside(const QCommandLineParser &parser, const std::vector<Row<S>> &rows, const QString &prefix,
                  unsigned mark, const char *other, const QString &why, QString *error)
{
    if (!parser.isSet(prefix + QLatin1String(other)))
        return true;
    for (const Row<S> *row : givenRows(parser, rows, prefix)) {
        if (row->marks & mark) {
            *error = QStringLiteral("%1 does not go with --%2%3: %4")
                         .arg(flag(row->names, prefix), prefix, QLatin1String(other), why);
            return false;
        }
    }
    return true;
}

// Value readers with the limits every tool shares.

inline bool integer(const Given &g, int low, int high, int *out, const QString &why, QString *error)
{
    bool ok = false;
    const int v = g.value().toInt(&ok);
    if (!ok || v < low || v > high)
        return g.fail(why, error);
    *out = v;
    return true;
}

// A positive, finite number of seconds.
inline bool seconds(const Given &g, double *out, QString *error)
{
    bool ok = false;
    const double v = g.value().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return g.fail(QStringLiteral("must be a positive number of seconds"), error);
    *out = v;
    return true;
}

// One of a few words, each standing for a value; `why` when it is none.
template <typename T>
bool choose(const Given &g, std::initializer_list<std::pair<const char *, T>> choices, T *out, const QString &why,
            QString *error)
{
    for (const auto &c : choices) {
        if (g.value() == QLatin1String(c.first)) {
            *out = c.second;
            return true;
        }
    }
    return g.fail(why, error);
}

}  // namespace opt

#endif
