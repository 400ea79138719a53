// SPDX-License-Identifier: MIT
// Values as engineers read them, through the virtual PLC's memory: 64-bit
// integers and doubles, BCD, strings, bits of words, scaled values by a
// project variable's name, lower-case kinds and a station before the
// address; each written, found in the PLC's registers as a PLC program keeps
// it, and read back.
#include "HostRun.h"

#include "PtyServer.h"

#include <QTemporaryDir>

namespace {

using e2e::args;
using e2e::said;
using e2e::writeFile;

constexpr quint16 DBase = 0x1C00;
constexpr quint16 CV32Base = 0x1A00;

const QByteArray Project = "temp     D80:s16   scale=0.1 unit=degC   # tenths of a degree\n"
                           "level    D81       scale=0.5 offset=-10 unit=%\n"
                           "batch    D82:bcd\n"
                           "name     D60:str7\n"
                           "pump_on  D0.5\n";

quint16 wordAt(PtyServer &server, int d)
{
    return server.withPlc([&](VirtualPlc &plc) { return plc.word(quint16(DBase + 2 * d)); });
}

TEST(ValueForms, EachFormIsWrittenKeptAsAPlcProgramKeepsItAndReadBack)
{
    QTemporaryDir dir;
    const QString project = writeFile(dir, "p.txt", Project);
    PtyServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    const e2e::Run w = e2e::host(args({"write", "d0=0x0010", "D0.5=1", "D0.0=1", "D10:u64=0x0102030405060708",
                                       "D20:s64=-2", "D30:f64=-2.5", "D40:f64-hi=0.1", "D50:bcd=1234",
                                       "D52:bcd32=12345678", "D60:str7=PUMP 1", "D70:str4-hi=AB",
                                       "32CV200:u64=4294967298", "1:D90=7", "temp=-12.3", "level=20",
                                       "--project"}) << project << QStringLiteral("--device") << server.slavePath());
    ASSERT_EQ(w.exitCode, 0) << said(w);
    EXPECT_TRUE(w.out.contains(QStringLiteral("write D0.5 = 1 (D0 = 0x0030): confirmed by the PLC"))) << said(w);
    EXPECT_TRUE(w.out.contains(QStringLiteral("write D0.0 = 1 (D0 = 0x0031): confirmed by the PLC"))) << said(w);
    EXPECT_TRUE(w.out.contains(QStringLiteral("read back D60 = \"PUMP 1\": same"))) << said(w);
    EXPECT_TRUE(w.out.contains(QStringLiteral("read back D80 = -12.3 degC: same"))) << said(w);
    EXPECT_FALSE(w.out.contains(QStringLiteral("DIFFERS"))) << said(w);

    struct Word { int d; quint16 value; };
    const Word words[] = {
        {0, 0x0031},                                                  // the two bits set in the word written first
        {10, 0x0708}, {11, 0x0506}, {12, 0x0304}, {13, 0x0102},       // low word first
        {20, 0xFFFE}, {21, 0xFFFF}, {22, 0xFFFF}, {23, 0xFFFF},
        {30, 0x0000}, {31, 0x0000}, {32, 0x0000}, {33, 0xC004},       // -2.5 = 0xC004000000000000
        {40, 0x3FB9}, {41, 0x9999}, {42, 0x9999}, {43, 0x999A},       // 0.1, high word first
        {50, 0x1234}, {52, 0x5678}, {53, 0x1234},
        {60, 0x5550}, {61, 0x504D}, {62, 0x3120}, {63, 0x0000},       // "PUMP 1": P in the low byte, NUL padded
        {70, 0x4142}, {71, 0x0000},                                   // high byte first
        {80, 0xFF85},                                                 // -12.3 degC is -123 tenths
        {81, 0x003C},                                                 // (20 - -10) / 0.5 = 60
        {90, 7},
    };
    for (const Word &x : words) {
        SCOPED_TRACE(x.d);
        EXPECT_EQ(wordAt(server, x.d), x.value);
    }
    EXPECT_EQ(server.withPlc([](VirtualPlc &plc) { return plc.dword(CV32Base); }), 2u);
    EXPECT_EQ(server.withPlc([](VirtualPlc &plc) { return plc.dword(CV32Base + 4); }), 1u);

    server.withPlc([](VirtualPlc &plc) {
        plc.setWord(DBase + 2 * 82, 0x2026);  // batch 2026 in BCD
        plc.setWord(DBase + 2 * 83, 0x00AF);  // no BCD
    });
    const e2e::Run r = e2e::host(args({"read", "d0.5", "D0.4", "D10:u64", "D20:s64", "D30:f64", "D40:f64-hi",
                                       "D52:bcd32", "D83:bcd", "D70:str4-hi", "32cv200:u64", "--project"})
                                 << project << QStringLiteral("--device") << server.slavePath());
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.out, QStringLiteral("D80 = -12.3 degC   temp\n"
                                    "D81 = 20.0 %   level\n"
                                    "D82 = 2026   batch\n"
                                    "D60 = \"PUMP 1\"   name\n"
                                    "D0.5 = 1   pump_on\n"
                                    "D0.5 = 1\n"
                                    "D0.4 = 1\n"
                                    "D10 = 72623859790382856\n"
                                    "D20 = -2\n"
                                    "D30 = -2.5\n"
                                    "D40 = 0.1\n"
                                    "D52 = 12345678\n"
                                    "D83 = not BCD 0x00AF\n"
                                    "D70 = \"AB\"\n"
                                    "32CV200 = 4294967298\n")) << said(r);
}

