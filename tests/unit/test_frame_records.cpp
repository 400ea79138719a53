// SPDX-License-Identifier: MIT
// The record of a frame whose reply was taken is written over by the next
// frame. Whatever the finished frame left in it (a longer frame, other
// lengths, another variable), the next record must be the one a driver that
// never sent anything builds, and copies the host took must keep their bytes.
#include "DriverFixture.h"

namespace {

// Distinct values in the members the driver only carries, so a member left
// over from an earlier frame shows.
RW_VAR Marked(RW_VAR v, int mark)
{
    v.comParam1 = mark;
    v.comParam2 = mark + 1;
    v.userData = mark + 2;
    v.userData2 = mark + 3;
    v.bitOffset = mark + 4;
    v.bitCount = mark + 5;
    v.regText = QStringLiteral("text %1").arg(mark);
    return v;
}

QByteArray Values(int bytes, int seed)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char(seed + 31 * i));
    return b;
}

void ExpectSameRecord(const Protocol &got, const Protocol &want)
{
    EXPECT_EQ(got.frame, want.frame);
    EXPECT_EQ(got.frameLen, want.frameLen);
    EXPECT_EQ(got.replyLen, want.replyLen);
    EXPECT_EQ(got.dataPos, want.dataPos);
    EXPECT_EQ(got.dataLen, want.dataLen);
    EXPECT_EQ(got.spare1, want.spare1);
    EXPECT_EQ(got.spare2, want.spare2);
    EXPECT_EQ(got.spare3, want.spare3);
    const RW_VAR &a = got.var;
    const RW_VAR &b = want.var;
    EXPECT_EQ(a.reqType, b.reqType);
    EXPECT_EQ(a.reqId, b.reqId);
    EXPECT_EQ(a.rwFlag, b.rwFlag);
    EXPECT_EQ(a.comParam1, b.comParam1);
    EXPECT_EQ(a.comParam2, b.comParam2);
    EXPECT_EQ(a.userData, b.userData);
    EXPECT_EQ(a.regType, b.regType);
    EXPECT_EQ(a.regText, b.regText);
    EXPECT_EQ(a.userData2, b.userData2);
    EXPECT_EQ(a.startAddr, b.startAddr);
    EXPECT_EQ(a.station, b.station);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.bitOffset, b.bitOffset);
    EXPECT_EQ(a.bitCount, b.bitCount);
    EXPECT_EQ(a.data, b.data);
}

class FrameRecords : public DriverTest
{
protected:
    static void Build(const RW_VAR &v)
    {
        if (v.rwFlag == 1)
            WriteRegister(&v);
        else
            ReadRegister(&v);
    }

    // The frames of v in records of their own: built behind a record that
    // stays pending, so that no finished record can be taken for them.
    static QList<Protocol> FreshFrames(const RW_VAR &v)
    {
        QList<Protocol> &pending = PLC_driver.protocolList;
        pending.clear();
        pending.append(Protocol());
        Build(v);
        const QList<Protocol> frames = pending.mid(1);
        pending.clear();
        return frames;
    }

    // Takes every pending frame off the line: with good replies, or with
    // none until the driver abandons them.
    static void Finish(bool answered)
    {
        for (int guard = 0; guard < 100 && !PLC_driver.protocolList.isEmpty(); ++guard) {
            const Protocol &p = PLC_driver.protocolList.first();
            QByteArray r = Reply(QByteArray(p.dataLen, '7'));
            DataCom(answered ? &r : nullptr);
        }
        ASSERT_TRUE(PLC_driver.protocolList.isEmpty());
    }
};

}  // namespace

TEST_F(FrameRecords, AFrameAfterAFinishedOneIsTheFrameOfAFreshRecord)
{
    struct Request
    {
        const char *name;
        RW_VAR var;
        bool answered;  // how the earlier request leaves the line
    };
    const Request earlier[] = {
        {"40 D registers written", Marked(WriteVar("D", 10, 40, Values(80, 3)), 100), true},
        {"an M bit set", Marked(WriteVar("M", 9, 1, Bytes({1})), 200), true},
        {"127 D registers read", Marked(Var("D", 0, 127, 2), 300), true},
        {"600 bytes of M bits read in three frames", Marked(Var("M", 0, 600), 400), true},
        {"two 32CV registers written", Marked(WriteVar("32CV", 2, 4, Values(8, 5), 3, 17), 500), true},
        {"a D read abandoned", Marked(Var("D", 50, 3), 600), false},
    };
    const Request next[] = {
        {"one D register of station 3", Marked(Var("D", 5, 1, 3), 1), true},
        {"a byte of X bits", Marked(Var("X", 8, 1), 2), true},
        {"a Y bit reset", Marked(WriteVar("Y", 3, 1, Bytes({0}), 2, 8), 3), true},
        {"two D registers written", Marked(WriteVar("D", 7, 2, Bytes({1, 2, 3, 4}), 4, 9), 4), true},
        {"200 D registers read in two frames", Marked(Var("D", 100, 200), 5), true},
    };
    for (const Request &e : earlier) {
        for (const Request &n : next) {
            SCOPED_TRACE(std::string(n.name) + " after " + e.name);
            const QList<Protocol> want = FreshFrames(n.var);
            ASSERT_FALSE(want.isEmpty());
            Build(e.var);
            ASSERT_FALSE(PLC_driver.protocolList.isEmpty());
            Finish(e.answered);
            Build(n.var);
            ASSERT_EQ(PLC_driver.protocolList.size(), want.size());
            for (int i = 0; i < want.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "frame " << i);
                ExpectSameRecord(PLC_driver.protocolList.at(i), want.at(i));
            }
            Finish(true);
        }
    }
}

