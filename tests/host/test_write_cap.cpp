// SPDX-License-Identifier: MIT
// The write and one-shot lists hold 1024 entries. What they cannot take is
// refused with 0 and never looks queued: no depth, no request number, no
// success notice. A request of which another part is queued already gets
// its one notice with status 2.
#include "HostApi.h"

using namespace host;

namespace {

class ListCap : public HostTest
{
protected:
    // Fills the write list with its own requests (reqType 9), leaving room
    // for `room` records.
    void fillWrites(int room)
    {
        RW_VAR w = Var("D", 500, 1);
        w.rwFlag = 1;
        w.reqType = 9;
        w.data = Bytes({0, 0});
        for (int i = 0; i < 1024 - room; ++i) {
            w.reqId = 10000 + i;
            ASSERT_EQ(drv.AddListWriteVar(&w), i + 1);
        }
    }

    qint32 set(const char *kind, int start, QByteArray values, int count)
    {
        return drv.SetRegisterData(QString::fromLatin1(kind), start, 1, &values, count);
    }

    // Answers every frame well until nothing is left to send; the frames of
    // write requests other than the filling ones are counted by command.
    void drain()
    {
        for (int i = 0; i < 5000; ++i) {
            Protocol *p = drv.ComCommunication();
            if (!p) {
                if (drv.object().writeList.isEmpty() && drv.object().onceReadList.isEmpty())
                    return;
                continue;
            }
            if (p->var.reqType != 9)
                sent.append(p->frame.mid(3, 6));
            QByteArray r = p->replyLen == 10 ? Ack() : Reply(QByteArray(p->dataLen, '0'));
            ASSERT_EQ(drv.DataCom(&r), 1);
        }
        FAIL() << "the lists never emptied";
    }

    // The notices of requests other than the filling ones.
    std::vector<Notice> own() const
    {
        std::vector<Notice> out;
        for (const Notice &n : Notices())
            if (n.reqType != 9)
                out.push_back(n);
        return out;
    }

    QList<QByteArray> sent;
};

}  // namespace

// With 1024 writes queued a host write is refused: 0, nothing queued or
// stored, no request number used (the next write that fits is request 1),
// never a notice for it.
TEST_F(ListCap, HostWriteToAFullListIsRefused)
{
    fillWrites(0);
    EXPECT_EQ(set("D", 0, Bytes({1, 0}), 1), 0);
    EXPECT_EQ(set("M", 0, Bytes({1}), 1), 0);
    EXPECT_EQ(drv.object().writeList.size(), 1024);
    EXPECT_EQ(read("D", 0, 1), Bytes({0, 0}));

    // Once the line has made room, the next write is the first request.
    ASSERT_NE(drv.ComCommunication(), nullptr);
    QByteArray ack = Ack();
    ASSERT_EQ(drv.DataCom(&ack), 1);
    EXPECT_EQ(set("D", 1, Bytes({7, 0}), 1), 1024);
    drain();
    EXPECT_EQ(sent, (QList<QByteArray>{"611C02"}));
    EXPECT_EQ(own(), (std::vector<Notice>{{3, 0, 1, 1}}));
}

// A host write of which only part fits is refused whole: two bits with room
// for one, a word write of two pieces with room for one. While the line is
// failing, nothing of it reaches the image either.
TEST_F(ListCap, HostWriteOfWhichOnlyPartFitsIsRefusedWhole)
{
    fillWrites(1);
    drv.object().comFailed = true;
    EXPECT_EQ(set("M", 10, Bytes({1, 1}), 2), 0);
    EXPECT_EQ(set("D", 0, QByteArray(40, '\x05'), 20), 0);  // maxUnits 16: two pieces
    EXPECT_EQ(drv.object().writeList.size(), 1023);
    EXPECT_EQ(read("M", 10, 2), Bytes({0, 0}));
    EXPECT_EQ(read("D", 0, 1), Bytes({0, 0}));

    // The write that fits is queued as always, as request 1.
    drv.object().comFailed = false;
    EXPECT_EQ(set("M", 10, Bytes({1}), 1), 1024);
    drain();
    EXPECT_EQ(sent, (QList<QByteArray>{"70040A"}));
    EXPECT_EQ(own(), (std::vector<Notice>{{3, 0, 1, 1}}));
}

// AddListWriteVar on a full list returns 0, not the 1024 an accepted 1024th
// write gets. A request of which parts are queued already and one is refused
// gets its one notice with status 2 once its queued parts are done; a
// refused request of which nothing is queued gets none.
TEST_F(ListCap, AddListWriteVarToAFullListIsRefused)
{
    fillWrites(2);
    RW_VAR w = Var("D", 0, 1);
    w.rwFlag = 1;
    w.reqType = 4;
    w.reqId = 40;
    w.data = Bytes({1, 0});
    EXPECT_EQ(drv.AddListWriteVar(&w), 1023);
    w.startAddr = 1;
    EXPECT_EQ(drv.AddListWriteVar(&w), 1024);  // the 1024th is accepted
    w.startAddr = 2;
    EXPECT_EQ(drv.AddListWriteVar(&w), 0);  // a third part is not
    RW_VAR other = w;
    other.reqId = 41;
    EXPECT_EQ(drv.AddListWriteVar(&other), 0);
    EXPECT_EQ(drv.object().writeList.size(), 1024);

    drain();
    EXPECT_EQ(sent, (QList<QByteArray>{"611C00", "611C02"}));
    EXPECT_EQ(own(), (std::vector<Notice>{{3, 4, 40, 2}}));
}

// The one-shot list likewise: a read is queued whole or refused with 0; the
// host's record is changed in place as for an accepted read. A refused read
// that shares its request with pieces already queued makes that request's
// notice say 2.
TEST_F(ListCap, OneShotReadThatDoesNotFitIsRefused)
{
    RW_VAR filler = Var("D", 0, 1);
    filler.reqType = 9;
    for (int i = 0; i < 1022; ++i) {
        filler.reqId = i;
        ASSERT_EQ(drv.AddListOnceReadVar(&filler), i + 1);
    }
    RW_VAR a = Var("D", 100, 32);  // two pieces: fit exactly
    a.reqType = 5;
    a.reqId = 50;
    EXPECT_EQ(drv.AddListOnceReadVar(&a), 1024);
    RW_VAR b = Var("M", 0, 8);
    b.reqType = 5;
    b.reqId = 51;
    EXPECT_EQ(drv.AddListOnceReadVar(&b), 0);
    EXPECT_EQ(b.startAddr, 0);
    EXPECT_EQ(b.count, 2);  // bytes, as an accepted read leaves it
    RW_VAR c = Var("D", 100, 48);  // a third piece of request 50
    c.reqType = 5;
    c.reqId = 50;
    EXPECT_EQ(drv.AddListOnceReadVar(&c), 0);
    EXPECT_EQ(drv.object().onceReadList.size(), 1024);

    drain();
    EXPECT_EQ(sent, (QList<QByteArray>{"511CC8", "511CE8"}));
    EXPECT_EQ(own(), (std::vector<Notice>{{3, 5, 50, 2}}));
}
