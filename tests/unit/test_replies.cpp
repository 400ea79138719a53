// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

class Replies : public DriverTest
{
protected:
    // Makes a pending frame for var as the scheduler would.
    void Pending(const RW_VAR &v)
    {
        PLC_driver.protocolList.clear();
        ReadRegister(&v);
        ASSERT_FALSE(PLC_driver.protocolList.isEmpty());
    }
    void PendingWithFlag(int rwFlag)
    {
        RW_VAR v = Var("D", 0, 1);
        v.rwFlag = rwFlag;
        Protocol p;
        p.frameLen = 0;
        p.replyLen = 10;
        p.dataPos = 0;
        p.dataLen = 0;
        p.var = v;
        PLC_driver.protocolList.clear();
        PLC_driver.protocolList.append(p);
    }
};

const QByteArray kAck = Bytes({0x06, 0x30, 0x31, 0x30, 0x30, 0x30, 0x30, 0x03, 0x32, 0x34});

}  // namespace

TEST_F(Replies, ValidationOfTheWorkedReplies)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        int rwFlag, expected;
    };
    QByteArray wrongSum = kAck;
    wrongSum[9] = 0x35;
    QByteArray nak = kAck;
    nak[0] = 0x15;
    QByteArray etxEarly = Bytes({0x06, 0x30, 0x31, 0x30, 0x30, 0x30, 0x03, 0x30, 0x32, 0x34});
    const QByteArray read = Bytes({0x06, 0x30, 0x31, 0x30, 0x30, 0x30, 0x30, 0x41, 0x35, 0x03, 0x39, 0x41});
    QByteArray lower = read;
    lower[11] = 0x61;
    const QByteArray shortest = support::WithChecksum(Bytes({0x06, 0x37, 0x03}));  // no header at all
    const Case cases[] = {
        {"ack, write pending", kAck, 1, 2},
        {"ack, read pending", kAck, 0, 1},
        {"wrong checksum digit", wrongSum, 1, 0},
        {"negative acknowledgement", nak, 1, 0},
        {"ETX one position early", etxEarly, 1, 0},
        {"read reply with data A5", read, 0, 1},
        {"lower-case checksum digit", lower, 0, 0},
        {"four bytes", kAck.left(4), 0, 0},
        {"one byte", Bytes({0x06}), 0, 0},
        {"empty", QByteArray(), 0, 0},
        {"shortest that passes", shortest, 0, 1},
        {"well formed, rwFlag 5", kAck, 5, 0},
        {"well formed, rwFlag 2", kAck, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PendingWithFlag(c.rwFlag);
        EXPECT_EQ(CheckGetData(&c.reply, c.reply.size()), c.expected);
    }
    EXPECT_EQ(shortest.size(), 5);
}

TEST_F(Replies, LengthArgumentNeverReadsPastTheReply)
{
    PendingWithFlag(1);
    EXPECT_EQ(CheckGetData(&kAck, 10), 2);
    // A length larger than the array is cut to the bytes that are there.
    EXPECT_EQ(CheckGetData(&kAck, 1000), 2);
    EXPECT_EQ(CheckGetData(&kAck, 9), 0);
    EXPECT_EQ(CheckGetData(nullptr, 10), 0);
}

// Replies of every length up to 300 bytes, of bytes of every value: each is
// accepted with its own checksum, and refused when any one byte between the
// ACK and the ETX is changed.
TEST_F(Replies, ChecksumOfEveryLengthAndEveryByte)
{
    PendingWithFlag(0);
    for (int length = 5; length <= 300; ++length) {
        QByteArray body(1, char(0x06));
        for (int i = 1; i < length - 3; ++i)
            body.append(char((i * 37 + length * 11) & 0xFF));
        body.append(char(0x03));
        const QByteArray good = support::WithChecksum(body);
        ASSERT_EQ(good.size(), length);
        ASSERT_EQ(CheckGetData(&good, length), 1) << "length " << length;
        // Each byte before the ETX, moved by 1 to 7: the sum moves by as much.
        for (int at = 1; at < length - 3; ++at) {
            QByteArray bad = good;
            bad[at] = char(bad.at(at) + 1 + at % 7);
            ASSERT_EQ(CheckGetData(&bad, length), 0) << "length " << length << ", byte " << at;
        }
    }
}

