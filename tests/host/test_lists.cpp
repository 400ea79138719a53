// SPDX-License-Identifier: MIT
#include "HostApi.h"

#include <string>
#include <utility>

using namespace host;

namespace {

// What the line sees of a read frame: its byte address and byte count.
typedef std::pair<int, int> Sent;
typedef std::vector<Sent> SentList;

// Both fields are hexadecimal text at fixed places: four digits of address from character 5, then
// two digits of byte count from character 9.
Sent SentOf(const Protocol &p) { return {p.frame.mid(5, 4).toInt(nullptr, 16), p.frame.mid(9, 2).toInt(nullptr, 16)}; }

Keyboard Kb(const char *kind, int start, int count)
{
    Keyboard k;
    k.regType = QString::fromLatin1(kind);
    k.addrText = k.regType + QString::number(start);
    k.startAddr = start;
    k.count = count;
    return k;
}

// dataLen counts hex characters, two for each byte, so the filler is the character '0' and not a
// zero byte.
QByteArray ZeroReply(const Protocol &p) { return Reply(QByteArray(p.dataLen, '0')); }

class ListRoads : public HostTest
{
protected:
    // Polls n cycles, answering every frame well; the frames as sent.
    SentList PollGood(int n)
    {
        SentList sent;
        for (int i = 0; i < n; ++i) {
            Protocol *p = drv.ComCommunication();
            if (!p) {
                // The ASSERT macros return without a value and cannot stand in a method that
                // returns a list. The break keeps the null pointer from being read, and the short
                // list then fails the caller's comparison too.
                ADD_FAILURE() << "no frame at cycle " << i;
                break;
            }
            sent.push_back(SentOf(*p));
            QByteArray r = ZeroReply(*p);
            EXPECT_EQ(drv.DataCom(&r), 1);
        }
        return sent;
    }
};

}  // namespace

