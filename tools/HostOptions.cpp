// SPDX-License-Identifier: MIT
#include "HostOptions.h"

#include "DriverApi.h"
#include "HostOptionRows.h"
#include "ProfileSettings.h"
#include "ServerOptions.h"
#include "SettingsReport.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

const QString VplcPrefix = QStringLiteral("vplc-");
const QString VplcLead = QStringLiteral("Virtual PLC: ");

const char *const Description =
    "The command-line host of the Zentor_Electric PLC driver: it loads the driver,\n"
    "owns the serial line and runs the polling loop, like an HMI runtime.\n";

const char *const Notes =
    "Addresses as users write them: D100, X17 (octal), M0:16, SD9000, 32CV200\n"
    "(kind letters in either case), 3:D100 (station 3), D100.5 (bit 5 of D100);\n"
    "a value type after them: D10:s16, D0:4:hex, D200:f32, D300:u32-hi (u16 s16\n"
    "hex u32 s32 f32 u64 s64 f64 bcd bcd32 strN; types over several registers\n"
    "are low word first; strN is N characters, the first in a register's low\n"
    "byte). A bit of a word is written by reading the word, changing the bit and\n"
    "writing the word back: not atomic, a change the PLC makes to the word's\n"
    "other bits in between is lost. Scale, offset and unit: in a project file.\n"
    "Without --device the built-in virtual PLC answers on a pseudo-terminal.\n"
    "`zentor-host COMMAND --help` lists the options of one command.\n"
    "\n"
    "Exit status: 0 done; 1 a request failed (no answer, abandoned, read-back\n"
    "differs); 2 bad command line, address or value; 3 the library or the device\n"
    "cannot be opened, or the device does not take a setting; 4 the device went\n"
    "away; 130 interrupted.";

const HostCommand *findCommand(const QString &name)
{
    for (const HostCommand &c : hostCommands()) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// "watch", "read and watch", "read, watch and plan".
QString commandList(unsigned commands)
{
    QStringList names;
    for (const HostCommand &c : hostCommands()) {
        if (commands & c.bit)
            names << QLatin1String(c.name);
    }
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString refusal(const opt::Row<HostOptions> &row)
{
    return QStringLiteral("%1 belongs to %2").arg(opt::flag(row.names), commandList(row.commands));
}

// The parser of every option, or (`only` given) of one command's options.
void describe(QCommandLineParser &parser, const HostCommand *only)
{
    const unsigned bit = only ? only->bit : Cmd::Every;
    QString description = QString::fromUtf8(Description);
    if (only) {
        description += QStringLiteral("\n%1: %2\n").arg(QLatin1String(only->synopsis), QLatin1String(only->what));
    } else {
        description += QStringLiteral("\nCommands:\n");
        for (const HostCommand &c : hostCommands())
            description += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(c.synopsis).leftJustified(30),
                                                            QLatin1String(c.what));
    }
    description += QString::fromUtf8(Notes);
    parser.setApplicationDescription(description);
    opt::addRows(parser, hostOptionRows(), QString(), QString(), bit);
    opt::addRows(parser, serverOptionRows(), VplcPrefix, VplcLead, bit);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("read, write, watch, check, plan, serve or scan"));
    parser.addPositionalArgument(QStringLiteral("items"), QStringLiteral("addresses or ADDRESS=VALUE"),
                                 QStringLiteral("[items...]"));
}

}  // namespace

const std::vector<HostCommand> &hostCommands()
{
    static const std::vector<HostCommand> commands = {
        {"read", Cmd::Read, "read ADDRESS[:COUNT]...", "read once and print the values"},
        {"write", Cmd::Write, "write ADDRESS=VALUE[,VALUE]...", "write, await the PLC's acknowledgement, read back"},
        {"watch", Cmd::Watch, "watch ADDRESS[:COUNT]...", "poll as a cyclic list and show a live table"},
        {"check", Cmd::Check, "check ADDRESS[:COUNT]...", "validate addresses with the driver's messages"},
        {"plan", Cmd::Plan, "plan ADDRESS[:COUNT]...", "show the read blocks and the time one pass takes"},
        {"serve", Cmd::Serve, "serve ADDRESS[:COUNT]...", "poll as watch does, behind a live web page"},
        {"scan", Cmd::Scan, "scan [--stations LIST]", "find the stations and settings that answer on the line"},
    };
    return commands;
}

QStringList hostOptionNames(const QString &command)
{
    QStringList names;
    const HostCommand *c = findCommand(command);
    if (!c)
        return names;
    for (const auto &row : hostOptionRows()) {
        if (row.commands & c->bit)
            names << opt::flag(row.names);
    }
    for (const auto &row : serverOptionRows()) {
        if (row.commands & c->bit)
            names << opt::flag(row.names, VplcPrefix);
    }
    return names;
}

