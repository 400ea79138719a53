// SPDX-License-Identifier: MIT
// One driver object per copy of the library: two copies loaded side by side
// (each from a path of its own) are two drivers, each with its own record,
// lists, pending frame and image, as a host with two lines loads them.
#include "HostApi.h"

using namespace host;

TEST(TwoLines, EachCopyOfTheLibraryIsADriverOfItsOwn)
{
    Driver first, second;
    ASSERT_NE(first.driverObject, nullptr);
    ASSERT_NE(second.driverObject, nullptr);
    EXPECT_NE(first.driverObject, second.driverObject);
    EXPECT_NE(first.symbol("ComCommunication"), second.symbol("ComCommunication"));

    ComInfo info[2];
    for (int i = 0; i < 2; ++i) {
        std::memset(&info[i], 0, sizeof info[i]);
        info[i][ComInfo::MaxUnits] = 16;
        info[i][ComInfo::Station] = 1 + i;
        info[i][ComInfo::RetryLimit] = 2;
        info[i][ComInfo::WriteMode] = 2;
    }
    first.SetComInfo(&info[0]);
    second.SetComInfo(&info[1]);
    QByteArray v = Bytes({0x34, 0x12});
    EXPECT_EQ(first.SetRegisterData(QStringLiteral("D"), 0, 0, &v, 1), 1);
    EXPECT_EQ(first.object().writeList.size(), 1);
    EXPECT_TRUE(second.object().writeList.isEmpty());
    EXPECT_EQ(second.ComCommunication(), nullptr);
    EXPECT_EQ(info[1][ComInfo::ListDone], 1);

    Protocol *p = first.ComCommunication();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame.mid(1, 2), QByteArray("01"));
    QByteArray out;
    first.GetRegisterData(QStringLiteral("D"), 0, 0, &out, 1);
    EXPECT_EQ(out, Bytes({0x34, 0x12}));
    second.GetRegisterData(QStringLiteral("D"), 0, 0, &out, 1);
    EXPECT_EQ(out, Bytes({0, 0}));
}