// All cases run on one driver, so each rebuild must also replace the list of the case before. M
// starts at 0x0080 with eight points to a byte, D at 0x1C00 with two bytes a register, 32CV at
// 0x1A00 with four. M5 with 128 points ends at M132 and so touches bytes 0 to 16, which makes 17.
// D0 and D10 join as 11 registers or 22 bytes, while D20 gets its own frame at 0x1C28.
TEST_F(ListRoads, BlocksAreSentAsTheseFramesInTurn)
{
    struct Case
    {
        const char *what;
        std::vector<Keyboard> records;
        SentList frames;
    } const cases[] = {
        {"sorted into one byte", {Kb("M", 3, 2), Kb("M", 0, 1)}, {{0x0080, 1}}},
        {"inside the block", {Kb("M", 0, 32), Kb("M", 10, 1)}, {{0x0080, 4}}},
        {"gap too wide", {Kb("M", 0, 8), Kb("M", 200, 1)}, {{0x0080, 1}, {0x0099, 1}}},
        {"off a byte boundary", {Kb("M", 5, 128)}, {{0x0080, 17}}},
        {"gap bridged", {Kb("D", 0, 1), Kb("D", 10, 1)}, {{0x1C00, 22}}},
        {"gap not bridged", {Kb("D", 0, 1), Kb("D", 20, 1)}, {{0x1C00, 2}, {0x1C28, 2}}},
        {"cut into three", {Kb("D", 0, 40)}, {{0x1C00, 32}, {0x1C20, 32}, {0x1C40, 16}}},
        {"X before Y", {Kb("Y", 10, 3), Kb("X", 0, 1)}, {{0x0000, 1}, {0x0041, 1}}},
        {"unknown kind dropped", {Kb("Q", 0, 1), Kb("D", 5, 1)}, {{0x1C0A, 2}}},
        {"equal starts grow", {Kb("D", 5, 1), Kb("D", 5, 3)}, {{0x1C0A, 6}}},
        {"32CV neighbours", {Kb("32CV", 0, 2), Kb("32CV", 3, 2)}, {{0x1A00, 16}}},
        {"32CV too far apart", {Kb("32CV", 0, 2), Kb("32CV", 8, 2)}, {{0x1A00, 4}, {0x1A20, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<Keyboard> k;
        for (const Keyboard &r : c.records)
            k.append(r);
        const int n = int(c.frames.size());
        ASSERT_EQ(drv.ReCreatReadVarList(&k), n);
        // From the second case on, the case before left this flag at 1, so 0 here shows that the
        // rebuild clears it.
        EXPECT_EQ(info[ComInfo::ListDone], 0);

        // Every block once, in order; then the rotation brings the first back.
        EXPECT_EQ(PollGood(n), c.frames);
        EXPECT_EQ(info[ComInfo::ListDone], 0);
        SentList again = PollGood(n);
        EXPECT_EQ(again, c.frames);
        // The pass is complete at the (n + 1)-th good reply.
        EXPECT_EQ(info[ComInfo::ListDone], 1);
    }
}

TEST_F(ListRoads, OneShotReadInThreePiecesGivesOneNoticeAfterTheThird)
{
    QList<Keyboard> cyclic;
    cyclic.append(Kb("D", 0, 1));
    drv.ReCreatReadVarList(&cyclic);

    RW_VAR v = Var("D", 100, 40);
    v.reqType = 4;
    v.reqId = 77;
    // The 40 registers go out as 16, 16 and 8. The call changes the caller's own record, which
    // afterwards describes the last piece: start 100 + 32 = 132, count 8. To queue the same
    // request again, the record must be filled anew.
    EXPECT_EQ(drv.AddListOnceReadVar(&v), 3);
    EXPECT_EQ(v.startAddr, 132);
    EXPECT_EQ(v.count, 8);

    // D100 + i holds 0x0100 + i.
    const SentList expected = {{0x1CC8, 32}, {0x1CE8, 32}, {0x1D08, 16}};
    for (int piece = 0; piece < 3; ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(Notices().empty());
        Protocol *p = drv.ComCommunication();
        ASSERT_NE(p, nullptr);
        const Sent s = SentOf(*p);
        EXPECT_EQ(s, expected[piece]);
        QByteArray data;
        // Turns the byte address back into a register number: (0x1CC8 - 0x1C00) / 2 = 100 for the
        // first piece, then 116 and 132.
        const int first = (s.first - 0x1C00) / 2;
        for (int i = 0; i < s.second / 2; ++i)
            data.append(support::HexChars(Bytes({(first + i) & 0xFF, 0x01})));
        QByteArray r = Reply(data);
        EXPECT_EQ(drv.DataCom(&r), 1);
    }
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 4, 77, 1}}));

    QByteArray values = read("D", 100, 40);
    ASSERT_EQ(values.size(), 80);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(quint8(values[2 * i]), (100 + i) & 0xFF) << i;
        EXPECT_EQ(quint8(values[2 * i + 1]), 0x01) << i;
    }
    // The one-shot list is empty: the cyclic block has its turn.
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SentOf(*p), Sent(0x1C00, 2));
}

// A success notice means every piece was read: a request whose first piece
// was given up gets status 2 though its last two were answered, as does one
// whose last piece was given up.
TEST_F(ListRoads, OneShotNoticeSaysTwoWhenAnyPieceWasGivenUp)
{
    RW_VAR a = Var("D", 0, 40);
    a.reqType = 5;
    a.reqId = 1;
    RW_VAR b = Var("M", 0, 8 * 20);
    b.reqType = 5;
    b.reqId = 2;
    ASSERT_EQ(drv.AddListOnceReadVar(&a), 3);
    ASSERT_EQ(drv.AddListOnceReadVar(&b), 5);  // 21 bytes: pieces of 16 and 5

    QByteArray none;
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(poll([&](const Protocol &) { return none; }), 0);
    EXPECT_EQ(poll([&](const Protocol &) { return none; }), 41 + 5);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(poll(ZeroReply), 1);
    EXPECT_EQ(poll(ZeroReply), 1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 5, 1, 2}}));

    EXPECT_EQ(poll(ZeroReply), 1);
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(poll([&](const Protocol &) { return none; }), 0);
    EXPECT_EQ(poll([&](const Protocol &) { return none; }), 41 + 5);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 5, 1, 2}, {3, 5, 2, 2}}));
    EXPECT_EQ(drv.ComCommunication(), nullptr);
}