TEST(ValueForms, RecordsCarryEngineeringValuesStringsAndBits)
{
    QTemporaryDir dir;
    const QString project = writeFile(dir, "p.txt", Project);
    PtyServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.withPlc([](VirtualPlc &plc) {
        plc.setWord(DBase + 2 * 80, 0x00D7);  // 21.5 degC
        plc.setWord(DBase + 2 * 81, 100);     // 40 %
        plc.setWord(DBase + 2 * 82, 0x0042);
        plc.setWord(DBase + 2 * 60, 0x4241);  // "AB\"" and a NUL
        plc.setWord(DBase + 2 * 61, 0x0022);
        plc.setWord(DBase + 2 * 0, 0x0020);
    });
    const e2e::Run csv = e2e::host(args({"watch", "--passes", "1", "--format", "csv", "--project"})
                                   << project << QStringLiteral("--device") << server.slavePath());
    ASSERT_EQ(csv.exitCode, 0) << said(csv);
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << said(csv);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral(",temp,temp.quality,level,level.quality,batch,batch.quality,"
                                                    "name,name.quality,pump_on,pump_on.quality,"))) << said(csv);
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral(",21.5,fresh,40.0,fresh,42,fresh,\"AB\"\"\",fresh,1,fresh,")))
        << said(csv);

    const e2e::Run json = e2e::host(args({"read", "--format", "jsonl", "--project"})
                                    << project << QStringLiteral("--device") << server.slavePath());
    ASSERT_EQ(json.exitCode, 0) << said(json);
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"temp\":{\"value\":21.5,"))) << said(json);
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"name\":{\"value\":\"AB\\\"\","))) << said(json);
    EXPECT_TRUE(json.out.contains(QStringLiteral("\"pump_on\":{\"value\":1,"))) << said(json);
}

// A bit of a word is written by a read, a change and a write of the whole
// word: a count the PLC goes on with in between is overwritten, and the
// read-back says that the word is not what was written.
TEST(ValueForms, ABitOfACountingWordSaysThePlcChangedTheWord)
{
    const e2e::Run r = e2e::host(args({"write", "D0.15=1", "--vplc-animate", "--baud", "600"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back D0.15 = 1: same (D0 = 0x8"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("the PLC changed its other bits"))) << said(r);
}

TEST(ValueForms, ANameGivenTwiceAndFormsThatDoNotFitAreRefused)
{
    QTemporaryDir dir;
    const QString twice = writeFile(dir, "twice.txt", "temp D0\nspeed D1\ntemp D2\n");
    const QString project = writeFile(dir, "p.txt", Project);
    struct Case { QStringList command; const char *message; };
    const Case cases[] = {
        {args({"read", "D0", "D1:3", "D1", "--format", "csv"}), "D1 would be named twice, by D1:3 and by D1"},
        {args({"read", "D5", "d5", "--format", "influx"}), "D5 is given twice"},
        {args({"watch", "D0:2:hex", "D1:s16", "--format", "jsonl"}), "D1 would be named twice"},
        {args({"read", "--project"}) << twice, "twice.txt:3: the name 'temp' is already used on line 1"},
        {args({"read", "M5.1"}), "M5.1: M is a bit kind already"},
        {args({"read", "D0.16"}), "D0.16: D registers have bits 0 to 15"},
        {args({"write", "D0.3=2"}), "D0.3=2: '2' is no bit value (0 or 1)"},
        {args({"write", "D0:str4=ABCDE"}), "'ABCDE' is 5 characters, str4 holds 4"},
        {args({"write", "D0:bcd=12345"}), "'12345' is no value for bcd (0 to 9999, decimal digits)"},
        {args({"write", "D0:s64=9223372036854775808"}), "is no value for s64"},
        {args({"write", "temp=3276.8", "--project"}) << project,
         "'3276.8' is no value for s16 scaled by 0.1 with offset 0 (-3276.8 to 3276.7 degC)"},
        {args({"watch", "D0", "--write", "D0.1=1"}), "a bit of a word is written by the write command"},
        {args({"read", "256:D0"}), "the station before ':' must be 0 to 255"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const e2e::Run r = e2e::host(c.command);
        EXPECT_EQ(r.exitCode, 2) << said(r);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << said(r);
        EXPECT_EQ(r.summary().frames, -1) << "refused before the line: " << said(r);
    }
}

// A station before the address is the station the frames name.
TEST(ValueForms, AStationBeforeTheAddressIsTheOneWrittenAndRead)
{
    PtyServer server{VirtualPlc(3)};
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const e2e::Run w = e2e::host(args({"write", "3:D100=1234", "--device"}) << server.slavePath());
    ASSERT_EQ(w.exitCode, 0) << said(w);
    EXPECT_TRUE(w.out.contains(QStringLiteral("read back 3:D100 = 1234 (0x04D2): same"))) << said(w);
    EXPECT_EQ(wordAt(server, 100), 1234);
    const e2e::Run r = e2e::host(args({"read", "3:d100", "--device"}) << server.slavePath());
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.out, QStringLiteral("3:D100 = 1234 (0x04D2)\n")) << said(r);
}

}  // namespace
