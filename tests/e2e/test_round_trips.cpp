// SPDX-License-Identifier: MIT
// Writes and reads through the host, checked against the virtual PLC's own
// memory: what the PLC holds is looked at directly, not through the driver.
#include "HostRun.h"

#include "PtyServer.h"

#include <QRegularExpression>

namespace {

using e2e::args;
using e2e::host;
using e2e::said;

// A virtual PLC served on a pty of the test's own.
class PlcOnPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    e2e::Run run(QStringList a)
    {
        a << QStringLiteral("--device") << server.slavePath();
        return host(a);
    }

    PtyServer server{VirtualPlc(1)};
};

struct BitCase { const char *address; quint16 byte; int bit; };

// One case per bit kind that can be written: the byte and bit where the PLC
// keeps the address (kind base + number / 8).
const BitCase BitCases[] = {
    {"Y17", 0x0040 + 1, 7},      // octal 17 = bit 15
    {"M100", 0x0080 + 12, 4},
    {"SM9010", 0x03E0 + 1, 2},   // register number 10
    {"S999", 0x0300 + 124, 7},
    {"T255", 0x0380 + 31, 7},
    {"C9", 0x03A0 + 1, 1},
};

TEST_F(PlcOnPty, BitWritesSetAndResetOnlyTheirBitAndReadBack)
{
    for (const BitCase &c : BitCases) {
        SCOPED_TRACE(c.address);
        const QString a = QString::fromLatin1(c.address);
        const quint16 bitAddress = quint16(c.byte * 8 + c.bit);
        const quint8 mask = quint8(1u << c.bit);

        // Reset one bit in a byte of ones: its neighbours keep their state.
        server.withPlc([&](VirtualPlc &plc) { plc.setByte(c.byte, 0xFF); });
        e2e::Run r = run({QStringLiteral("write"), a + QStringLiteral("=0")});
        ASSERT_EQ(r.exitCode, 0) << said(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("write %1 = 0: confirmed by the PLC").arg(a))) << said(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("read back %1 = 0: same").arg(a))) << said(r);
        EXPECT_EQ(server.withPlc([&](VirtualPlc &plc) { return plc.byteAt(c.byte); }), quint8(0xFF & ~mask));

        // Set it in a byte of zeros.
        server.withPlc([&](VirtualPlc &plc) { plc.setByte(c.byte, 0x00); });
        r = run({QStringLiteral("write"), a + QStringLiteral("=1")});
        ASSERT_EQ(r.exitCode, 0) << said(r);
        EXPECT_EQ(server.withPlc([&](VirtualPlc &plc) { return plc.byteAt(c.byte); }), mask);

        // A read shows what the PLC holds, whatever the host wrote before.
        server.withPlc([&](VirtualPlc &plc) { plc.setBit(bitAddress, false); });
        r = run({QStringLiteral("read"), a});
        ASSERT_EQ(r.exitCode, 0) << said(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("%1 = 0\n").arg(a))) << said(r);
    }
}

struct WordCase { const char *address; quint16 byteAddress; int width; quint32 value; const char *shown; };

const WordCase WordCases[] = {
    {"D8999", 0x1C00 + 2 * 8999, 2, 0xBEEF, "48879 (0xBEEF)"},
    {"SD9255", 0x1600 + 2 * 255, 2, 0x1234, "4660 (0x1234)"},
    {"TV7", 0x1400 + 2 * 7, 2, 300, "300 (0x012C)"},
    {"CV199", 0x1800 + 2 * 199, 2, 0xFFFF, "65535 (0xFFFF)"},
    {"32CV255", 0x1A00 + 4 * 55, 4, 0x89ABCDEF, "2309737967 (0x89ABCDEF)"},
};

quint32 wordAt(PtyServer &server, quint16 at, int width)
{
    return server.withPlc([&](VirtualPlc &plc) {
        quint32 v = 0;
        for (int b = width - 1; b >= 0; --b)
            v = (v << 8) | plc.byteAt(quint16(at + b));
        return v;
    });
}

void setWordAt(PtyServer &server, quint16 at, int width, quint32 v)
{
    server.withPlc([&](VirtualPlc &plc) {
        for (int b = 0; b < width; ++b)
            plc.setByte(quint16(at + b), quint8(v >> (8 * b)));
    });
}

TEST_F(PlcOnPty, WordWritesLandLowByteFirstAndReadBack)
{
    for (const WordCase &c : WordCases) {
        SCOPED_TRACE(c.address);
        const QString a = QString::fromLatin1(c.address);
        // Neighbours on both sides must not be touched.
        setWordAt(server, quint16(c.byteAddress - c.width), c.width, 0x5A5A5A5A);
        setWordAt(server, c.byteAddress, c.width, 0);
        setWordAt(server, quint16(c.byteAddress + c.width), c.width, 0xA5A5A5A5);

        e2e::Run r = run({QStringLiteral("write"), QStringLiteral("%1=%2").arg(a).arg(c.value)});
        ASSERT_EQ(r.exitCode, 0) << said(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("write %1 = %2: confirmed by the PLC").arg(a, QLatin1String(c.shown))))
            << said(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("read back %1 = %2: same").arg(a, QLatin1String(c.shown)))) << said(r);
        EXPECT_EQ(wordAt(server, c.byteAddress, c.width), c.value);
        const quint32 widthMask = c.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        EXPECT_EQ(wordAt(server, quint16(c.byteAddress - c.width), c.width), 0x5A5A5A5Au & widthMask);
        EXPECT_EQ(wordAt(server, quint16(c.byteAddress + c.width), c.width), 0xA5A5A5A5u & widthMask);

        setWordAt(server, c.byteAddress, c.width, 7);
        r = run({QStringLiteral("read"), a});
        ASSERT_EQ(r.exitCode, 0) << said(r);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("%1 = 7 (0x").arg(a))) << said(r);
    }
}