TEST_F(FrameRecords, CopiesTheHostTookKeepTheirBytesWhenTheRecordIsWrittenOver)
{
    RW_VAR read = Var("D", 20, 2);
    ReadRegister(&read);
    const QByteArray frameCopy = PLC_driver.protocolList.first().frame;
    const QList<Protocol> listCopy = PLC_driver.protocolList;
    const QByteArray bytes(frameCopy.constData(), frameCopy.size());
    Finish(true);

    const RW_VAR write = WriteVar("D", 300, 3, Values(6, 9), 5, 6);
    const QList<Protocol> want = FreshFrames(write);
    Build(write);
    ASSERT_EQ(PLC_driver.protocolList.size(), 1);
    ExpectSameRecord(PLC_driver.protocolList.first(), want.first());
    EXPECT_EQ(frameCopy, bytes);
    ASSERT_EQ(listCopy.size(), 1);
    EXPECT_EQ(listCopy.first().frame, bytes);
    EXPECT_EQ(listCopy.first().var.startAddr, 20);
    EXPECT_EQ(listCopy.first().var.rwFlag, 0);
}

// A driver made anew (as the tests and the fuzz targets make one) keeps
// nothing of the frames of its last life: its first frame is a fresh one.
TEST_F(FrameRecords, ADriverMadeAnewStartsWithFreshFrames)
{
    const RW_VAR v = Var("D", 100, 2);
    Build(v);
    Finish(true);

    FreshDriver();
    SetComInfo(&info);
    EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
    const QList<Protocol> want = FreshFrames(Var("D", 7, 1));
    Build(Var("D", 7, 1));
    ASSERT_EQ(PLC_driver.protocolList.size(), 1);
    ExpectSameRecord(PLC_driver.protocolList.first(), want.first());
}

// Every member of the request's record reaches the frame's copy, whatever
// the record held before, also where both hold the same texts.
TEST_F(FrameRecords, TheFramesVariableIsTheRequestMemberForMember)
{
    RW_VAR read = Marked(Var("D", 5, 3, 7), 10);
    read.reqType = 4;
    read.reqId = 99;
    RW_VAR write = Marked(WriteVar("D", 9, 2, Values(4, 8), 5, 77, 6), 20);
    RW_VAR sharing = read;  // the same texts as the read, shared
    sharing.startAddr = 40;
    for (const RW_VAR *v : {&read, &write, &sharing, &read}) {
        Build(*v);
        ASSERT_EQ(PLC_driver.protocolList.size(), 1);
        const RW_VAR &got = PLC_driver.protocolList.first().var;
        EXPECT_EQ(got.reqType, v->reqType);
        EXPECT_EQ(got.reqId, v->reqId);
        EXPECT_EQ(got.rwFlag, v->rwFlag);
        EXPECT_EQ(got.comParam1, v->comParam1);
        EXPECT_EQ(got.comParam2, v->comParam2);
        EXPECT_EQ(got.userData, v->userData);
        EXPECT_EQ(got.regType, v->regType);
        EXPECT_EQ(got.regText, v->regText);
        EXPECT_EQ(got.userData2, v->userData2);
        EXPECT_EQ(got.startAddr, v->startAddr);
        EXPECT_EQ(got.station, v->station);
        EXPECT_EQ(got.count, v->count);
        EXPECT_EQ(got.bitOffset, v->bitOffset);
        EXPECT_EQ(got.bitCount, v->bitCount);
        EXPECT_EQ(got.data, v->data);
        Finish(true);
    }
}

