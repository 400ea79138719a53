// SPDX-License-Identifier: MIT
#include "HostApi.h"

using namespace host;

namespace {

class WriteRoad : public HostTest
{
protected:
    // The values are taken by copy because the driver wants a pointer to an array it could change;
    // the copy is handed back as the call left it. The driver's own answer goes to result, which
    // the next call overwrites.
    QByteArray set(const char *kind, int start, QByteArray values, int count, int station = 1)
    {
        result = drv.SetRegisterData(QString::fromLatin1(kind), start, station, &values, count);
        return values;
    }
    int result = 0;
};

}  // namespace

TEST_F(WriteRoad, QueuedWriteAppearsWhenFramedAndIsAcknowledged)
{
    set("D", 0, Bytes({0x34, 0x12}), 1);
    EXPECT_EQ(result, 1);
    // Queued, not framed: the image still shows the old value.
    EXPECT_EQ(read("D", 0, 1), Bytes({0, 0}));

    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    // As text: start 02, station 01, command 61, address 1C00, byte count 02, data 3412 with the
    // low byte first, end 03, and the sum 0x2CB cut to CB.
    EXPECT_EQ(p->frame, Bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x43, 0x30, 0x30, 0x30, 0x32, 0x33, 0x34, 0x31,
                               0x32, 0x03, 0x43, 0x42}));
    EXPECT_EQ(p->replyLen, 10);
    // Framing alone puts the value into the image; the acknowledgement has not come yet.
    EXPECT_EQ(read("D", 0, 1), Bytes({0x34, 0x12}));

    QByteArray ack = Ack();
    ASSERT_EQ(ack.size(), 10);
    EXPECT_EQ(drv.DataCom(&ack), 1);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].port, 3);
    EXPECT_EQ(Notices()[0].status, 1);
    EXPECT_EQ(drv.ComCommunication(), nullptr);
}

TEST_F(WriteRoad, WriteWithItsOwnRequestIsNoticedWithIt)
{
    RW_VAR w = Var("M", 100, 1);
    w.rwFlag = 1;
    w.reqType = 4;
    w.reqId = 321;
    w.data = Bytes({0});
    EXPECT_EQ(drv.AddListWriteVar(&w), 1);
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    // A single M point goes out with command 71 and 0464, which is 0x0400 + 100, and has no byte
    // count field.
    EXPECT_EQ(p->frame, Bytes({0x02, 0x30, 0x31, 0x37, 0x31, 0x30, 0x34, 0x36, 0x34, 0x03, 0x39, 0x41}));
    QByteArray ack = Ack();
    EXPECT_EQ(drv.DataCom(&ack), 1);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0], (Notice{3, 4, 321, 1}));
}

TEST_F(WriteRoad, UnansweredWriteIsAbandonedWithStatusTwo)
{
    RW_VAR w = Var("D", 5, 1);
    w.rwFlag = 1;
    w.reqType = 2;
    w.reqId = 8;
    w.data = Bytes({1, 0});
    drv.AddListWriteVar(&w);
    QByteArray none;
    std::vector<int> codes;
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(drv.ComCommunication(), nullptr);
        codes.push_back(drv.DataCom(&none));
    }
    // The third failure returns 41 plus the request type 2.
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 43}));
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0], (Notice{3, 2, 8, 2}));
    // The value framed before the failure stays in the image.
    EXPECT_EQ(read("D", 5, 1), Bytes({1, 0}));

    // While the line is failing, host writes show in the image when queued.
    set("D", 6, Bytes({9, 0}), 1);
    EXPECT_EQ(read("D", 6, 1), Bytes({9, 0}));
}

TEST_F(WriteRoad, LocalWriteModeShowsAtOnceAndQueuesNothing)
{
    info[ComInfo::WriteMode] = 0;
    set("Y", 8, Bytes({1, 0, 1}), 3);
    // Nothing was queued, so 1 is plain success here and not a queue length.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read("Y", 8, 3), Bytes({1, 0, 1}));
    EXPECT_EQ(drv.ComCommunication(), nullptr);
    EXPECT_TRUE(Notices().empty());
}

