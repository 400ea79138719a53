// SPDX-License-Identifier: MIT
// zentor-host's options, one row each, in the order --help lists them.
#include "HostOptionRows.h"

#include <QDir>
#include <QFileInfo>

#include "LogFile.h"
#include "ScanPlan.h"

namespace {

using opt::Given;
using Row = opt::Row<HostOptions>;
using HC = zentor::LineDiscipline::HeaderCheck;

// A reader that keeps the value as it was given.
template <QString HostOptions::*field>
bool text(const Given &g, HostOptions *o, QString *)
{
    o->*field = g.value();
    return true;
}

// `-d p1.tty` is the file here, as `./p1.tty` is; a bare name that is no
// file here stays a name under /dev, as the serial port library takes it.
QString devicePath(const QString &given)
{
    if (QDir::isAbsolutePath(given) || (!given.contains(QLatin1Char('/')) && !QFileInfo::exists(given)))
        return given;
    return QDir::cleanPath(QDir::current().absoluteFilePath(given));
}

std::vector<Row> makeRows()
{
    return {
        {"profile", "NAME",
         QStringLiteral("Settings from the profile [NAME] of the profiles file; the command line and ZENTOR_* "
                        "variables win over it (see README: Profiles)."),
         text<&HostOptions::profile>, Cmd::Every, hostmark::CommandLineOnly},
        {"profiles", "FILE",
         QStringLiteral("The profiles file (default $XDG_CONFIG_HOME/zentor-host/profiles.ini, else "
                        "~/.config/zentor-host/profiles.ini)."),
         text<&HostOptions::profilesFile>,
         Cmd::Every, hostmark::CommandLineOnly},
        {"print-settings", nullptr,
         QStringLiteral("Print the settings of the run (a command may follow) and where each came from: "
                        "default, profile, environment or command line; then stop."),
         [](const Given &, HostOptions *o, QString *) { return o->printSettings = true; },
         Cmd::Every, hostmark::CommandLineOnly},
        {"library", "PATH", QStringLiteral("Driver library to load (default: the built one)."),
         text<&HostOptions::library>},
        {"d,device", "PATH",
         QStringLiteral("Serial device, e.g. /dev/ttyUSB0 (default: built-in virtual PLC)."),
         [](const Given &g, HostOptions *o, QString *) {
             o->line.device = devicePath(g.value());
             o->virtualPlc = false;
             return true;
         }},
        {"b,baud", "N", QStringLiteral("Baud rate (default 9600)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 1, 4000000, &o->line.baud, QStringLiteral("must be a positive number"), e);
         }},
        {"parity", "P", QStringLiteral("none, even or odd (default none)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::choose(g, {std::pair{"none", Parity::None}, {"even", Parity::Even}, {"odd", Parity::Odd}},
                                &o->line.parity, QStringLiteral("must be none, even or odd"), e);
         }},
        {"data-bits", "N", QStringLiteral("7 or 8 (default 8)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 7, 8, &o->line.dataBits, QStringLiteral("must be 7 or 8"), e);
         }},
        {"stop-bits", "N", QStringLiteral("1 or 2 (default 1)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 1, 2, &o->line.stopBits, QStringLiteral("must be 1 or 2"), e);
         }},
        {"flow", "F",
         QStringLiteral("Flow control: none, hardware (RTS/CTS) or software (XON/XOFF); default none."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::choose(g, {std::pair{"none", FlowControl::None}, {"hardware", FlowControl::Hardware},
                                    {"software", FlowControl::Software}},
                                &o->line.flow, QStringLiteral("must be none, hardware or software"), e);
         },
         Cmd::Every, hostmark::RealLine},
        {"rs485", nullptr, QStringLiteral("Kernel RS-485 mode: RTS raised while sending (serial drivers that have it)."),
         [](const Given &, HostOptions *o, QString *) { return o->line.rs485.enabled = true; },
         Cmd::Every, hostmark::RealLine},
        {"rs485-delay-before", "MS", QStringLiteral("RS-485 mode: RTS raised MS ms before sending (default 0)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 0, 1000, &o->line.rs485.delayBeforeMs, QStringLiteral("must be 0 to 1000 ms"), e);
         }},
        {"rs485-delay-after", "MS", QStringLiteral("RS-485 mode: RTS held MS ms after sending (default 0)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 0, 1000, &o->line.rs485.delayAfterMs, QStringLiteral("must be 0 to 1000 ms"), e);
         }},
        {"t,timeout", "MS", QStringLiteral("Reply time-out in ms beyond the frame's own line time (default 500)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 1, 600000, &o->line.timeoutMs, QStringLiteral("must be 1 to 600000 ms"), e);
         }},
        {"check-header", "WHEN",
         QStringLiteral("Answers must carry their request's station and command: auto (once three answers in a "
                        "row did, the default), on or off."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::choose(g, {std::pair{"auto", HC::Auto}, {"on", HC::On}, {"off", HC::Off}},
                                &o->line.headerCheck, QStringLiteral("must be auto, on or off"), e);
         }},
        {"retries", "N",
         QStringLiteral("Resends of a frame before it is abandoned (default 2). Not scan: it sends each probe "
                        "once, and a station that does not answer in time counts as silent."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 0, 1000, &o->retries, QStringLiteral("must be 0 to 1000"), e);
         },
         Cmd::Every & ~Cmd::Scan},
        {"s,station", "N", QStringLiteral("PLC station 0-255 (default 1)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 0, 255, &o->station, QStringLiteral("must be 0 to 255"), e);
         }},
        {"max-units", "N", QStringLiteral("Largest units per request: bytes of bits or registers (default 32)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 1, 65536, &o->maxUnits, QStringLiteral("must be 1 to 65536"), e);
         }},
        {"trace", nullptr, QStringLiteral("Print every frame sent and received, hex and text."),
         [](const Given &, HostOptions *o, QString *) { return o->line.trace = true; }},
        {"lang", "L", QStringLiteral("Language of the driver's address messages: en or zh (default en)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::choose(g, {std::pair{"en", 1}, {"zh", 0}}, &o->language, QStringLiteral("must be en or zh"),
                                e);
         }},
        {"project", "FILE",
         QStringLiteral("Project file of variables, one '[NAME] ADDRESS[:COUNT][:TYPE] [scale=S] [offset=O] [unit=U]' "
                        "a line (- or /dev/stdin: read from the standard input); write takes NAME=VALUE of them."),
         text<&HostOptions::project>, Cmd::Read | Cmd::Write | Cmd::Watch | Cmd::Plan | Cmd::Serve},
        {"word-order", "ORDER",
         QStringLiteral("Types over several registers (u32 s32 f32 bcd32 u64 s64 f64): low (low word first, the "
                        "default) or high; strings keep their own byte order."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::choose(g, {std::pair{"low", false}, {"high", true}}, &o->highWordFirst,
                                QStringLiteral("must be low or high"), e);
         }},
        {"format", "F", QStringLiteral("read and watch: table (default), csv, jsonl or influx (InfluxDB line protocol)."),
         [](const Given &g, HostOptions *o, QString *e) {
             using F = HostOptions::Format;
             return opt::choose(g, {std::pair{"table", F::Table}, {"csv", F::Csv}, {"jsonl", F::JsonLines},
                                    {"influx", F::Influx}},
                                &o->format, QStringLiteral("must be table, csv, jsonl or influx"), e);
         },
         Cmd::Read | Cmd::Watch},
        {"no-header", nullptr, QStringLiteral("read and watch: records without their header line."),
         [](const Given &, HostOptions *o, QString *) { return o->noHeader = true; },
         Cmd::Read | Cmd::Watch},
        {"log", "FILE",
         QStringLiteral("read and watch: write the records to FILE rather than to the standard output (with "
                        "--format csv, jsonl or influx)."),
         [](const Given &g, HostOptions *o, QString *e) {
             const QString format = g.isSet("format") ? g.parser->value(g.prefix + QStringLiteral("format")) : QString();
             if (format.isEmpty() || format == QLatin1String("table"))
                 return g.fail(QStringLiteral("needs --format csv, jsonl or influx"), e);
             if (g.value().isEmpty())
                 return g.fail(QStringLiteral("needs a file name"), e);
             o->logPath = g.value();
             return true;
         },
         Cmd::Read | Cmd::Watch},
        {"append", nullptr,
         QStringLiteral("--log: add to FILE rather than empty it (a csv FILE must have this run's columns)."),
         [](const Given &g, HostOptions *o, QString *e) {
             if (!g.isSet("log"))
                 return g.fail(QStringLiteral("needs --log FILE"), e);
             return o->append = true;
         },
         Cmd::Read | Cmd::Watch},
        {"rotate-size", "SIZE",
         QStringLiteral("--log: a new FILE before it would pass SIZE bytes (K, M, G: KiB, MiB, GiB); the full one "
                        "is renamed FILE-<UTC time it was closed>.EXT."),
         [](const Given &g, HostOptions *o, QString *e) {
             if (!g.isSet("log"))
                 return g.fail(QStringLiteral("needs --log FILE"), e);
             if (!LogFile::parseSize(g.value(), &o->rotateBytes))
                 return g.fail(QStringLiteral("must be a size such as 4096, 512K or 10M"), e);
             return true;
         },
         Cmd::Read | Cmd::Watch},
        {"rotate-every", "PERIOD",
         QStringLiteral("--log: a new FILE each PERIOD (30s, 15m, 1h, 1d; periods counted from midnight UTC), "
                        "named as with --rotate-size."),
         [](const Given &g, HostOptions *o, QString *e) {
             if (!g.isSet("log"))
                 return g.fail(QStringLiteral("needs --log FILE"), e);
             if (!LogFile::parseEvery(g.value(), &o->rotateEveryMs))
                 return g.fail(QStringLiteral("must be a period such as 90s, 15m, 1h or 1d (at most 366d)"), e);
             return true;
         },
         Cmd::Read | Cmd::Watch},
        {"capture", "FILE",
         QStringLiteral("Keep every frame sent and every byte received, with times, in FILE, for a replay "
                        "(--vplc-replay). Not scan: it opens the line anew at each setting it tries, which one "
                        "capture cannot replay; --trace shows its frames."),
         text<&HostOptions::capture>, Cmd::Polling},
        {"no-verify", nullptr, QStringLiteral("write: do not read the written values back."),
         [](const Given &, HostOptions *o, QString *) {
             o->verify = false;
             return true;
         },
         Cmd::Write},
        {"duration", "S", QStringLiteral("watch and serve: stop after S seconds (default: at Ctrl-C)."),
         [](const Given &g, HostOptions *o, QString *e) { return opt::seconds(g, &o->durationSec, e); },
         Cmd::Watch | Cmd::Serve},
        {"passes", "N", QStringLiteral("watch: stop after N passes of the read list."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 1, 1000000, &o->passes, QStringLiteral("must be a positive number"), e);
         },
         Cmd::Watch},
        {"interval", "MS", QStringLiteral("watch: refresh the table every MS ms (default 1000)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 10, 3600000, &o->intervalMs, QStringLiteral("must be 10 ms or more"), e);
         },
         Cmd::Watch},
        {"period", "MS",
         QStringLiteral("watch and serve: start a pass of the list at most every MS ms, the line idle in between "
                        "(default: continuous)."),
         [](const Given &g, HostOptions *o, QString *e) {
             return opt::integer(g, 1, 3600000, &o->periodMs, QStringLiteral("must be 1 to 3600000 ms"), e);
         },
         Cmd::Watch | Cmd::Serve},
        {"write", "A=V", QStringLiteral("watch: write ADDRESS=VALUE once the first pass is done (repeatable)."),
         [](const Given &g, HostOptions *o, QString *) {
             o->writes = g.values;
             return true;
         },
         Cmd::Watch, hostmark::CommandLineOnly},
        {"listen", "ADDR:PORT",
         QStringLiteral("serve: the page's address (default 127.0.0.1:8026, this machine only; reach it from "
                        "another through an SSH tunnel). Port 0: any free port, printed at start."),
         text<&HostOptions::listen>, Cmd::Serve},
        {"allow-writes", nullptr,
         QStringLiteral("serve: take writes from the page, each with the token printed at start (default: "
                        "no writes)."),
         [](const Given &, HostOptions *o, QString *) { return o->allowWrites = true; },
         Cmd::Serve, hostmark::CommandLineOnly},
        {"stations", "LIST",
         QStringLiteral("scan: the stations to probe, e.g. 1-31 or 1,3,8 (default 0-255, every number a frame "
                        "can name). ") + scanTimingHelp(),
         [](const Given &g, HostOptions *o, QString *e) {
             QString why;
             return parseScanStations(g.value(), &o->scan.stations, &why) || g.fail(why, e);
         },
         Cmd::Scan},
        {"bauds", "LIST",
         QStringLiteral("scan: also try these baud rates after --baud: e.g. 9600,19200, or all (%1, in that "
                        "order).").arg(scanBaudsText()),
         [](const Given &g, HostOptions *o, QString *e) {
             QString why;
             return parseScanBauds(g.value(), &o->scan.bauds, &why) || g.fail(why, e);
         },
         Cmd::Scan},
        {"parities", "LIST",
         QStringLiteral("scan: also try these parities after --parity, at each rate: N,E,O (none, even, odd) "
                        "or all."),
         [](const Given &g, HostOptions *o, QString *e) {
             QString why;
             return parseScanParities(g.value(), &o->scan.parities, &why) || g.fail(why, e);
         },
         Cmd::Scan, hostmark::RealLine},
        {"every-setting", nullptr,
         QStringLiteral("scan: go on through every setting after one had an answer (default: stop after that "
                        "setting's sweep, as the stations of a line share their settings)."),
         [](const Given &, HostOptions *o, QString *) { return o->scan.everySetting = true; },
         Cmd::Scan},
    };
}

}  // namespace

const std::vector<opt::Row<HostOptions>> &hostOptionRows()
{
    static const std::vector<Row> rows = makeRows();
    return rows;
}
