// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

class Rotation : public DriverTest
{
};

}  // namespace

// Every good reply of a cyclic block moves the head of the read list to its
// end, short lists and long ones alike, over several whole passes.
TEST_F(Rotation, GoodRepliesTurnTheListOneEntryAtATime)
{
    for (int size : {1, 2, 3, 255, 256, 257, 700}) {
        SCOPED_TRACE(size);
        FreshDriver();
        SetComInfo(&info);
        for (int i = 0; i < size; ++i) {
            RW_VAR v = Var("D", i, 1);
            AddListReadVar(&v);
        }
        QByteArray reply = Reply(Text("0000"));
        const int turns = 2 * size + 5;
        for (int t = 1; t <= turns; ++t) {
            ASSERT_NE(ComCommunication(), nullptr);
            ASSERT_EQ(DataCom(&reply), 1);
            ASSERT_EQ(PLC_driver.readList.size(), size);
            ASSERT_EQ(PLC_driver.readList.first().startAddr, t % size) << "after turn " << t;
        }
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(PLC_driver.readList.at(i).startAddr, (turns + i) % size) << "entry " << i;
    }
}

// A host that keeps a copy of the read list keeps it unchanged while the
// driver's list turns.
TEST_F(Rotation, CopiesOfTheListAreNotTurned)
{
    for (int i = 0; i < 4; ++i) {
        RW_VAR v = Var("D", 10 * i, 1);
        AddListReadVar(&v);
    }
    const QList<RW_VAR> copy = PLC_driver.readList;
    QByteArray reply = Reply(Text("0000"));
    ASSERT_NE(ComCommunication(), nullptr);
    ASSERT_EQ(DataCom(&reply), 1);
    EXPECT_EQ(PLC_driver.readList.first().startAddr, 10);
    EXPECT_EQ(copy.first().startAddr, 0);
    EXPECT_EQ(copy.last().startAddr, 30);
}
