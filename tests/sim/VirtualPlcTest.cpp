// SPDX-License-Identifier: MIT
#include "TestFrames.h"
#include "VirtualPlc.h"

#include <gtest/gtest.h>

#include <vector>

using testframes::bytes;
using testframes::hex;
using testframes::reply;
using testframes::request;

namespace {

// A refusal is this single byte, with no station, ETX or checksum, so reply() cannot build it.
const QByteArray Nak(1, '\x15');

TEST(VirtualPlcRead, TwoBytesAnsweredByteForByte)
{
    VirtualPlc plc;
    plc.setByte(0x1C00, 0x2C);
    plc.setByte(0x1C01, 0x01);
    // The sum covers the text and ETX but not ACK. Here it is 0x200, which modulo 256 leaves the
    // digits 00.
    const QByteArray expected = bytes({0x06, 0x30, 0x31, 0x35, 0x31, 0x30, 0x30,
                                       0x32, 0x43, 0x30, 0x31, 0x03, 0x30, 0x30});
    const QByteArray got = plc.answer(request("01511C0002"));
    EXPECT_EQ(hex(got), hex(expected));
    // Ten bytes are fixed: ACK, six header characters, ETX and two checksum digits. Each data byte
    // adds two hex digits.
    EXPECT_EQ(got.size(), 10 + 2 * 2);
}

TEST(VirtualPlcRead, WorkedFrameDRegister100)
{
    VirtualPlc plc;
    // D registers take two bytes each from 0x1C00, so D100 lies at 0x1C00 + 200 = 0x1CC8. The low
    // byte goes out first: 0x012C is sent as 2C01.
    plc.setWord(0x1CC8, 0x012C);  // D100
    plc.setWord(0x1CCA, 0xFFAB);  // D101
    const QByteArray frame = bytes({0x02, 0x30, 0x31, 0x35, 0x31, 0x31, 0x43,
                                    0x43, 0x38, 0x30, 0x34, 0x03, 0x31, 0x44});
    const QByteArray expected = bytes({0x06, 0x30, 0x31, 0x35, 0x31, 0x30, 0x30, 0x32, 0x43,
                                       0x30, 0x31, 0x41, 0x42, 0x46, 0x46, 0x03, 0x30, 0x46});
    EXPECT_EQ(hex(plc.answer(frame)), hex(expected));
}

TEST(VirtualPlcRead, CountZeroAndWrapAround)
{
    VirtualPlc plc;
    EXPECT_EQ(hex(plc.answer(request("01511C0000"))), hex(reply("015100")));

    plc.setByte(0xFFFF, 0xA5);
    plc.setByte(0x0000, 0x5A);
    plc.setByte(0x0001, 0x0F);
    EXPECT_EQ(hex(plc.answer(request("0151FFFF03"))), hex(reply("015100A55A0F")));
}

TEST(VirtualPlcRead, LargestCountGivesWholeRun)
{
    VirtualPlc plc;
    QByteArray data;
    // The count field has two hex digits, so 255 is its limit. Each byte holds its own index,
    // which exposes a lost, repeated or swapped byte.
    for (int i = 0; i < 255; ++i) {
        plc.setByte(quint16(0x2000 + i), quint8(i));
        data += QByteArray::number(i, 16).rightJustified(2, '0').toUpper();
    }
    const QByteArray got = plc.answer(request("01512000FF"));
    EXPECT_EQ(got.size(), 10 + 2 * 255);
    EXPECT_EQ(hex(got), hex(reply("015100" + data)));
}

TEST(VirtualPlcWrite, WorkedFrameD0Is0x1234)
{
    VirtualPlc plc;
    const QByteArray frame = bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x43, 0x30, 0x30,
                                    0x30, 0x32, 0x33, 0x34, 0x31, 0x32, 0x03, 0x43, 0x42});
    const QByteArray ack = bytes({0x06, 0x30, 0x31, 0x36, 0x31, 0x30, 0x30, 0x03, 0x32, 0x42});
    std::vector<quint8> expected = plc.memory();
    expected[0x1C00] = 0x34;
    expected[0x1C01] = 0x12;

    EXPECT_EQ(hex(plc.answer(frame)), hex(ack));
    EXPECT_EQ(plc.word(0x1C00), 0x1234);
    EXPECT_TRUE(plc.memory() == expected) << "bytes beyond the two written changed";
}

