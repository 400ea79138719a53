// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

class Scheduler : public DriverTest
{
protected:
    // Answers the pending frame well: a read with zero data, a write with
    // the acknowledgement.
    static QByteArray GoodReply(const Protocol &p)
    {
        // The reply takes its length from the frame's own dataLen, so it suits a frame of any
        // size, including the parts of a split request.
        return Reply(QByteArray(p.dataLen, '0'));
    }

    // Issues one request and answers it well; returns which list it came
    // from (comMode), or -1 when nothing was sent.
    int Cycle()
    {
        Protocol *p = ComCommunication();
        // Null does not always mean that the lists are empty: the scheduler also has an idle turn
        // between two groups of writes.
        if (!p)
            return -1;
        QByteArray r = GoodReply(*p);
        EXPECT_EQ(DataCom(&r), 1);
        // 1 stands for the write list, 2 for the one-time list and 0 for the cyclic list.
        return PLC_driver.comMode;
    }

    // Entry i writes the value i to D i under reqId 100 + i, so the notices show the order in
    // which the writes finished.
    void QueueWrites(int n, int reqType = 1)
    {
        for (int i = 0; i < n; ++i) {
            RW_VAR w = WriteVar("D", i, 1, Bytes({i, 0}), reqType, 100 + i);
            AddListWriteVar(&w);
        }
    }

    // Goes straight into onceReadList, with request ids from 500 so that they cannot be mistaken
    // for those of QueueWrites.
    void QueueOnce(int n)
    {
        for (int i = 0; i < n; ++i) {
            RW_VAR v = Var("D", 200 + i, 1);
            v.reqType = 2;
            v.reqId = 500 + i;
            PLC_driver.onceReadList.append(v);
        }
    }

    // Each block covers two registers and starts ten after the one before, so a good reply carries
    // eight data characters and startAddr identifies the block.
    void QueueBlocks(int n)
    {
        for (int i = 0; i < n; ++i) {
            RW_VAR v = Var("D", 1000 + 10 * i, 2);
            AddListReadVar(&v);
        }
    }
};

}  // namespace

TEST_F(Scheduler, RightAfterLoadEverythingIsEmpty)
{
    FreshDriver();
    EXPECT_TRUE(PLC_driver.readList.isEmpty());
    EXPECT_TRUE(PLC_driver.writeList.isEmpty());
    EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
    EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
    EXPECT_TRUE(PLC_driver.extendList.isEmpty());
    EXPECT_EQ(PLC_driver.comMode, 100);
    EXPECT_FALSE(PLC_driver.comFailed.load());
    EXPECT_EQ(PLC_driver.comInfo, nullptr);
    const RegisterKind *kinds = KindTable();
    for (int i = 0; i < kKindCount; ++i) {
        const int bytes = kinds[i].elements * (kinds[i].isBit() ? 1 : kinds[i].unit == Unit::Word16 ? 2 : 4);
        const quint8 *area = static_cast<const quint8 *>(kinds[i].area(PLC_driver));
        for (int b = 0; b < bytes; ++b)
            ASSERT_EQ(area[b], 0) << kinds[i].text << " byte " << b;
    }
}

TEST_F(Scheduler, NothingRegisteredGivesNullAndRaisesListDone)
{
    // Counts left over from earlier turns must be cleared by a call that finds nothing to send.
    PLC_driver.writeCount = 3;
    PLC_driver.onceReadCount = 2;
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(info.listDone, 1);
    EXPECT_EQ(PLC_driver.writeCount, 0);
    EXPECT_EQ(PLC_driver.onceReadCount, 0);
    EXPECT_EQ(PLC_driver.comMode, 100);
}

TEST_F(Scheduler, SevenWritesAloneGiveFiveFramesAnIdleTurnThenTheSixth)
{
    QueueWrites(7);
    std::vector<int> modes;
    for (int i = 0; i < 8; ++i)
        modes.push_back(Cycle());
    // Five writes use up the turn. The sixth call finds the other lists empty and returns null,
    // which starts a new turn for the last two writes.
    EXPECT_EQ(modes, (std::vector<int>{1, 1, 1, 1, 1, -1, 1, 1}));
    EXPECT_TRUE(PLC_driver.writeList.isEmpty());
    ASSERT_EQ(Notices().size(), 7u);
    // A notice holds the port, reqType, reqId and status, where 1 means success and 2 failure.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Notices()[i], (Notice{7, 1, 100 + i, 1}));
    EXPECT_EQ(PLC_driver.curVar.reqId, 106);
}

