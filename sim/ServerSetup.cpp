// SPDX-License-Identifier: MIT
#include "ServerSetup.h"

#include "CaptureFile.h"
#include "TtyFraming.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// Decimal with an optional '-', or hexadecimal after "0x"; digits only.
bool parseNumber(const QString &text, qint64 low, qint64 high, qint64 *out)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,18}$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9A-Fa-f]{1,15}$"));
    bool ok = false;
    qint64 v = 0;
    if (hex.match(text).hasMatch())
        v = text.mid(2).toLongLong(&ok, 16);
    else if (decimal.match(text).hasMatch())
        v = text.toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// "3:rest": a station first. False for a text without one; a station
// above 255 is still one (and refused by the caller).
bool splitStation(const QString &text, int *station, QString *rest)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9}):(.*)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    *station = m.captured(1).toInt();
    *rest = m.captured(2);
    return true;
}

bool stationInRange(const QString &text, int station, QString *error)
{
    if (station >= 0 && station <= 255)
        return true;
    *error = QStringLiteral("'%1': the station must be 0 to 255").arg(text);
    return false;
}

bool parseMs(const QString &text, int largest, int *out)
{
    qint64 v = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || !parseNumber(text, 0, largest, &v))
        return false;
    *out = int(v);
    return true;
}

}  // namespace

static bool parsePresetOf(const QString &text, MemoryPreset *out, QString *error);
static bool parseCounter32Of(const QString &text, Counter32 *out, QString *error);

bool parseMsRange(const QString &text, int largest, MsRange *out, QString *error)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    MsRange r;
    const bool ok = parts.size() <= 2 && parseMs(parts.first(), largest, &r.min)
        && parseMs(parts.last(), largest, &r.max) && r.min <= r.max;
    if (!ok) {
        *error = QStringLiteral("'%1' is not MS or MIN-MAX, 0 to %2 ms").arg(text).arg(largest);
        return false;
    }
    *out = r;
    return true;
}

bool parseFaultList(const QString &text, FaultSet *out, QString *error)
{
    FaultSet types;
    for (const QString &name : text.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (trimmed == QLatin1String("all")) {
            types = everyFault();
            continue;
        }
        const auto type = faultFromName(trimmed);
        if (!type) {
            *error = QStringLiteral("unknown fault '%1' (known: %2, or all)").arg(name, faultNames(everyFault()));
            return false;
        }
        types.insert(*type);
    }
    *out = types;
    return true;
}

bool parseFaultAt(const QString &text, FaultAt *out, QString *error)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    QStringList parts = text.split(QLatin1Char(':'));
    std::optional<int> station;
    if (parts.size() >= 3 && digits.match(parts.at(0)).hasMatch() && digits.match(parts.at(1)).hasMatch()) {
        const int n = parts.takeFirst().toInt();
        if (!stationInRange(text, n, error))
            return false;
        station = n;
    }
    FaultAt f;
    qint64 n = 0;
    if (parts.size() < 2 || parts.size() > 3 || parts.first().startsWith(QLatin1String("0x"))
        || !parseNumber(parts.first(), 1, std::numeric_limits<qint64>::max(), &n)) {
        *error = QStringLiteral("'%1' is not N:TYPE or N:delay:MS, N from 1").arg(text);
        return false;
    }
    f.transaction = quint64(n);
    const auto type = faultFromName(parts.at(1));
    if (!type) {
        *error = QStringLiteral("unknown fault '%1' (known: %2)").arg(parts.at(1), faultNames(everyFault()));
        return false;
    }
    f.type = *type;
    if (parts.size() == 3) {
        int ms = 0;
        if (f.type != FaultType::Delay || !parseMs(parts.at(2), 600000, &ms)) {
            *error = QStringLiteral("'%1': only a delay takes a time, MS from 0 to 600000").arg(text);
            return false;
        }
        f.delay = std::chrono::milliseconds(ms);
    }
    f.station = station;
    *out = f;
    return true;
}

bool parsePreset(const QString &given, MemoryPreset *out, QString *error)
{
    int station = 0;
    QString text = given;
    const bool forStation = splitStation(given, &station, &text);
    if (forStation && !stationInRange(given, station, error))
        return false;
    if (!parsePresetOf(text, out, error))
        return false;
    if (forStation)
        out->station = station;
    return true;
}

static bool parsePresetOf(const QString &text, MemoryPreset *out, QString *error)
{
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) {
        *error = QStringLiteral("'%1' is not REGISTER=VALUE[,VALUE...]").arg(text);
        return false;
    }
    MemoryPreset p;
    if (!parsePlcRegister(text.left(eq), &p.first, error))
        return false;
    const int width = p.first.kind->unitBytes;
    const qint64 high = width == 0 ? 1 : width == 2 ? 0xFFFF : 0xFFFFFFFFLL;
    const qint64 low = width == 0 ? 0 : width == 2 ? -0x8000 : -0x80000000LL;
    const QStringList values = text.mid(eq + 1).split(QLatin1Char(','));
    for (int i = 0; i < values.size(); ++i) {
        qint64 v = 0;
        PlcRegister reg;
        if (!parseNumber(values.at(i), low, high, &v)) {
            *error = QStringLiteral("'%1': '%2' is not %3").arg(text, values.at(i),
                width == 0 ? QStringLiteral("0 or 1")
                           : QStringLiteral("a %1-bit value (decimal or 0x hex)").arg(8 * width));
            return false;
        }
        if (!nextPlcRegister(p.first, i, &reg)) {
            *error = QStringLiteral("'%1': %2 values run past the last %3").arg(text).arg(values.size())
                         .arg(QLatin1String(p.first.kind->name));
            return false;
        }
        p.values.push_back(quint32(v));
    }
    *out = p;
    return true;
}

