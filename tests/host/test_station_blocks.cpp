// SPDX-License-Identifier: MIT
// The per-station blocks are the host's too: extendList is a member of the
// exported driver object, and a host may change it between calls. Whatever
// it does, a block is the first match from the start of the list.
#include "HostApi.h"

using namespace host;

namespace {

EXTENDVAR Block(int station, const char *kind, int startAddr, const QByteArray &data)
{
    EXTENDVAR b;
    b.station = station;
    b.regType = QString::fromLatin1(kind);
    b.startAddr = startAddr;
    b.data = data;
    return b;
}

class StationBlocks : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        info[ComInfo::MultiStation] = 1;
        info[ComInfo::WriteMode] = 0;  // host values go straight into the blocks
    }

    QList<EXTENDVAR> &blocks() { return drv.object().extendList; }

    void put(const char *kind, int start, int station, QByteArray values, int count)
    {
        EXPECT_EQ(drv.SetRegisterData(QString::fromLatin1(kind), start, station, &values, count), 1);
    }
};

}  // namespace

TEST_F(StationBlocks, TheHostsOwnListIsFollowedAfterEveryKindOfChange)
{
    put("D", 100, 1, Bytes({0x11, 0x11, 0x22, 0x22}), 2);  // blocks D100, D101
    put("M", 8, 2, Bytes({1}), 1);                          // block M8 of station 2
    ASSERT_EQ(blocks().size(), 3);
    ASSERT_EQ(read("D", 101, 1), Bytes({0x22, 0x22}));

    // A block prepended for D101 is found before the driver's own.
    blocks().prepend(Block(1, "D", 101, Bytes({0x33, 0x33})));
    EXPECT_EQ(read("D", 100, 2), Bytes({0x11, 0x11, 0x33, 0x33}));
    EXPECT_EQ(read("M", 8, 1, 2), Bytes({1}));

    // Writes and stored replies go to the first match too.
    put("D", 101, 1, Bytes({0x44, 0x44}), 1);
    EXPECT_EQ(blocks().at(0).data, Bytes({0x44, 0x44}));
    EXPECT_EQ(blocks().at(2).data, Bytes({0x22, 0x22}));

    // Reordered: every block keeps its keys, so every value stays.
    blocks().move(3, 0);
    blocks().swapItemsAt(1, 2);
    EXPECT_EQ(read("D", 100, 2), Bytes({0x11, 0x11, 0x44, 0x44}));
    EXPECT_EQ(read("M", 8, 1, 2), Bytes({1}));

    // A block whose keys the host rewrote in place, the list's size kept:
    // M8 is no longer there and is made anew, at the end; M16 is the
    // host's block.
    for (EXTENDVAR &b : blocks()) {
        if (b.regType == QLatin1String("M"))
            b.startAddr = 16;
    }
    EXPECT_EQ(read("M", 8, 1, 2), Bytes({0}));
    EXPECT_EQ(blocks().size(), 5);
    EXPECT_EQ(blocks().last().startAddr, 8);
    EXPECT_EQ(read("M", 16, 1, 2), Bytes({1}));
    EXPECT_EQ(blocks().size(), 5);

    // Cleared: the next accesses make their blocks again, from an empty list.
    blocks().clear();
    EXPECT_EQ(read("D", 100, 2), QByteArray(4, '\0'));
    put("D", 101, 1, Bytes({0x55, 0x55}), 1);
    EXPECT_EQ(read("D", 100, 2), Bytes({0, 0, 0x55, 0x55}));
    ASSERT_EQ(blocks().size(), 2);
    EXPECT_EQ(blocks().at(1).startAddr, 101);
}

TEST_F(StationBlocks, RepliesAreStoredIntoTheFirstMatchAfterTheListChanged)
{
    RW_VAR v = Var("D", 10, 2, 4);
    drv.AddListReadVar(&v);
    EXPECT_EQ(poll([](const Protocol &) { return Reply("01000200"); }), 1);
    ASSERT_EQ(blocks().size(), 2);

    // The host trims the list to its second block and puts a block of its
    // own for D10 behind it, then appends a second D11 that is never first.
    blocks().removeFirst();
    blocks().append(Block(4, "D", 10, Bytes({9, 9})));
    blocks().append(Block(4, "D", 11, Bytes({8, 8})));
    EXPECT_EQ(poll([](const Protocol &) { return Reply("03000400"); }), 1);
    ASSERT_EQ(blocks().size(), 3);
    EXPECT_EQ(blocks().at(0).data, Bytes({4, 0}));  // D11, the driver's
    EXPECT_EQ(blocks().at(1).data, Bytes({3, 0}));  // D10, the host's
    EXPECT_EQ(blocks().at(2).data, Bytes({8, 8}));  // the later D11, untouched
    EXPECT_EQ(read("D", 10, 2, 4), Bytes({3, 0, 4, 0}));

    // Emptied while the read list polls on: the reply makes its blocks again.
    blocks().clear();
    EXPECT_EQ(poll([](const Protocol &) { return Reply("05000600"); }), 1);
    EXPECT_EQ(blocks().size(), 2);
    EXPECT_EQ(read("D", 10, 2, 4), Bytes({5, 0, 6, 0}));
}

// The host rewrites blocks in place, the list's size unchanged: the next
// access finds the block under its keys as they are now, and a write lands in
// the block a read shows, also after the list grows again.
TEST_F(StationBlocks, BlocksRewrittenInPlaceAreFoundUnderTheirNewKeys)
{
    struct Case
    {
        const char *name;
        void (*edit)(QList<EXTENDVAR> &);
        int start;        // the register then read and written
        QByteArray seen;  // its value before the write
        int index;        // the block that holds it
    };
    const Case cases[] = {
        {"renumbered", [](QList<EXTENDVAR> &l) { l[0].startAddr = 200; }, 200, Bytes({0x11, 0x11}), 0},
        {"renumbered onto the next block's key", [](QList<EXTENDVAR> &l) { l[0].startAddr = 101; }, 101,
         Bytes({0x11, 0x11}), 0},
        {"moved to another station", [](QList<EXTENDVAR> &l) { l[1].station = 3; }, 101, Bytes({0, 0}), 2},
        {"cleared and one block appended",
         [](QList<EXTENDVAR> &l) {
             l.clear();
             l.append(Block(1, "D", 300, Bytes({0x33, 0x33})));
             l.append(Block(1, "D", 301, Bytes({0x44, 0x44})));
         },
         301, Bytes({0x44, 0x44}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blocks().clear();
        put("D", 100, 1, Bytes({0x11, 0x11, 0x22, 0x22}), 2);
        ASSERT_EQ(blocks().size(), 2);
        c.edit(blocks());
        const int size = blocks().size();

        EXPECT_EQ(read("D", c.start, 1), c.seen);
        put("D", c.start, 1, Bytes({0x77, 0x77}), 1);
        ASSERT_GT(blocks().size(), c.index);
        EXPECT_EQ(blocks().at(c.index).data, Bytes({0x77, 0x77}));
        EXPECT_EQ(blocks().size(), qMax(size, c.index + 1));

        // A block made for another register does not bring the old value back.
        EXPECT_EQ(read("D", 500, 1), Bytes({0, 0}));
        EXPECT_EQ(read("D", c.start, 1), Bytes({0x77, 0x77}));
    }
}
