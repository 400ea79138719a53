// SPDX-License-Identifier: MIT
#include "HostApi.h"

using namespace host;

TEST_F(HostTest, RegisteredWordIsFramedAnsweredAndReadBack)
{
    RW_VAR v = Var("D", 100, 2);
    EXPECT_EQ(drv.AddListReadVar(&v), 1);

    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    // As text: start 02, station 01, command 51, address 1CC8 for D100, byte count 04, end 03,
    // then the sum of the characters from the station to the end, 0x21D, cut to 1D.
    EXPECT_EQ(p->frame, Bytes({0x02, 0x30, 0x31, 0x35, 0x31, 0x31, 0x43, 0x43, 0x38, 0x30, 0x34, 0x03, 0x31, 0x44}));
    EXPECT_EQ(p->frameLen, 14);
    EXPECT_EQ(p->replyLen, 18);
    // Seven characters come before the data and three after it: 7 + 8 + 3 = 18.
    EXPECT_EQ(p->dataPos, 7);
    EXPECT_EQ(p->dataLen, 8);
    EXPECT_EQ(p->var.regType, QStringLiteral("D"));
    EXPECT_EQ(info[ComInfo::FrameTotal], 1);
    EXPECT_EQ(info[ComInfo::FrameDone], 0);

    QByteArray reply = Reply("2C01FFFF");
    ASSERT_EQ(reply.size(), 18);
    EXPECT_EQ(drv.DataCom(&reply), 1);

    EXPECT_EQ(read("D", 100, 2), Bytes({0x2C, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(read("D", 99, 1), Bytes({0, 0}));
    EXPECT_EQ(info[ComInfo::FrameDone], 1);
}

TEST_F(HostTest, BitReplyLandsInTheImageAndNeighboursStay)
{
    // The count is in bytes here, not points: 2 covers the 16 points M16 to M31. The lowest bit of
    // each reply byte is the lowest point, and the image keeps one byte per point.
    RW_VAR v = Var("M", 16, 2);
    drv.AddListReadVar(&v);
    EXPECT_EQ(poll([](const Protocol &) { return Reply("A50F"); }), 1);
    // Bits 16..31 from A5 0F: 16, 18, 21, 23, 24..27 set.
    EXPECT_EQ(read("M", 16, 16), Bytes({1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(read("M", 8, 8), QByteArray(8, '\0'));
    EXPECT_EQ(read("M", 32, 8), QByteArray(8, '\0'));
}

TEST_F(HostTest, NoReplyIsRetriedThenAbandonedWithTheResultCode)
{
    RW_VAR v = Var("D", 0, 1);
    drv.AddListReadVar(&v);
    const QByteArray first = drv.ComCommunication()->frame;
    QByteArray none;
    EXPECT_EQ(drv.DataCom(&none), 0);
    EXPECT_EQ(drv.ComCommunication()->frame, first);
    EXPECT_EQ(drv.DataCom(&none), 0);
    EXPECT_EQ(drv.ComCommunication()->frame, first);
    // Cyclic blocks carry reqType 0: the bare no-reply code.
    EXPECT_EQ(drv.DataCom(&none), 41);
    // Giving the frame up also resets the retry counter.
    EXPECT_EQ(info[ComInfo::RetryCount], 0);
    EXPECT_EQ(info[ComInfo::ListDone], 0);
}

TEST_F(HostTest, OnlyTheDriverSymbolsAreExported)
{
    EXPECT_NE(drv.driverObject, nullptr);
    for (const char *hidden : {"ReadRegister", "WriteRegister", "CheckGetData", "SaveToLocalDataErea",
                               "DealDataOfLocalArea", "quiryReadFinish", "WriteDataToLocal", "FindKind",
                               "_Z10FindKindRK7QString"})
        EXPECT_EQ(drv.symbol(hidden), nullptr) << hidden;
}

TEST_F(HostTest, EachTestGetsAFreshDriver)
{
    // The library copy of this test starts empty: nothing to send, an empty
    // image, and the idle turn raises listDone.
    EXPECT_EQ(drv.ComCommunication(), nullptr);
    EXPECT_EQ(info[ComInfo::ListDone], 1);
    EXPECT_EQ(read("D", 100, 2), QByteArray(4, '\0'));
}
