// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

class StationIndex : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        info.multiStation = 1;
        info.writeMode = 0;  // host values go straight into the blocks
    }
};

}  // namespace

// Many stations and registers: every (station, register) keeps a block of
// its own, found again by later reads and stores, and none is made twice.
TEST_F(StationIndex, ManyBlocksEachFoundByItsOwnKeys)
{
    const QString d = QStringLiteral("D");
    for (int station = 0; station < 60; ++station) {
        for (int reg = 0; reg < 400; ++reg) {
            QByteArray v = Bytes({reg & 0xFF, station});
            ASSERT_EQ(SetRegisterData(d, reg, station, &v, 1), 1);
        }
    }
    ASSERT_EQ(PLC_driver.extendList.size(), 60 * 400);
    for (int station = 0; station < 60; station += 7) {
        for (int reg = 0; reg < 400; reg += 13) {
            QByteArray out;
            GetRegisterData(d, reg, station, &out, 1);
            ASSERT_EQ(out, Bytes({reg & 0xFF, station})) << station << " " << reg;
        }
    }
    // The same registers of another kind are other blocks.
    QByteArray out;
    GetRegisterData(QStringLiteral("CV"), 5, 3, &out, 1);
    EXPECT_EQ(out, Bytes({0, 0}));
    EXPECT_EQ(PLC_driver.extendList.size(), 60 * 400 + 1);
    const EXTENDVAR &last = PLC_driver.extendList.last();
    EXPECT_EQ(last.station, 3);
    EXPECT_EQ(last.regType, QStringLiteral("CV"));
    EXPECT_EQ(last.startAddr, 5);
}

// Keys that differ only in the sign or the high bits of a number are
// different blocks.
TEST_F(StationIndex, ExtremeNumbersAreKeptApart)
{
    const QString d = QStringLiteral("D");
    const int numbers[] = {0, 1, -1, INT_MAX, INT_MIN, 65536, 1 << 30};
    int made = 0;
    for (int station : numbers) {
        for (int reg : {0, 1, 65536, INT_MAX}) {
            QByteArray v = Bytes({++made & 0xFF, 0});
            SetRegisterData(d, reg, station, &v, 1);
        }
    }
    EXPECT_EQ(PLC_driver.extendList.size(), made);
    made = 0;
    for (int station : numbers) {
        for (int reg : {0, 1, 65536, INT_MAX}) {
            QByteArray out;
            GetRegisterData(d, reg, station, &out, 1);
            EXPECT_EQ(out, Bytes({++made & 0xFF, 0})) << station << " " << reg;
        }
    }
    EXPECT_EQ(PLC_driver.extendList.size(), made);
}
