// SPDX-License-Identifier: MIT
// The cyclic list of a run over several stations, as the driver groups each
// station's variables: blocks per station and kind, neighbours merged within
// maxUnits, long variables cut, bits in whole bytes, "32CV" in whole
// registers; each block keeps its station, and the driver is left with an
// empty list and its run's station.
#include "DriverApi.h"
#include "StationList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Address at(int station, const char *kind, int start, int count = 1)
{
    Address a;
    a.kind = QString::fromLatin1(kind);
    a.info = findKind(a.kind);
    a.start = start;
    a.count = count;
    a.station = station;
    a.text = QStringLiteral("%1:%2%3").arg(station).arg(a.kind).arg(start);
    return a;
}

// "station kind start count" of each block, for short failure messages.
std::vector<std::string> blocks(const QList<RW_VAR> &list)
{
    std::vector<std::string> out;
    for (const RW_VAR &v : list) {
        EXPECT_EQ(v.reqType, 0);
        EXPECT_EQ(v.reqId, -1) << "a cyclic entry";
        EXPECT_EQ(v.rwFlag, 0);
        EXPECT_TRUE(v.data.isEmpty());
        out.push_back(QStringLiteral("%1 %2 %3 %4").arg(v.station).arg(v.regType).arg(v.startAddr).arg(v.count)
                          .toStdString());
    }
    return out;
}

// The driver through the host's own dlopen layer, configured as a run of
// several stations at station 9 (a station no address below names).
class StationList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(api.load(QStringLiteral(ZENTOR_LIBRARY_PATH), &error)) << error.toStdString();
        info.station = 9;
        info.multiStation = 1;
        info.portId = 1;
        api.SetComInfo(&info);
    }

    QList<RW_VAR> readList(const QList<Address> &addresses, int maxUnits)
    {
        info.maxUnits = maxUnits;
        const QList<RW_VAR> out = stationReadList(api, &info, addresses);
        EXPECT_EQ(info.station, 9) << "the run's station is back";
        EXPECT_TRUE(api.cyclicList().isEmpty()) << "the driver's own list is left empty";
        return out;
    }

    DriverApi api;
    COM_INFO info{};
};

TEST_F(StationList, BlocksPerStationAndKindWithinTheLimit)
{
    struct Case
    {
        const char *name;
        QList<Address> addresses;
        int maxUnits;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the same registers at two stations stay two blocks",
         {at(1, "D", 100, 2), at(2, "D", 100, 2)}, 32, {"1 D 100 2", "2 D 100 2"}},
        {"neighbours of one station merge over a gap, another station's do not join",
         {at(1, "D", 0), at(2, "D", 5), at(1, "D", 10)}, 32, {"1 D 0 11", "2 D 5 1"}},
        {"a gap past the limit opens a new block", {at(1, "D", 0), at(1, "D", 40)}, 32, {"1 D 0 1", "1 D 40 1"}},
        {"a variable inside another changes nothing", {at(3, "D", 0, 20), at(3, "D", 5, 2)}, 32, {"3 D 0 20"}},
        {"a long variable is cut at the limit", {at(1, "D", 0, 40)}, 16, {"1 D 0 16", "1 D 16 16", "1 D 32 8"}},
        {"an overlap that cannot merge is a block of its own",
         {at(1, "D", 0, 10), at(1, "D", 8, 10)}, 12, {"1 D 0 10", "1 D 8 10"}},
        {"bits go in whole bytes from a byte's first bit",
         {at(1, "M", 3, 2), at(1, "M", 12, 1), at(2, "M", 9)}, 32, {"1 M 0 2", "2 M 8 1"}},
        {"bits count bytes against the limit", {at(1, "M", 0), at(1, "M", 17)}, 2, {"1 M 0 1", "1 M 16 1"}},
        {"32CV counts two units a register, in whole registers",
         {at(1, "32CV", 0, 3), at(1, "32CV", 4)}, 5, {"1 32CV 0 4", "1 32CV 2 2", "1 32CV 4 2"}},
        {"stations in the order they first come, each one's kinds in the driver's order",
         {at(2, "M", 0), at(1, "D", 0), at(2, "D", 0), at(1, "X", 0)}, 32,
         {"2 M 0 1", "2 D 0 1", "1 X 0 1", "1 D 0 1"}},
        {"a maxUnits below 1 counts as 1", {at(1, "D", 0, 2)}, 0, {"1 D 0 1", "1 D 1 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blocks(readList(c.addresses, c.maxUnits)), c.expected);
    }
}

TEST_F(StationList, ABlockNamesItsFirstVariableAndStationsComeOnce)
{
    const QList<Address> list{at(2, "D", 7), at(1, "D", 3), at(2, "D", 5), at(1, "D", 3)};
    const QList<RW_VAR> out = readList(list, 32);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out.at(0).regText, QStringLiteral("2:D5")) << "the block's first register's variable";
    EXPECT_EQ(out.at(1).regText, QStringLiteral("1:D3"));
    EXPECT_EQ(stationsOf(list), (QList<int>{2, 1}));
}

}  // namespace
