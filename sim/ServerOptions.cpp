// SPDX-License-Identifier: MIT
#include "ServerOptions.h"

namespace {

constexpr int LargestDelayMs = 600000;
constexpr int LargestGapMs = 60000;
constexpr int LargestNoiseBytes = 64;

using opt::Given;
using Row = opt::Row<ServerSetup>;
using serveropt::NotWithReplay;

// "--name: reason" for values whose parser gives the reason.
bool because(const Given &g, const QString &why, QString *error)
{
    *error = QStringLiteral("%1: %2").arg(g.flag, why);
    return false;
}

bool msRange(const Given &g, int largest, MsRange *out, QString *error)
{
    QString why;
    return parseMsRange(g.value(), largest, out, &why) || because(g, why, error);
}

std::vector<Row> makeRows()
{
    return {
        {"station", "N", QStringLiteral("Station number, 0 to 255 (default 1)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             return opt::integer(g, 0, 255, &s->station, QStringLiteral("must be 0 to 255"), e);
         },
         opt::EveryCommand, NotWithReplay, QStringLiteral("Its station, 0 to 255 (default: --station).")},
        {"stations", "LIST",
         QStringLiteral("Several stations on one line, each a PLC of its own, every other number silent: 1,3,7 or "
                        "1-4,9; S: before a --set, --count32, --fault-at or --history value makes it station S's."),
         [](const Given &g, ServerSetup *s, QString *e) {
             if (g.isSet("station"))
                 return g.fail(QStringLiteral("does not go with %1").arg(g.flagOf("station")), e);
             QString why;
             return parseStations(g.value(), &s->stations, &why) || because(g, why, e);
         },
         opt::EveryCommand, NotWithReplay},
        {"seed", "N", QStringLiteral("Seed of the fault schedule (default 1)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             bool ok = false;
             s->seed = g.value().toULongLong(&ok);
             return (ok && !g.value().startsWith(QLatin1Char('-')))
                 || g.fail(QStringLiteral("must be a non-negative integer"), e);
         }},
        {"fault-rate", "R",
         QStringLiteral("Fraction of answers faulted, 0 to 1; alone it enables %1; S:R station S's own "
                        "(repeatable).").arg(faultNames(allFaults())),
         [](const Given &g, ServerSetup *s, QString *e) {
             for (const QString &text : g.values) {
                 int station = -1;
                 QString value = text;
                 parseStationForm(text, &station, &value);
                 bool ok = false;
                 const double rate = value.toDouble(&ok);
                 if (!ok || !std::isfinite(rate) || rate < 0 || rate > 1)
                     return g.fail(QStringLiteral("must be a number from 0 to 1"), e);
                 if (station >= 0)
                     s->stationFaultRates[station] = rate;
                 else
                     s->faultRate = rate;
             }
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"faults", "LIST",
         QStringLiteral("Fault types for the fault rate, comma-separated, from %1; all: every one (default: %2); "
                        "S:LIST station S's own (repeatable).")
             .arg(faultNames(everyFault()), faultNames(allFaults())),
         [](const Given &g, ServerSetup *s, QString *e) {
             if (!g.isSet("fault-rate"))
                 return g.fail(QStringLiteral("needs %1").arg(g.flagOf("fault-rate")), e);
             for (const QString &text : g.values) {
                 int station = -1;
                 QString list = text;
                 parseStationForm(text, &station, &list);
                 if (!parseFaultList(list, station >= 0 ? &s->stationFaults[station] : &s->faults, e))
                     return false;
             }
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"delay-ms", "MS",
         QStringLiteral("How long a delay fault holds an answer: MS, or drawn evenly from MIN-MAX (default 1000, "
                        "at most %1).").arg(LargestDelayMs),
         [](const Given &g, ServerSetup *s, QString *e) { return msRange(g, LargestDelayMs, &s->times.delay, e); },
         opt::EveryCommand, NotWithReplay},
        {"fault-at", "N:TYPE",
         QStringLiteral("Give the Nth request answered (from 1) this fault, whatever the rate; N:delay:MS holds it "
                        "MS ms; S:N:TYPE station S's Nth (repeatable)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             for (const QString &text : g.values) {
                 FaultAt f;
                 QString why;
                 if (!parseFaultAt(text, &f, &why))
                     return because(g, why, e);
                 s->faultsAt.push_back(f);
             }
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"drop-while-busy", nullptr,
         QStringLiteral("Requests that come while an answer is held are neither executed nor answered (default: "
                        "they wait their turn)."),
         [](const Given &, ServerSetup *s, QString *) { return s->dropWhileBusy = true; },
         opt::EveryCommand, NotWithReplay},
        {"duplicate-gap-ms", "MS",
         QStringLiteral("A duplicate answer comes MS, or MIN-MAX, ms after the first (default 0-20)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             return msRange(g, LargestGapMs, &s->times.duplicateGap, e);
         },
         opt::EveryCommand, NotWithReplay},
        {"piece-gap-ms", "MS",
         QStringLiteral("Gap before each piece after the first of an answer in pieces: MS, or MIN-MAX (default "
                        "1-20)."),
         [](const Given &g, ServerSetup *s, QString *e) { return msRange(g, LargestGapMs, &s->times.pieceGap, e); },
         opt::EveryCommand, NotWithReplay},
        {"echo", nullptr, QStringLiteral("Echo every request before answering, as a two-wire RS-485 adapter does."),
         [](const Given &, ServerSetup *s, QString *) { return s->quirks.echo = true; },
         opt::EveryCommand, NotWithReplay},
        {"noise", "N",
         QStringLiteral("Put N noise bytes (0x00 first) before every answer, as bus direction switching can."),
         [](const Given &g, ServerSetup *s, QString *e) {
             return opt::integer(g, 0, LargestNoiseBytes, &s->quirks.noiseBytes,
                                 QStringLiteral("must be 0 to %1 bytes").arg(LargestNoiseBytes), e);
         },
         opt::EveryCommand, NotWithReplay},
        {"animate", nullptr, QStringLiteral("Count D0 up and toggle M0 every 100 ms."),
         [](const Given &, ServerSetup *s, QString *) { return s->animate = true; },
         opt::EveryCommand, NotWithReplay},
        {"set", "R=V",
         QStringLiteral("Preset REGISTER and the ones after it: D100=0x2222,17; 16-bit values for D SD TV CV, "
                        "32-bit for 32CV, 0 or 1 for bits; S:R=V station S's only (repeatable)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             for (const QString &text : g.values) {
                 MemoryPreset p;
                 QString why;
                 if (!parsePreset(text, &p, &why))
                     return because(g, why, e);
                 s->presets.push_back(p);
             }
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"count32", "R[:START]",
         QStringLiteral("A 32-bit counter in REGISTER and the next (low word first) or in a 32CV, one up on every "
                        "request received, before it is answered; REGISTER:START presets it; S:R station S's only "
                        "(repeatable)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             for (const QString &text : g.values) {
                 Counter32 c;
                 QString why;
                 if (!parseCounter32(text, &c, &why))
                     return because(g, why, e);
                 s->counters.push_back(c);
             }
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"history", "FILE",
         QStringLiteral("At exit, write every change of the memory, with its time, to FILE (the first station's); "
                        "S:FILE station S's (repeatable)."),
         [](const Given &g, ServerSetup *s, QString *) {
             for (const QString &text : g.values) {
                 int station = 0;
                 QString file;
                 if (parseStationForm(text, &station, &file))
                     s->stationHistories[station] = file;
                 else
                     s->history = text;
             }
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"line-baud", "BAUD",
         QStringLiteral("The PLC's own baud rate: a host set to another gets nothing it can read, as on a real "
                        "line; answers are paced at it (default: any host's settings are taken)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             LineFraming f = s->line.value_or(LineFraming());
             QString why;
             if (!parseLineBaud(g.value(), &f.baud, &why))
                 return because(g, why, e);
             s->line = f;
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"line-parity", "P",
         QStringLiteral("The PLC's own parity: N, E or O (default N); a pty keeps no parity, so only a host in "
                        "the same program can be told apart by it."),
         [](const Given &g, ServerSetup *s, QString *e) {
             if (!g.isSet("line-baud"))
                 return g.fail(QStringLiteral("needs %1").arg(g.flagOf("line-baud")), e);
             LineFraming f = s->line.value_or(LineFraming());
             QString why;
             if (!parseLineParity(g.value(), &f.parity, &why))
                 return because(g, why, e);
             s->line = f;
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"line-data-bits", "N", QStringLiteral("The PLC's own data bits, 7 or 8 (default 8)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             if (!g.isSet("line-baud"))
                 return g.fail(QStringLiteral("needs %1").arg(g.flagOf("line-baud")), e);
             LineFraming f = s->line.value_or(LineFraming());
             if (!opt::integer(g, 7, 8, &f.dataBits, QStringLiteral("must be 7 or 8"), e))
                 return false;
             s->line = f;
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"line-stop-bits", "N", QStringLiteral("The PLC's own stop bits, 1 or 2 (default 1)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             if (!g.isSet("line-baud"))
                 return g.fail(QStringLiteral("needs %1").arg(g.flagOf("line-baud")), e);
             LineFraming f = s->line.value_or(LineFraming());
             if (!opt::integer(g, 1, 2, &f.stopBits, QStringLiteral("must be 1 or 2"), e))
                 return false;
             s->line = f;
             return true;
         },
         opt::EveryCommand, NotWithReplay},
        {"unplug-at", "S:D",
         QStringLiteral("Pull the adapter out S seconds after the start and put it back D seconds later: the pty "
                        "and its link vanish, then a new pty comes behind the same link (repeatable)."),
         [](const Given &g, ServerSetup *s, QString *e) {
             for (const QString &text : g.values) {
                 UnplugPlan::Window w;
                 QString why;
                 if (!parseUnplugWindow(text, &w, &why) || !s->unplugs.add(w, &why))
                     return because(g, why, e);
             }
             return true;
         }},
        {"replay", "FILE",
         QStringLiteral("Answer as the line in FILE (a zentor-host --capture) did, request by request."),
         [](const Given &g, ServerSetup *s, QString *) {
             s->replay = g.value();
             return true;
         }},
    };
}

}  // namespace

const std::vector<opt::Row<ServerSetup>> &serverOptionRows()
{
    static const std::vector<Row> rows = makeRows();
    return rows;
}

bool readServerOptions(const QCommandLineParser &parser, const QString &prefix, ServerSetup *setup,
                       QString *error)
{
    const auto &rows = serverOptionRows();
    if (!opt::refuseBeside(parser, rows, prefix, NotWithReplay, "replay",
                           QStringLiteral("the capture says what the line did"), error))
        return false;
    ServerSetup s = *setup;
    if (!opt::readRows(parser, rows, prefix, &s, error))
        return false;
    *setup = s;
    return true;
}
