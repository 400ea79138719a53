// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

struct ReadCase
{
    const char *kind;
    // count is in the unit of the kind: bytes for bit kinds, registers for word kinds and 16-bit
    // units for "32CV". So "M" with 2 asks for 2 bytes, "D" with 2 for 4 bytes, and "32CV" with 2
    // also for 4 bytes, which is one register.
    int start, count, station;
    QByteArray frame;  // empty: only the address and lengths are checked
    // Reply data comes as two hex digits per byte, so dataLen is 2 * byteCount and replyLen adds
    // 10 characters around it: 4 bytes give 8 and 18.
    int address, byteCount, replyLen, dataLen;
};

class ReadFrames : public DriverTest
{
};

}  // namespace

TEST_F(ReadFrames, WorkedFramesByteForByte)
{
    // The address is a base for the kind plus a byte offset: start / 8 for bits, 2 * start for
    // words, 4 * start for "32CV". "D" 100 gives 0x1C00 + 200 = 0x1CC8, "M" 19 gives 0x0080 + 2 =
    // 0x0082, and "32CV" 5 gives 0x1A00 + 20 = 0x1A14. A count of 0 still builds a frame.
    const ReadCase cases[] = {
        {"D", 100, 2, 1, Bytes({0x02, 0x30, 0x31, 0x35, 0x31, 0x31, 0x43, 0x43, 0x38, 0x30, 0x34, 0x03, 0x31, 0x44}),
         0x1CC8, 4, 18, 8},
        {"M", 16, 2, 1, Bytes({0x02, 0x30, 0x31, 0x35, 0x31, 0x30, 0x30, 0x38, 0x32, 0x30, 0x32, 0x03, 0x46, 0x36}),
         0x0082, 2, 14, 4},
        {"X", 0, 1, 0, Bytes({0x02, 0x30, 0x30, 0x35, 0x31, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x03, 0x45, 0x41}),
         0x0000, 1, 12, 2},
        {"SD", 0, 1, 1, Bytes({0x02, 0x30, 0x31, 0x35, 0x31, 0x31, 0x36, 0x30, 0x30, 0x30, 0x32, 0x03, 0x46, 0x33}),
         0x1600, 2, 14, 4},
        {"32CV", 5, 2, 1, Bytes({0x02, 0x30, 0x31, 0x35, 0x31, 0x31, 0x41, 0x31, 0x34, 0x30, 0x34, 0x03, 0x30, 0x35}),
         0x1A14, 4, 18, 8},
        {"M", 19, 1, 1, {}, 0x0082, 1, 12, 2},
        {"CV", 199, 1, 1, {}, 0x198E, 2, 14, 4},
        {"32CV", 0, 2, 1, {}, 0x1A00, 4, 18, 8},
        {"D", 0, 0, 1, {}, 0x1C00, 0, 10, 0},
        {"M", 5120, 1, 1, {}, 0x0300, 1, 12, 2},
        {"S", 0, 1, 1, {}, 0x0300, 1, 12, 2},
        {"D", 8999, 1, 1, {}, 0x624E, 2, 14, 4},
        {"Y", 8, 1, 1, {}, 0x0041, 1, 12, 2},
        {"SM", 0, 1, 1, {}, 0x03E0, 1, 12, 2},
        {"T", 8, 1, 1, {}, 0x0381, 1, 12, 2},
        {"C", 16, 1, 1, {}, 0x03A2, 1, 12, 2},
        {"TV", 3, 1, 1, {}, 0x1406, 2, 14, 4},
        {"M", 0, 16, 1, {}, 0x0080, 16, 42, 32},
        {"D", 0, 16, 1, {}, 0x1C00, 32, 74, 64},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.start) + " count " + std::to_string(c.count));
        PLC_driver.protocolList.clear();
        // Stale values show that the call sets both counters afresh; adding to them would give 10
        // instead of 1.
        info.frameTotal = 9;
        info.frameDone = 9;
        RW_VAR v = Var(c.kind, c.start, c.count, c.station);
        ReadRegister(&v);
        ASSERT_EQ(PLC_driver.protocolList.size(), 1);
        const Protocol &p = PLC_driver.protocolList.first();
        if (!c.frame.isEmpty())
            EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.frame.size(), 14);
        EXPECT_EQ(p.frameLen, 14);
        EXPECT_EQ(p.frame.mid(5, 4).toInt(nullptr, 16), c.address);
        EXPECT_EQ(p.frame.mid(9, 2).toInt(nullptr, 16), c.byteCount);
        EXPECT_EQ(p.replyLen, c.replyLen);
        EXPECT_EQ(p.dataPos, 7);
        EXPECT_EQ(p.dataLen, c.dataLen);
        EXPECT_EQ(info.frameTotal, 1);
        EXPECT_EQ(info.frameDone, 0);
        // The checksum covers everything after the STX, the ETX included,
        // in upper-case digits.
        EXPECT_EQ(p.frame, support::WithChecksum(p.frame.left(12)));
    }
}

TEST_F(ReadFrames, StationCarriesItsLowEightBits)
{
    // The station field has two hex digits, so 0x1F5 is cut to 0xF5 and the frame keeps its
    // length.
    RW_VAR v = Var("D", 0, 1, 0x1F5);
    ReadRegister(&v);
    EXPECT_EQ(PLC_driver.protocolList.first().frame.mid(1, 2), QByteArray("F5"));
}