TEST_F(WriteRoad, WritesAndCyclicReadsTakeFiveThenOne)
{
    RW_VAR r = Var("D", 100, 1);
    drv.AddListReadVar(&r);
    for (int i = 0; i < 7; ++i)
        set("D", i, Bytes({i, 0}), 1);
    std::string order;
    for (int i = 0; i < 8; ++i) {
        Protocol *p = drv.ComCommunication();
        ASSERT_NE(p, nullptr);
        const bool isWrite = p->frame.mid(3, 2) == "61";
        order += isWrite ? 'W' : 'R';
        QByteArray reply = isWrite ? Ack() : Reply("0000");
        EXPECT_EQ(drv.DataCom(&reply), 1);
    }
    // After five writes in a row the waiting cyclic read gets one turn, then the last two writes
    // follow. The read brings no notice, so the seven notices are those of the writes.
    EXPECT_EQ(order, "WWWWWRWW");
    EXPECT_EQ(Notices().size(), 7u);
}

TEST_F(WriteRoad, InputWriteLeavesTheQueueSoLaterWritesGoOut)
{
    RW_VAR x = Var("X", 0, 1);
    x.rwFlag = 1;
    x.reqType = 1;
    x.reqId = 1;
    x.data = Bytes({1});
    drv.AddListWriteVar(&x);
    set("D", 0, Bytes({7, 0}), 1);
    // This turn is spent on dropping the X write with status 2, so it yields no frame although the
    // D write is still waiting.
    EXPECT_EQ(drv.ComCommunication(), nullptr);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0], (Notice{3, 1, 1, 2}));
    EXPECT_EQ(read("X", 0, 1), Bytes({1}));  // stored locally as every write is
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame.mid(3, 2), QByteArray("61"));
}

TEST_F(WriteRoad, MultiStationWriteAndReadBack)
{
    info[ComInfo::MultiStation] = 1;
    set("SD", 7, Bytes({0x34, 0x12, 0x78, 0x56}), 2, 5);
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame.mid(1, 2), QByteArray("05"));
    EXPECT_EQ(read("SD", 7, 2, 5), Bytes({0x34, 0x12, 0x78, 0x56}));
    // With several stations each has its own values: what was written for station 5 does not show
    // under station 4.
    EXPECT_EQ(read("SD", 7, 2, 4), QByteArray(4, '\0'));
}

// A record the host queues itself with fewer value bytes than its count is
// not sent (its missing bytes are undefined); it leaves the queue as
// abandoned, and the units it does hold are stored like any write's.
TEST_F(WriteRoad, ShortWriteRecordIsStoredButNotSent)
{
    RW_VAR w = Var("D", 20, 3);
    w.rwFlag = 1;
    w.reqType = 6;
    w.reqId = 61;
    w.data = Bytes({0x34, 0x12, 0x78});  // one whole register and half of another
    ASSERT_EQ(drv.AddListWriteVar(&w), 1);
    set("D", 30, Bytes({7, 0}), 1);

    EXPECT_EQ(drv.ComCommunication(), nullptr);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0], (Notice{3, 6, 61, 2}));
    // Three registers need six bytes and the record has three. D20 gets its whole pair, while the
    // lone 0x78 is not stored, so D21 stays zero.
    EXPECT_EQ(read("D", 20, 3), Bytes({0x34, 0x12, 0, 0, 0, 0}));

    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame.mid(3, 6), QByteArray("611C3C"));  // D30
}

// A host write cut into pieces is one request: when any piece was given up
// its one notice says 2, though the pieces after it were acknowledged.
TEST_F(WriteRoad, HostWriteWithAPieceGivenUpIsNoticedAsFailed)
{
    info[ComInfo::RetryLimit] = 0;
    set("D", 0, QByteArray(80, '\x01'), 40);  // pieces D0, D16, D32
    ASSERT_EQ(result, 3);
    set("D", 100, Bytes({2, 0}), 1);
    const std::vector<bool> answered = {true, false, true, true};
    for (bool good : answered) {
        Protocol *p = drv.ComCommunication();
        ASSERT_NE(p, nullptr);
        QByteArray r = good ? Ack() : QByteArray();
        EXPECT_EQ(drv.DataCom(&r), good ? 1 : 41);
    }
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 0, 1, 2}, {3, 0, 2, 1}}));
}
