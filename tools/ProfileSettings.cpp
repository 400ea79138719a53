// SPDX-License-Identifier: MIT
#include "ProfileSettings.h"

#include "HostOptionRows.h"
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace {

using Row = opt::Row<HostOptions>;

const QString ProfileOption = QStringLiteral("profile");
const QString ProfilesOption = QStringLiteral("profiles");

// Every option the host knows, so that any command line parses here as it
// does in parseHostOptions.
void describe(QCommandLineParser &parser)
{
    opt::addRows(parser, hostOptionRows());
    opt::addRows(parser, serverOptionRows(), QStringLiteral("vplc-"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QString());
}

const Row *rowNamed(const QString &longName)
{
    for (const Row &row : hostOptionRows()) {
        if (opt::longName(row.names) == longName)
            return &row;
    }
    return nullptr;
}

// A value a layer holds, and what names it in a refusal.
struct Layered
{
    const Row *row = nullptr;
    QString value;
    QString named;  // "/path/profiles.ini: [site] baud", "ZENTOR_BAUD"
    SettingSource source;
};

// The option a layered value stands for; false when a switch's value is
// neither true nor false.
bool asArguments(const Layered &l, QStringList *out, QString *error)
{
    const QString flag = opt::flag(l.row->names);
    if (l.row->valueName) {
        *out << flag + QLatin1Char('=') + l.value;
        return true;
    }
    if (l.value == QLatin1String("true")) {
        *out << flag;
        return true;
    }
    if (l.value == QLatin1String("false"))
        return true;
    *error = QStringLiteral("%1 must be true or false (it is a switch)").arg(l.named);
    return false;
}

// The profile's settings; false when the file, the profile or a key is wrong.
bool readProfile(const QString &file, const QString &name, std::vector<Layered> *out, QString *error)
{
    if (!QFileInfo(file).isFile()) {
        *error = QStringLiteral("no profiles file %1 (for --profile %2)").arg(file, name);
        return false;
    }
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: not a profiles file that can be read (INI: [NAME] then KEY = VALUE lines)")
                     .arg(file);
        return false;
    }
    if (!ini.childGroups().contains(name)) {
        QStringList names = ini.childGroups();
        names.sort();
        *error = QStringLiteral("%1 has no profile [%2] (it has: %3)")
                     .arg(file, name, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
        return false;
    }
    ini.beginGroup(name);
    const QString where = QStringLiteral("%1: [%2]").arg(file, name);
    const QStringList nested = ini.childGroups();
    if (!nested.isEmpty()) {
        *error = QStringLiteral("%1 %2/...: unknown key (a key is an option's long name)").arg(where, nested.first());
        return false;
    }
    for (const QString &key : ini.childKeys()) {
        const Row *row = rowNamed(key);
        if (!row || !layerMayHold(*row)) {
            *error = row ? QStringLiteral("%1 %2: not in a profile (only on the command line)").arg(where, key)
                         : QStringLiteral("%1 %2: unknown key (a key is an option's long name, such as baud)")
                               .arg(where, key);
            return false;
        }
        const QVariant v = ini.value(key);
        // QSettings makes a list of a value with commas.
        const QString value = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(','))
                                                                : v.toString();
        out->push_back({row, value, where + QLatin1Char(' ') + key,
                        {SettingSource::Profile, QStringLiteral("profile %1 (%2)").arg(name, file), value}});
    }
    return true;
}

}  // namespace

QString SettingSource::text() const
{
    switch (kind) {
    case Default: return QStringLiteral("default");
    case CommandLine: return QStringLiteral("command line");
    case Environment: return QStringLiteral("environment ") + where;
    case Profile: return where;
    }
    return QString();
}

QString LayeredArguments::explain(const QString &refusal) const
{
    QStringList from;
    for (const auto &[name, source] : sources) {
        if (source.kind != SettingSource::Profile && source.kind != SettingSource::Environment)
            continue;
        const QRegularExpression flag(QStringLiteral("(^|\\s)--%1(?![-\\w])").arg(QRegularExpression::escape(name)));
        if (refusal.contains(flag))
            from << QStringLiteral("--%1 from %2").arg(name, source.text());
    }
    return from.isEmpty() ? refusal : QStringLiteral("%1 (%2)").arg(refusal, from.join(QStringLiteral("; ")));
}