TEST_F(Scheduler, AllThreeListsTakeTurnsFiveFiveOne)
{
    QueueWrites(12);
    QueueOnce(12);
    QueueBlocks(3);
    std::vector<int> modes;
    for (int i = 0; i < 22; ++i)
        modes.push_back(Cycle());
    // One round is 5 + 5 + 1 = 11 frames, so 22 calls make two rounds. With 12 writes and 12
    // one-time reads, neither list runs dry and shortens a turn.
    const std::vector<int> expected = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0};
    EXPECT_EQ(modes, expected);
}

TEST_F(Scheduler, ResendOfAPendingFrameDoesNotCountATurn)
{
    QueueWrites(2);
    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PLC_driver.writeCount, 1);
    EXPECT_EQ(ComCommunication(), p);  // still pending: the same frame again
    EXPECT_EQ(PLC_driver.writeCount, 1);
}

TEST_F(Scheduler, SilentPlcIsRetriedThenAbandoned)
{
    for (int reqType : {0, 1, 5, 11, 12, -3}) {
        SCOPED_TRACE(reqType);
        FreshDriver();
        SetComInfo(&info);
        RegistCallBackFuncIntf(&RecordNotice, 0);
        info.retryLimit = 2;
        info.retryCount = 0;
        RW_VAR v = Var("D", 0, 1);
        v.reqType = reqType;
        v.reqId = 9;
        PLC_driver.onceReadList.append(v);

        const QByteArray frame = ComCommunication()->frame;
        QByteArray none;
        EXPECT_EQ(DataCom(&none), 0);
        EXPECT_EQ(ComCommunication()->frame, frame);
        EXPECT_EQ(DataCom(&none), 0);
        EXPECT_EQ(ComCommunication()->frame, frame);
        const int expected = reqType >= 1 && reqType <= 11 ? 41 + reqType : 41;
        EXPECT_EQ(DataCom(&none), expected);
        EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
        EXPECT_EQ(info.retryCount, 0);
        EXPECT_TRUE(PLC_driver.comFailed.load());
        EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
        ASSERT_EQ(Notices().size(), 1u);
        EXPECT_EQ(Notices()[0], (Notice{7, reqType, 9, 2}));
    }
}

TEST_F(Scheduler, RetryCountIsKeptAcrossGoodRepliesUntilAbandoning)
{
    info.retryLimit = 3;
    QueueBlocks(2);
    QByteArray bad = Text("garbage");
    ComCommunication();
    // A failed frame stays pending, so a second bad reply can follow without another
    // ComCommunication call.
    EXPECT_EQ(DataCom(&bad), 0);
    EXPECT_EQ(DataCom(&bad), 0);
    EXPECT_EQ(Cycle(), 0);
    EXPECT_EQ(info.retryCount, 2);
    // Two more failures exceed the limit of 3 in total.
    ComCommunication();
    // The count goes from 2 to 3, which only reaches the limit. The next failure exceeds it, so
    // the frame is abandoned and the count returns to 0.
    EXPECT_EQ(DataCom(&bad), 0);
    EXPECT_EQ(DataCom(&bad), 71);  // wrong length, reqType 0
    EXPECT_EQ(info.retryCount, 0);
}

TEST_F(Scheduler, BadReplyClearsListDoneAndTheGoodReplyCount)
{
    QueueBlocks(3);
    info.listDone = 0;
    EXPECT_EQ(Cycle(), 0);
    EXPECT_EQ(PLC_driver.readCount, 1);
    ComCommunication();
    // A full reply would have 7 leading characters, 8 of data and 3 closing ones, 18 in all, so 13
    // is too short.
    QByteArray bad = Reply(Text("0000")).left(13);
    EXPECT_EQ(DataCom(&bad), 0);
    EXPECT_EQ(PLC_driver.readCount, 0);
    EXPECT_EQ(info.listDone, 0);
}

