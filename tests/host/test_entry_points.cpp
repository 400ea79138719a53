// SPDX-License-Identifier: MIT
#include "HostApi.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

using namespace host;

// The address services, the special-register store and the remaining small
// entry points, called through the loaded library as a screen editor or a
// host calls them.

TEST_F(HostTest, AddressServicesThroughTheLibrary)
{
    qint32 n = -77;
    EXPECT_EQ(drv.CheckAddrCorrect(QStringLiteral("X"), QStringLiteral("777"), &n, 0, 1, 0), QString());
    EXPECT_EQ(n, 511);
    EXPECT_EQ(drv.CheckAddrCorrect(QStringLiteral("X"), QStringLiteral("778"), &n, 0, 1, 0),
              QStringLiteral("Address Format:ooo, range:0~777"));
    EXPECT_EQ(n, -1);
    n = -77;
    EXPECT_EQ(drv.CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("100"), &n, 0, 0, 0),
              QString::fromUtf8("寄存器和地址类型不匹配!"));
    EXPECT_EQ(n, -77);
    EXPECT_EQ(drv.CheckAddrCorrect(QStringLiteral("Q"), QStringLiteral("12"), &n, 0, 1, 1),
              QStringLiteral("Didn't have this register!"));
    EXPECT_EQ(n, 12);

    EXPECT_EQ(drv.AddrStringToInt(QStringLiteral("X"), QStringLiteral("17")), 15);
    EXPECT_EQ(drv.AddrStringToInt(QStringLiteral("SM"), QStringLiteral("9255")), 255);
    EXPECT_EQ(drv.AddrStringToInt(QStringLiteral("32CV"), QString()), -201);

    QStringList texts = {QStringLiteral("old")};
    QVector<qint32> numbers = {1, 2};
    EXPECT_EQ(drv.AddrMutilCopy(QStringLiteral("X"), 500, 3, 5, texts, numbers, 1),
              QStringLiteral("Copy has exceeded the maximum limit of the address, and whether to continue copying?"));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("771"), QStringLiteral("776"), QStringLiteral("777")}));
    EXPECT_EQ(numbers, (QVector<qint32>{505, 510, 511}));
    EXPECT_EQ(drv.AddrMutilCopy(QStringLiteral("SM"), 0, 2, 1, texts, numbers, 0), QString());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("9001"), QStringLiteral("9002")}));
}


TEST_F(HostTest, SpecialRegisterStoreRewritesTheNextFrame)
{
    // A read too large for one frame leaves two frames pending: D0..D126,
    // then D127..D199. The host marks the first for the store; the head of
    // the write list names bit 3 (1603 mod 16) and the state 1.
    RW_VAR r = Var("D", 0, 200);
    drv.AddListReadVar(&r);
    Protocol *first = drv.ComCommunication();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(info[ComInfo::FrameTotal], 2);
    first->var.rwFlag = 2;
    RW_VAR w = Var("D", 1603, 1);
    w.rwFlag = 1;
    w.data = Bytes({1, 0});
    drv.AddListWriteVar(&w);

    // The reply's last register is FFF0; with bit 3 set it becomes FFF8,
    // written low byte first as the characters F8FF.
    const QByteArray data = QByteArray(126 * 4, '0') + "F0FF";
    QByteArray reply = Reply(data);
    // The host's own area takes the 127 registers of the first frame.
    std::vector<quint16> own(200, 0x7777);
    drv.SpecialRegisterSave(&reply, own.data());
    EXPECT_EQ(own[0], 0);
    EXPECT_EQ(own[126], 0xFFF0);
    EXPECT_EQ(own[127], 0x7777);

    // Finish the first frame; the next one sent is the rewritten second.
    first->var.rwFlag = 0;
    EXPECT_EQ(drv.DataCom(&reply), 1);
    Protocol *second = drv.ComCommunication();
    ASSERT_NE(second, nullptr);
    const QByteArray original = support::WithChecksum(QByteArray("\x02" "01511CFE92\x03"));
    const QByteArray expected = support::WithChecksum(original.left(8) + "F8FF" + original.mid(12, 1));
    ASSERT_EQ(expected.size(), 15);
    EXPECT_EQ(second->frame, expected);
    // Answered as a plain read, the first frame stored its registers.
    EXPECT_EQ(read("D", 126, 1), Bytes({0xF0, 0xFF}));
}

// The area argument is any area of 16-bit registers the host names: its own
// array is written as the driver's areas are, and its size is the host's
// to keep. Only element numbers below 0 write nothing.
TEST_F(HostTest, SpecialRegisterStoreWritesTheHostsOwnArea)
{
    struct Case
    {
        const char *what;
        int startAddr, count;
        QByteArray data;
        std::vector<std::pair<int, quint16>> expected;  // element of the view, value
    } const cases[] = {
        {"one register at 5", 5, 1, "3412", {{5, 0x1234}, {4, 0x7777}, {6, 0x7777}}},
        {"two registers from 62", 62, 2, "3412CDAB", {{62, 0x1234}, {63, 0xABCD}}},
        {"from -1: the first is not stored", -1, 2, "3412CDAB", {{-1, 0x7777}, {0, 0xABCD}, {1, 0x7777}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Driver fresh;
        fresh.SetComInfo(&info);
        RW_VAR v = Var("D", c.startAddr, c.count);
        fresh.AddListReadVar(&v);
        Protocol *p = fresh.ComCommunication();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->dataLen, c.data.size());

        // The host's array, passed one element in, so element -1 is still
        // the host's memory and shows whether it was written.
        quint16 own[65];
        std::fill(std::begin(own), std::end(own), quint16(0x7777));
        QByteArray reply = Reply(c.data);
        fresh.SpecialRegisterSave(&reply, own + 1);
        for (const auto &e : c.expected)
            EXPECT_EQ(own[e.first + 1], e.second) << "element " << e.first;
        // The image is not the area given.
        QByteArray image;
        fresh.GetRegisterData(QStringLiteral("D"), 5, 1, &image, 1);
        EXPECT_EQ(image, Bytes({0, 0}));
    }
}

TEST_F(HostTest, SmallEntryPointsAndResultCodes)
{
    int local = 0;
    drv.FlashLocalRegister(&local, 4, 5);
    EXPECT_EQ(drv.GetDriverReturnValue(3, 1), 14);
    EXPECT_EQ(drv.GetDriverReturnValue(12, 2), 41);
    EXPECT_EQ(drv.GetDriverReturnValue(3, 8), 200);
    // Registering a null callback turns the notices off.
    drv.RegistCallBackFuncIntf(nullptr, 0);
    QByteArray v = Bytes({1});
    drv.SetRegisterData(QStringLiteral("M"), 0, 1, &v, 1);
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    QByteArray ack = Ack();
    EXPECT_EQ(drv.DataCom(&ack), 1);
    EXPECT_TRUE(Notices().empty());
}
