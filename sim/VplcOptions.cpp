// SPDX-License-Identifier: MIT
#include "VplcOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>

namespace {

QString joinedFaultNames()
{
    QStringList names;
    for (FaultType type : allFaults())
        names << faultName(type);
    return names.join(QLatin1Char(','));
}

}  // namespace

VplcParse parseVplcOptions(const QStringList &arguments, VplcOptions *options, QString *text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a virtual PLC on a pseudo-terminal and prints the slave device path."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
        QStringLiteral("Make PATH a symlink to the slave device."), QStringLiteral("PATH"));
    const QCommandLineOption station(QStringLiteral("station"),
        QStringLiteral("Station number, 0 to 255 (default 1)."), QStringLiteral("N"));
    const QCommandLineOption seed(QStringLiteral("seed"),
        QStringLiteral("Seed of the fault schedule (default 1)."), QStringLiteral("N"));
    const QCommandLineOption rate(QStringLiteral("fault-rate"),
        QStringLiteral("Fraction of replies faulted, 0 to 1."), QStringLiteral("R"));
    const QCommandLineOption faults(QStringLiteral("faults"),
        QStringLiteral("Fault types, comma-separated, from %1 (default all).")
            .arg(joinedFaultNames()),
        QStringLiteral("LIST"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
        QStringLiteral("How long a delay fault holds a reply (default 1000)."),
        QStringLiteral("N"));
    const QCommandLineOption pace(QStringLiteral("pace"),
        QStringLiteral("Send replies at BAUD, ten bits per byte."), QStringLiteral("BAUD"));
    const QCommandLineOption animate(QStringLiteral("animate"),
        QStringLiteral("Count D0 up and toggle M0 every 100 ms."));
    const QCommandLineOption duration(QStringLiteral("duration"),
        QStringLiteral("Stop after S seconds (default: at SIGINT or SIGTERM)."),
        QStringLiteral("S"));
    const QCommandLineOption echo(QStringLiteral("echo"),
        QStringLiteral("Echo every request back before answering, as a two-wire RS-485 adapter does."));
    const QCommandLineOption noise(QStringLiteral("noise"),
        QStringLiteral("Put N noise bytes (0x00 first) before every reply, as bus direction switching can."),
        QStringLiteral("N"));
    const QCommandLineOption replay(QStringLiteral("replay"),
        QStringLiteral("Answer as the line in FILE (a zentor-host --capture) did, request by request."),
        QStringLiteral("FILE"));
    parser.addOptions({link, station, seed, rate, faults, delay, pace, animate, duration, echo, noise, replay});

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
    bool ok = true;
    o.link = parser.value(link);
    if (parser.isSet(station)) {
        const uint n = parser.value(station).toUInt(&ok);
        if (!ok || n > 255)
            return fail(QStringLiteral("--station must be 0 to 255"));
        o.station = quint8(n);
    }
    if (parser.isSet(seed)) {
        o.seed = parser.value(seed).toULongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--seed must be a non-negative integer"));
    }
    if (parser.isSet(rate)) {
        o.faultRate = parser.value(rate).toDouble(&ok);
        if (!ok || !std::isfinite(o.faultRate) || o.faultRate < 0 || o.faultRate > 1)
            return fail(QStringLiteral("--fault-rate must be a number from 0 to 1"));
    }
    if (parser.isSet(faults)) {
        if (!parser.isSet(rate))
            return fail(QStringLiteral("--faults needs --fault-rate"));
        for (const QString &name : parser.value(faults).split(QLatin1Char(','))) {
            const auto type = faultFromName(name.trimmed());
            if (!type)
                return fail(QStringLiteral("unknown fault '%1' (known: %2)")
                                .arg(name, joinedFaultNames()));
            o.faults.insert(*type);
        }
    } else {
        o.faults = allFaults();
    }
    if (parser.isSet(delay)) {
        o.delayMs = parser.value(delay).toInt(&ok);
        if (!ok || o.delayMs < 0)
            return fail(QStringLiteral("--delay-ms must be a non-negative integer"));
    }
    if (parser.isSet(pace)) {
        o.paceBaud = parser.value(pace).toInt(&ok);
        if (!ok || o.paceBaud <= 0)
            return fail(QStringLiteral("--pace must be a positive baud rate"));
    }
    o.animate = parser.isSet(animate);
    o.quirks.echo = parser.isSet(echo);
    o.replay = parser.value(replay);
    if (!o.replay.isEmpty()) {
        for (const QCommandLineOption *other : {&rate, &faults, &delay, &pace, &animate, &echo, &noise, &station}) {
            if (parser.isSet(*other))
                return fail(QStringLiteral("--%1 does not go with --replay: the capture says what the line did")
                                .arg(other->names().first()));
        }
    }
    if (parser.isSet(noise)) {
        o.quirks.noiseBytes = parser.value(noise).toInt(&ok);
        if (!ok || o.quirks.noiseBytes < 0 || o.quirks.noiseBytes > 64)
            return fail(QStringLiteral("--noise must be 0 to 64 bytes"));
    }
    if (parser.isSet(duration)) {
        o.durationSec = parser.value(duration).toDouble(&ok);
        if (!ok || !std::isfinite(o.durationSec) || o.durationSec <= 0)
            return fail(QStringLiteral("--duration must be a positive number of seconds"));
    }
    *options = o;
    return VplcParse::Run;
}