HostParse parseHostOptions(const QStringList &arguments, HostOptions *options, QString *text)
{
    return parseHostOptions(arguments, QProcessEnvironment::systemEnvironment(), options, text);
}

HostParse parseHostOptions(const QStringList &givenArguments, const QProcessEnvironment &environment,
                           HostOptions *options, QString *text)
{
    LayeredArguments layers;
    if (!layerArguments(givenArguments, environment, &layers, text))
        return HostParse::Error;
    const QStringList &arguments = layers.arguments;
    QCommandLineParser parser;
    describe(parser, nullptr);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    const auto fail = [text, &layers](const QString &why) {
        *text = layers.explain(why);
        return HostParse::Error;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    QStringList positional = parser.positionalArguments();
    if (parser.isSet(help)) {
        // `watch --help`: that command's options only.
        const HostCommand *only = positional.isEmpty() ? nullptr : findCommand(positional.constFirst());
        if (!only) {
            *text = parser.helpText();
        } else {
            QCommandLineParser one;
            describe(one, only);
            one.addHelpOption();
            one.addVersionOption();
            *text = one.helpText();
        }
        return HostParse::Help;
    }
    if (parser.isSet(version)) {
        *text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion());
        return HostParse::Version;
    }
    // --print-settings alone: the settings every command shares.
    const bool printing = parser.isSet(QStringLiteral("print-settings"));
    if (positional.isEmpty() && !printing)
        return fail(QStringLiteral("no command given"));

    HostOptions o;
    o.command = positional.isEmpty() ? QString() : positional.takeFirst();
    o.items = positional;
    const HostCommand *command = findCommand(o.command);
    if (!command && !o.command.isEmpty())
        return fail(QStringLiteral("unknown command '%1'").arg(o.command));
    const auto &rows = hostOptionRows();
    for (const auto *row : opt::givenRows(parser, rows)) {
        if (command && !(row->commands & command->bit))
            return fail(refusal(*row));
    }
    QString error;
    if (!opt::readRows(parser, rows, QString(), &o, &error))
        return fail(error);
    const unsigned bit = command ? command->bit : Cmd::Every;
    if (bit == Cmd::Scan) {
        if (!o.items.isEmpty())
            return fail(QStringLiteral("scan takes no addresses ('%1'): --stations names the stations to probe")
                            .arg(o.items.constFirst()));
        // A scan's probes wait a time of their own unless --timeout says.
        o.scan.waitMs = parser.isSet(QStringLiteral("timeout")) ? o.line.timeoutMs : 0;
    } else if (o.items.isEmpty() && o.project.isEmpty() && !printing)
        return fail(QStringLiteral("%1 needs at least one %2").arg(o.command,
            bit == Cmd::Write ? QStringLiteral("ADDRESS=VALUE") : QStringLiteral("address")));
    if (o.library.isEmpty())
        o.library = DriverApi::defaultPath();
    if ((parser.isSet(QStringLiteral("rs485-delay-before")) || parser.isSet(QStringLiteral("rs485-delay-after")))
        && !o.line.rs485.enabled)
        return fail(QStringLiteral("--rs485-delay-before and --rs485-delay-after need --rs485"));

    // The built-in PLC's pty carries these settings as timing only; refusing
    // them keeps a run from looking as if it had tried them.
    for (const auto *row : opt::givenRows(parser, rows)) {
        if ((row->marks & hostmark::RealLine) && o.virtualPlc)
            return fail(QStringLiteral("%1 needs a real line (--device)").arg(opt::flag(row->names)));
    }
    const auto vplcGiven = opt::givenRows(parser, serverOptionRows(), VplcPrefix);
    if (!vplcGiven.empty() && !o.virtualPlc)
        return fail(QStringLiteral("%1 is for the built-in virtual PLC, not for --device")
                        .arg(opt::flag(vplcGiven.front()->names, VplcPrefix)));
    if (o.virtualPlc) {
        auto vplc = std::make_shared<ServerSetup>();
        vplc->station = o.station;
        if (!readServerOptions(parser, VplcPrefix, vplc.get(), &error))
            return fail(error);
        vplc->paceBaud = o.line.baud;
        vplc->paceBitsPerByte = lineBitsPerByte(o.line);
        // The pty keeps 8 bits without parity whatever the line is set to:
        // the PLC is told, so its own port settings tell parities apart.
        vplc->hostDataFormat = std::make_pair(o.line.dataBits, parityLetter(o.line.parity));
        o.vplc = vplc;
    }
    *options = o;
    if (printing) {
        *text = settingsReport(o, layers, bit);
        return HostParse::Help;
    }
    return HostParse::Run;
}