TEST(VirtualPlcWrite, StoresInAddressOrderAndWraps)
{
    VirtualPlc plc;
    EXPECT_EQ(hex(plc.answer(request("0161FFFE04" "01020304"))), hex(reply("016100")));
    EXPECT_EQ(plc.byteAt(0xFFFE), 0x01);
    EXPECT_EQ(plc.byteAt(0xFFFF), 0x02);
    EXPECT_EQ(plc.byteAt(0x0000), 0x03);
    EXPECT_EQ(plc.byteAt(0x0001), 0x04);

    // A write of no bytes is a sound 14-byte frame that changes nothing.
    const std::vector<quint8> before = plc.memory();
    const QByteArray empty = request("0161123400");
    ASSERT_EQ(empty.size(), 14);
    EXPECT_EQ(hex(plc.answer(empty)), hex(reply("016100")));
    EXPECT_TRUE(plc.memory() == before);
}

TEST(VirtualPlcBits, WorkedSetAndResetFrames)
{
    VirtualPlc plc;
    // Set "Y" 8: bit address 0x0208 is bit 0 of byte 0x41.
    const QByteArray set = bytes({0x02, 0x30, 0x31, 0x37, 0x30, 0x30, 0x32, 0x30, 0x38,
                                  0x03, 0x39, 0x35});
    EXPECT_EQ(hex(plc.answer(set)),
              hex(bytes({0x06, 0x30, 0x31, 0x37, 0x30, 0x30, 0x30, 0x03, 0x32, 0x42})));
    EXPECT_EQ(plc.byteAt(0x41), 0x01);

    // Reset "M" 100: bit address 0x0464 is bit 4 of byte 0x8C.
    plc.setByte(0x8C, 0xFF);
    const QByteArray reset = bytes({0x02, 0x30, 0x31, 0x37, 0x31, 0x30, 0x34, 0x36, 0x34,
                                    0x03, 0x39, 0x41});
    EXPECT_EQ(hex(plc.answer(reset)),
              hex(bytes({0x06, 0x30, 0x31, 0x37, 0x31, 0x30, 0x30, 0x03, 0x32, 0x43})));
    EXPECT_EQ(plc.byteAt(0x8C), 0xEF);
}

