// SPDX-License-Identifier: MIT
#include "ReplayCheck.h"

#include <QStringList>

namespace {

// Settings a replay cannot hold otherwise than its pty does.
bool compared(const QString &name)
{
    return name != QLatin1String("device") && name != QLatin1String("flow") && name != QLatin1String("rs485");
}

}  // namespace

CaptureSettings captureSettings(const HostOptions &options, const LineSettings &l)
{
    const auto n = [](qint64 v) { return QString::number(v); };
    return {
        {QStringLiteral("device"), options.virtualPlc ? QStringLiteral("built-in virtual PLC") : l.device},
        {QStringLiteral("baud"), n(l.baud)},
        {QStringLiteral("data-bits"), n(l.dataBits)},
        {QStringLiteral("parity"), parityWord(l.parity)},
        {QStringLiteral("stop-bits"), n(l.stopBits)},
        {QStringLiteral("flow"), flowWord(l.flow)},
        {QStringLiteral("rs485"), l.rs485.enabled ? QStringLiteral("on %1 %2").arg(l.rs485.delayBeforeMs)
                                                         .arg(l.rs485.delayAfterMs) : QStringLiteral("off")},
        {QStringLiteral("timeout"), n(l.timeoutMs)},
        {QStringLiteral("check-header"), headerCheckText(l.headerCheck)},
        {QStringLiteral("retries"), n(options.retries)},
        {QStringLiteral("station"), n(options.station)},
        {QStringLiteral("max-units"), n(options.maxUnits)},
    };
}

QString capturedCommand(const Capture &capture)
{
    const QStringList words = capture.command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &w : words) {
        for (const HostCommand &c : hostCommands()) {
            if (w == QLatin1String(c.name))
                return w;
        }
    }
    return QString();
}

QString replayMismatch(const Capture &capture, const QString &command, const CaptureSettings &run)
{
    const QString captured = capturedCommand(capture);
    if (!captured.isEmpty() && captured != command)
        return QStringLiteral("it is of '%1', this run is '%2' (the capture's command: %3)")
            .arg(captured, command, capture.command);
    QStringList differ;
    for (const auto &[name, value] : run) {
        const QString recorded = capture.setting(name);
        if (compared(name) && !recorded.isEmpty() && recorded != value)
            differ << QStringLiteral("--%1 %2 (this run: %3)").arg(name, recorded, value);
    }
    if (differ.isEmpty())
        return QString();
    return QStringLiteral("it was made with %1; a replay needs the settings it was made with")
        .arg(differ.join(QStringLiteral(", ")));
}