bool parseCounter32(const QString &given, Counter32 *out, QString *error)
{
    int station = 0;
    QString text = given;
    const bool forStation = splitStation(given, &station, &text);
    if (forStation && !stationInRange(given, station, error))
        return false;
    if (!parseCounter32Of(text, out, error))
        return false;
    if (forStation)
        out->station = station;
    return true;
}

static bool parseCounter32Of(const QString &text, Counter32 *out, QString *error)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    Counter32 c;
    if (!parsePlcRegister(colon < 0 ? text : text.left(colon), &c.reg, error))
        return false;
    PlcRegister high;
    const int width = c.reg.kind->unitBytes;
    if (width == 0 || (width == 2 && !nextPlcRegister(c.reg, 1, &high))) {
        *error = QStringLiteral("'%1': a 32-bit counter needs a 32CV register or two registers of 16 bits")
                     .arg(text);
        return false;
    }
    if (colon >= 0) {
        qint64 v = 0;
        if (!parseNumber(text.mid(colon + 1), 0, 0xFFFFFFFFLL, &v)) {
            *error = QStringLiteral("'%1': the start must be 0 to 4294967295 (decimal or 0x hex)").arg(text);
            return false;
        }
        c.start = quint32(v);
    }
    *out = c;
    return true;
}

bool parseStations(const QString &text, std::vector<int> *out, QString *error)
{
    static const QRegularExpression item(QStringLiteral("^([0-9]{1,3})(?:-([0-9]{1,3}))?$"));
    std::vector<int> stations;
    std::vector<bool> seen(256, false);
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = item.match(part);
        const int first = m.captured(1).toInt();
        const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
        if (!m.hasMatch() || last > 255 || first > last) {
            *error = QStringLiteral("'%1' is not a list of stations 0 to 255 such as 1,3,7 or 1-4,9").arg(text);
            return false;
        }
        for (int n = first; n <= last; ++n) {
            if (seen[std::size_t(n)]) {
                *error = QStringLiteral("'%1' names station %2 twice").arg(text).arg(n);
                return false;
            }
            seen[std::size_t(n)] = true;
            stations.push_back(n);
        }
    }
    *out = stations;
    return true;
}

bool parseStationForm(const QString &text, int *station, QString *rest)
{
    int n = 0;
    QString after;
    if (!splitStation(text, &n, &after) || n > 255 || after.isEmpty())
        return false;
    *station = n;
    *rest = after;
    return true;
}

bool parseLineBaud(const QString &text, int *out, QString *error)
{
    bool ok = false;
    const int baud = text.toInt(&ok);
    if (!ok || baud <= 0 || speedOf(baud) == B0) {
        *error = QStringLiteral("'%1' is not a rate a serial port can be set to (such as 9600, 19200, 115200)")
                     .arg(text);
        return false;
    }
    *out = baud;
    return true;
}

bool parseLineParity(const QString &text, char *out, QString *error)
{
    const QString t = text.toLower();
    if (t == QLatin1String("n") || t == QLatin1String("none"))
        *out = 'N';
    else if (t == QLatin1String("e") || t == QLatin1String("even"))
        *out = 'E';
    else if (t == QLatin1String("o") || t == QLatin1String("odd"))
        *out = 'O';
    else {
        *error = QStringLiteral("'%1' is not N, E or O (none, even, odd)").arg(text);
        return false;
    }
    return true;
}

std::vector<int> stationsOf(const ServerSetup &setup)
{
    return setup.stations.empty() ? std::vector<int>{setup.station} : setup.stations;
}

QString msRangeText(MsRange range)
{
    return range.min == range.max ? QString::number(range.min)
                                  : QStringLiteral("%1-%2").arg(range.min).arg(range.max);
}

QString faultNames(const FaultSet &types)
{
    QStringList names;
    for (FaultType type : types)
        names << faultName(type);
    return names.join(QLatin1Char(','));
}

FaultPlan faultPlanOf(const ServerSetup &setup)
{
    return faultPlanOf(setup, stationsOf(setup).front(), 0);
}

