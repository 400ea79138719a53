// SPDX-License-Identifier: MIT
#include "StationList.h"

#include <QStringList>

#include <algorithm>
#include <vector>

QList<int> stationsOf(const QList<Address> &addresses)
{
    QList<int> stations;
    for (const Address &a : addresses) {
        if (!stations.contains(a.station))
            stations.append(a.station);
    }
    return stations;
}

QString stationLabel(const Address &a, bool severalStations, const QString &text)
{
    const QString shown = text.isNull() ? a.text : text;
    const QString prefix = QString::number(a.station) + QLatin1Char(':');
    if (!severalStations || a.station < 0 || shown.startsWith(prefix))
        return shown;
    return prefix + shown;
}

namespace {

// A span of one variable in the units a frame counts: bytes of a bit kind,
// registers of a word kind.
struct Span
{
    qint64 first;
    qint64 end;  // one past the last
    QString text;
};

RW_VAR blockOf(const Address &a, qint64 first, qint64 end, const QString &text)
{
    RW_VAR v{};
    v.reqType = 0;
    v.reqId = -1;
    v.rwFlag = 0;
    v.regType = a.kind;
    v.regText = text;
    v.station = a.station;
    v.bitOffset = 0;
    v.bitCount = 0;
    if (a.info->isBit()) {
        v.startAddr = int(first * 8);
        v.count = int(end - first);
    } else {
        v.startAddr = int(first);
        v.count = int((end - first) * a.info->unitsPerRegister());
    }
    return v;
}

// Merges the spans of one station and kind into blocks of at most `limit`
// units; a span longer than that is cut first.
void appendBlocks(const Address &sample, std::vector<Span> spans, qint64 limit, QList<RW_VAR> *out)
{
    std::stable_sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) { return x.first < y.first; });
    bool open = false;
    Span block{0, 0, QString()};
    for (const Span &s : spans) {
        if (open && s.end <= block.end)
            continue;  // inside the block
        if (open && s.end - block.first <= limit) {
            block.end = s.end;  // the block grows over the gap to cover it
            continue;
        }
        if (open)
            out->append(blockOf(sample, block.first, block.end, block.text));
        // A new block from the span's first unit on; whole blocks of a span
        // longer than the limit go out at once, its rest stays open.
        qint64 first = std::max(s.first, open ? block.end : s.first);
        while (s.end - first > limit) {
            out->append(blockOf(sample, first, first + limit, s.text));
            first += limit;
        }
        block = Span{first, s.end, s.text};
        open = true;
    }
    if (open)
        out->append(blockOf(sample, block.first, block.end, block.text));
}

}  // namespace

QList<RW_VAR> stationReadList(const QList<Address> &addresses, int maxUnits)
{
    const qint64 units = std::max(1, maxUnits);
    QList<RW_VAR> out;
    for (int station : stationsOf(addresses)) {
        QList<QString> kinds;
        for (const Address &a : addresses) {
            if (a.station == station && a.info && !kinds.contains(a.kind))
                kinds.append(a.kind);
        }
        for (const QString &kind : kinds) {
            std::vector<Span> spans;
            const Address *sample = nullptr;
            for (const Address &a : addresses) {
                if (a.station != station || a.kind != kind || !a.info || a.count <= 0)
                    continue;
                sample = &a;
                const qint64 start = a.start;
                const qint64 end = start + a.count;
                if (a.info->isBit())
                    spans.push_back({start / 8, (end + 7) / 8, a.text});
                else
                    spans.push_back({start, end, a.text});
            }
            if (!sample)
                continue;
            const qint64 limit = sample->info->isBit() ? units : std::max<qint64>(1, units / sample->info->unitsPerRegister());
            appendBlocks(*sample, spans, limit, &out);
        }
    }
    return out;
}

QList<int> failedStations(const std::map<int, StationTally> &tally)
{
    QList<int> failed;
    for (const auto &entry : tally) {
        if (entry.second.abandoned > 0)
            failed << entry.first;
    }
    return failed;
}

QString stationDiagnosis(const std::map<int, StationTally> &tally, const QList<int> &said)
{
    QStringList failed, answered;
    for (const auto &entry : tally) {
        const int station = entry.first;
        const StationTally &t = entry.second;
        if (t.abandoned == 0) {
            if (t.good > 0)
                answered << QString::number(station);
            continue;
        }
        if (said.contains(station))
            continue;
        if (t.good == 0 && t.naks == 0 && t.noReply == t.abandoned)
            failed << QStringLiteral("station %1 gave no answer to any of its %2 frames: is it on the line, and is "
                                     "%1 its number?").arg(station).arg(t.frames);
        else if (t.good == 0 && t.naks > 0)
            failed << QStringLiteral("station %1 answered none of its %2 frames well (%3 NAK): are its serial "
                                     "settings the line's?").arg(station).arg(t.frames).arg(t.naks);
        else if (t.good == 0)
            failed << QStringLiteral("station %1 answered none of its %2 frames well").arg(station).arg(t.frames);
        else
            failed << QStringLiteral("station %1 had %2 given up, %3 frames answered")
                          .arg(station)
                          .arg(t.abandoned == 1 ? QStringLiteral("a request") : QStringLiteral("%1 requests").arg(t.abandoned))
                          .arg(t.good);
    }
    if (failed.isEmpty())
        return QString();
    if (!answered.isEmpty())
        failed << QStringLiteral("station%1 %2 answered every frame")
                      .arg(answered.size() > 1 ? QStringLiteral("s") : QString(), answered.join(QStringLiteral(", ")));
    return failed.join(QStringLiteral("; "));
}
