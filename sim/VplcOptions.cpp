// SPDX-License-Identifier: MIT
#include "VplcOptions.h"

#include "OptionTable.h"
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <limits>

namespace {

using opt::Given;
using Row = opt::Row<VplcOptions>;

// The tool's own rows; the PLC's are serverOptionRows().
const std::vector<Row> &toolRows()
{
    static const std::vector<Row> rows = {
        {"link", "PATH", QStringLiteral("Make PATH a symlink to the slave device."),
         [](const Given &g, VplcOptions *o, QString *) {
             o->link = g.value();
             return true;
         }},
        {"pace", "BAUD", QStringLiteral("Send answers at BAUD, ten bits per byte."),
         [](const Given &g, VplcOptions *o, QString *e) {
             return opt::integer(g, 1, std::numeric_limits<int>::max(), &o->setup.paceBaud,
                                 QStringLiteral("must be a positive baud rate"), e);
         },
         opt::EveryCommand, serveropt::NotWithReplay},
        {"duration", "S", QStringLiteral("Stop after S seconds (default: at SIGINT or SIGTERM)."),
         [](const Given &g, VplcOptions *o, QString *e) { return opt::seconds(g, &o->durationSec, e); }},
    };
    return rows;
}

}  // namespace

VplcParse parseVplcOptions(const QStringList &arguments, VplcOptions *options, QString *text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a virtual PLC on a pseudo-terminal and prints the slave device path."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    opt::addRows(parser, toolRows());
    opt::addRows(parser, serverOptionRows());

    const auto fail = [text](const QString &why) {
        *text = why;
        return VplcParse::Error;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        *text = parser.helpText();
        return VplcParse::Help;
    }
    if (parser.isSet(version)) {
        *text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion());
        return VplcParse::Version;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'")
                        .arg(parser.positionalArguments().constFirst()));

    VplcOptions o;
    QString why;
    if (!readServerOptions(parser, QString(), &o.setup, &why)
        || !opt::refuseBeside(parser, toolRows(), QString(), serveropt::NotWithReplay, "replay",
                              QStringLiteral("the capture says what the line did"), &why)
        || !opt::readRows(parser, toolRows(), QString(), &o, &why))
        return fail(why);
    *options = o;
    return VplcParse::Run;
}
