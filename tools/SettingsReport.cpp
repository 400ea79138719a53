// SPDX-License-Identifier: MIT
#include "SettingsReport.h"

#include "HostOptionRows.h"
#include "ScanOptions.h"

#include <QStringList>

#include <functional>
#include <map>

namespace {

using Shown = std::function<QString(const HostOptions &)>;

QString onOff(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QString orNone(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

QString count(int n, const char *zero)
{
    return n == 0 ? QLatin1String(zero) : QString::number(n);
}

// How each setting is shown from the settings a run holds: the result of its
// reader, so a relative device shows as the path opened.
const std::map<QString, Shown> &shown()
{
    using O = HostOptions;
    static const std::map<QString, Shown> table = {
        {QStringLiteral("library"), [](const O &o) { return o.library; }},
        {QStringLiteral("device"),
         [](const O &o) { return o.virtualPlc ? QStringLiteral("(built-in virtual PLC)") : o.line.device; }},
        {QStringLiteral("baud"), [](const O &o) { return QString::number(o.line.baud); }},
        {QStringLiteral("parity"), [](const O &o) { return parityWord(o.line.parity); }},
        {QStringLiteral("data-bits"), [](const O &o) { return QString::number(o.line.dataBits); }},
        {QStringLiteral("stop-bits"), [](const O &o) { return QString::number(o.line.stopBits); }},
        {QStringLiteral("flow"), [](const O &o) { return flowWord(o.line.flow); }},
        {QStringLiteral("rs485"), [](const O &o) { return onOff(o.line.rs485.enabled); }},
        {QStringLiteral("rs485-delay-before"), [](const O &o) { return QString::number(o.line.rs485.delayBeforeMs); }},
        {QStringLiteral("rs485-delay-after"), [](const O &o) { return QString::number(o.line.rs485.delayAfterMs); }},
        {QStringLiteral("timeout"), [](const O &o) { return QString::number(o.line.timeoutMs); }},
        {QStringLiteral("check-header"), [](const O &o) { return headerCheckText(o.line.headerCheck); }},
        {QStringLiteral("retries"), [](const O &o) { return QString::number(o.retries); }},
        {QStringLiteral("station"), [](const O &o) { return QString::number(o.station); }},
        {QStringLiteral("max-units"), [](const O &o) { return QString::number(o.maxUnits); }},
        {QStringLiteral("trace"), [](const O &o) { return onOff(o.line.trace); }},
        {QStringLiteral("lang"), [](const O &o) { return o.language == 0 ? QStringLiteral("zh") : QStringLiteral("en"); }},
        {QStringLiteral("project"), [](const O &o) { return orNone(o.project); }},
        {QStringLiteral("word-order"), [](const O &o) { return o.highWordFirst ? QStringLiteral("high") : QStringLiteral("low"); }},
        {QStringLiteral("format"),
         [](const O &o) {
             switch (o.format) {
             case O::Format::Csv: return QStringLiteral("csv");
             case O::Format::JsonLines: return QStringLiteral("jsonl");
             case O::Format::Influx: return QStringLiteral("influx");
             case O::Format::Table: break;
             }
             return QStringLiteral("table");
         }},
        {QStringLiteral("no-header"), [](const O &o) { return onOff(o.noHeader); }},
        {QStringLiteral("log"), [](const O &o) { return o.logPath.isEmpty() ? QStringLiteral("(standard output)") : o.logPath; }},
        {QStringLiteral("append"), [](const O &o) { return onOff(o.append); }},
        {QStringLiteral("rotate-size"), [](const O &o) { return o.rotateBytes ? QString::number(o.rotateBytes) : QStringLiteral("(never)"); }},
        {QStringLiteral("rotate-every"),
         [](const O &o) { return o.rotateEveryMs ? QStringLiteral("%1 s").arg(o.rotateEveryMs / 1000) : QStringLiteral("(never)"); }},
        {QStringLiteral("capture"), [](const O &o) { return orNone(o.capture); }},
        {QStringLiteral("no-verify"), [](const O &o) { return onOff(!o.verify); }},
        {QStringLiteral("duration"),
         [](const O &o) { return o.durationSec > 0 ? QString::number(o.durationSec) : QStringLiteral("(until Ctrl-C)"); }},
        {QStringLiteral("passes"), [](const O &o) { return count(o.passes, "(no limit)"); }},
        {QStringLiteral("interval"), [](const O &o) { return QString::number(o.intervalMs); }},
        {QStringLiteral("period"), [](const O &o) { return count(o.periodMs, "(continuous)"); }},
        {QStringLiteral("listen"), [](const O &o) { return o.listen; }},
        {QStringLiteral("stations"),
         [](const O &o) { return o.scan.stations.empty() ? QStringLiteral("0-255") : stationsText(o.scan.stations); }},
        {QStringLiteral("bauds"),
         [](const O &o) {
             QStringList rates;
             for (int baud : o.scan.bauds)
                 rates << QString::number(baud);
             return rates.isEmpty() ? QStringLiteral("(--baud only)") : rates.join(QLatin1Char(','));
         }},
        {QStringLiteral("parities"),
         [](const O &o) {
             QStringList words;
             for (Parity p : o.scan.parities)
                 words << parityWord(p);
             return words.isEmpty() ? QStringLiteral("(--parity only)") : words.join(QLatin1Char(','));
         }},
        {QStringLiteral("every-setting"), [](const O &o) { return onOff(o.scan.everySetting); }},
    };
    return table;
}

}  // namespace

QString settingValue(const HostOptions &options, const QString &longName)
{
    const auto it = shown().find(longName);
    return it == shown().end() ? QString() : it->second(options);
}

QString settingsReport(const HostOptions &options, const LayeredArguments &layers, unsigned command)
{
    struct Line { QString name, value, from; };
    std::vector<Line> lines;
    for (const auto &row : hostOptionRows()) {
        const QString name = opt::longName(row.names);
        const auto source = layers.sources.find(name);
        const bool given = source != layers.sources.end();
        // The command line's own switches and actions only when given; the
        // layers' own options are said in the heading.
        if (!(row.commands & command) || name == QLatin1String("print-settings") || name == QLatin1String("profile")
            || name == QLatin1String("profiles") || (!layerMayHold(row) && !given))
            continue;
        QString value = settingValue(options, name);
        if (value.isEmpty())
            value = given ? source->second.given : QStringLiteral("(default)");
        lines.push_back({name, value, given ? source->second.text() : SettingSource().text()});
    }
    int nameWidth = 0;
    int valueWidth = 0;
    for (const Line &l : lines) {
        nameWidth = qMax(nameWidth, int(l.name.size()));
        valueWidth = qMax(valueWidth, int(l.value.size()));
    }
    QString out = options.command.isEmpty() ? QStringLiteral("settings of every command")
                                            : QStringLiteral("settings of %1").arg(options.command);
    out += layers.profile.isEmpty() ? QStringLiteral(" (no profile)")
                                    : QStringLiteral(" (profile %1 of %2)").arg(layers.profile, layers.profileFile);
    out += QStringLiteral(":\n");
    for (const Line &l : lines)
        out += QStringLiteral("  %1  %2  %3\n").arg(l.name.leftJustified(nameWidth), l.value.leftJustified(valueWidth), l.from);
    return out;
}