TEST_F(Scheduler, ReadListRotatesAndListDoneRisesAfterAFullPass)
{
    QueueBlocks(3);
    info.listDone = 0;
    std::vector<int> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(ComCommunication()->var.startAddr);
        QByteArray r = Reply(Text("00000000"));
        EXPECT_EQ(DataCom(&r), 1);
        EXPECT_EQ(info.listDone, 0);
    }
    EXPECT_EQ(starts, (std::vector<int>{1000, 1010, 1020}));
    std::vector<int> order;
    for (const RW_VAR &v : PLC_driver.readList)
        order.push_back(v.startAddr);
    // Three good replies turn a list of three exactly once round, back to its first order.
    EXPECT_EQ(order, (std::vector<int>{1000, 1010, 1020}));
    // The fourth good reply since listDone was cleared raises it.
    EXPECT_EQ(Cycle(), 0);
    EXPECT_EQ(info.listDone, 1);
    EXPECT_EQ(PLC_driver.readCount, 0);
    EXPECT_TRUE(Notices().empty());
}

// One notice per request, after its last part; it says 1 only when every
// part was answered, whichever part was given up.
TEST_F(Scheduler, SplitHostRequestIsNoticedOnceAfterItsLastPart)
{
    struct Case
    {
        const char *name;
        bool good[3];  // how each of the three parts ends
        int status;
    } const cases[] = {
        {"all answered", {true, true, true}, 1},
        {"the first given up", {false, true, true}, 2},
        {"the middle one given up", {true, false, true}, 2},
        {"the last given up", {true, true, false}, 2},
        {"all given up", {false, false, false}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDriver();
        SetComInfo(&info);
        RegistCallBackFuncIntf(&RecordNotice, 0);
        info.retryLimit = 0;
        for (int i = 0; i < 3; ++i) {
            RW_VAR v = Var("D", 10 * i, 1);
            v.reqType = 4;
            v.reqId = 77;
            PLC_driver.onceReadList.append(v);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(Notices().empty());
            ASSERT_NE(ComCommunication(), nullptr);
            QByteArray r = c.good[i] ? Reply(Text("0000")) : QByteArray();
            EXPECT_EQ(DataCom(&r), c.good[i] ? 1 : 45);
        }
        ASSERT_EQ(Notices().size(), 1u);
        EXPECT_EQ(Notices()[0], (Notice{7, 4, 77, c.status}));
        EXPECT_TRUE(driverState.failedOnceReads.isEmpty());

        // The next request under the same number starts afresh.
        RW_VAR again = Var("D", 0, 1);
        again.reqType = 4;
        again.reqId = 77;
        PLC_driver.onceReadList.append(again);
        EXPECT_EQ(Cycle(), 2);
        ASSERT_EQ(Notices().size(), 2u);
        EXPECT_EQ(Notices()[1], (Notice{7, 4, 77, 1}));
    }
}

// A part with no frame (here an input write, which leaves the list at its
// turn) is a part given up: the request's one notice says 2.
TEST_F(Scheduler, APartWithNoFrameFailsItsRequest)
{
    RegistCallBackFuncIntf(&RecordNotice, 0);
    RW_VAR x = WriteVar("X", 0, 1, Bytes({1}), 6, 9);
    RW_VAR d = WriteVar("D", 0, 1, Bytes({1, 0}), 6, 9);
    AddListWriteVar(&x);
    AddListWriteVar(&d);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Cycle(), 1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 6, 9, 2}}));
}

// Marks of a list the host emptied itself are forgotten with it.
TEST_F(Scheduler, AnEmptiedListForgetsItsFailedRequests)
{
    RegistCallBackFuncIntf(&RecordNotice, 0);
    info.retryLimit = 0;
    for (int i = 0; i < 2; ++i) {
        RW_VAR w = WriteVar("D", i, 1, Bytes({1, 0}), 6, 9);
        AddListWriteVar(&w);
    }
    ASSERT_NE(ComCommunication(), nullptr);
    QByteArray none;
    EXPECT_EQ(DataCom(&none), 47);
    EXPECT_EQ(driverState.failedWrites.size(), 1);
    PLC_driver.writeList.clear();
    RW_VAR w = WriteVar("D", 0, 1, Bytes({1, 0}), 6, 9);
    EXPECT_EQ(AddListWriteVar(&w), 1);
    EXPECT_TRUE(driverState.failedWrites.isEmpty());
    EXPECT_EQ(Cycle(), 1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 6, 9, 1}}));
}

