// SPDX-License-Identifier: MIT
#include "HostOptions.h"

#include "DriverApi.h"
#include "ServerOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

const char *const Description =
    "The command-line host of the Zentor_Electric PLC driver: it loads the driver,\n"
    "owns the serial line and runs the polling loop, like an HMI runtime.\n"
    "\n"
    "Commands:\n"
    "  read ADDRESS[:COUNT]...        read once and print the values\n"
    "  write ADDRESS=VALUE[,VALUE]... write, await the PLC's acknowledgement, read back\n"
    "  watch ADDRESS[:COUNT]...       poll as a cyclic list and show a live table\n"
    "  check ADDRESS[:COUNT]...       validate addresses with the driver's messages\n"
    "  plan ADDRESS[:COUNT]...        show the read blocks and the time one pass takes\n"
    "Addresses as users write them: D100, X17 (octal), M0:16, SD9000, 32CV200;\n"
    "a value type after them: D10:s16, D0:4:hex, D200:f32, D300:u32-hi (u16 s16\n"
    "hex u32 s32 f32; 32-bit types over two registers are low word first).\n"
    "Without --device the built-in virtual PLC answers on a pseudo-terminal.\n"
    "\n"
    "Exit status: 0 done; 1 a request failed (no answer, abandoned, read-back\n"
    "differs); 2 bad command line, address or value; 3 the library or the device\n"
    "cannot be opened, or the device does not take a setting; 4 the device went\n"
    "away; 130 interrupted.";

bool toInt(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool toSeconds(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return false;
    *out = v;
    return true;
}

// One of a few words, each standing for a value.
template <typename T>
bool choose(const QString &text, std::initializer_list<std::pair<const char *, T>> choices, T *out)
{
    for (const auto &c : choices) {
        if (text == QLatin1String(c.first)) {
            *out = c.second;
            return true;
        }
    }
    return false;
}

}  // namespace