TEST_F(Replies, ResultCodeTable)
{
    struct Case
    {
        int reqType, family, code;
    };
    const Case cases[] = {
        {3, 0, 1},    {3, 1, 14},  {3, 2, 44},  {3, 3, 74},  {3, 4, 100}, {3, 5, 114}, {3, 6, 144},
        {3, 7, 174},  {3, 8, 200}, {3, -1, 200}, {0, 1, 11}, {12, 2, 41}, {-5, 3, 71}, {0, 5, 111},
        {1, 1, 12},   {11, 1, 22}, {1, 2, 42},  {11, 2, 52}, {11, 3, 82}, {11, 7, 182}, {12, 7, 171},
        {0, 0, 1},    {99, 0, 1},  {5, 4, 100}, {5, INT_MAX, 200}, {5, INT_MIN, 200}, {INT_MIN, 1, 11},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetDriverReturnValue(c.reqType, c.family), c.code) << c.reqType << ", " << c.family;
}

TEST_F(Replies, ClassificationOfAPendingRead)
{
    RW_VAR v = Var("D", 100, 1);
    v.reqType = 2;
    Pending(v);
    ASSERT_EQ(PLC_driver.protocolList.first().replyLen, 14);
    const QByteArray empty;
    const QByteArray thirteen(13, '0');
    QByteArray bad = Reply(Text("2C01"));
    bad[1] = 'X';  // checksum no longer matches
    const QByteArray good = Reply(Text("2C01"));
    EXPECT_EQ(DealDataOfLocalArea(&empty, 0), 43);
    EXPECT_EQ(DealDataOfLocalArea(&thirteen, 13), 73);
    EXPECT_EQ(DealDataOfLocalArea(&bad, 14), 13);
    EXPECT_EQ(PLC_driver.dArea[100], 0);
    EXPECT_EQ(DealDataOfLocalArea(&good, 14), 1);
    EXPECT_EQ(PLC_driver.dArea[100], 300);
}

TEST_F(Replies, AnyLengthAndEmptyExpectations)
{
    RW_VAR v = Var("D", 0, 1);
    v.reqType = 1;
    Pending(v);
    PLC_driver.protocolList.first().replyLen = -1;
    const QByteArray longer = Reply(Text("01000200"));
    const QByteArray empty;
    EXPECT_EQ(DealDataOfLocalArea(&longer, longer.size()), 1);
    EXPECT_EQ(DealDataOfLocalArea(&empty, 0), 42);
    // An empty reply expected as empty goes to validation, which refuses it.
    PLC_driver.protocolList.first().replyLen = 0;
    EXPECT_EQ(DealDataOfLocalArea(&empty, 0), 12);
}

TEST_F(Replies, AcknowledgedWriteStoresNothing)
{
    PendingWithFlag(1);
    const QByteArray before(reinterpret_cast<const char *>(PLC_driver.dArea), sizeof PLC_driver.dArea);
    EXPECT_EQ(DealDataOfLocalArea(&kAck, 10), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(PLC_driver.dArea), sizeof PLC_driver.dArea), before);
}