TEST_F(Scheduler, CallbackGetsThePortAndNeverTheContext)
{
    RegistCallBackFuncIntf(&RecordNotice, 0xDEADBEEF);
    EXPECT_EQ(PLC_driver.callBackParam, 0xDEADBEEFu);
    // Set after the callback was registered, so the notice must take the port from the record when
    // it is sent.
    info.portId = 42;
    QueueWrites(1, 6);
    Cycle();
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0], (Notice{42, 6, 100, 1}));
}

TEST_F(Scheduler, NoCallbackRegisteredMeansNoNotice)
{
    RegistCallBackFuncIntf(nullptr, 0);
    QueueWrites(1);
    EXPECT_EQ(Cycle(), 1);
    EXPECT_TRUE(Notices().empty());
    // The write still leaves the list when there is nobody to notify; otherwise it would be sent
    // again.
    EXPECT_TRUE(PLC_driver.writeList.isEmpty());
}

TEST_F(Scheduler, SecondComInfoTakesOverTheCounting)
{
    COM_INFO other;
    std::memset(&other, 0, sizeof other);
    other.statWord1 = 5;
    other.statWord2 = 6;
    other.retryLimit = 0;
    QueueBlocks(1);
    SetComInfo(&other);
    EXPECT_EQ(other.statWord1, 0);
    EXPECT_EQ(other.statWord2, 0);
    // Registering another record clears its two status words but leaves the queued entries alone.
    EXPECT_EQ(PLC_driver.readList.size(), 1);
    ComCommunication();
    EXPECT_EQ(other.frameTotal, 1);
    QByteArray none;
    EXPECT_EQ(DataCom(&none), 41);
    EXPECT_EQ(info.retryCount, 0);
    EXPECT_EQ(other.retryCount, 0);
    EXPECT_EQ(info.frameTotal, 0);
}

// A record handed over between two frames of one request takes over the
// counting, but the request is still finished by its own last frame, and
// the next write goes out after it.
TEST_F(Scheduler, RecordHandedOverInTheMiddleOfASplitRequest)
{
    RW_VAR big = WriteVar("D", 0, 200, QByteArray(400, '\x11'), 1, 1);
    RW_VAR small = WriteVar("D", 500, 1, Bytes({0x22, 0}), 1, 2);
    AddListWriteVar(&big);
    AddListWriteVar(&small);
    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    // The 200 registers need two frames, the first for D0 to D126 and the second from D127.
    EXPECT_EQ(info.frameTotal, 2);

    COM_INFO other = info;
    // With both counts at zero, the new record alone cannot tell that a frame is outstanding; the
    // first write must still not be taken as finished after its first reply.
    other.frameTotal = 0;
    other.frameDone = 0;
    SetComInfo(&other);
    QByteArray r = GoodReply(*p);
    EXPECT_EQ(DataCom(&r), 1);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(PLC_driver.writeList.size(), 2);

    std::vector<QByteArray> addresses;
    for (int i = 0; i < 2; ++i) {
        p = ComCommunication();
        ASSERT_NE(p, nullptr);
        // These four characters are the address in hex. Registers are two bytes wide, so D500 lies
        // 2 * 373 bytes after D127: 1CFE + 2EA = 1FE8.
        addresses.push_back(p->frame.mid(5, 4));
        r = GoodReply(*p);
        EXPECT_EQ(DataCom(&r), 1);
    }
    // D127 (byte address 1CFE), the second frame of the first write, then D500 (1FE8).
    EXPECT_EQ(addresses, (std::vector<QByteArray>{"1CFE", "1FE8"}));
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 1, 1, 1}, {7, 1, 2, 1}}));
    EXPECT_TRUE(PLC_driver.writeList.isEmpty());
}

TEST_F(Scheduler, SplitReadFinishesAfterItsLastFrame)
{
    RW_VAR v = Var("D", 0, 200);
    v.reqType = 3;
    v.reqId = 5;
    PLC_driver.onceReadList.append(v);
    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(info.frameTotal, 2);
    // A register takes four characters, so the 200 registers arrive as 127 * 4 and then 73 * 4
    // characters.
    QByteArray r1 = Reply(QByteArray(127 * 4, '1'));
    EXPECT_EQ(DataCom(&r1), 1);
    // The entry must stay listed until its last frame is answered, or the remaining 73 registers
    // would not be requested.
    EXPECT_EQ(PLC_driver.onceReadList.size(), 1);
    EXPECT_TRUE(Notices().empty());
    p = ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->var.startAddr, 127);
    QByteArray r2 = Reply(QByteArray(73 * 4, '2'));
    EXPECT_EQ(DataCom(&r2), 1);
    EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(PLC_driver.dArea[0], 0x1111);
    EXPECT_EQ(PLC_driver.dArea[126], 0x1111);
    EXPECT_EQ(PLC_driver.dArea[127], 0x2222);
    EXPECT_EQ(PLC_driver.dArea[199], 0x2222);
    // D200 is the first register past the request and must stay untouched.
    EXPECT_EQ(PLC_driver.dArea[200], 0);
}