TEST(VirtualPlcBits, OnlyTheAddressedBitMoves)
{
    struct Case { const char *address; int byte; int mask; };
    // The byte is the bit address divided by 8, and the mask is 1 shifted by the remainder: 0x2727
    // / 8 is 0x04E4 remainder 7, hence 0x80. Even address 0xFFFF reaches only byte 0x1FFF, the end
    // of the first 8 KiB.
    const Case cases[] = {{"0000", 0x0000, 0x01}, {"0007", 0x0000, 0x80},
                          {"2727", 0x04E4, 0x80}, {"FFFF", 0x1FFF, 0x80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        VirtualPlc plc;
        std::vector<quint8> expected = plc.memory();
        plc.answer(request(QByteArray("0170") + c.address));
        expected[c.byte] = quint8(c.mask);
        EXPECT_TRUE(plc.memory() == expected);

        // Clearing a wrong bit in zeroed memory would go unseen, so one byte in every 4 KiB, and
        // the target byte itself, are filled with ones first.
        for (int b = 0; b < 0x10000; b += 0x1000)
            plc.setByte(quint16(b), 0xFF);
        plc.setByte(quint16(c.byte), 0xFF);
        expected = plc.memory();
        plc.answer(request(QByteArray("0171") + c.address));
        expected[c.byte] = quint8(0xFF & ~c.mask);
        EXPECT_TRUE(plc.memory() == expected);
    }
}

TEST(VirtualPlcRefusal, UnsoundRequestsGetNakAndChangeNothing)
{
    const QByteArray goodWrite = request("01611C0002" "3412");
    QByteArray badSum = goodWrite;
    badSum[badSum.size() - 1] = badSum[badSum.size() - 1] == 'B' ? 'C' : 'B';
    QByteArray noEtx = goodWrite;
    noEtx[noEtx.size() - 3] = '0';
    QByteArray noStx = goodWrite;
    // STX is outside the sum, so the checksum still fits and only the lead byte is wrong.
    noStx[0] = '\x01';
    const QByteArray upperSum = request("0151000001");  // checksum EB
    const QByteArray lowerSum = upperSum.left(12) + upperSum.mid(12).toLower();
    // Lower-casing a checksum of decimal digits would change nothing; this makes sure there is a
    // letter to lower.
    ASSERT_NE(lowerSum, upperSum);

    struct Case { const char *name; QByteArray frame; };
    // Literals are split after \x02 because a hex escape takes in all hex digits that follow it.
    // The frames of wrong length get a matching checksum from request(), so their length has to
    // give them away, not their sum.
    const Case cases[] = {
        {"bad checksum on a write", badSum},
        {"ETX missing", noEtx},
        {"no STX", noStx},
        {"empty", QByteArray()},
        {"only STX and station", QByteArray("\x02" "01")},
        {"unknown command", request("01521C0002")},
        {"unknown command, head only", QByteArray("\x02" "0199")},
        {"lower-case address digit", request("01611c0002" "3412")},
        {"non-hex data digit", request("01611C0002" "34G2")},
        {"lower-case checksum digits", lowerSum},
        {"read one byte too long", request("01511C00020")},
        {"read one byte short", request("01511C000")},
        {"write shorter than its count", request("01611C0002" "34")},
        {"write longer than its count", request("01611C0001" "3412")},
        {"bit frame with a count", request("01701C0002")},
        {"non-hex station", request("0G511C0002")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualPlc plc;
        // The writes below carry other values for this address, so a refused write that was stored
        // anyway would show.
        plc.setWord(0x1C00, 0xBEEF);
        const std::vector<quint8> before = plc.memory();
        EXPECT_EQ(hex(plc.answer(c.frame)), hex(Nak)) << hex(c.frame);
        EXPECT_TRUE(plc.memory() == before);
    }
}

TEST(VirtualPlcStation, OtherStationsGetSilence)
{
    VirtualPlc plc;  // station 1
    const std::vector<quint8> before = plc.memory();
    EXPECT_TRUE(plc.answer(request("02611C0002" "3412")).isEmpty());
    EXPECT_TRUE(plc.answer(request("00511C0002")).isEmpty());
    // Not ours even when broken: only the addressed station may talk.
    EXPECT_TRUE(plc.answer(QByteArray("\x02" "02" "51" "1C" "\x03" "00")).isEmpty());
    EXPECT_TRUE(plc.memory() == before);
}

TEST(VirtualPlcStation, HeaderCarriesTheStation)
{
    VirtualPlc plc(0x1F);
    EXPECT_EQ(plc.station(), 0x1F);
    // Bit address 0x000F is bit 7 of byte 1, so byte 0, read further down, is untouched.
    EXPECT_EQ(hex(plc.answer(request("1F70000F"))), hex(reply("1F7000")));
    EXPECT_TRUE(plc.answer(request("0170000F")).isEmpty());

    plc.setStation(0);
    plc.setByte(0x0000, 0x80);
    EXPECT_EQ(hex(plc.answer(request("0051000001"))), hex(reply("00510080")));
}

TEST(VirtualPlcAccessors, WordsAreLittleEndianAndWrap)
{
    VirtualPlc plc;
    plc.setWord(0x1C00, 0xA1B2);
    EXPECT_EQ(plc.byteAt(0x1C00), 0xB2);
    EXPECT_EQ(plc.byteAt(0x1C01), 0xA1);
    plc.setWord(0xFFFF, 0x0102);
    EXPECT_EQ(plc.byteAt(0xFFFF), 0x02);
    EXPECT_EQ(plc.byteAt(0x0000), 0x01);
    EXPECT_EQ(plc.word(0xFFFF), 0x0102);

    plc.setBit(0x0208, true);
    EXPECT_TRUE(plc.bit(0x0208));
    EXPECT_FALSE(plc.bit(0x0209));
    EXPECT_EQ(plc.byteAt(0x41), 0x01);
    plc.setBit(0x0208, false);
    EXPECT_EQ(plc.byteAt(0x41), 0x00);
    EXPECT_EQ(plc.memory().size(), 0x10000u);
}

TEST(VirtualPlcAnimate, CountsD0AndTogglesM0Only)
{
    VirtualPlc plc;
    // The first step gives 0xFFFF and the second wraps to 0, which tests the carry into the high
    // byte. M0 is bit 0 of byte 0x0080, and the 0xF0 above it has to survive both toggles.
    plc.setWord(0x1C00, 0xFFFE);
    plc.setByte(0x0080, 0xF0);
    std::vector<quint8> expected = plc.memory();

    plc.animate();
    expected[0x1C00] = 0xFF;
    expected[0x0080] = 0xF1;
    EXPECT_TRUE(plc.memory() == expected);

    plc.animate();
    expected[0x1C00] = 0x00;
    expected[0x1C01] = 0x00;
    expected[0x0080] = 0xF0;
    EXPECT_TRUE(plc.memory() == expected) << "D0 should wrap to 0, M0 go back to 0";
}

// What the PLC will do with a request is known before it does it: the
// server decides faults (a dropped request is never executed) on it.
TEST(VirtualPlcIntent, ToldWithoutDoingIt)
{
    using Kind = VirtualPlc::Intent::Kind;
    struct Case { const char *name; QByteArray frame; Kind kind; int readBytes; };
    const Case cases[] = {
        {"read", request("01511C0004"), Kind::Read, 4},
        {"read of nothing", request("01511C0000"), Kind::Read, 0},
        {"write", request("01611C0002" "3412"), Kind::Write, 0},
        {"set", request("01700208"), Kind::Write, 0},
        {"reset", request("01710208"), Kind::Write, 0},
        {"bad checksum", request("01511C0004").chopped(1) + "X", Kind::Nak, 0},
        {"unknown command", request("01521C0002"), Kind::Nak, 0},
        {"empty", QByteArray(), Kind::Nak, 0},
        {"another station", request("02511C0004"), Kind::Silent, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualPlc plc;
        const std::vector<quint8> before = plc.memory();
        const VirtualPlc::Intent i = plc.intent(c.frame);
        EXPECT_EQ(i.kind, c.kind);
        EXPECT_EQ(i.readBytes, c.readBytes);
        EXPECT_TRUE(plc.memory() == before) << "intent() changes nothing";
        // The answer agrees with the intent.
        const QByteArray answer = plc.answer(c.frame);
        switch (c.kind) {
        case Kind::Silent:
            EXPECT_TRUE(answer.isEmpty());
            break;
        case Kind::Nak:
            EXPECT_EQ(hex(answer), hex(Nak));
            break;
        case Kind::Read:
            EXPECT_EQ(answer.size(), 10 + 2 * c.readBytes);
            break;
        case Kind::Write:
            EXPECT_EQ(answer.size(), 10);
            break;
        }
    }
}

// A 32-bit counter steps before each answer, refused and other stations'
// requests too: two frames reading its halves see it move between them.
TEST(VirtualPlcCounter, StepsOnEveryRequestBeforeTheAnswer)
{
    VirtualPlc plc;
    plc.setDword(0x1C40, 0x0000FFFE);  // D32 low, D33 high
    plc.addCounter32(0x1C40);
    EXPECT_EQ(hex(plc.answer(request("01511C4004"))), hex(reply("015100" "FFFF0000")));
    // Low half (D32) in one frame, high half (D33) in the next: 0x0000FFFF
    // then 0x00010000 give halves of a value it never held.
    plc.setDword(0x1C40, 0x0000FFFE);
    EXPECT_EQ(hex(plc.answer(request("01511C4002"))), hex(reply("015100" "FFFF")));
    EXPECT_EQ(hex(plc.answer(request("01511C4202"))), hex(reply("015100" "0100")));
    plc.answer(request("02511C4002"));  // another station's
    plc.answer(request("01521C4002"));  // refused
    EXPECT_EQ(plc.dword(0x1C40), 0x00010002u);
    plc.setDword(0x1C40, 0xFFFFFFFF);
    plc.answer(request("01511C4004"));
    EXPECT_EQ(plc.dword(0x1C40), 0u) << "wraps";
    EXPECT_EQ(plc.counters32().size(), 1u);
}

TEST(VirtualPlcAccessors, BytesAndDwordsAtOnce)
{
    VirtualPlc plc;
    plc.setBytes(0xFFFE, QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(plc.byteAt(0xFFFE), 0x01);
    EXPECT_EQ(plc.byteAt(0x0000), 0x03);
    plc.setDword(0x1A00, 0x01020304);
    EXPECT_EQ(plc.byteAt(0x1A00), 0x04);
    EXPECT_EQ(plc.byteAt(0x1A03), 0x01);
    EXPECT_EQ(plc.dword(0x1A00), 0x01020304u);
}

}  // namespace
