// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

#include <string>
#include <utility>

namespace {

typedef std::vector<std::pair<int, int>> Pieces;  // (startAddr, count) in read units

class OnceReadQueue : public DriverTest
{
protected:
    // A host request as a host fills it in: its own class and number, its
    // own station and leftovers in the bit fields.
    static RW_VAR Request(const char *kind, int start, int count, int reqType = 3, int reqId = 41)
    {
        // Station 5 differs from the fixture's station 1, so it shows whether the driver replaced
        // it.
        RW_VAR v = Var(kind, start, count, 5);
        v.reqType = reqType;
        v.reqId = reqId;
        v.regText = QStringLiteral("text");
        v.comParam1 = 11;
        v.comParam2 = 12;
        v.userData = 13;
        v.userData2 = 14;
        // Non-zero on purpose: the conversion clears both bit fields, and a refused request must
        // keep them.
        v.bitOffset = 3;
        v.bitCount = 4;
        return v;
    }

    static Pieces Queued()
    {
        Pieces p;
        for (const RW_VAR &v : PLC_driver.onceReadList)
            p.push_back({v.startAddr, v.count});
        return p;
    }
};

}  // namespace

TEST_F(OnceReadQueue, RequestsAreConvertedToReadUnitsAndCut)
{
    struct Case
    {
        const char *kind;
        // start and count are in the host's units, maxUnits in read units. For 32CV the limit is
        // rounded down to an even number but to no less than 2, so that no register is split: 5
        // gives pieces of 4, and 1 gives pieces of 2.
        int start, count, maxUnits;
        // For bits the start is rounded down to a multiple of 8 and the size is (start % 8 +
        // count) / 8 + 1 bytes. M 7 with count 1 gives 8 / 8 + 1 = 2 bytes from M0. The next piece
        // starts 8 addresses further per byte, so X 0 with count 200 gives 26 bytes, 16 at 0 and
        // 10 at 128. D_bit works the same way with 16 in place of 8, and its start becomes a D
        // register number.
        Pieces pieces;
    } const cases[] = {
        // Bit kinds: bytes, one more than the integer quotient.
        {"M", 3, 2, 16, {{0, 1}}},
        {"M", 0, 8, 16, {{0, 2}}},
        {"M", 7, 1, 16, {{0, 2}}},
        {"Y", 9, 6, 16, {{8, 1}}},
        {"X", 0, 200, 16, {{0, 16}, {128, 10}}},
        {"M", 0, 256, 16, {{0, 16}, {128, 16}, {256, 1}}},
        {"SM", 20, 0, 16, {{16, 1}}},
        // Word kinds: as registered.
        {"D", 100, 40, 16, {{100, 16}, {116, 16}, {132, 8}}},
        {"CV", 3, 32, 16, {{3, 16}, {19, 16}}},
        {"SD", 0, 1, 16, {{0, 1}}},
        // "D_bit": the D registers holding the bits.
        {"D_bit", 100 * 16 + 5, 3, 16, {{100, 1}}},
        {"D_bit", 100 * 16 + 15, 1, 16, {{100, 2}}},
        {"D_bit", 100 * 16, 16, 16, {{100, 2}}},
        {"D_bit", 0, 16 * 20, 16, {{0, 16}, {16, 5}}},
        // Texts outside the twelve are cut like registers.
        {"Q", 5, 20, 16, {{5, 16}, {21, 4}}},
        // "32CV": units in the count, whole registers in the step.
        {"32CV", 0, 40, 16, {{0, 16}, {8, 16}, {16, 8}}},
        {"32CV", 4, 16, 16, {{4, 16}}},
        {"32CV", 0, 10, 5, {{0, 4}, {2, 4}, {4, 2}}},
        {"32CV", 0, 4, 1, {{0, 2}, {1, 2}}},
        // maxUnits below 1 is taken as 1.
        {"D", 0, 3, 0, {{0, 1}, {1, 1}, {2, 1}}},
        {"M", 0, 16, -4, {{0, 1}, {8, 1}, {16, 1}}},
        {"32CV", 0, 4, -1, {{0, 2}, {1, 2}}},
        {"D_bit", 33, 40, 0, {{2, 1}, {3, 1}, {4, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.start) + "," + std::to_string(c.count) +
                     " maxUnits " + std::to_string(c.maxUnits));
        // Entries left from the case before would add to the returned length and could swallow
        // equal pieces as duplicates.
        PLC_driver.onceReadList.clear();
        info.maxUnits = c.maxUnits;
        RW_VAR v = Request(c.kind, c.start, c.count);
        EXPECT_EQ(AddListOnceReadVar(&v), int(c.pieces.size()));
        EXPECT_EQ(Queued(), c.pieces);
        for (const RW_VAR &e : PLC_driver.onceReadList) {
            // The kind stays as the host wrote it, also for D_bit, though start and count are
            // already in D registers.
            EXPECT_EQ(e.regType, QString::fromLatin1(c.kind));
            EXPECT_EQ(e.reqType, 3);
            EXPECT_EQ(e.reqId, 41);
            EXPECT_EQ(e.rwFlag, 0);
            EXPECT_EQ(e.station, 1);
            EXPECT_EQ(e.regText, QStringLiteral("text"));
            EXPECT_EQ(e.comParam1, 11);
            EXPECT_EQ(e.comParam2, 12);
            EXPECT_EQ(e.bitOffset, 0);
            EXPECT_EQ(e.bitCount, 0);
        }
        // The host's record is the working copy: it is left holding the last piece.
        EXPECT_EQ(std::make_pair(v.startAddr, v.count), c.pieces.back());
        EXPECT_EQ(v.bitOffset, 0);
        EXPECT_EQ(v.bitCount, 0);
        EXPECT_EQ(v.station, 1);
        EXPECT_EQ(v.regType, QString::fromLatin1(c.kind));
    }
}

TEST_F(OnceReadQueue, StationIsReplacedOnlyInSingleStationMode)
{
    // Set apart from both the fixture's 1 and the request's 5, so the station of the result tells
    // where it came from.
    info.station = 2;
    RW_VAR v = Request("D", 0, 20);
    AddListOnceReadVar(&v);
    EXPECT_EQ(v.station, 2);

    info.multiStation = 1;
    RW_VAR w = Request("D", 50, 20);
    AddListOnceReadVar(&w);
    EXPECT_EQ(w.station, 5);

    // Each request of 20 registers was cut into 16 and 4, hence two entries per station.
    ASSERT_EQ(PLC_driver.onceReadList.size(), 4);
    const int stations[] = {2, 2, 5, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PLC_driver.onceReadList.at(i).station, stations[i]) << i;
}

TEST_F(OnceReadQueue, NothingIsQueuedForNoUnitsOrANegativeCount)
{
    // With one entry already queued, a result of 1 means the list did not grow, and it can't be
    // confused with the 0 of a refusal.
    RW_VAR first = Request("D", 0, 1);
    ASSERT_EQ(AddListOnceReadVar(&first), 1);

    // A word count of 0 converts to no read unit.
    RW_VAR none = Request("D", 7, 0);
    EXPECT_EQ(AddListOnceReadVar(&none), 1);
    EXPECT_EQ(std::make_pair(none.startAddr, none.count), std::make_pair(7, 0));

    // The bit kinds matter here: the quotient rule applied to -5 would give -5 / 8 + 1 = 1 byte,
    // so a negative count must be caught apart from the conversion.
    for (const char *kind : {"D", "M", "D_bit", "32CV"}) {
        SCOPED_TRACE(kind);
        RW_VAR neg = Request(kind, 16, -5);
        EXPECT_EQ(AddListOnceReadVar(&neg), 1);
    }
    EXPECT_EQ(Queued(), (Pieces{{0, 1}}));
}

TEST_F(OnceReadQueue, NegativeStartIsRefusedAndTheRecordUntouched)
{
    RW_VAR first = Request("D", 0, 40);
    ASSERT_EQ(AddListOnceReadVar(&first), 3);

    for (int start : {-1, -16, int(0x80000000)}) {
        SCOPED_TRACE(start);
        RW_VAR v = Request("M", start, 9);
        // The result is 0 although three entries are waiting. That sets a refusal apart from a
        // request that merely adds nothing.
        EXPECT_EQ(AddListOnceReadVar(&v), 0);
        EXPECT_EQ(v.startAddr, start);
        EXPECT_EQ(v.count, 9);
        // Even the station is unchanged, so the start has to be checked before the record is used
        // as the working copy.
        EXPECT_EQ(v.station, 5);
        EXPECT_EQ(v.bitOffset, 3);
        EXPECT_EQ(v.bitCount, 4);
    }
    EXPECT_EQ(PLC_driver.onceReadList.size(), 3);
    EXPECT_EQ(AddListOnceReadVar(nullptr), 0);
}

TEST_F(OnceReadQueue, TheSameRequestWhileQueuedIsQueuedOnce)
{
    RW_VAR a = Request("D", 100, 40);
    ASSERT_EQ(AddListOnceReadVar(&a), 3);
    RW_VAR again = Request("D", 100, 40);
    // Repeating the request is not an error; the host gets the unchanged length of 3.
    EXPECT_EQ(AddListOnceReadVar(&again), 3);
    // A request covering one of the queued pieces exactly adds nothing either.
    RW_VAR middle = Request("D", 116, 16);
    EXPECT_EQ(AddListOnceReadVar(&middle), 3);

    // Any difference in the key makes a new piece.
    RW_VAR otherId = Request("D", 100, 40, 3, 42);
    EXPECT_EQ(AddListOnceReadVar(&otherId), 6);
    RW_VAR otherType = Request("D", 100, 16, 4, 41);
    EXPECT_EQ(AddListOnceReadVar(&otherType), 7);
    RW_VAR otherKind = Request("SD", 100, 16);
    EXPECT_EQ(AddListOnceReadVar(&otherKind), 8);
    // Same start but one register less: overlapping a queued piece is not enough, since the count
    // has to match as well.
    RW_VAR otherCount = Request("D", 100, 15);
    EXPECT_EQ(AddListOnceReadVar(&otherCount), 9);
    // In single-station mode the driver would overwrite the 9 set below with its own station, and
    // the piece would count as a duplicate.
    info.multiStation = 1;
    RW_VAR otherStation = Request("D", 100, 16);
    otherStation.station = 9;
    EXPECT_EQ(AddListOnceReadVar(&otherStation), 10);
    info.multiStation = 0;

    // Bits converted to the same bytes are the same piece.
    RW_VAR m1 = Request("M", 1, 2);
    // M1 to M2 and M4 to M6 both lie in the byte at M0, so both convert to start 0, count 1. The
    // first raised the list to 11 and the second leaves it there.
    RW_VAR m2 = Request("M", 4, 3);
    AddListOnceReadVar(&m1);
    EXPECT_EQ(AddListOnceReadVar(&m2), 11);
}

// A read is queued whole or not at all; one the list has no room for is
// refused with 0 and leaves the host's record as an accepted one would.
TEST_F(OnceReadQueue, TheListHoldsAtMost1024Entries)
{
    for (int i = 0; i < 1020; ++i) {
        RW_VAR v = Request("D", i, 1, 2, i);
        ASSERT_EQ(AddListOnceReadVar(&v), i + 1);
    }
    // Eight pieces, room for four: none is queued.
    RW_VAR big = Request("D", 0, 8 * 16, 9, 9);
    EXPECT_EQ(AddListOnceReadVar(&big), 0);
    ASSERT_EQ(PLC_driver.onceReadList.size(), 1020);
    EXPECT_EQ(std::make_pair(big.startAddr, big.count), std::make_pair(7 * 16, 16));
    EXPECT_EQ(big.station, 1);
    EXPECT_TRUE(driverState.failedOnceReads.isEmpty());

    // Four pieces fit exactly.
    RW_VAR four = Request("D", 0, 4 * 16, 9, 10);
    EXPECT_EQ(AddListOnceReadVar(&four), 1024);
    RW_VAR more = Request("M", 0, 1, 9, 11);
    EXPECT_EQ(AddListOnceReadVar(&more), 0);
    // A read whose pieces are all queued already needs no room.
    RW_VAR same = Request("D", 0, 4 * 16, 9, 10);
    EXPECT_EQ(AddListOnceReadVar(&same), 1024);
    EXPECT_TRUE(driverState.failedOnceReads.isEmpty());
    // One that needs a piece more is refused, and the request it shares its
    // number with is marked failed: its notice will say 2.
    RW_VAR longer = Request("D", 0, 5 * 16, 9, 10);
    EXPECT_EQ(AddListOnceReadVar(&longer), 0);
    EXPECT_EQ(driverState.failedOnceReads, (QVector<RequestKey>{{9, 10}}));
    EXPECT_EQ(PLC_driver.onceReadList.size(), 1024);

    // Once the scheduler has made room, new requests fit again.
    PLC_driver.onceReadList.removeFirst();
    EXPECT_EQ(AddListOnceReadVar(&more), 1024);
    EXPECT_EQ(PLC_driver.onceReadList.last().reqId, 11);
}

TEST_F(OnceReadQueue, HugeCountsAreCappedAndTheCyclicPassIsLeftAlone)
{
    info.maxUnits = 0x7FFFFFFF;
    // Both values belong to the cyclic pass and are set here so that a change made by the queueing
    // would show at the end.
    PLC_driver.readCount = 2;
    info.listDone = 1;
    RW_VAR v = Request("D", 0, 0x7FFFFFFF);
    EXPECT_EQ(AddListOnceReadVar(&v), 1);
    EXPECT_EQ(Queued(), (Pieces{{0, 65536}}));
    // Adding the bit offset 5 to this count would leave the int range, so the count must be
    // limited without forming that sum in int.
    RW_VAR m = Request("M", 5, 0x7FFFFFFF);
    EXPECT_EQ(AddListOnceReadVar(&m), 2);
    EXPECT_EQ(PLC_driver.onceReadList.last().count, 65536);
    EXPECT_EQ(PLC_driver.readCount, 2);
    EXPECT_EQ(info.listDone, 1);
}

TEST_F(OnceReadQueue, BeforeTheHostRecordIsKnownNothingIsQueued)
{
    FreshDriver();
    RW_VAR v = Request("D", 0, 4);
    EXPECT_EQ(AddListOnceReadVar(&v), 0);
    EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
}

// The one-shot list at its turns in the scheduler.
class OnceReadTurn : public DriverTest
{
};

TEST_F(OnceReadTurn, AnEntryOfAnUnknownKindLeavesWithStatus2)
{
    RW_VAR q = Var("Q", 5, 1);
    q.reqType = 3;
    q.reqId = 9;
    RW_VAR d = Var("D", 10, 1);
    d.reqType = 3;
    d.reqId = 10;
    // An unknown kind is accepted into the queue. It is sorted out at its turn, where the host
    // learns of it by a notice.
    ASSERT_EQ(AddListOnceReadVar(&q), 1);
    ASSERT_EQ(AddListOnceReadVar(&d), 2);

    // The turn is used up by dropping the entry: no frame is built, and the D read has to wait for
    // the next call.
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 3, 9, 2}}));
    ASSERT_EQ(PLC_driver.onceReadList.size(), 1);
    EXPECT_EQ(PLC_driver.onceReadList.first().regType, QStringLiteral("D"));

    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    // Registers take two bytes each, so D10 lies 20 bytes, 0x14, past the address 1C00 of D0.
    EXPECT_EQ(p->frame.mid(5, 4), QByteArray("1C14"));
    QByteArray r = Reply("0100");
    EXPECT_EQ(DataCom(&r), 1);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 3, 9, 2}, {7, 3, 10, 1}}));
    EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
}