TEST_F(Scheduler, CyclicEntryOfUnknownKindIsRotatedNotStuck)
{
    RW_VAR q = Var("Q", 0, 1);
    AddListReadVar(&q);
    QueueBlocks(1);
    // No frame can be built for kind Q, so the call returns null but still moves the entry to the
    // end. Left at the head, it would block the D block behind it.
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(PLC_driver.readList.first().regType, QStringLiteral("D"));
    EXPECT_EQ(Cycle(), 0);
    EXPECT_EQ(PLC_driver.readList.first().regType, QStringLiteral("Q"));
}

TEST_F(Scheduler, DataComWithNothingPendingChangesNothing)
{
    QueueBlocks(1);
    info.retryCount = 1;
    info.listDone = 1;
    QByteArray r = Reply(Text("0000"));
    // Without a pending frame, a reply is neither a success nor a failure, so the retry count,
    // listDone and the list order stay as they were.
    EXPECT_EQ(DataCom(&r), 0);
    EXPECT_EQ(DataCom(nullptr), 0);
    EXPECT_EQ(info.retryCount, 1);
    EXPECT_EQ(info.listDone, 1);
    EXPECT_EQ(PLC_driver.readCount, 0);
    EXPECT_EQ(PLC_driver.readList.size(), 1);
}

TEST_F(Scheduler, NullReplyCountsAsNoReply)
{
    QueueBlocks(1);
    info.retryLimit = 0;
    ComCommunication();
    // The same code as for an empty reply, with nothing added because the block has reqType 0.
    EXPECT_EQ(DataCom(nullptr), 41);
}

TEST_F(Scheduler, EntryPointsBeforeSetComInfoDoNotCrash)
{
    FreshDriver();
    RW_VAR v = Var("D", 0, 1);
    EXPECT_EQ(AddListReadVar(&v), 1);
    EXPECT_EQ(ComCommunication(), nullptr);
    QByteArray r = Reply(Text("0000"));
    EXPECT_EQ(DataCom(&r), 0);
    QList<Keyboard> keys;
    Keyboard k;
    k.regType = QStringLiteral("D");
    k.startAddr = 0;
    k.count = 1;
    keys.append(k);
    EXPECT_EQ(ReCreatReadVarList(&keys), 0);
    RW_VAR once = Var("D", 0, 1);
    EXPECT_EQ(AddListOnceReadVar(&once), 0);
    QByteArray value = Bytes({0x34, 0x12});
    EXPECT_EQ(SetRegisterData(QStringLiteral("D"), 3, 0, &value, 1), 1);
    QByteArray out;
    EXPECT_EQ(GetRegisterData(QStringLiteral("D"), 3, 0, &out, 1), 1);
    EXPECT_EQ(out, value);
}

TEST_F(Scheduler, RebuiltListRotatesTheNewHeadOnAPendingReply)
{
    QueueBlocks(2);
    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->var.startAddr, 1000);
    // The pending frame is kept apart from the list, so clearing the list does not cancel it.
    PLC_driver.readList.clear();
    RW_VAR a = Var("D", 1, 1), b = Var("D", 2, 1);
    AddListReadVar(&a);
    AddListReadVar(&b);
    // Eight characters fit the old two-register frame, not the new one-register entries. The low
    // byte comes first, so 0700 is 7 and 0800 is 8.
    QByteArray r = Reply(Text("07000800"));
    EXPECT_EQ(DataCom(&r), 1);
    // The reply still belongs to the old frame and is stored where it says.
    EXPECT_EQ(PLC_driver.dArea[1000], 7);
    EXPECT_EQ(PLC_driver.dArea[1001], 8);
    // The turn moves whichever entry is now at the head, so D1 goes behind D2 although the reply
    // was not for it.
    EXPECT_EQ(PLC_driver.readList.first().startAddr, 2);
    EXPECT_EQ(PLC_driver.readList.last().startAddr, 1);
}