TEST_F(PlcOnPty, LongWritesAndReadsAreCutIntoRequestsWithoutLosingARegister)
{
    // 10 registers in pieces of 4, then 200 registers read in pieces of 32:
    // every register must come through in its place.
    e2e::Run r = run({QStringLiteral("write"), QStringLiteral("D200=1,2,3,4,5,6,7,8,9,0x10"),
                      QStringLiteral("--max-units"), QStringLiteral("4")});
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.summary().good, 3 + 3) << said(r);  // pieces of 4, 4 and 2, written then read back
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(wordAt(server, quint16(0x1C00 + 2 * (200 + i)), 2), quint32(i == 9 ? 16 : i + 1)) << i;

    for (int i = 0; i < 200; ++i)
        setWordAt(server, quint16(0x1C00 + 2 * (1000 + i)), 2, quint32(i * 321));
    r = run({QStringLiteral("read"), QStringLiteral("D1000:200")});
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.summary().frames, 7) << said(r);  // ceil(200 / 32)
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 200) << said(r);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(lines.at(i).startsWith(QStringLiteral("D%1 = %2 (").arg(1000 + i).arg(i * 321))) << lines.at(i).toStdString();
}

TEST_F(PlcOnPty, InputsAreReadInOctalAndCannotBeWritten)
{
    // X0..X17 (octal): bytes 0x00 and 0x01 of the PLC.
    server.withPlc([](VirtualPlc &plc) {
        plc.setByte(0x0000, 0x81);  // X0 and X7
        plc.setByte(0x0001, 0x40);  // X16
    });
    e2e::Run r = run({QStringLiteral("read"), QStringLiteral("X0:16"), QStringLiteral("X777")});
    ASSERT_EQ(r.exitCode, 0) << said(r);
    QStringList ones;
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1String(" = 1")))
            ones << line.section(QLatin1Char(' '), 0, 0);
    }
    EXPECT_EQ(ones, QStringList({QStringLiteral("X0"), QStringLiteral("X7"), QStringLiteral("X16")})) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("X17 = 0\n"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("X777 = 0\n"))) << said(r);

    const quint64 before = server.stats().requests;
    r = run({QStringLiteral("write"), QStringLiteral("X0=1")});
    EXPECT_EQ(r.exitCode, 2) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("X0: the driver queued no write"))) << said(r);
    EXPECT_EQ(server.stats().requests, before) << "nothing may go on the line for a refused write";
}

// The default device: the built-in virtual PLC. The trace shows the frames
// byte for byte; these are the protocol's own worked examples.
TEST(BuiltInPlc, SpeaksTheProtocolByteForByte)
{
    e2e::Run r = host(args({"write", "D0=0x1234", "--trace"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> 02 30 31 36 31 31 43 30 30 30 32 33 34 31 32 03 43 42  "
                                              "<STX>01611C00023412<ETX>CB")))
        << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back D0 = 4660 (0x1234): same"))) << said(r);

    r = host(args({"read", "D100:2", "32CV205", "--trace"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> 02 30 31 35 31 31 43 43 38 30 34 03 31 44"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> 02 30 31 35 31 31 41 31 34 30 34 03 30 35"))) << said(r);

    r = host(args({"write", "Y10=1", "M100=0", "--trace"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> 02 30 31 37 30 30 32 30 38 03 39 35"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("> 02 30 31 37 31 30 34 36 34 03 39 41"))) << said(r);
}

TEST(BuiltInPlc, SummaryCountsTheLine)
{
    // Two one-shot reads at 9600 baud, 10 bits a byte: 14 + 14 bytes for D0,
    // 14 + 12 for M0 (one byte of bits).
    e2e::Run r = host(args({"read", "D0", "M0"}));
    ASSERT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("summary: 2 frames sent, 2 good replies, 0 retries, 0 abandoned in ")))
        << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("(28 bytes sent, 26 received, 10 bits each at 9600 baud)"))) << said(r);
    const QRegularExpression busy(QStringLiteral("line (\\d+\\.\\d) % busy"));
    const QRegularExpressionMatch m = busy.match(r.err);
    ASSERT_TRUE(m.hasMatch()) << said(r);
    // The virtual line is paced at the baud rate, so it cannot be busier
    // than a real one.
    EXPECT_GT(m.captured(1).toDouble(), 0.0);
    EXPECT_LE(m.captured(1).toDouble(), 100.0);
}

}  // namespace