TEST_F(OnceReadTurn, UnknownPieceOfALongerRequestGivesNoNoticeOfItsOwn)
{
    // Two pieces of "Q" with one key: the first leaves silently, the second
    // gives the one notice.
    RW_VAR q = Var("Q", 0, 20);
    q.reqType = 1;
    q.reqId = 2;
    // 20 units are cut like registers into 16 and 4, which gives the two pieces.
    ASSERT_EQ(AddListOnceReadVar(&q), 2);
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(ComCommunication(), nullptr);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 1, 2, 2}}));
    EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
}

TEST_F(OnceReadTurn, DBitIsReadAndStoredAsTheDRegisters)
{
    RW_VAR v = Var("D_bit", 100 * 16 + 14, 4);  // D100 bit 14 to D101 bit 1
    v.reqType = 2;
    v.reqId = 4;
    // Bit 14 of D100 plus 4 bits gives (14 + 4) / 16 + 1 = 2 registers, which fit in one piece.
    ASSERT_EQ(AddListOnceReadVar(&v), 1);
    EXPECT_EQ(PLC_driver.onceReadList.first().regType, QStringLiteral("D_bit"));

    Protocol *p = ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame.mid(5, 4), QByteArray("1CC8"));
    // The length is in bytes: two registers, 04.
    EXPECT_EQ(p->frame.mid(9, 2), QByteArray("04"));
    // The entry still said D_bit in the queue. The frame's variable names D, so the reply is
    // stored in dArea.
    EXPECT_EQ(p->var.regType, QStringLiteral("D"));
    // Each register comes low byte first: 3412 is 0x1234 and FF7F is 0x7FFF. Whole registers are
    // stored, not just the four bits asked for.
    QByteArray r = Reply("3412FF7F");
    EXPECT_EQ(DataCom(&r), 1);
    EXPECT_EQ(PLC_driver.dArea[100], 0x1234);
    EXPECT_EQ(PLC_driver.dArea[101], 0x7FFF);
    EXPECT_EQ(PLC_driver.dArea[102], 0);
    EXPECT_EQ(Notices(), (std::vector<Notice>{{7, 2, 4, 1}}));
    EXPECT_TRUE(PLC_driver.onceReadList.isEmpty());
}