TEST_F(ListRoads, DBitOneShotIsReadAsTheDRegisters)
{
    RW_VAR v = Var("D_bit", 100 * 16 + 5, 3);  // D100 bits 5 to 7
    v.reqType = 2;
    v.reqId = 8;
    // The start is a bit number: 1605 / 16 gives register 100, bit 5, and bits 5 to 7 fit in that
    // one register. The call rewrites start and count in the caller's record to registers but
    // leaves the kind text alone.
    ASSERT_EQ(drv.AddListOnceReadVar(&v), 1);
    EXPECT_EQ(v.regType, QStringLiteral("D_bit"));
    EXPECT_EQ(v.startAddr, 100);
    EXPECT_EQ(v.count, 1);

    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SentOf(*p), Sent(0x1CC8, 2));
    QByteArray r = Reply("E412");
    EXPECT_EQ(drv.DataCom(&r), 1);
    EXPECT_EQ(read("D", 100, 2), Bytes({0xE4, 0x12, 0, 0}));
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 2, 8, 1}}));
    EXPECT_EQ(drv.ComCommunication(), nullptr);
}

TEST_F(ListRoads, OneShotOfAnUnknownKindDoesNotStallTheOthers)
{
    RW_VAR q = Var("d", 3, 1);  // kind texts are case-sensitive
    q.reqType = 6;
    q.reqId = 1;
    RW_VAR d = Var("D", 3, 1);
    d.reqType = 6;
    d.reqId = 2;
    drv.AddListOnceReadVar(&q);
    drv.AddListOnceReadVar(&d);
    // The turn that drops the unknown kind sends nothing, so a null frame does not mean that the
    // queue is empty; only the next call brings the D request.
    EXPECT_EQ(drv.ComCommunication(), nullptr);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 6, 1, 2}}));
    EXPECT_EQ(poll([](const Protocol &p) { return Reply(QByteArray(p.dataLen, '0')); }), 1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{3, 6, 1, 2}, {3, 6, 2, 1}}));
}

TEST_F(ListRoads, RebuildWhileAFrameIsPendingRotatesTheNewHead)
{
    QList<Keyboard> old;
    old.append(Kb("D", 0, 1));
    old.append(Kb("D", 20, 1));
    ASSERT_EQ(drv.ReCreatReadVarList(&old), 2);
    Protocol *p = drv.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SentOf(*p), Sent(0x1C00, 2));

    QList<Keyboard> fresh;
    fresh.append(Kb("D", 100, 1));
    fresh.append(Kb("D", 50, 1));
    fresh.append(Kb("M", 0, 1));
    ASSERT_EQ(drv.ReCreatReadVarList(&fresh), 3);  // M0, D50, D100

    // The pending frame is still the old one, and its reply is stored.
    EXPECT_EQ(SentOf(*drv.ComCommunication()), Sent(0x1C00, 2));
    QByteArray r = Reply("0500");
    // The reply is stored by the pending frame's own address, but the rotation that follows moves
    // whatever block heads the list now.
    EXPECT_EQ(drv.DataCom(&r), 1);
    EXPECT_EQ(read("D", 0, 1), Bytes({5, 0}));

    // Its rotation moved M0 to the end of the new list.
    EXPECT_EQ(PollGood(4), (SentList{{0x1C64, 2}, {0x1CC8, 2}, {0x0080, 1}, {0x1C64, 2}}));
}

TEST_F(ListRoads, ThirtyTwoBitCountersAreReadInWholeRegisters)
{
    QList<Keyboard> k;
    // The start is a register number but the count is in 16-bit halves: 40 halves are 20 registers
    // or 80 bytes, cut into 32, 32 and 16.
    k.append(Kb("32CV", 0, 40));  // CV200 to CV219
    ASSERT_EQ(drv.ReCreatReadVarList(&k), 3);

    // Register 5 holds 0xA0050305: its number sits in both halves, so a half stored under the
    // wrong register shows up.
    auto value = [](int reg) { return quint32(0xA0000000u | (quint32(reg) << 16) | quint32(0x0300 + reg)); };
    SentList sent;
    for (int i = 0; i < 4; ++i) {
        Protocol *p = drv.ComCommunication();
        ASSERT_NE(p, nullptr);
        const Sent s = SentOf(*p);
        sent.push_back(s);
        // 4 bytes per register, least significant first.
        QByteArray data;
        const int first = (s.first - 0x1A00) / 4;
        for (int reg = first; reg < first + s.second / 4; ++reg) {
            const quint32 v = value(reg);
            data.append(support::HexChars(Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)})));
        }
        ASSERT_EQ(data.size(), p->dataLen);
        QByteArray r = Reply(data);
        EXPECT_EQ(drv.DataCom(&r), 1);
    }
    EXPECT_EQ(sent, (SentList{{0x1A00, 32}, {0x1A20, 32}, {0x1A40, 16}, {0x1A00, 32}}));

    const QByteArray got = read("32CV", 0, 40);
    ASSERT_EQ(got.size(), 80);
    for (int reg = 0; reg < 20; ++reg) {
        quint32 v = 0;
        for (int b = 0; b < 4; ++b)
            v |= quint32(quint8(got[4 * reg + b])) << (8 * b);
        EXPECT_EQ(v, value(reg)) << "register " << reg;
    }
    EXPECT_EQ(read("32CV", 20, 2), QByteArray(4, '\0'));
}