namespace {

// The cyclic read list's frames are kept from one turn to the next; whatever
// the host changed in an entry or in the record it was handed, the record of
// the list's head must be the one a driver building it afresh makes.
class CyclicFrames : public FrameRecords
{
protected:
    void Fill(int entries)
    {
        for (int i = 0; i < entries; ++i) {
            RW_VAR v = Marked(Var("D", 10 * i, 2 + i), 30 * i);
            AddListReadVar(&v);
        }
    }

    // Frames the head of the read list and checks its records against fresh
    // ones; the frames are then answered well, which turns the list.
    static void ExpectHeadFramedAfresh()
    {
        ASSERT_FALSE(PLC_driver.readList.isEmpty());
        const QList<Protocol> want = FreshFrames(PLC_driver.readList.first());
        ComCommunication();
        ASSERT_EQ(PLC_driver.protocolList.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            ExpectSameRecord(PLC_driver.protocolList.at(i), want.at(i));
        }
        Finish(true);
    }

    static void Turns(int n)
    {
        for (int t = 0; t < n; ++t) {
            SCOPED_TRACE(testing::Message() << "turn " << t);
            ExpectHeadFramedAfresh();
        }
    }
};

}  // namespace

TEST_F(CyclicFrames, AnEntryChangedInPlaceIsFramedAsItIsNow)
{
    struct Edit
    {
        const char *name;
        void (*apply)(RW_VAR &);
    };
    const Edit edits[] = {
        {"start", [](RW_VAR &v) { v.startAddr += 1; }},
        {"count", [](RW_VAR &v) { v.count = 7; }},
        {"station", [](RW_VAR &v) { v.station = 9; }},
        {"kind text replaced", [](RW_VAR &v) { v.regType = QStringLiteral("M"); }},
        {"kind text changed in place", [](RW_VAR &v) { v.regType[0] = QLatin1Char('C'); }},
        {"the same kind text anew", [](RW_VAR &v) { v.regType = QString::fromLatin1("D"); }},
        {"a text it carries", [](RW_VAR &v) { v.regText.append(QLatin1Char('!')); }},
        {"numbers it carries", [](RW_VAR &v) { v.reqType = 3, v.reqId = 44, v.userData = 5, v.bitCount = 6; }},
        {"data", [](RW_VAR &v) { v.data = QByteArray("\x01\x02", 2); }},
        {"more than one frame", [](RW_VAR &v) { v.count = 300; }},
        {"no kind", [](RW_VAR &v) { v.regType = QStringLiteral("Q"); }},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        FreshDriver();
        SetComInfo(&info);
        Fill(3);
        Turns(6);  // each entry framed twice: from its kept frame the second time
        e.apply(PLC_driver.readList.first());
        if (PLC_driver.readList.first().regType == QLatin1String("Q")) {
            // No frame: the entry goes to the end at once, the others are
            // framed as before.
            const RW_VAR head = PLC_driver.readList.first();
            EXPECT_EQ(ComCommunication(), nullptr);
            EXPECT_EQ(PLC_driver.readList.last().startAddr, head.startAddr);
            Turns(2);
            continue;
        }
        Turns(7);
    }
}

TEST_F(CyclicFrames, ARecordTheHostChangedIsWrittenAnewAndItsCopiesKeepTheirBytes)
{
    Fill(2);
    Turns(4);
    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    const QByteArray kept = p->frame;
    const QByteArray bytes(kept.constData(), kept.size());
    p->frame.data()[5] = 'X';
    p->frameLen = 99;
    p->var.startAddr = 77;
    p->var.regText = QStringLiteral("host");
    p->var.regType[0] = QLatin1Char('T');
    p->spare1 = 5;
    Finish(true);
    Turns(5);
    EXPECT_EQ(kept, bytes);
}

TEST_F(CyclicFrames, ListsRebuiltShorterOrLongerAreFramedAsTheyAre)
{
    Fill(4);
    Turns(6);
    RW_VAR extra = Var("M", 16, 8);
    AddListReadVar(&extra);
    Turns(12);
    QList<Keyboard> keys;
    for (int i = 0; i < 2; ++i) {
        Keyboard k{};
        k.regType = QStringLiteral("D");
        k.startAddr = 500 + 40 * i;
        k.count = 3;
        keys.append(k);
    }
    ReCreatReadVarList(&keys);
    Turns(6);
    PLC_driver.readList.swapItemsAt(0, 1);  // the host's own reordering
    Turns(6);
}

// A frame given up after its retries leaves its record for the next turn;
// the next frames are still fresh ones.
TEST_F(CyclicFrames, AbandonedFramesAreFollowedByFreshOnes)
{
    Fill(3);
    Turns(3);
    for (int t = 0; t < 4; ++t) {
        ASSERT_NE(ComCommunication(), nullptr);
        Finish(false);
        Turns(2);
    }
}