TEST_F(Replies, StoringDecodesIntoTheRightArea)
{
    PLC_driver.mArea[1] = 0x5A;
    PLC_driver.mArea[4] = 0xC3;
    RW_VAR m = Var("M", 16, 2);
    Pending(m);
    QByteArray r = Reply(Text("A50F"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.mArea[2], 0xA5);
    EXPECT_EQ(PLC_driver.mArea[3], 0x0F);
    EXPECT_EQ(PLC_driver.mArea[1], 0x5A);
    EXPECT_EQ(PLC_driver.mArea[4], 0xC3);

    RW_VAR d = Var("D", 100, 2);
    Pending(d);
    r = Reply(Text("2C01FFFF"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.dArea[100], 300);
    EXPECT_EQ(PLC_driver.dArea[101], 65535);

    RW_VAR cv = Var("32CV", 3, 2);
    Pending(cv);
    r = Reply(Text("04030201"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.cv32Area[3], 0x01020304u);

    RW_VAR lower = Var("Y", 8, 1);
    Pending(lower);
    r = Reply(Text("a5"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.yArea[1], 0xA5);
}

TEST_F(Replies, EveryCharacterDecodes)
{
    // 0-9 and ':'..'?' give their low bits, letters from 'A' on (b - 0x37) mod
    // 16, anything else 0.
    struct Case
    {
        char hi, lo;
        int value;
    };
    const Case cases[] = {{'0', '0', 0x00}, {'9', 'F', 0x9F}, {'a', 'f', 0xAF}, {'?', ':', 0xFA},
                          {'@', '/', 0x00}, {' ', 'G', 0x00}, {'Z', 'z', 0x33}, {'\xFF', 'H', 0x81}};
    for (const Case &c : cases) {
        RW_VAR v = Var("X", 0, 1);
        Pending(v);
        QByteArray data;
        data.append(c.hi);
        data.append(c.lo);
        QByteArray r = Reply(data);
        SaveToLocalDataErea(&r);
        EXPECT_EQ(PLC_driver.xArea[0], c.value) << c.hi << c.lo;
    }
}

// Every pair of bytes, in every place a pair takes in a unit, decodes as
// its two characters do one by one; the replies carry any byte, so their
// checksums wrap many times.
TEST_F(Replies, EveryPairOfCharactersDecodesInEveryPlaceOfAUnit)
{
    const auto value = [](int b) {
        if (b >= 0x30 && b <= 0x3F)
            return b & 0x0F;
        return b >= 0x41 ? (b - 0x37) % 16 : 0;
    };
    const auto pair = [&](int hi, int lo) { return value(hi) << 4 | value(lo); };
    for (int hi = 0; hi < 256; ++hi) {
        for (int quarter = 0; quarter < 4; ++quarter) {
            SCOPED_TRACE(testing::Message() << "first character " << hi << ", second characters from "
                                            << 64 * quarter);
            // 64 bytes of M bits: pairs (hi, lo).
            QByteArray bits, words;
            for (int k = 0; k < 64; ++k) {
                const char lo = char(64 * quarter + k);
                bits.append(char(hi)).append(lo);
                // A D register of the characters (hi, lo, lo, hi): the pair
                // in its low byte and the swapped pair in its high byte.
                words.append(char(hi)).append(lo).append(lo).append(char(hi));
            }
            Pending(Var("M", 0, 64));
            QByteArray r = Reply(bits);
            ASSERT_EQ(DealDataOfLocalArea(&r, r.size()), 1);
            Pending(Var("D", 0, 64));
            r = Reply(words);
            ASSERT_EQ(DealDataOfLocalArea(&r, r.size()), 1);
            for (int k = 0; k < 64; ++k) {
                const int lo = 64 * quarter + k;
                ASSERT_EQ(PLC_driver.mArea[k], pair(hi, lo)) << "pair " << hi << " " << lo;
                ASSERT_EQ(PLC_driver.dArea[k], pair(hi, lo) | pair(lo, hi) << 8) << "pair " << hi << " " << lo;
            }
        }
        // "32CV" registers put four pairs together.
        QByteArray chars;
        for (int k = 0; k < 16; ++k)
            chars.append(char(hi)).append(char(16 * k)).append(char(16 * k + 1)).append(char(hi))
                .append(char(hi)).append(char(16 * k + 2)).append(char(255 - k)).append(char(hi ^ k));
        Pending(Var("32CV", 0, 32));
        QByteArray r = Reply(chars);
        ASSERT_EQ(DealDataOfLocalArea(&r, r.size()), 1);
        for (int k = 0; k < 16; ++k) {
            const quint32 expected = quint32(pair(hi, 16 * k)) | quint32(pair(16 * k + 1, hi)) << 8
                                     | quint32(pair(hi, 16 * k + 2)) << 16 | quint32(pair(255 - k, hi ^ k)) << 24;
            ASSERT_EQ(PLC_driver.cv32Area[k], expected) << "first character " << hi << ", register " << k;
        }
    }
}

TEST_F(Replies, OddUnitsOfThirtyTwoBitRegistersStoreWholeRegistersOnly)
{
    RW_VAR v = Var("32CV", 0, 3);
    Pending(v);
    QByteArray r = Reply(Text("04030201AAAA"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.cv32Area[0], 0x01020304u);
    EXPECT_EQ(PLC_driver.cv32Area[1], 0u);
}

TEST_F(Replies, UnknownKindStoresNothingInEitherMode)
{
    for (int multi : {0, 1}) {
        info.multiStation = multi;
        RW_VAR v = Var("D", 0, 1);
        Pending(v);
        PLC_driver.protocolList.first().var.regType = QStringLiteral("Q");
        QByteArray r = Reply(Text("FFFF"));
        SaveToLocalDataErea(&r);
        EXPECT_EQ(PLC_driver.dArea[0], 0);
        EXPECT_TRUE(PLC_driver.extendList.isEmpty());
    }
}

TEST_F(Replies, TruncatedDataStoresOnlyWholeUnits)
{
    // dataLen promises two registers, the reply holds one and a half.
    RW_VAR v = Var("D", 0, 2);
    Pending(v);
    PLC_driver.dArea[1] = 77;
    QByteArray r = Reply(Text("0100FF"));
    PLC_driver.protocolList.first().dataLen = 8;
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.dArea[0], 1);
    // "FF" and the ETX and checksum lie where the second register would be;
    // storing never reads past the reply's last byte.
    QByteArray cut = Text("\x06" "0100000100");
    SaveToLocalDataErea(&cut);
    EXPECT_EQ(PLC_driver.dArea[0], 1);
}

TEST_F(Replies, StoringStaysInsideTheAreas)
{
    struct Case
    {
        const char *kind;
        int start, count;
    };
    // Each case reaches past an end; the guard bytes around each area are
    // the neighbouring areas, which must not change.
    const Case cases[] = {{"X", 504, 4},     {"Y", -16, 4},  {"M", 8992, 8},   {"SM", 248, 4},
                          {"C", 250, 3},     {"D", 8998, 8}, {"D", -3, 6},     {"SD", 254, 8},
                          {"CV", 198, 10},   {"32CV", 54, 8}, {"32CV", -2, 8}, {"TV", INT_MAX, 4},
                          {"T", INT_MIN, 4}, {"S", 996, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.start));
        FreshDriver();
        SetComInfo(&info);
        const RegisterKind *k = FindKind(QString::fromLatin1(c.kind));
        RW_VAR v = Var(c.kind, c.start, c.count);
        Pending(v);
        const Protocol &p = PLC_driver.protocolList.first();
        QByteArray r = Reply(QByteArray(p.dataLen, 'F'));
        // Every byte of the driver object against its value before: only
        // the in-range units of this kind's area may have changed. (Looking
        // for FF bytes instead failed about once in 300 runs, when a pointer
        // member happened to hold an FF byte.)
        const quint8 *base = reinterpret_cast<const quint8 *>(&PLC_driver);
        const std::vector<quint8> before(base, base + sizeof(Zentor_Electric));
        SaveToLocalDataErea(&r);
        const quint8 *area = static_cast<const quint8 *>(k->area(PLC_driver));
        const int width = k->isBit() ? 1 : k->unit == Unit::Word16 ? 2 : 4;
        for (size_t i = 0; i < sizeof(Zentor_Electric); ++i) {
            const bool inArea = base + i >= area && base + i < area + k->elements * width;
            if (!inArea && base[i] != before[i])
                ADD_FAILURE() << "byte " << i << " outside the area changed";
        }
    }
}

TEST_F(Replies, MultiStationStoresIntoBlocks)
{
    info.multiStation = 1;
    RW_VAR y = Var("Y", 8, 2, 2);
    Pending(y);
    QByteArray r = Reply(Text("0180"));
    SaveToLocalDataErea(&r);
    ASSERT_EQ(PLC_driver.extendList.size(), 2);
    EXPECT_EQ(PLC_driver.extendList[0].station, 2);
    EXPECT_EQ(PLC_driver.extendList[0].regType, QStringLiteral("Y"));
    EXPECT_EQ(PLC_driver.extendList[0].startAddr, 8);
    EXPECT_EQ(PLC_driver.extendList[0].data, Bytes({0x01}));
    EXPECT_EQ(PLC_driver.extendList[1].startAddr, 16);
    EXPECT_EQ(PLC_driver.extendList[1].data, Bytes({0x80}));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.extendList.size(), 2);
    EXPECT_EQ(PLC_driver.extendList[1].data, Bytes({0x80}));
    EXPECT_EQ(PLC_driver.yArea[1], 0);

    RW_VAR d = Var("D", 100, 1, 1);
    Pending(d);
    r = Reply(Text("2C01"));
    SaveToLocalDataErea(&r);
    ASSERT_EQ(PLC_driver.extendList.size(), 3);
    EXPECT_EQ(PLC_driver.extendList[2].station, 1);
    EXPECT_EQ(PLC_driver.extendList[2].startAddr, 100);
    EXPECT_EQ(PLC_driver.extendList[2].data, Bytes({0x2C, 0x01}));
    EXPECT_EQ(PLC_driver.dArea[100], 0);

    // "32CV" is kept per 16-bit half, two halves per register: register 4
    // has the blocks 8 and 9.
    RW_VAR cv = Var("32CV", 4, 2, 1);
    Pending(cv);
    r = Reply(Text("04030201"));
    SaveToLocalDataErea(&r);
    ASSERT_EQ(PLC_driver.extendList.size(), 5);
    EXPECT_EQ(PLC_driver.extendList[3].startAddr, 8);
    EXPECT_EQ(PLC_driver.extendList[3].data, Bytes({0x04, 0x03}));
    EXPECT_EQ(PLC_driver.extendList[4].startAddr, 9);
    EXPECT_EQ(PLC_driver.extendList[4].data, Bytes({0x02, 0x01}));
}

// Replies, host writes and host reads that start at different "32CV"
// registers each keep to their own registers' halves.
TEST_F(Replies, MultiStationThirtyTwoBitRegistersKeepTheirHalvesApart)
{
    info.multiStation = 1;
    auto read = [](int reg, int units) {
        QByteArray out;
        GetRegisterData(QStringLiteral("32CV"), reg, 1, &out, units);
        return out;
    };
    // Registers 0 and 1 in one reply: 0x11223344 and 0x55667788.
    RW_VAR both = Var("32CV", 0, 4, 1);
    Pending(both);
    QByteArray r = Reply(Text("4433221188776655"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(read(0, 4), Bytes({0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
    EXPECT_EQ(read(1, 2), Bytes({0x88, 0x77, 0x66, 0x55}));

    // Register 1 alone gets a new value; register 0 keeps its own.
    RW_VAR one = Var("32CV", 1, 2, 1);
    Pending(one);
    r = Reply(Text("DDCCBBAA"));
    SaveToLocalDataErea(&r);
    EXPECT_EQ(read(0, 2), Bytes({0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(read(1, 2), Bytes({0xDD, 0xCC, 0xBB, 0xAA}));

    // A host write of register 2 leaves register 1 alone, and reads back.
    RW_VAR w = WriteVar("32CV", 2, 2, Bytes({0x01, 0x02, 0x03, 0x04}));
    WriteDataToLocal(&w);
    EXPECT_EQ(read(1, 2), Bytes({0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(read(2, 2), Bytes({0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(read(0, 6), Bytes({0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA, 0x01, 0x02, 0x03, 0x04}));
}

TEST_F(Replies, MultiStationBitReplyOffAByteBoundaryIsKeyedByItsByte)
{
    // A bit entry registered at bit 3 is read from the byte holding bit 3;
    // its block must be the one host reads of bits 0..7 find.
    info.multiStation = 1;
    RW_VAR m = Var("M", 3, 1, 4);
    Pending(m);
    QByteArray r = Reply(Text("09"));
    SaveToLocalDataErea(&r);
    ASSERT_EQ(PLC_driver.extendList.size(), 1);
    EXPECT_EQ(PLC_driver.extendList[0].startAddr, 0);
    QByteArray out;
    GetRegisterData(QStringLiteral("M"), 0, 4, &out, 4);
    EXPECT_EQ(out, Bytes({1, 0, 0, 1}));
}

TEST_F(Replies, MultiStationCharactersPastTheReplyStillMakeTheBlock)
{
    info.multiStation = 1;
    RW_VAR d = Var("D", 10, 2, 1);
    Pending(d);
    QByteArray cut = Text("\x06" "0100002C01");  // one register's characters, no more
    SaveToLocalDataErea(&cut);
    ASSERT_EQ(PLC_driver.extendList.size(), 2);
    EXPECT_EQ(PLC_driver.extendList[0].data, Bytes({0x2C, 0x01}));
    EXPECT_EQ(PLC_driver.extendList[1].data, QByteArray(4, '\0'));
}