// A "32CV" variable, write or one-shot read that fits maxUnits is one piece
// even when maxUnits is odd; only one that must be cut is cut in whole
// registers.
TEST_F(ListRoads, ThirtyTwoBitCountersAreCutOnlyWhenTheyMustBe)
{
    // Three halves are one register and a half. They fit and go as 6 bytes, but four go as 2 + 2,
    // and five from register 1 as 2 + 2 + 1: 4 bytes at 0x1A04, 4 at 0x1A08 and 2 at 0x1A0C.
    info[ComInfo::MaxUnits] = 3;
    struct Case
    {
        int start, count;
        SentList frames;  // the reads of the cyclic list and of the one-shot read
        std::vector<int> writeBytes;  // byte counts of the write frames
    } const cases[] = {
        {0, 3, {{0x1A00, 6}}, {6}},
        {4, 2, {{0x1A10, 4}}, {4}},
        {0, 1, {{0x1A00, 2}}, {2}},
        {0, 4, {{0x1A00, 4}, {0x1A04, 4}}, {4, 4}},
        {1, 5, {{0x1A04, 4}, {0x1A08, 4}, {0x1A0C, 2}}, {4, 4, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "32CV " << c.start << " count " << c.count);
        // A driver for each case keeps earlier lists and queued writes out of the counts; it
        // shares the fixture's info and so the limit of 3.
        Driver fresh;
        fresh.SetComInfo(&info);
        const int n = int(c.frames.size());

        QList<Keyboard> k;
        k.append(Kb("32CV", c.start, c.count));
        ASSERT_EQ(fresh.ReCreatReadVarList(&k), n);
        SentList cyclic;
        for (int i = 0; i < n; ++i) {
            Protocol *p = fresh.ComCommunication();
            ASSERT_NE(p, nullptr);
            cyclic.push_back(SentOf(*p));
            QByteArray r = ZeroReply(*p);
            EXPECT_EQ(fresh.DataCom(&r), 1);
        }
        EXPECT_EQ(cyclic, c.frames);

        RW_VAR once = Var("32CV", c.start, c.count);
        once.reqType = 3;
        once.reqId = 9;
        EXPECT_EQ(fresh.AddListOnceReadVar(&once), n);

        QByteArray values(2 * c.count, '\x5A');
        const int queued = fresh.SetRegisterData(QStringLiteral("32CV"), c.start, 1, &values, c.count);
        EXPECT_EQ(queued, int(c.writeBytes.size()));

        // Writes go first, then the one-shot pieces.
        std::vector<int> writes;
        SentList reads;
        for (int i = 0; i < queued + n; ++i) {
            Protocol *p = fresh.ComCommunication();
            ASSERT_NE(p, nullptr);
            // Command 61 is a register write, with its byte count at the same place as in a read.
            const bool isWrite = p->frame.mid(3, 2) == "61";
            if (isWrite)
                writes.push_back(p->frame.mid(9, 2).toInt(nullptr, 16));
            else
                reads.push_back(SentOf(*p));
            QByteArray r = isWrite ? Ack() : ZeroReply(*p);
            EXPECT_EQ(fresh.DataCom(&r), 1);
        }
        EXPECT_EQ(writes, c.writeBytes);
        EXPECT_EQ(reads, c.frames);
    }
}