FaultPlan faultPlanOf(const ServerSetup &setup, int station, int index)
{
    const auto rate = setup.stationFaultRates.find(station);
    const auto types = setup.stationFaults.find(station);
    FaultPlan plan(setup.seed + quint64(index), rate != setup.stationFaultRates.end() ? rate->second : setup.faultRate,
                   types != setup.stationFaults.end() ? types->second : setup.faults, setup.times);
    for (const FaultAt &f : setup.faultsAt) {
        if (!f.station || *f.station == station)
            plan.scheduleAt(f.transaction, f.type, f.delay);
    }
    return plan;
}

void preparePlc(VirtualPlc &plc, const ServerSetup &setup)
{
    const auto mine = [&plc](const std::optional<int> &station) { return !station || *station == plc.station(); };
    for (const MemoryPreset &p : setup.presets) {
        if (!mine(p.station))
            continue;
        const int width = p.first.kind->unitBytes;
        if (width > 0) {
            // One change for all of them, little-endian registers in order.
            QByteArray bytes;
            for (quint32 v : p.values) {
                for (int b = 0; b < width; ++b)
                    bytes.append(char(quint8(v >> (8 * b))));
            }
            plc.setBytes(p.first.byteAddress, bytes);
            continue;
        }
        // Bits: the bytes they lie in, changed and stored at once.
        const int bits = p.first.bit + int(p.values.size());
        QByteArray bytes;
        for (int i = 0; i < (bits + 7) / 8; ++i)
            bytes.append(char(plc.byteAt(quint16(p.first.byteAddress + i))));
        for (std::size_t i = 0; i < p.values.size(); ++i) {
            const int at = p.first.bit + int(i);
            const char mask = char(1 << (at % 8));
            bytes[at / 8] = p.values[i] ? char(bytes[at / 8] | mask) : char(bytes[at / 8] & ~mask);
        }
        plc.setBytes(p.first.byteAddress, bytes);
    }
    for (const Counter32 &c : setup.counters) {
        if (!mine(c.station))
            continue;
        if (c.start)
            plc.setDword(c.reg.byteAddress, *c.start);
        plc.addCounter32(c.reg.byteAddress);
    }
}

namespace {

// Every station a preset, counter, fault or history names is on the line.
bool checkStations(const ServerSetup &setup, QString *error)
{
    const std::vector<int> line = stationsOf(setup);
    QStringList names;
    for (int n : line)
        names << QString::number(n);
    const auto check = [&](const std::optional<int> &station, const char *what) {
        if (!station || std::find(line.begin(), line.end(), *station) != line.end())
            return true;
        *error = QStringLiteral("%1 names station %2, which is not on the line (%3)")
                     .arg(QLatin1String(what)).arg(*station).arg(names.join(QLatin1Char(',')));
        return false;
    };
    for (const MemoryPreset &p : setup.presets) {
        if (!check(p.station, "a preset"))
            return false;
    }
    for (const Counter32 &c : setup.counters) {
        if (!check(c.station, "a counter"))
            return false;
    }
    for (const FaultAt &f : setup.faultsAt) {
        if (!check(f.station, "a scheduled fault"))
            return false;
    }
    for (const auto &h : setup.stationHistories) {
        if (!check(h.first, "a history"))
            return false;
    }
    for (const auto &r : setup.stationFaultRates) {
        if (!check(r.first, "a fault rate"))
            return false;
    }
    for (const auto &f : setup.stationFaults) {
        if (!check(f.first, "a fault list"))
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PtyServer> makeServer(const ServerSetup &setup, std::shared_ptr<MemoryHistory> history,
                                      QString *error)
{
    if (!checkStations(setup, error))
        return nullptr;
    PlcLine line;
    const std::vector<int> stations = stationsOf(setup);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        VirtualPlc plc{quint8(stations[i])};
        if (i == 0 && history)
            plc.attachHistory(std::move(history));
        else if (setup.stationHistories.count(stations[i]))
            plc.attachHistory(std::make_shared<MemoryHistory>());
        preparePlc(plc, setup);
        if (!line.add(std::move(plc), faultPlanOf(setup, stations[i], int(i)))) {
            *error = QStringLiteral("station %1 is on the line twice").arg(stations[i]);
            return nullptr;
        }
    }
    auto server = std::make_unique<PtyServer>(std::move(line), setup.paceBaud, setup.quirks);
    server->setDropWhileBusy(setup.dropWhileBusy);
    server->setPaceBitsPerByte(setup.paceBitsPerByte);
    server->setLineFraming(setup.line);
    server->setUnplugPlan(setup.unplugs);
    if (setup.hostDataFormat)
        server->setHostDataFormat(setup.hostDataFormat->first, setup.hostDataFormat->second);
    if (!setup.replay.isEmpty()) {
        Capture capture;
        if (!readCaptureFile(setup.replay, &capture, error))
            return nullptr;
        server->setReplay(ReplayPlan(capture));
    }
    return server;
}

bool writeStationHistories(PtyServer &server, const std::map<int, QString> &files, QString *error)
{
    for (const auto &h : files) {
        std::shared_ptr<MemoryHistory> history;
        server.withStation(h.first, [&history](VirtualPlc &plc) { history = plc.history(); });
        if (history && !writeHistoryFile(*history, h.second, error))
            return false;
    }
    return true;
}