QString environmentName(const char *rowNames)
{
    return QStringLiteral("ZENTOR_") + opt::longName(rowNames).toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool layerMayHold(const opt::Row<HostOptions> &row)
{
    return !(row.marks & hostmark::CommandLineOnly);
}

QString defaultProfilesFile(const QProcessEnvironment &environment)
{
    QString base = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // XDG base directories: a relative XDG_CONFIG_HOME is to be ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
    return base + QStringLiteral("/zentor-host/profiles.ini");
}

bool layerArguments(const QStringList &arguments, const QProcessEnvironment &environment, LayeredArguments *out,
                    QString *error)
{
    *out = LayeredArguments();
    out->arguments = arguments;
    QCommandLineParser given;
    describe(given);
    // A command line that does not parse, and a call for help, are answered
    // by the parser itself, whatever a profile holds.
    if (arguments.isEmpty() || !given.parse(arguments) || given.isSet(QStringLiteral("help"))
        || given.isSet(QStringLiteral("version")))
        return true;

    for (const Row &row : hostOptionRows()) {
        if (opt::isGiven(given, row)) {
            const QString name = opt::longName(row.names);
            out->sources[name] = {SettingSource::CommandLine, QString(), given.values(name).join(QLatin1Char(' '))};
        }
    }
    const auto chosen = [&](const QString &option, QString *value) {
        const QString variable = environmentName(option.toLatin1().constData());
        if (given.isSet(option))
            *value = given.value(option);
        else if (environment.contains(variable))
            *value = environment.value(variable), out->sources[option] = {SettingSource::Environment, variable, *value};
        return !value->isEmpty();
    };
    std::vector<Layered> layered;
    QString profile;
    if (chosen(ProfileOption, &profile)) {
        QString file;
        if (!chosen(ProfilesOption, &file))
            file = defaultProfilesFile(environment);
        file = QFileInfo(file).absoluteFilePath();
        if (!readProfile(file, profile, &layered, error))
            return false;
        out->profile = profile;
        out->profileFile = file;
    } else if (given.isSet(ProfilesOption)) {
        *error = QStringLiteral("--profiles needs --profile NAME (or ZENTOR_PROFILE)");
        return false;
    }
    // The environment above the profile: a variable replaces the profile's key.
    for (const Row &row : hostOptionRows()) {
        const QString variable = environmentName(row.names);
        if (!layerMayHold(row) || !environment.contains(variable))
            continue;
        layered.erase(std::remove_if(layered.begin(), layered.end(), [&](const Layered &l) { return l.row == &row; }),
                      layered.end());
        layered.push_back({&row, environment.value(variable), variable, {SettingSource::Environment, variable, environment.value(variable)}});
    }
    // And the command line above both.
    layered.erase(std::remove_if(layered.begin(), layered.end(),
                                 [&](const Layered &l) { return opt::isGiven(given, *l.row); }),
                  layered.end());
    std::stable_sort(layered.begin(), layered.end(), [](const Layered &a, const Layered &b) { return a.row < b.row; });

    const QStringList own = arguments.mid(1);
    const QStringList positional = given.positionalArguments();
    const unsigned command = [&] {
        for (const HostCommand &c : hostCommands()) {
            if (!positional.isEmpty() && positional.first() == QLatin1String(c.name))
                return c.bit;
        }
        return Cmd::Every;  // none (--print-settings alone) or unknown: the parser says so
    }();
    QStringList every;
    QStringList taken;
    for (const Layered &l : layered) {
        QStringList option;
        if (!asArguments(l, &option, error))
            return false;
        every << option;
        // A profile is for every command: what this one does not take stays out.
        if (l.row->commands & command)
            taken << option;
        out->sources[opt::longName(l.row->names)] = l.source;
    }

    // Each value through its row's reader, as the command line with it would
    // read it, the refusal naming the file and key or the variable.
    QCommandLineParser merged;
    describe(merged);
    if (!merged.parse(QStringList{arguments.first()} + every + own)) {
        *error = merged.errorText();
        return false;
    }
    HostOptions scratch;
    for (const Layered &l : layered) {
        if (!l.row->read || (!l.row->valueName && l.value != QLatin1String("true")))
            continue;
        const opt::Given g{l.named, QStringList{l.value}, &merged, QString()};
        if (!l.row->read(g, &scratch, error))
            return false;
    }
    out->arguments = QStringList{arguments.first()} + taken + own;
    return true;
}
