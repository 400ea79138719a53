// SPDX-License-Identifier: MIT
#include "ServerOptions.h"
#include "ServerSetup.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString q(const char *text)
{
    return QString::fromLatin1(text);
}

// Byte and bit of each kind worked out by hand from its base: bits at
// base + n div 8, bit n mod 8; words at base + 2n (32CV 4n).
TEST(PlcKinds, RegistersAsUsersWriteThem)
{
    struct Case { const char *text; quint16 byte; int bit; int number; };
    const Case cases[] = {
        {"D0", 0x1C00, 0, 0},       {"D100", 0x1CC8, 0, 100},  {"D8999", 0x624E, 0, 8999},
        {"X17", 0x0001, 7, 15},     {"X0", 0x0000, 0, 0},      {"Y10", 0x0041, 0, 8},
        {"M100", 0x008C, 4, 100},   {"M8999", 0x04E4, 7, 8999}, {"S5", 0x0300, 5, 5},
        {"T9", 0x0381, 1, 9},       {"C255", 0x03BF, 7, 255},  {"SM9000", 0x03E0, 0, 0},
        {"SM9255", 0x03FF, 7, 255}, {"SD9001", 0x1602, 0, 1},  {"TV5", 0x140A, 0, 5},
        {"CV199", 0x198E, 0, 199},  {"32CV200", 0x1A00, 0, 0}, {"32CV201", 0x1A04, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PlcRegister r;
        QString error;
        ASSERT_TRUE(parsePlcRegister(q(c.text), &r, &error)) << error.toStdString();
        EXPECT_EQ(r.byteAddress, c.byte);
        EXPECT_EQ(r.bit, c.bit);
        EXPECT_EQ(r.number, c.number);
    }
    PlcRegister m;
    QString error;
    ASSERT_TRUE(parsePlcRegister(q("M100"), &m, &error));
    EXPECT_TRUE(m.isBit());
    EXPECT_EQ(m.bitAddress(), 0x0464u);

    for (const char *bad : {"X8", "Y1000", "D9000", "D-1", "D+1", "D 1", "D1x", "D", "Q1", "d100", "SM8999",
                            "SD9256", "32CV199", "32CV256", "CV200", "TV256", "M9000", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parsePlcRegister(q(bad), &m, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(plcKind(q("32CV")) && !plcKind(q("d")));
}

TEST(ServerSetupText, RangesFaultListsAndFaultsAt)
{
    MsRange r;
    QString error;
    ASSERT_TRUE(parseMsRange(q("500"), 1000, &r, &error));
    EXPECT_EQ(r.min, 500);
    EXPECT_EQ(r.max, 500);
    ASSERT_TRUE(parseMsRange(q("0-10000"), 600000, &r, &error));
    EXPECT_EQ(r.min, 0);
    EXPECT_EQ(r.max, 10000);
    EXPECT_EQ(msRangeText(r), q("0-10000"));
    for (const char *bad : {"", "-5", "5-", "5-2", "1-2-3", "x", "1001", "0x10", "1.5"})
        EXPECT_FALSE(parseMsRange(q(bad), 1000, &r, &error)) << bad;

    FaultSet set;
    ASSERT_TRUE(parseFaultList(q("nak, pieces,noack"), &set, &error));
    EXPECT_TRUE(set == (FaultSet{FaultType::Nak, FaultType::Pieces, FaultType::NoAck}));
    ASSERT_TRUE(parseFaultList(q("all"), &set, &error));
    EXPECT_TRUE(set == everyFault());
    EXPECT_FALSE(parseFaultList(q("nak,gremlins"), &set, &error));
    EXPECT_TRUE(error.contains(q("unknown fault 'gremlins'"))) << error.toStdString();

    FaultAt f;
    ASSERT_TRUE(parseFaultAt(q("3:nak"), &f, &error));
    EXPECT_EQ(f.transaction, 3u);
    EXPECT_EQ(f.type, FaultType::Nak);
    EXPECT_FALSE(f.delay);
    ASSERT_TRUE(parseFaultAt(q("1:delay:2300"), &f, &error));
    EXPECT_EQ(f.type, FaultType::Delay);
    EXPECT_EQ(f.delay, 2300ms);
    ASSERT_TRUE(parseFaultAt(q("2:delay"), &f, &error));
    EXPECT_FALSE(f.delay) << "drawn from the delay range";
    for (const char *bad : {"0:nak", "-1:nak", "1", "1:bogus", "1:nak:5", "1:delay:x", "1:delay:600001", "x:nak",
                            "1:delay:5:6"})
        EXPECT_FALSE(parseFaultAt(q(bad), &f, &error)) << bad;
}

TEST(ServerSetupText, PresetsAndCounters)
{
    MemoryPreset p;
    QString error;
    ASSERT_TRUE(parsePreset(q("D100=0x2222"), &p, &error)) << error.toStdString();
    EXPECT_EQ(p.first.byteAddress, 0x1CC8);
    EXPECT_EQ(p.values, (std::vector<quint32>{0x2222}));
    ASSERT_TRUE(parsePreset(q("D0=1,-1,65535"), &p, &error));
    EXPECT_EQ(p.values, (std::vector<quint32>{1, 0xFFFFFFFF, 65535}));
    ASSERT_TRUE(parsePreset(q("32CV255=4294967295"), &p, &error));
    ASSERT_TRUE(parsePreset(q("M5=1,0,1"), &p, &error));
    EXPECT_EQ(p.values.size(), 3u);
    struct Bad { const char *text; const char *said; };
    const Bad bads[] = {
        {"D100", "REGISTER=VALUE"},      {"Q1=0", "no register"},        {"D100=65536", "16-bit"},
        {"D100=-32769", "16-bit"},       {"D100=0x", "16-bit"},          {"D100=", "16-bit"},
        {"M5=2", "0 or 1"},              {"D8999=1,2", "past the last"}, {"32CV255=1,2", "past the last"},
        {"32CV200=4294967296", "32-bit"}, {"D1=1,,2", "16-bit"},
    };
    for (const Bad &b : bads) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(parsePreset(q(b.text), &p, &error));
        EXPECT_TRUE(error.contains(q(b.said))) << error.toStdString();
    }

    Counter32 c;
    ASSERT_TRUE(parseCounter32(q("D32"), &c, &error));
    EXPECT_EQ(c.reg.byteAddress, 0x1C40);
    EXPECT_FALSE(c.start);
    ASSERT_TRUE(parseCounter32(q("D32:0xFFFF"), &c, &error));
    EXPECT_EQ(c.start, 0xFFFFu);
    ASSERT_TRUE(parseCounter32(q("32CV255:4294967295"), &c, &error));
    EXPECT_EQ(c.reg.byteAddress, 0x1ADC);
    for (const char *bad : {"M0", "X1", "D8999", "D32:-1", "D32:4294967296", "D32:", "SD9255", "Q5"})
        EXPECT_FALSE(parseCounter32(q(bad), &c, &error)) << bad;
}

// Presets are stored little-endian as one change each; bits change only
// themselves; counters start where they are told and step on every request.
TEST(ServerSetup, PreparesThePlc)
{
    ServerSetup s;
    QString error;
    for (const char *text : {"D100=0x2222,0x3333", "32CV200=0x01020304", "M6=1,0,1"}) {
        MemoryPreset p;
        ASSERT_TRUE(parsePreset(q(text), &p, &error)) << text;
        s.presets.push_back(p);
    }
    Counter32 c;
    ASSERT_TRUE(parseCounter32(q("D30:0xFFFF"), &c, &error));
    s.counters.push_back(c);
    ASSERT_TRUE(parseCounter32(q("D40"), &c, &error));
    s.counters.push_back(c);

    VirtualPlc plc;
    plc.setByte(0x0080, 0xFF);  // M0..M7 on before the M preset
    plc.setByte(0x0081, 0x00);
    plc.setWord(0x1C50, 7);     // D40, counted from what it holds
    auto h = std::make_shared<MemoryHistory>();
    plc.attachHistory(h);
    preparePlc(plc, s);
    EXPECT_EQ(plc.word(0x1CC8), 0x2222);
    EXPECT_EQ(plc.word(0x1CCA), 0x3333);
    EXPECT_EQ(plc.dword(0x1A00), 0x01020304u);
    EXPECT_EQ(plc.byteAt(0x1A00), 0x04);
    EXPECT_EQ(plc.byteAt(0x0080), 0x7F) << "M6 on, M7 off, M0..M5 as they were";
    EXPECT_EQ(plc.byteAt(0x0081), 0x01) << "M8 on";
    EXPECT_EQ(plc.dword(0x1C3C), 0xFFFFu);
    EXPECT_EQ(h->recorded(), 4u) << "one change per preset, one for the counter's start";

    plc.answer(QByteArray("\x02" "01511C0000\x03" "00"));  // any request steps the counters
    EXPECT_EQ(plc.dword(0x1C3C), 0x10000u);
    EXPECT_EQ(plc.word(0x1C3C), 0x0000) << "D30, the low word";
    EXPECT_EQ(plc.word(0x1C3E), 0x0001) << "D31, the high word";
    EXPECT_EQ(plc.dword(0x1C50), 8u);
}

TEST(ServerSetup, FaultPlanAndServer)
{
    ServerSetup s;
    s.seed = 9;
    s.faultRate = 0.0;
    s.faultsAt.push_back({2, FaultType::Delay, 300ms});
    FaultPlan plan = faultPlanOf(s);
    VirtualPlc::Intent read;
    read.kind = VirtualPlc::Intent::Read;
    read.readBytes = 2;
    EXPECT_FALSE(plan.decide(read).fault);
    const FaultPlan::Decision second = plan.decide(read);
    ASSERT_TRUE(second.fault);
    EXPECT_EQ(*second.fault, FaultType::Delay);
    EXPECT_EQ(second.delay, 300ms);

    s.replay = q("/no/such/capture");
    QString error;
    EXPECT_FALSE(makeServer(s, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The options as zentor-host has them, "vplc-" before each name: every value
// reaches the setup, and what does not fit is refused with the option's name.
TEST(ServerOptions, PrefixedOptionsFillTheSetup)
{
    const auto parse = [&](const QStringList &args, ServerSetup *setup, QString *error) {
        QCommandLineParser parser;
        opt::addRows(parser, serverOptionRows(), q("vplc-"), q("Virtual PLC: "));
        if (!parser.parse(QStringList{q("host")} + args)) {
            *error = parser.errorText();
            return false;
        }
        return readServerOptions(parser, q("vplc-"), setup, error);
    };
    ServerSetup s;
    s.station = 4;  // the host's --station, kept unless --vplc-station says otherwise
    QString error;
    ASSERT_TRUE(parse({q("--vplc-seed"), q("7"), q("--vplc-fault-rate"), q("0.25"), q("--vplc-faults"), q("all"),
                       q("--vplc-delay-ms"), q("0-10000"), q("--vplc-fault-at"), q("1:delay:2300"),
                       q("--vplc-fault-at"), q("3:noack"), q("--vplc-drop-while-busy"),
                       q("--vplc-duplicate-gap-ms"), q("5"), q("--vplc-piece-gap-ms"), q("2-8"), q("--vplc-echo"),
                       q("--vplc-noise"), q("2"), q("--vplc-animate"), q("--vplc-set"), q("D100=0x2222"),
                       q("--vplc-set"), q("M5=1"), q("--vplc-count32"), q("D30:0xFFFF"), q("--vplc-history"),
                       q("h.txt")},
                      &s, &error))
        << error.toStdString();
    EXPECT_EQ(s.station, 4);
    EXPECT_EQ(s.seed, 7u);
    EXPECT_EQ(s.faultRate, 0.25);
    EXPECT_TRUE(s.faults == everyFault());
    EXPECT_EQ(s.times.delay.min, 0);
    EXPECT_EQ(s.times.delay.max, 10000);
    EXPECT_EQ(s.times.duplicateGap.min, 5);
    EXPECT_EQ(s.times.duplicateGap.max, 5);
    EXPECT_EQ(s.times.pieceGap.max, 8);
    ASSERT_EQ(s.faultsAt.size(), 2u);
    EXPECT_EQ(s.faultsAt[0].delay, 2300ms);
    EXPECT_EQ(s.faultsAt[1].type, FaultType::NoAck);
    EXPECT_TRUE(s.dropWhileBusy && s.quirks.echo && s.animate);
    EXPECT_EQ(s.quirks.noiseBytes, 2);
    EXPECT_EQ(s.presets.size(), 2u);
    ASSERT_EQ(s.counters.size(), 1u);
    EXPECT_EQ(s.counters[0].start, 0xFFFFu);
    EXPECT_EQ(s.history, q("h.txt"));

    ServerSetup plain;
    ASSERT_TRUE(parse({q("--vplc-station"), q("9")}, &plain, &error));
    EXPECT_EQ(plain.station, 9);
    EXPECT_TRUE(plain.faults == allFaults()) << "a rate alone: the seven faults of one answer";

    struct Bad { QStringList args; const char *said; };
    const Bad bads[] = {
        {{q("--vplc-faults"), q("nak")}, "--vplc-faults needs --vplc-fault-rate"},
        {{q("--vplc-fault-rate"), q("2")}, "--vplc-fault-rate must be"},
        {{q("--vplc-delay-ms"), q("9-1")}, "--vplc-delay-ms: "},
        {{q("--vplc-fault-at"), q("1:nak:3")}, "--vplc-fault-at: "},
        {{q("--vplc-set"), q("D9000=1")}, "--vplc-set: "},
        {{q("--vplc-count32"), q("X0")}, "--vplc-count32: "},
        {{q("--vplc-noise"), q("65")}, "--vplc-noise must be 0 to 64"},
        {{q("--vplc-station"), q("256")}, "--vplc-station must be 0 to 255"},
        {{q("--vplc-replay"), q("x.cap"), q("--vplc-history"), q("h")},
         "--vplc-history does not go with --vplc-replay"},
        {{q("--vplc-replay"), q("x.cap"), q("--vplc-fault-at"), q("1:nak")},
         "--vplc-fault-at does not go with --vplc-replay"},
    };
    for (const Bad &b : bads) {
        SCOPED_TRACE(b.args.join(QLatin1Char(' ')).toStdString());
        ServerSetup t;
        EXPECT_FALSE(parse(b.args, &t, &error));
        EXPECT_TRUE(error.contains(q(b.said))) << error.toStdString();
    }

    QCommandLineParser parser;
    opt::addRows(parser, serverOptionRows(), q("vplc-"), q("Virtual PLC: "));
    ASSERT_TRUE(parser.parse({q("host"), q("--vplc-echo"), q("--vplc-seed"), q("3")}));
    QStringList given;
    for (const auto *row : opt::givenRows(parser, serverOptionRows(), q("vplc-")))
        given << opt::flag(row->names, q("vplc-"));
    EXPECT_EQ(given, (QStringList{q("--vplc-seed"), q("--vplc-echo")}));
    EXPECT_TRUE(parser.helpText().contains(q("Virtual PLC: seed of the fault schedule")));
}

}  // namespace

namespace {

bool parseVplc(const QStringList &args, ServerSetup *setup, QString *error)
{
    QCommandLineParser parser;
    opt::addRows(parser, serverOptionRows());
    if (!parser.parse(QStringList{q("zentor-vplc")} + args)) {
        *error = parser.errorText();
        return false;
    }
    return readServerOptions(parser, QString(), setup, error);
}

}  // namespace

TEST(ServerOptions, StationsPortSettingsAndUnplugs)
{
    ServerSetup s;
    QString error;
    ASSERT_TRUE(parseVplc({q("--stations"), q("1,3,7"), q("--set"), q("3:D100=5"), q("--set"), q("D0=1"),
                           q("--fault-at"), q("7:1:nak"), q("--count32"), q("1:D30"), q("--history"), q("3:h3"),
                           q("--history"), q("h"), q("--line-baud"), q("19200"), q("--line-parity"), q("E"),
                           q("--line-data-bits"), q("7"), q("--line-stop-bits"), q("2"), q("--unplug-at"),
                           q("2:1.5"), q("--unplug-at"), q("10:1")},
                          &s, &error))
        << error.toStdString();
    EXPECT_EQ(s.stations, (std::vector<int>{1, 3, 7}));
    ASSERT_EQ(s.presets.size(), 2u);
    EXPECT_EQ(s.presets[0].station, 3);
    EXPECT_FALSE(s.presets[1].station);
    ASSERT_EQ(s.faultsAt.size(), 1u);
    EXPECT_EQ(s.faultsAt[0].station, 7);
    ASSERT_EQ(s.counters.size(), 1u);
    EXPECT_EQ(s.counters[0].station, 1);
    EXPECT_EQ(s.stationHistories.at(3), q("h3"));
    EXPECT_EQ(s.history, q("h"));
    ASSERT_TRUE(s.line);
    EXPECT_EQ(framingText(*s.line), q("19200 7E2"));
    ASSERT_EQ(s.unplugs.windows().size(), 2u);
    EXPECT_EQ(s.unplugs.windows()[0].at, 2000ms);
    EXPECT_EQ(s.unplugs.windows()[0].duration, 1500ms);

    ServerSetup rates;
    ASSERT_TRUE(parseVplc({q("--stations"), q("1,3"), q("--fault-rate"), q("3:1"), q("--faults"), q("3:nak"),
                           q("--fault-rate"), q("0.1")},
                          &rates, &error))
        << error.toStdString();
    EXPECT_EQ(rates.faultRate, 0.1);
    EXPECT_EQ(rates.stationFaultRates.at(3), 1.0);
    EXPECT_TRUE(rates.stationFaults.at(3) == FaultSet{FaultType::Nak});
    EXPECT_TRUE(rates.faults == allFaults());
    EXPECT_EQ(faultPlanOf(rates, 3, 1).rate(), 1.0);
    EXPECT_EQ(faultPlanOf(rates, 1, 0).rate(), 0.1);
    EXPECT_TRUE(faultPlanOf(rates, 1, 0).types() == allFaults());

    ServerSetup baudOnly;
    ASSERT_TRUE(parseVplc({q("--line-baud"), q("4800")}, &baudOnly, &error));
    ASSERT_TRUE(baudOnly.line);
    EXPECT_EQ(framingText(*baudOnly.line), q("4800 8N1"));

    struct Bad { QStringList args; const char *said; };
    const Bad bads[] = {
        {{q("--stations"), q("1,3"), q("--station"), q("2")}, "--stations does not go with --station"},
        {{q("--stations"), q("1,1")}, "--stations: '1,1' names station 1 twice"},
        {{q("--line-parity"), q("E")}, "--line-parity needs --line-baud"},
        {{q("--line-data-bits"), q("7")}, "--line-data-bits needs --line-baud"},
        {{q("--line-baud"), q("9600"), q("--line-data-bits"), q("6")}, "--line-data-bits must be 7 or 8"},
        {{q("--line-baud"), q("9600"), q("--line-stop-bits"), q("3")}, "--line-stop-bits must be 1 or 2"},
        {{q("--line-baud"), q("12345")}, "--line-baud: '12345' is not a rate"},
        {{q("--line-baud"), q("9600"), q("--line-parity"), q("M")}, "--line-parity: 'M' is not N, E or O"},
        {{q("--unplug-at"), q("1:1"), q("--unplug-at"), q("1.5:1")}, "--unplug-at: the unplug at 1500 ms overlaps"},
        {{q("--unplug-at"), q("1")}, "--unplug-at: '1' is not SECONDS:DURATION"},
        {{q("--fault-rate"), q("3:2")}, "--fault-rate must be a number from 0 to 1"},
        {{q("--fault-rate"), q("3:1"), q("--faults"), q("3:nope")}, "unknown fault 'nope'"},
        {{q("--replay"), q("x.cap"), q("--stations"), q("1,2")}, "--stations does not go with --replay"},
    };
    for (const Bad &b : bads) {
        ServerSetup bad;
        error.clear();
        EXPECT_FALSE(parseVplc(b.args, &bad, &error)) << b.said;
        EXPECT_TRUE(error.startsWith(q(b.said))) << error.toStdString();
    }
}
