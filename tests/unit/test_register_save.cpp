// SPDX-License-Identifier: MIT
// SpecialRegisterSave: storing like SaveWordToUS, then the bit write-back
// into the second pending frame with its new checksum.
#include "DriverFixture.h"

#include <vector>

namespace {

// A 15-byte frame of the write-back's shape: STX, seven characters, four
// value digits, ETX and the checksum (left stale on purpose).
const QByteArray kSecondFrame = Bytes({0x02, '0', '1', '6', '1', 'C', '8', '6', '0', '0', '0', '0', 0x03, 'Z', 'Z'});

class SpecialRegisterTest : public DriverTest
{
protected:
    // The pending read frame whose reply is stored: data from position 7.
    void PendFirst(const char *kind, int startAddr, int dataLen, int rwFlag = 2)
    {
        Protocol p{};
        p.frame = QByteArray("first frame");
        p.frameLen = 11;
        p.replyLen = 11 + dataLen;
        p.dataPos = 7;
        p.dataLen = dataLen;
        p.var = Var(kind, startAddr, dataLen / 4, 1, rwFlag);
        PLC_driver.protocolList.append(p);
    }
    void PendSecond(const QByteArray &frame = kSecondFrame)
    {
        Protocol p{};
        p.frame = frame;
        p.frameLen = 18;
        p.replyLen = 10;
        p.dataPos = 3;
        p.dataLen = 5;
        p.var = Var("D", 100, 1, 1, 1);
        p.spare1 = 11;
        p.spare2 = 22;
        p.spare3 = 33;
        PLC_driver.protocolList.append(p);
    }
    void QueueWrite(int startAddr, const QByteArray &data)
    {
        PLC_driver.writeList.append(WriteVar("D_bit", startAddr, 1, data));
    }
};

// The frame the write-back must leave: the old bytes (at most 15), lengthened
// with '0' and the end byte at 12, value w in bytes 8 to 11 low byte first,
// and the sum of bytes 1 to 12 in 13 and 14.
QByteArray ExpectedWriteBack(const QByteArray &old, unsigned w)
{
    QByteArray g = old.left(13);
    while (g.size() < 13)
        g.append(g.size() == 12 ? char(0x03) : '0');
    const QByteArray value = support::HexChars(Bytes({int(w & 0xFF), int((w >> 8) & 0xFF)}));
    g.replace(8, 4, value);
    return support::WithChecksum(g);
}

// The worked cases, with every byte of the rewritten frame spelt out.
TEST_F(SpecialRegisterTest, SetsAndClearsTheBitInTheSecondFrame)
{
    struct Case
    {
        const char *data;
        int startAddr;
        QByteArray write;
        quint16 stored;
        unsigned w;
        QByteArray frame;
    };
    const Case cases[] = {
        {"0000", 1603, Bytes({1}), 0x0000, 0x0008,
         Bytes({0x02, '0', '1', '6', '1', 'C', '8', '6', '0', '8', '0', '0', 0x03, '4', '4'})},
        {"FFFF", 1603, Bytes({0}), 0xFFFF, 0xFFF7,
         Bytes({0x02, '0', '1', '6', '1', 'C', '8', '6', 'F', '7', 'F', 'F', 0x03, '8', '5'})},
        {"3412", 1603, Bytes({2}), 0x1234, 0x1234,
         Bytes({0x02, '0', '1', '6', '1', 'C', '8', '6', '3', '4', '1', '2', 0x03, '4', '6'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        FreshDriver();
        SetComInfo(&info);
        PLC_driver.dArea[40] = 0x5555;
        PendFirst("D", 40, 4);
        PendSecond();
        QueueWrite(c.startAddr, c.write);
        QByteArray reply = Reply(QByteArray(c.data));
        SpecialRegisterSave(&reply, PLC_driver.dArea);
        EXPECT_EQ(PLC_driver.dArea[40], c.stored);
        EXPECT_EQ(PLC_driver.protocolList[1].frame, c.frame);
        EXPECT_EQ(PLC_driver.protocolList[1].frame, ExpectedWriteBack(kSecondFrame, c.w));
    }
}

// W is the last register stored (0 when none), then bit startAddr mod 16 is
// set by 1, cleared by 0 and left by any other first byte.
TEST_F(SpecialRegisterTest, ValueWrittenBack)
{
    struct Case
    {
        const char *label;
        const char *data;
        int startAddr;
        bool queue;
        QByteArray write;
        unsigned w;
    };
    const Case cases[] = {
        {"last of two registers", "11112222", 0, true, Bytes({1}), 0x2223},
        {"bit 15 set", "0000", 15, true, Bytes({1}), 0x8000},
        {"bit 15 cleared", "FFFF", 31, true, Bytes({0}), 0x7FFF},
        {"bit already set", "0800", 3, true, Bytes({1}), 0x0008},
        {"lower-case digits", "ffff", 0, true, Bytes({0}), 0xFFFE},
        {"first byte 2 leaves W", "CDAB", 1, true, Bytes({2, 1}), 0xABCD},
        {"first byte 0xFF leaves W", "CDAB", 1, true, Bytes({0xFF}), 0xABCD},
        {"only the first byte counts", "CDAB", 4, true, Bytes({0, 1}), 0xABCD},
        {"empty write list", "CDAB", 0, false, QByteArray(), 0xABCD},
        {"head with empty data", "CDAB", 1, true, QByteArray(), 0xABCD},
        {"no data characters", "", 5, true, Bytes({1}), 0x0020},
        {"three characters only", "123", 5, true, Bytes({1}), 0x0020},
        // A negative number has a negative remainder and names no bit.
        {"negative bit number", "0000", -3, true, Bytes({1}), 0x0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FreshDriver();
        SetComInfo(&info);
        const QByteArray data(c.data);
        PendFirst("D", 0, data.size());
        PendSecond();
        if (c.queue)
            QueueWrite(c.startAddr, c.write);
        QByteArray reply = Reply(data);
        SpecialRegisterSave(&reply, PLC_driver.dArea);
        EXPECT_EQ(PLC_driver.protocolList[1].frame, ExpectedWriteBack(kSecondFrame, c.w));
    }
}

// Only the frame's bytes change: the first frame, the other members of the
// second one and the write list stay as they were.
TEST_F(SpecialRegisterTest, ChangesNothingButTheSecondFrame)
{
    PendFirst("D", 7, 8);
    PendSecond();
    QueueWrite(1600, Bytes({1}));
    const Protocol first = PLC_driver.protocolList[0];
    const Protocol second = PLC_driver.protocolList[1];
    QByteArray reply = Reply("2C01FFFF");
    const QByteArray replyBefore = reply;
    SpecialRegisterSave(&reply, PLC_driver.dArea);

    EXPECT_EQ(PLC_driver.dArea[7], 300);
    EXPECT_EQ(PLC_driver.dArea[8], 0xFFFF);
    EXPECT_EQ(PLC_driver.dArea[6], 0);
    EXPECT_EQ(PLC_driver.dArea[9], 0);
    EXPECT_EQ(reply, replyBefore);
    ASSERT_EQ(PLC_driver.protocolList.size(), 2);
    const Protocol &f = PLC_driver.protocolList[0];
    EXPECT_EQ(f.frame, first.frame);
    EXPECT_EQ(f.var.rwFlag, 2);
    EXPECT_EQ(f.dataLen, first.dataLen);
    const Protocol &g = PLC_driver.protocolList[1];
    EXPECT_EQ(g.frame, ExpectedWriteBack(kSecondFrame, 0xFFFF));
    EXPECT_EQ(g.frameLen, second.frameLen);
    EXPECT_EQ(g.replyLen, second.replyLen);
    EXPECT_EQ(g.dataPos, second.dataPos);
    EXPECT_EQ(g.dataLen, second.dataLen);
    EXPECT_EQ(g.var.regType, second.var.regType);
    EXPECT_EQ(g.var.startAddr, second.var.startAddr);
    EXPECT_EQ(g.spare1, 11);
    EXPECT_EQ(g.spare2, 22);
    EXPECT_EQ(g.spare3, 33);
    ASSERT_EQ(PLC_driver.writeList.size(), 1);
    EXPECT_EQ(PLC_driver.writeList.first().startAddr, 1600);
    EXPECT_EQ(PLC_driver.writeList.first().data, Bytes({1}));
}

// Without rwFlag 2, or with one frame pending, it is SaveWordToUS alone.
TEST_F(SpecialRegisterTest, StoresOnlyWhenNotMarkedOrAlone)
{
    struct Case
    {
        const char *label;
        int rwFlag;
        bool second;
    };
    const Case cases[] = {{"rwFlag 0", 0, true}, {"rwFlag 1", 1, true}, {"rwFlag 2 alone", 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FreshDriver();
        SetComInfo(&info);
        PendFirst("D", 100, 8, c.rwFlag);
        if (c.second)
            PendSecond();
        QueueWrite(1603, Bytes({1}));
        QByteArray reply = Reply("2C01FFFF");
        SpecialRegisterSave(&reply, PLC_driver.dArea);
        std::vector<quint16> viaSpecial(PLC_driver.dArea, PLC_driver.dArea + 9000);

        // The same reply through SaveWordToUS on a fresh image.
        const QList<Protocol> pending = PLC_driver.protocolList;
        FreshDriver();
        SetComInfo(&info);
        PLC_driver.protocolList = pending;
        SaveWordToUS(&reply, Area<quint16>{PLC_driver.dArea, 9000});
        EXPECT_EQ(viaSpecial, std::vector<quint16>(PLC_driver.dArea, PLC_driver.dArea + 9000));
        EXPECT_EQ(PLC_driver.dArea[100], 300);
        EXPECT_EQ(PLC_driver.dArea[101], 0xFFFF);

        ASSERT_EQ(pending.size(), c.second ? 2 : 1);
        EXPECT_EQ(pending[0].frame, QByteArray("first frame"));
        if (c.second)
            EXPECT_EQ(pending[1].frame, kSecondFrame);
    }
}

// A second frame of any length comes out 15 bytes long: a short one is
// lengthened with '0' digits and the end byte at 12, a long one is cut.
TEST_F(SpecialRegisterTest, SecondFrameOfAnyLength)
{
    const QByteArray writeFrame =
        Bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x43, 0x30, 0x30, 0x30, 0x32, 0x33, 0x34, 0x31, 0x32, 0x03, 0x43, 0x42});
    struct Case
    {
        const char *label;
        QByteArray frame;
        QByteArray expected;  // spelt out where it helps to see the bytes
    };
    const Case cases[] = {
        {"empty", QByteArray(), QByteArray()},
        {"five bytes", Bytes({0x02, 'A', 'B', 'C', 'D'}),
         Bytes({0x02, 'A', 'B', 'C', 'D', '0', '0', '0', '2', '0', '0', '0', 0x03, '5', 'F'})},
        {"nine bytes", Bytes({0x02, '0', '1', '6', '1', 'C', '8', '6', '7'}), QByteArray()},
        {"thirteen bytes", Bytes({0x02, '0', '1', '6', '1', 'C', '8', '6', '7', '7', '7', '7', 'E'}), QByteArray()},
        {"fourteen bytes", kSecondFrame.left(14), QByteArray()},
        {"fifteen bytes", kSecondFrame, QByteArray()},
        // Byte 12 keeps what it held, even when it is no end byte.
        {"an eighteen-byte write frame", writeFrame, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FreshDriver();
        SetComInfo(&info);
        PendFirst("D", 0, 0);
        PendSecond(c.frame);
        QueueWrite(5, Bytes({1}));
        QByteArray reply = Reply(QByteArray());
        SpecialRegisterSave(&reply, PLC_driver.dArea);
        const QByteArray &g = PLC_driver.protocolList[1].frame;
        ASSERT_EQ(g.size(), 15);
        EXPECT_EQ(g, ExpectedWriteBack(c.frame, 0x0020));
        if (!c.expected.isEmpty())
            EXPECT_EQ(g, c.expected);
        EXPECT_EQ(g.left(qMin(8, int(c.frame.size()))), c.frame.left(8));
        EXPECT_EQ(PLC_driver.protocolList[1].frameLen, 18);
    }
}

// Inside the register image, storing stays inside the area the pointer
// lies in; the neighbouring area is never written. A pointer that is none
// of the image's is the host's own area, written as given.
TEST_F(SpecialRegisterTest, StoresInsideTheImagesAreaOrIntoTheHostsOwn)
{
    struct Case
    {
        const char *label;
        quint16 *area;
        int startAddr;
        quint16 *written;      // element that takes the first register, or null
        quint16 *neighbour;    // first element past the area's end
    };
    Zentor_Electric &d = PLC_driver;
    const Case cases[] = {
        {"D at its last register", d.dArea, 8999, &d.dArea[8999], &d.sdArea[0]},
        {"SD at its last register", d.sdArea, 255, &d.sdArea[255], &d.tvArea[0]},
        {"TV at its last register", d.tvArea, 255, &d.tvArea[255], &d.cvArea[0]},
        {"CV at its last register", d.cvArea, 199, &d.cvArea[199], nullptr},
        {"D past its end", d.dArea, 9000, nullptr, &d.sdArea[0]},
        {"D before its start", d.dArea, -1, nullptr, nullptr},
        {"D from its start", d.dArea, 0, &d.dArea[0], nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FreshDriver();
        SetComInfo(&info);
        std::memset(d.sdArea, 0xA5, sizeof d.sdArea);
        std::memset(d.tvArea, 0xA5, sizeof d.tvArea);
        std::memset(d.cvArea, 0xA5, sizeof d.cvArea);
        std::memset(reinterpret_cast<void *>(d.cv32Area), 0xA5, sizeof d.cv32Area);
        if (c.written)
            *c.written = 0;
        PendFirst("D", c.startAddr, 8);
        PendSecond();
        QueueWrite(0, Bytes({2}));
        QByteArray reply = Reply("3412CDAB");
        SpecialRegisterSave(&reply, c.area);
        if (c.written)
            EXPECT_EQ(*c.written, 0x1234);
        if (c.neighbour)
            EXPECT_EQ(*c.neighbour, 0xA5A5);
        EXPECT_EQ(d.cv32Area[0], 0xA5A5A5A5u);
        // The decoded value is written back whether or not it landed.
        EXPECT_EQ(d.protocolList[1].frame, ExpectedWriteBack(kSecondFrame, 0xABCD));
    }

    std::vector<quint16> own(4, 0x7777);
    FreshDriver();
    SetComInfo(&info);
    PendFirst("D", 0, 8);
    PendSecond();
    QByteArray reply = Reply("3412CDAB");
    SpecialRegisterSave(&reply, own.data());
    EXPECT_EQ(own, (std::vector<quint16>{0x1234, 0xABCD, 0x7777, 0x7777}));

    // The last 16 bits of the image (the top half of the last "32CV"
    // register) take the first register; the second would lie past the
    // image and is not stored: no byte of the object outside them changes.
    quint16 *last = reinterpret_cast<quint16 *>(PLC_driver.cv32Area) + 2 * 56 - 1;
    const quint8 *base = reinterpret_cast<const quint8 *>(&PLC_driver);
    const std::vector<quint8> before(base, base + sizeof(Zentor_Electric));
    SpecialRegisterSave(&reply, last);
    EXPECT_EQ(*last, 0x1234);
    const quint8 *lastByte = reinterpret_cast<const quint8 *>(last);
    for (size_t i = 0; i < sizeof(Zentor_Electric); ++i) {
        if ((base + i < lastByte || base + i > lastByte + 1) && base[i] != before[i])
            ADD_FAILURE() << "byte " << i << " of the driver object changed";
    }
    SpecialRegisterSave(&reply, nullptr);
    EXPECT_EQ(PLC_driver.protocolList[1].frame, ExpectedWriteBack(kSecondFrame, 0xABCD));
}

// Data positions that lie outside the reply store nothing and read nothing
// past its end; a register cut off by the end of the reply is not stored.
TEST_F(SpecialRegisterTest, DataPositionsOutsideTheReply)
{
    struct Case
    {
        const char *label;
        int dataPos, dataLen;
        quint16 reg0, reg1;
        unsigned w;
    };
    // ACK, six header characters and the data 2C01FF, without end byte or
    // checksum: 13 bytes, so a second register would run past the end.
    const Case cases[] = {
        {"second register cut off", 7, 8, 300, 0, 300},
        {"data past the end", 40, 8, 0, 0, 0},
        {"negative position", -3, 8, 0, 0, 0},
        {"negative length", 7, -4, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FreshDriver();
        SetComInfo(&info);
        PendFirst("D", 0, 0);
        PLC_driver.protocolList[0].dataPos = c.dataPos;
        PLC_driver.protocolList[0].dataLen = c.dataLen;
        PendSecond();
        QByteArray reply = QByteArray("\x06" "010000" "2C01FF");
        SpecialRegisterSave(&reply, PLC_driver.dArea);
        EXPECT_EQ(PLC_driver.dArea[0], c.reg0);
        EXPECT_EQ(PLC_driver.dArea[1], c.reg1);
        EXPECT_EQ(PLC_driver.protocolList[1].frame, ExpectedWriteBack(kSecondFrame, c.w));
    }
}

TEST_F(SpecialRegisterTest, NothingPendingOrNoReplyChangesNothing)
{
    QByteArray reply = Reply("3412");
    SpecialRegisterSave(&reply, PLC_driver.dArea);
    EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
    EXPECT_EQ(PLC_driver.dArea[0], 0);

    PendFirst("D", 0, 4);
    PendSecond();
    SpecialRegisterSave(nullptr, PLC_driver.dArea);
    EXPECT_EQ(PLC_driver.protocolList[1].frame, kSecondFrame);
    EXPECT_EQ(PLC_driver.dArea[0], 0);
}

}  // namespace
