// SPDX-License-Identifier: MIT
#include "ServerOptions.h"

#include <cmath>

namespace {

constexpr int LargestDelayMs = 600000;
constexpr int LargestGapMs = 60000;

// Options that say what the PLC's memory and line do; a replay answers as
// the capture did instead.
const char *const NotWithReplay[] = {
    "station", "fault-rate", "faults", "delay-ms", "fault-at", "drop-while-busy", "duplicate-gap-ms",
    "piece-gap-ms", "echo", "noise", "animate", "set", "count32", "history",
};

}  // namespace

ServerOptions::ServerOptions(const QString &prefix, const QString &lead)
    : m_prefix(prefix)
    , m_lead(lead)
{
    const QString station = prefix.isEmpty() ? QStringLiteral("Station number, 0 to 255 (default 1).")
                                             : QStringLiteral("its station, 0 to 255 (default: --station).");
    m_options = {
        make("station", station, "N"),
        make("seed", QStringLiteral("Seed of the fault schedule (default 1)."), "N"),
        make("fault-rate", QStringLiteral("Fraction of answers faulted, 0 to 1; alone it enables %1.")
                               .arg(faultNames(allFaults())), "R"),
        make("faults", QStringLiteral("Fault types for the fault rate, comma-separated, from %1; all: every "
                                      "one (default: %2).")
                           .arg(faultNames(everyFault()), faultNames(allFaults())), "LIST"),
        make("delay-ms", QStringLiteral("How long a delay fault holds an answer: MS, or drawn evenly from "
                                        "MIN-MAX (default 1000, at most %1).").arg(LargestDelayMs), "MS"),
        make("fault-at", QStringLiteral("Give the Nth request answered (from 1) this fault, whatever the rate; "
                                        "N:delay:MS holds it MS ms (repeatable)."), "N:TYPE"),
        make("drop-while-busy", QStringLiteral("Requests that come while an answer is held are neither executed "
                                               "nor answered (default: they wait their turn).")),
        make("duplicate-gap-ms", QStringLiteral("A duplicate answer comes MS, or MIN-MAX, ms after the first "
                                                "(default 0-20)."), "MS"),
        make("piece-gap-ms", QStringLiteral("Gap before each piece after the first of an answer in pieces: MS, "
                                            "or MIN-MAX (default 1-20)."), "MS"),
        make("echo", QStringLiteral("Echo every request before answering, as a two-wire RS-485 adapter does.")),
        make("noise", QStringLiteral("Put N noise bytes (0x00 first) before every answer, as bus direction "
                                     "switching can."), "N"),
        make("animate", QStringLiteral("Count D0 up and toggle M0 every 100 ms.")),
        make("set", QStringLiteral("Preset REGISTER and the ones after it: D100=0x2222,17; 16-bit values for "
                                   "D SD TV CV, 32-bit for 32CV, 0 or 1 for bits (repeatable)."), "R=V"),
        make("count32", QStringLiteral("A 32-bit counter in REGISTER and the next (low word first) or in a "
                                       "32CV, one up on every request received, before it is answered; "
                                       "REGISTER:START presets it (repeatable)."), "R[:START]"),
        make("history", QStringLiteral("At exit, write every change of the memory, with its time, to FILE."),
             "FILE"),
        make("replay", QStringLiteral("Answer as the line in FILE (a zentor-host --capture) did, request by "
                                      "request."), "FILE"),
    };
}

QCommandLineOption ServerOptions::make(const char *name, const QString &help, const char *value) const
{
    // After a lead the help goes on in lower case: "Virtual PLC: seed of ...".
    QString text = help;
    if (!m_lead.isEmpty() && !text.isEmpty())
        text[0] = text[0].toLower();
    return QCommandLineOption(m_prefix + QLatin1String(name), m_lead + text,
                              value ? QString::fromLatin1(value) : QString());
}

QString ServerOptions::flag(const char *name) const
{
    return QStringLiteral("--") + m_prefix + QLatin1String(name);
}

void ServerOptions::addTo(QCommandLineParser &parser) const
{
    for (const QCommandLineOption &o : m_options)
        parser.addOption(o);
}

