// SPDX-License-Identifier: MIT
#include "ScanResult.h"

#include "ScanOptions.h"
#include "ScanPlan.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace {

using Verdict = zentor::LineDiscipline::Verdict;

// Bytes that do not frame are shown up to this many.
constexpr int BytesShown = 8;

QString hexBytes(const QByteArray &bytes)
{
    QStringList out;
    for (int i = 0; i < bytes.size() && i < BytesShown; ++i)
        out << QStringLiteral("%1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    if (bytes.size() > BytesShown)
        out << QStringLiteral("..");
    return out.join(QLatin1Char(' '));
}

QString inputsText(const QByteArray &inputs)
{
    unsigned byte = 0;
    for (int i = 0; i < inputs.size() && i < 8; ++i)
        byte |= (inputs[i] ? 1u : 0u) << i;
    return QStringLiteral("inputs X0-X7 = 0x%1").arg(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
}

QString msText(double ms)
{
    return QString::number(ms, 'f', ms < 100 ? 1 : 0) + QStringLiteral(" ms");
}

QString secondsText(double ms)
{
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

ProbeResult classifyProbe(int station, const PortSettings &setting, const ProbeSeen &seen)
{
    ProbeResult r;
    r.station = station;
    r.setting = setting;
    r.ms = seen.ms;
    const zentor::LineDiscipline::Counters &c = seen.counters;
    if (seen.verdict == Verdict::Answer && seen.driverCode == 1) {
        r.kind = ProbeKind::Answered;
        r.answer = inputsText(seen.inputs);
        return r;
    }
    r.words = seen.words;
    if (seen.verdict == Verdict::Nak) {
        r.kind = ProbeKind::Nak;
        r.answer = QStringLiteral("NAK: refused the probe");
    } else if (c.headerMismatch > 0) {
        r.kind = ProbeKind::OtherStation;
        r.answer = QStringLiteral("an answer naming another station");
    } else if (c.noiseBytes > 0 || c.refused > 0 || c.surplus > 0 || c.ambiguous > 0
               || seen.verdict == Verdict::Refused || seen.verdict == Verdict::Answer) {
        // An answer the driver refused is broken bytes too.
        r.kind = ProbeKind::Noise;
        // An adapter's echo of the probe comes first; it is no one's answer.
        const QByteArray other = seen.received.mid(int(qMin<quint64>(c.echoBytes, quint64(seen.received.size()))));
        r.answer = QStringLiteral("%1 %2: %3")
                       .arg(other.size())
                       .arg(other.size() == 1 ? QStringLiteral("byte that does not frame")
                                              : QStringLiteral("bytes that do not frame"))
                       .arg(hexBytes(other));
    } else {
        r.kind = ProbeKind::Silent;
        r.answer = c.echoBytes > 0 ? QStringLiteral("only the echo of the probe") : QStringLiteral("nothing");
    }
    if (r.kind != ProbeKind::Nak)
        r.ms = 0;  // no answer's time to show
    return r;
}

QString scanTableText(const std::vector<ProbeResult> &results)
{
    QStringList lines;
    lines << QStringLiteral("station  settings     answer time  answer");
    for (const ProbeResult &r : results) {
        if (r.kind == ProbeKind::Silent)
            continue;
        const QString time = r.ms > 0 ? msText(r.ms) : QStringLiteral("-");
        lines << QStringLiteral("%1  %2  %3  %4")
                     .arg(r.station, 7)
                     .arg(scan::settingText(r.setting), -11)
                     .arg(time, 11)
                     .arg(r.answer);
        if (!r.words.isEmpty())
            lines << QStringLiteral("         what the line did: %1").arg(r.words);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString settingSummaryText(const PortSettings &setting, const std::vector<ProbeResult> &atSetting, double ms,
                           bool leftEarly)
{
    std::map<ProbeKind, std::vector<int>> byKind;
    for (const ProbeResult &r : atSetting)
        byKind[r.kind].push_back(r.station);
    const auto part = [&](ProbeKind k, const char *what, bool listed) {
        const auto it = byKind.find(k);
        if (it == byKind.end())
            return QString();
        QString s = QStringLiteral("%1 %2").arg(it->second.size()).arg(QLatin1String(what));
        if (listed)
            s += QStringLiteral(" (%1)").arg(stationsText(it->second));
        return s;
    };
    QStringList parts;
    for (const QString &p : {part(ProbeKind::Answered, "answered", true), part(ProbeKind::Nak, "NAK", true),
                             part(ProbeKind::OtherStation, "with another station's answer", true),
                             part(ProbeKind::Noise, "with bytes that do not frame", true),
                             part(ProbeKind::Silent, "silent", false)}) {
        if (!p.isEmpty())
            parts << p;
    }
    QString text = QStringLiteral("%1: %2 stations in %3: %4")
                       .arg(scan::settingText(setting))
                       .arg(atSetting.size())
                       .arg(secondsText(ms))
                       .arg(parts.join(QStringLiteral(", ")));
    if (leftEarly)
        text += QStringLiteral("; left after %1 probes in a row brought only bytes that do not frame")
                    .arg(scan::NoiseRun);
    if (byKind.count(ProbeKind::Answered) == 0 && !atSetting.empty()) {
        const ProbeResult &first = atSetting.front();
        text += QStringLiteral("\n  first contact (station %1): %2").arg(first.station).arg(first.words);
    }
    return text;
}

QString scanVerdictText(const std::vector<ProbeResult> &results)
{
    // Settings in the order they were tried, with the stations that answered.
    std::vector<std::pair<QString, std::vector<int>>> found;
    for (const ProbeResult &r : results) {
        if (r.kind != ProbeKind::Answered)
            continue;
        const QString s = scan::settingText(r.setting);
        auto it = std::find_if(found.begin(), found.end(), [&](const auto &f) { return f.first == s; });
        if (it == found.end()) {
            found.push_back({s, {}});
            it = found.end() - 1;
        }
        it->second.push_back(r.station);
    }
    if (found.empty())
        return QStringLiteral("no station answered\n");
    QStringList parts;
    int stations = 0;
    for (const auto &f : found) {
        parts << QStringLiteral("%1 at %2").arg(stationsText(f.second), f.first);
        stations += int(f.second.size());
    }
    return QStringLiteral("found %1 %2: %3\n")
        .arg(stations)
        .arg(stations == 1 ? QStringLiteral("station") : QStringLiteral("stations"))
        .arg(parts.join(QStringLiteral("; ")));
}