HostParse parseHostOptions(const QStringList &arguments, HostOptions *options, QString *text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // "d,device": a short name before the comma.
    auto option = [&parser](const char *names, const char *what, const char *value = nullptr) {
        QCommandLineOption o(QString::fromLatin1(names).split(QLatin1Char(',')), QString::fromUtf8(what),
                             value ? QString::fromLatin1(value) : QString());
        parser.addOption(o);
        return o;
    };
    const auto library = option("library", "Driver library to load (default: the built one).", "PATH");
    const auto device = option("d,device", "Serial device, e.g. /dev/ttyUSB0 (default: built-in virtual PLC).", "PATH");
    const auto baud = option("b,baud", "Baud rate (default 9600).", "N");
    const auto parity = option("parity", "none, even or odd (default none).", "P");
    const auto dataBits = option("data-bits", "7 or 8 (default 8).", "N");
    const auto stopBits = option("stop-bits", "1 or 2 (default 1).", "N");
    const auto flow = option("flow", "Flow control: none, hardware (RTS/CTS) or software (XON/XOFF); default none.", "F");
    const auto rs485 = option("rs485", "Kernel RS-485 mode: RTS raised while sending (serial drivers that have it).");
    const auto rsBefore = option("rs485-delay-before", "RS-485 mode: RTS raised MS ms before sending (default 0).", "MS");
    const auto rsAfter = option("rs485-delay-after", "RS-485 mode: RTS held MS ms after sending (default 0).", "MS");
    const auto timeout = option("t,timeout", "Reply time-out in ms beyond the frame's own line time (default 500).", "MS");
    const auto headerCheck = option("check-header", "Answers must carry their request's station and command: "
                                    "auto (once three answers in a row did, the default), on or off.", "WHEN");
    const auto retries = option("retries", "Resends of a frame before it is abandoned (default 2).", "N");
    const auto station = option("s,station", "PLC station 0-255 (default 1).", "N");
    const auto maxUnits = option("max-units", "Largest units per request: bytes of bits or registers (default 32).", "N");
    const auto trace = option("trace", "Print every frame sent and received, hex and text.");
    const auto lang = option("lang", "Language of the driver's address messages: en or zh (default en).", "L");
    const auto project = option("project", "Project file of variables, one '[NAME] ADDRESS[:COUNT][:TYPE]' a line.", "FILE");
    const auto wordOrder = option("word-order", "32-bit types over two registers: low (low word first, the "
                                  "default) or high.", "ORDER");
    const auto format = option("format", "read and watch: table (default), csv or jsonl.", "F");
    const auto capture = option("capture", "Keep every frame sent and every byte received, with times, in FILE.",
                                "FILE");
    const auto noVerify = option("no-verify", "write: do not read the written values back.");
    const auto duration = option("duration", "watch: stop after S seconds (default: at Ctrl-C).", "S");
    const auto passes = option("passes", "watch: stop after N passes of the read list.", "N");
    const auto interval = option("interval", "watch: refresh the table every MS ms (default 1000).", "MS");
    const auto period = option("period", "watch: start a pass of the list at most every MS ms, the line idle in "
                               "between (default: continuous).", "MS");
    const auto write = option("write", "watch: write ADDRESS=VALUE once the first pass is done (repeatable).", "A=V");
    const ServerOptions vplcOptions(QStringLiteral("vplc-"), QStringLiteral("Virtual PLC: "));
    vplcOptions.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("read, write, watch, check or plan"));
    parser.addPositionalArgument(QStringLiteral("items"), QStringLiteral("addresses or ADDRESS=VALUE"),
                                 QStringLiteral("[items...]"));

    const auto fail = [text](const QString &why) {
        *text = why;
        return HostParse::Error;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        *text = parser.helpText();
        return HostParse::Help;
    }
    if (parser.isSet(version)) {
        *text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                              QCoreApplication::applicationVersion());
        return HostParse::Version;
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(QStringLiteral("no command given"));

    HostOptions o;
    o.command = positional.takeFirst();
    o.items = positional;
    static const QStringList commands = {QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("watch"),
                                         QStringLiteral("check"), QStringLiteral("plan")};
    if (!commands.contains(o.command))
        return fail(QStringLiteral("unknown command '%1'").arg(o.command));
    const bool watching = o.command == QLatin1String("watch");
    for (const QCommandLineOption *watchOnly : {&duration, &passes, &interval, &write, &period}) {
        if (!watching && parser.isSet(*watchOnly))
            return fail(QStringLiteral("--%1 belongs to watch").arg(watchOnly->names().first()));
    }
    if (o.command != QLatin1String("write") && parser.isSet(noVerify))
        return fail(QStringLiteral("--no-verify belongs to write"));
    if (parser.isSet(format) && o.command != QLatin1String("watch") && o.command != QLatin1String("read"))
        return fail(QStringLiteral("--format belongs to read and watch"));
    using Format = HostOptions::Format;
    if (parser.isSet(format)
        && !choose(parser.value(format), {std::pair{"table", Format::Table}, {"csv", Format::Csv},
                                          {"jsonl", Format::JsonLines}}, &o.format))
        return fail(QStringLiteral("--format must be table, csv or jsonl"));
    if (parser.isSet(wordOrder)
        && !choose(parser.value(wordOrder), {std::pair{"low", false}, {"high", true}}, &o.highWordFirst))
        return fail(QStringLiteral("--word-order must be low or high"));
    o.capture = parser.value(capture);
    if (!o.capture.isEmpty() && (o.command == QLatin1String("check") || o.command == QLatin1String("plan")))
        return fail(QStringLiteral("--capture needs a command that uses the line"));
    if (parser.isSet(project) && o.command != QLatin1String("watch") && o.command != QLatin1String("plan")
        && o.command != QLatin1String("read"))
        return fail(QStringLiteral("--project belongs to read, watch and plan"));
    if (o.items.isEmpty() && !parser.isSet(project))
        return fail(QStringLiteral("%1 needs at least one %2").arg(o.command,
            o.command == QLatin1String("write") ? QStringLiteral("ADDRESS=VALUE") : QStringLiteral("address")));

    o.library = parser.isSet(library) ? parser.value(library) : DriverApi::defaultPath();
    o.virtualPlc = !parser.isSet(device);
    o.line.device = parser.value(device);
    o.line.trace = parser.isSet(trace);
    if (parser.isSet(baud) && !toInt(parser.value(baud), 1, 4000000, &o.line.baud))
        return fail(QStringLiteral("--baud must be a positive number"));
    if (parser.isSet(parity)
        && !choose(parser.value(parity), {std::pair{"none", QSerialPort::NoParity}, {"even", QSerialPort::EvenParity},
                                          {"odd", QSerialPort::OddParity}}, &o.line.parity))
        return fail(QStringLiteral("--parity must be none, even or odd"));
    int n = 0;
    if (parser.isSet(dataBits)) {
        if (!toInt(parser.value(dataBits), 7, 8, &n))
            return fail(QStringLiteral("--data-bits must be 7 or 8"));
        o.line.dataBits = n == 7 ? QSerialPort::Data7 : QSerialPort::Data8;
    }
    if (parser.isSet(stopBits)) {
        if (!toInt(parser.value(stopBits), 1, 2, &n))
            return fail(QStringLiteral("--stop-bits must be 1 or 2"));
        o.line.stopBits = n == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    }
    if (parser.isSet(flow)
        && !choose(parser.value(flow), {std::pair{"none", QSerialPort::NoFlowControl},
                                        {"hardware", QSerialPort::HardwareControl},
                                        {"software", QSerialPort::SoftwareControl}}, &o.line.flow))
        return fail(QStringLiteral("--flow must be none, hardware or software"));
    o.line.rs485.enabled = parser.isSet(rs485);
    if ((parser.isSet(rsBefore) || parser.isSet(rsAfter)) && !o.line.rs485.enabled)
        return fail(QStringLiteral("--rs485-delay-before and --rs485-delay-after need --rs485"));
    if (parser.isSet(rsBefore) && !toInt(parser.value(rsBefore), 0, 1000, &o.line.rs485.delayBeforeMs))
        return fail(QStringLiteral("--rs485-delay-before must be 0 to 1000 ms"));
    if (parser.isSet(rsAfter) && !toInt(parser.value(rsAfter), 0, 1000, &o.line.rs485.delayAfterMs))
        return fail(QStringLiteral("--rs485-delay-after must be 0 to 1000 ms"));
    if (parser.isSet(timeout) && !toInt(parser.value(timeout), 1, 600000, &o.line.timeoutMs))
        return fail(QStringLiteral("--timeout must be 1 to 600000 ms"));
    if (parser.isSet(headerCheck)
        && !choose(parser.value(headerCheck), {std::pair{"auto", zentor::LineDiscipline::HeaderCheck::Auto},
                                               {"on", zentor::LineDiscipline::HeaderCheck::On},
                                               {"off", zentor::LineDiscipline::HeaderCheck::Off}},
                   &o.line.headerCheck))
        return fail(QStringLiteral("--check-header must be auto, on or off"));
    if (parser.isSet(retries) && !toInt(parser.value(retries), 0, 1000, &o.retries))
        return fail(QStringLiteral("--retries must be 0 to 1000"));
    if (parser.isSet(station) && !toInt(parser.value(station), 0, 255, &o.station))
        return fail(QStringLiteral("--station must be 0 to 255"));
    if (parser.isSet(maxUnits) && !toInt(parser.value(maxUnits), 1, 65536, &o.maxUnits))
        return fail(QStringLiteral("--max-units must be 1 to 65536"));
    if (parser.isSet(lang) && !choose(parser.value(lang), {std::pair{"en", 1}, {"zh", 0}}, &o.language))
        return fail(QStringLiteral("--lang must be en or zh"));
    o.project = parser.value(project);
    o.verify = !parser.isSet(noVerify);
    if (parser.isSet(duration) && !toSeconds(parser.value(duration), &o.durationSec))
        return fail(QStringLiteral("--duration must be a positive number of seconds"));
    if (parser.isSet(passes) && !toInt(parser.value(passes), 1, 1000000, &o.passes))
        return fail(QStringLiteral("--passes must be a positive number"));
    if (parser.isSet(interval) && !toInt(parser.value(interval), 10, 3600000, &o.intervalMs))
        return fail(QStringLiteral("--interval must be 10 ms or more"));
    o.writes = parser.values(write);
    if (parser.isSet(period) && !toInt(parser.value(period), 1, 3600000, &o.periodMs))
        return fail(QStringLiteral("--period must be 1 to 3600000 ms"));

    // The built-in PLC's pty carries these settings as timing only; refusing
    // them keeps a run from looking as if it had tried them.
    for (const QCommandLineOption *lineOnly : {&flow, &rs485}) {
        if (parser.isSet(*lineOnly) && o.virtualPlc)
            return fail(QStringLiteral("--%1 needs a real line (--device)").arg(lineOnly->names().first()));
    }
    const QStringList vplcGiven = vplcOptions.given(parser);
    if (!vplcGiven.isEmpty() && !o.virtualPlc)
        return fail(QStringLiteral("%1 is for the built-in virtual PLC, not for --device").arg(vplcGiven.first()));
    o.vplc.station = o.station;
    QString vplcError;
    if (!vplcOptions.read(parser, &o.vplc, &vplcError))
        return fail(vplcError);
    o.vplc.paceBaud = o.line.baud;
    o.vplc.paceBitsPerByte = lineBitsPerByte(o.line);
    *options = o;
    return HostParse::Run;
}