QStringList ServerOptions::given(const QCommandLineParser &parser) const
{
    QStringList out;
    for (const QCommandLineOption &o : m_options) {
        if (parser.isSet(o.names().first()))
            out << QStringLiteral("--") + o.names().first();
    }
    return out;
}

bool ServerOptions::read(const QCommandLineParser &parser, ServerSetup *setup, QString *error) const
{
    const auto isSet = [&](const char *name) { return parser.isSet(m_prefix + QLatin1String(name)); };
    const auto value = [&](const char *name) { return parser.value(m_prefix + QLatin1String(name)); };
    const auto values = [&](const char *name) { return parser.values(m_prefix + QLatin1String(name)); };
    const auto fail = [&](const QString &why) {
        *error = why;
        return false;
    };
    // "--name: reason" for values whose parser gives the reason.
    const auto because = [&](const char *name, const QString &why) {
        return fail(QStringLiteral("%1: %2").arg(flag(name), why));
    };

    ServerSetup s = *setup;
    s.replay = value("replay");
    if (!s.replay.isEmpty()) {
        for (const char *other : NotWithReplay) {
            if (isSet(other))
                return fail(QStringLiteral("%1 does not go with %2: the capture says what the line did")
                                .arg(flag(other), flag("replay")));
        }
    }
    bool ok = true;
    if (isSet("station")) {
        const uint n = value("station").toUInt(&ok);
        if (!ok || n > 255)
            return fail(QStringLiteral("%1 must be 0 to 255").arg(flag("station")));
        s.station = int(n);
    }
    if (isSet("seed")) {
        s.seed = value("seed").toULongLong(&ok);
        if (!ok || value("seed").startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("%1 must be a non-negative integer").arg(flag("seed")));
    }
    if (isSet("fault-rate")) {
        s.faultRate = value("fault-rate").toDouble(&ok);
        if (!ok || !std::isfinite(s.faultRate) || s.faultRate < 0 || s.faultRate > 1)
            return fail(QStringLiteral("%1 must be a number from 0 to 1").arg(flag("fault-rate")));
    }
    if (isSet("faults")) {
        if (!isSet("fault-rate"))
            return fail(QStringLiteral("%1 needs %2").arg(flag("faults"), flag("fault-rate")));
        if (!parseFaultList(value("faults"), &s.faults, error))
            return false;
    }
    QString why;
    if (isSet("delay-ms") && !parseMsRange(value("delay-ms"), LargestDelayMs, &s.times.delay, &why))
        return because("delay-ms", why);
    if (isSet("duplicate-gap-ms")
        && !parseMsRange(value("duplicate-gap-ms"), LargestGapMs, &s.times.duplicateGap, &why))
        return because("duplicate-gap-ms", why);
    if (isSet("piece-gap-ms") && !parseMsRange(value("piece-gap-ms"), LargestGapMs, &s.times.pieceGap, &why))
        return because("piece-gap-ms", why);
    for (const QString &text : values("fault-at")) {
        FaultAt f;
        if (!parseFaultAt(text, &f, &why))
            return because("fault-at", why);
        s.faultsAt.push_back(f);
    }
    s.dropWhileBusy = s.dropWhileBusy || isSet("drop-while-busy");
    s.quirks.echo = s.quirks.echo || isSet("echo");
    if (isSet("noise")) {
        s.quirks.noiseBytes = value("noise").toInt(&ok);
        if (!ok || s.quirks.noiseBytes < 0 || s.quirks.noiseBytes > 64)
            return fail(QStringLiteral("%1 must be 0 to 64 bytes").arg(flag("noise")));
    }
    s.animate = s.animate || isSet("animate");
    for (const QString &text : values("set")) {
        MemoryPreset p;
        if (!parsePreset(text, &p, &why))
            return because("set", why);
        s.presets.push_back(p);
    }
    for (const QString &text : values("count32")) {
        Counter32 c;
        if (!parseCounter32(text, &c, &why))
            return because("count32", why);
        s.counters.push_back(c);
    }
    if (isSet("history"))
        s.history = value("history");
    *setup = s;
    return true;
}
