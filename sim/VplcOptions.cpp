// SPDX-License-Identifier: MIT
#include "VplcOptions.h"

#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>

VplcParse parseVplcOptions(const QStringList &arguments, VplcOptions *options, QString *text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a virtual PLC on a pseudo-terminal and prints the slave device path."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
        QStringLiteral("Make PATH a symlink to the slave device."), QStringLiteral("PATH"));
    const QCommandLineOption pace(QStringLiteral("pace"),
        QStringLiteral("Send answers at BAUD, ten bits per byte."), QStringLiteral("BAUD"));
    const QCommandLineOption duration(QStringLiteral("duration"),
        QStringLiteral("Stop after S seconds (default: at SIGINT or SIGTERM)."),
        QStringLiteral("S"));
    parser.addOptions({link, pace, duration});
    const ServerOptions server{QString(), QString()};
    server.addTo(parser);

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
    if (!server.read(parser, &o.setup, &why))
        return fail(why);
    bool ok = true;
    o.link = parser.value(link);
    if (parser.isSet(pace)) {
        if (!o.setup.replay.isEmpty())
            return fail(QStringLiteral("--pace does not go with --replay: the capture says what the line did"));
        o.setup.paceBaud = parser.value(pace).toInt(&ok);
        if (!ok || o.setup.paceBaud <= 0)
            return fail(QStringLiteral("--pace must be a positive baud rate"));
    }
    if (parser.isSet(duration)) {
        o.durationSec = parser.value(duration).toDouble(&ok);
        if (!ok || !std::isfinite(o.durationSec) || o.durationSec <= 0)
            return fail(QStringLiteral("--duration must be a positive number of seconds"));
    }
    *options = o;
    return VplcParse::Run;
}