TEST_F(ReadFrames, OtherKindTextsBuildNothingAndLeaveTheRecordAlone)
{
    // Kinds are matched as exact text: case, a leading or trailing blank and a suffix each make
    // the lookup fail.
    for (const char *kind : {"D_bit", "x", "d", "Q", "", " D", "D "}) {
        SCOPED_TRACE(kind);
        info.frameTotal = 5;
        info.frameDone = 4;
        RW_VAR v = Var(kind, 0, 1);
        ReadRegister(&v);
        EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
        EXPECT_EQ(info.frameTotal, 5);
        EXPECT_EQ(info.frameDone, 4);
    }
}

// ReadBool builds the frames of the bit kinds and ReadAnalog those of the
// word kinds, the same frames ReadRegister builds; each builds nothing for
// the other class of kinds.
TEST_F(ReadFrames, BoolAndAnalogBuildersKeepToTheirKinds)
{
    for (const char *kind : {"X", "M", "C", "D", "SD", "32CV"}) {
        SCOPED_TRACE(kind);
        RW_VAR v = Var(kind, 8, 4);
        PLC_driver.protocolList.clear();
        ReadRegister(&v);
        ASSERT_EQ(PLC_driver.protocolList.size(), 1);
        const QByteArray expected = PLC_driver.protocolList.first().frame;
        const bool bit = FindKind(QString::fromLatin1(kind))->isBit();
        for (void (*builder)(const RW_VAR *) : {&ReadBool, &ReadAnalog}) {
            PLC_driver.protocolList.clear();
            builder(&v);
            // True when the builder matches the class of the kind: ReadBool with "X" or ReadAnalog
            // with "D", but not ReadAnalog with "X".
            const bool own = (builder == &ReadBool) == bit;
            ASSERT_EQ(PLC_driver.protocolList.size(), own ? 1 : 0);
            if (own)
                EXPECT_EQ(PLC_driver.protocolList.first().frame, expected);
        }
    }
}

TEST_F(ReadFrames, QueuedFrameKeepsItsOwnCopyOfTheVariable)
{
    RW_VAR v = Var("D", 100, 2);
    v.reqType = 3;
    v.reqId = 44;
    v.regText = QStringLiteral("D100");
    v.userData = 9;
    ReadRegister(&v);
    // The caller's record is left as it was; the changes below then show that the queued copy
    // doesn't follow it.
    EXPECT_EQ(v.startAddr, 100);
    v.regType = QStringLiteral("M");
    v.regText = QStringLiteral("changed");
    v.startAddr = 5;
    const RW_VAR &q = PLC_driver.protocolList.first().var;
    EXPECT_EQ(q.regType, QStringLiteral("D"));
    EXPECT_EQ(q.regText, QStringLiteral("D100"));
    EXPECT_EQ(q.startAddr, 100);
    EXPECT_EQ(q.reqType, 3);
    EXPECT_EQ(q.reqId, 44);
    EXPECT_EQ(q.userData, 9);
}

// A read larger than the byte count field is sent as several frames of one
// request, each within the field, together covering exactly what was asked.
TEST_F(ReadFrames, OversizedReadsAreSplitIntoFramesOfOneRequest)
{
    struct Split
    {
        const char *kind;
        int start, count;
        std::vector<std::pair<int, int>> frames;  // byte address, byte count
    };
    // Two hex digits hold at most 255, and a frame never ends inside a register. Words therefore
    // stop at 254 bytes (127 registers) and "32CV" at 252 (63 registers of 4 bytes). "D" with 300
    // registers needs 600 bytes: 254 + 254 + 92.
    const Split cases[] = {
        {"M", 0, 300, {{0x0080, 255}, {0x0080 + 255, 45}}},
        {"D", 10, 300, {{0x1C00 + 20, 254}, {0x1C00 + 20 + 254, 254}, {0x1C00 + 20 + 508, 92}}},
        // "32CV" frames hold whole registers: 63 registers = 126 units.
        {"32CV", 0, 130, {{0x1A00, 252}, {0x1A00 + 252, 8}}},
        {"D", 0, 127, {{0x1C00, 254}}},
        {"M", 0, 255, {{0x0080, 255}}},
    };
    for (const Split &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.count));
        PLC_driver.protocolList.clear();
        RW_VAR v = Var(c.kind, c.start, c.count);
        ReadRegister(&v);
        ASSERT_EQ(PLC_driver.protocolList.size(), int(c.frames.size()));
        EXPECT_EQ(info.frameTotal, int(c.frames.size()));
        EXPECT_EQ(info.frameDone, 0);
        int units = 0;
        for (int i = 0; i < int(c.frames.size()); ++i) {
            const Protocol &p = PLC_driver.protocolList.at(i);
            EXPECT_EQ(p.frame.mid(5, 4).toInt(nullptr, 16), c.frames[i].first);
            EXPECT_EQ(p.frame.mid(9, 2).toInt(nullptr, 16), c.frames[i].second);
            EXPECT_EQ(p.replyLen, 2 * c.frames[i].second + 10);
            // The copy in each frame carries that frame's share of count, in the unit of the kind,
            // not the count of the whole request.
            units += p.var.count;
        }
        EXPECT_EQ(units, c.count);
    }
}
