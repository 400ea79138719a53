// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

class HostReads : public DriverTest
{
protected:
    // The array is passed by value, so each call starts from the bytes given in out and the
    // caller's array stays as it was. A default call starts from an empty array.
    QByteArray Get(const char *kind, int start, int count, int station = 1, QByteArray out = QByteArray())
    {
        // The result is 1 even for unknown kinds and for counts of zero or less, which the tests
        // below also send through here. The return value therefore does not tell whether anything
        // was read.
        EXPECT_EQ(GetRegisterData(QString::fromLatin1(kind), start, station, &out, count), 1);
        return out;
    }
};

}  // namespace

TEST_F(HostReads, KindTableDescribesTheAreas)
{
    // The position in this list is the table index, which the driver also holds in the index
    // member. Reordering the table breaks this test.
    const char *order[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV"};
    const RegisterKind *kinds = KindTable();
    for (int i = 0; i < kKindCount; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(kinds[i].text, order[i]);
        EXPECT_EQ(kinds[i].index, i);
        // Pointers are compared, not contents: the lookup must hand out the table's own entry.
        EXPECT_EQ(FindKind(QString::fromLatin1(order[i])), &kinds[i]);
        // A bit kind stores eight units in each element, a word kind one. M has 1125 elements, so
        // 1125 * 8 = 9000 units, M0 to M8999.
        EXPECT_EQ(kinds[i].units, kinds[i].isBit() ? kinds[i].elements * 8 : kinds[i].elements);
    }
    // Near misses in case, length and blanks must not be found; the lookup neither trims nor folds
    // case.
    for (const char *other : {"d", "x", "D_bit", "", "32cv", "DD", "D ", " D", "32CV0"})
        EXPECT_EQ(FindKind(QString::fromLatin1(other)), nullptr) << other;
    EXPECT_EQ(kinds[0].area(PLC_driver), PLC_driver.xArea);
    EXPECT_EQ(kinds[11].area(PLC_driver), PLC_driver.cv32Area);
    EXPECT_EQ(kinds[2].elements, 1125);
    EXPECT_EQ(kinds[7].elements, 9000);
}

TEST_F(HostReads, BitsAndWordsComeOutInTheHostLayout)
{
    PLC_driver.mArea[1] = 0x14;  // M10 and M12 set
    EXPECT_EQ(Get("M", 10, 3), Bytes({1, 0, 1}));
    PLC_driver.yArea[1] = 0x01;
    EXPECT_EQ(Get("Y", 8, 1), Bytes({1}));
    // 300 is 0x012C, and the host gets the low byte first.
    PLC_driver.dArea[5] = 300;
    EXPECT_EQ(Get("D", 5, 1), Bytes({0x2C, 0x01}));
    // A 32CV register is 32 bits wide but its count is in 16-bit units. Two units give one
    // register, the odd third unit is dropped, and a single unit gives no bytes at all.
    PLC_driver.cv32Area[0] = 0x01020304;
    EXPECT_EQ(Get("32CV", 0, 2), Bytes({4, 3, 2, 1}));
    EXPECT_EQ(Get("32CV", 0, 3), Bytes({4, 3, 2, 1}));
    EXPECT_EQ(Get("32CV", 0, 1), QByteArray());
    PLC_driver.smArea[0] = 0x01;
    PLC_driver.sdArea[255] = 0xBEEF;
    EXPECT_EQ(Get("SM", 0, 1), Bytes({1}));
    EXPECT_EQ(Get("SD", 255, 1), Bytes({0xEF, 0xBE}));
    // The last M bit: 1124 * 8 + 7 = 8999.
    PLC_driver.mArea[1124] = 0x80;
    EXPECT_EQ(Get("M", 8999, 1), Bytes({1}));
}

TEST_F(HostReads, ArrayIsWrittenByPosition)
{
    // 0x02 sets X1 and leaves X0 clear. The two units overwrite the first two bytes, and the
    // longer array is not shortened.
    PLC_driver.xArea[0] = 0x02;
    EXPECT_EQ(Get("X", 0, 2, 1, Text("abcde")), Bytes({0, 1, 'c', 'd', 'e'}));
    EXPECT_EQ(Get("D", 0, 0, 1, Text("keep")), Text("keep"));
    EXPECT_EQ(Get("D", 0, -4, 1, Text("keep")), Text("keep"));
    EXPECT_EQ(Get("Q", 0, 2, 1, Text("keep")), Text("keep"));
    EXPECT_EQ(Get("d", 0, 2, 1, Text("keep")), Text("keep"));

    // A copy of the array that the host keeps is not written through.
    QByteArray out = Text("abcde");
    // QByteArray copies share their bytes until one is written, so the read has to detach out
    // first. Writing through a pointer to the shared bytes would change kept as well.
    const QByteArray kept = out;
    GetRegisterData(QStringLiteral("X"), 0, 1, &out, 2);
    EXPECT_EQ(out, Bytes({0, 1, 'c', 'd', 'e'}));
    EXPECT_EQ(kept, Text("abcde"));
}

TEST_F(HostReads, UnitsOutsideTheAreaReadAsZero)
{
    std::memset(PLC_driver.dArea, 0xAB, sizeof PLC_driver.dArea);
    std::memset(PLC_driver.sdArea, 0xCD, sizeof PLC_driver.sdArea);
    std::memset(PLC_driver.cArea, 0xFF, sizeof PLC_driver.cArea);
    std::memset(PLC_driver.cv32Area, 0x11, sizeof PLC_driver.cv32Area);
    // D8999 is the last register, so the second unit lies outside the area. With the area filled,
    // a zero can't come from an untouched register.
    EXPECT_EQ(Get("D", 8999, 2), Bytes({0xAB, 0xAB, 0, 0}));
    EXPECT_EQ(Get("D", -1, 2), Bytes({0, 0, 0xAB, 0xAB}));
    EXPECT_EQ(Get("C", 255, 2), Bytes({1, 0}));
    EXPECT_EQ(Get("C", -1, 2), Bytes({0, 1}));
    // Index 55 is the last 32CV register. Four units are two registers, and the second one is
    // outside.
    EXPECT_EQ(Get("32CV", 55, 4), Bytes({0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0}));
    // The second unit would be at INT_MAX + 1, which int can't hold, so the range check must not
    // depend on that sum.
    EXPECT_EQ(Get("D", INT_MAX, 2), QByteArray(4, '\0'));
    EXPECT_EQ(Get("M", INT_MIN, 3), QByteArray(3, '\0'));
    // A count beyond any PLC's memory is cut to 65536 units.
    EXPECT_EQ(Get("D", 0, INT_MAX).size(), 2 * 65536);
}

// Reads of every length up to 40 units of each word kind, from places
// inside its area and hanging over either end, into an array that is
// shorter or longer than the values: each unit holds its element's value
// bytes (0 outside the area), bytes behind the values keep what they held.
TEST_F(HostReads, RunsOfEveryLengthReadAsTheirUnitsOneByOne)
{
    for (int i = 0; i < kKindCount; ++i) {
        const RegisterKind &k = KindTable()[i];
        if (k.isBit())
            continue;
        // The area is filled bytewise in steps of 7, offset by the kind's index, so neighbouring
        // bytes differ and a read shifted by a byte or a register shows.
        quint8 *area = static_cast<quint8 *>(k.area(PLC_driver));
        const int width = k.elementBytes();
        for (int b = 0; b < k.elements * width; ++b)
            area[b] = quint8(b * 7 + i);
        for (int units = 1; units <= 40; ++units) {
            // The starts cover runs wholly in front of the area (-41 with at most 40 units ends at
            // -2), across its front, inside it, ending exactly on the last element, five past it,
            // and wholly behind it.
            for (int first : {-41, -9, -1, 0, 3, k.elements - units, k.elements - units + 5, k.elements}) {
                // An empty array has to grow, 7 bytes can end within a value, and 200 exceeds the
                // longest run of 40 * 4 = 160 bytes, so a tail remains to be checked.
                for (int had : {0, 7, 200}) {
                    SCOPED_TRACE(testing::Message() << k.text << ": " << units << " units from " << first
                                                    << " into " << had << " bytes");
                    const QByteArray before(had, 'x');
                    const int count = k.unit == Unit::Word32 ? 2 * units : units;
                    const QByteArray got = Get(k.text, first, count, 1, before);
                    QByteArray expected = before;
                    if (expected.size() < units * width)
                        expected.resize(units * width);
                    // The expected bytes are built one unit at a time, independently of how the
                    // driver copies a run.
                    for (int u = 0; u < units; ++u) {
                        const int e = first + u;
                        quint32 value = 0;
                        if (e >= 0 && e < k.elements && width == 2)
                            value = static_cast<const quint16 *>(k.area(PLC_driver))[e];
                        else if (e >= 0 && e < k.elements)
                            value = static_cast<const quint32 *>(k.area(PLC_driver))[e];
                        for (int b = 0; b < width; ++b)
                            expected[u * width + b] = char(value >> (8 * b));
                    }
                    ASSERT_EQ(got, expected);
                }
            }
        }
    }
}

TEST_F(HostReads, MultiStationReadsMakeMissingBlocks)
{
    info.multiStation = 1;
    // The missing block is created by the read itself and starts as zeros, so the first read gives
    // 0 for both bits.
    EXPECT_EQ(Get("Y", 8, 2, 3), Bytes({0, 0}));
    ASSERT_EQ(PLC_driver.extendList.size(), 1);
    EXPECT_EQ(PLC_driver.extendList[0].station, 3);
    EXPECT_EQ(PLC_driver.extendList[0].regType, QStringLiteral("Y"));
    EXPECT_EQ(PLC_driver.extendList[0].startAddr, 8);
    EXPECT_EQ(PLC_driver.extendList[0].data, QByteArray(4, '\0'));
    EXPECT_EQ(Get("Y", 8, 2, 3), Bytes({0, 0}));
    EXPECT_EQ(PLC_driver.extendList.size(), 1);

    // M6 to M9 straddle two bytes, so two blocks are added, starting at M0 and M8. Below, 0x80
    // sets M7 and 0x02 sets M9, which gives 0, 1, 0, 1.
    EXPECT_EQ(Get("M", 6, 4, 1), QByteArray(4, '\0'));
    ASSERT_EQ(PLC_driver.extendList.size(), 3);
    EXPECT_EQ(PLC_driver.extendList[1].startAddr, 0);
    EXPECT_EQ(PLC_driver.extendList[2].startAddr, 8);
    PLC_driver.extendList[1].data = Bytes({0x80});
    PLC_driver.extendList[2].data = Bytes({0x02});
    EXPECT_EQ(Get("M", 6, 4, 1), Bytes({0, 1, 0, 1}));

    // Registers get one block each: D100 to D102 add three to the three already there, and index 4
    // is D101.
    EXPECT_EQ(Get("D", 100, 3, 1).size(), 6);
    EXPECT_EQ(PLC_driver.extendList.size(), 6);
    PLC_driver.extendList[4].data = Bytes({0x34});  // too short for a register
    EXPECT_EQ(Get("D", 100, 3, 1), QByteArray(6, '\0'));
    // The image is not consulted in this mode.
    PLC_driver.dArea[100] = 99;
    EXPECT_EQ(Get("D", 100, 1, 1), Bytes({0, 0}));
}

TEST_F(HostReads, MultiStationReadWritesByPositionIntoANonEmptyArray)
{
    info.multiStation = 1;
    Get("D", 0, 1, 2);
    // The block holds four bytes, but one register takes just the first two; the host's bytes from
    // the third on stay.
    PLC_driver.extendList[0].data = Bytes({0x34, 0x12, 0, 0});
    EXPECT_EQ(Get("D", 0, 1, 2, Text("abcdef")), Bytes({0x34, 0x12, 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(Get("M", 0, 2, 2, Text("xyz")), Bytes({0, 0, 'z'}));
}

TEST_F(HostReads, MultiStationFirstMatchWinsAndStationsAreSeparate)
{
    // Both reads use the same address, so the station alone separates the blocks. SD 7 then gets a
    // third block, since the kind is part of the key too.
    info.multiStation = 1;
    Get("D", 7, 1, 1);
    Get("D", 7, 1, 2);
    PLC_driver.extendList[0].data = Bytes({1, 0});
    PLC_driver.extendList[1].data = Bytes({2, 0});
    EXPECT_EQ(Get("D", 7, 1, 1), Bytes({1, 0}));
    EXPECT_EQ(Get("D", 7, 1, 2), Bytes({2, 0}));
    EXPECT_EQ(Get("SD", 7, 1, 1), Bytes({0, 0}));
    EXPECT_EQ(PLC_driver.extendList.size(), 3);
}

TEST_F(HostReads, UnusedGettersOfSixteenBitAreas)
{
    quint16 area[2] = {0x0005, 0x8000};
    QByteArray out;
    GetBitFromUS(out, Area<quint16>{area, 2}, 0, 3);
    EXPECT_EQ(out, Bytes({1, 0, 1}));
    out.clear();
    // Bit 31 is the top bit of the second element, 0x8000. Bit 32 is past the two elements and
    // reads as 0.
    GetBitFromUS(out, Area<quint16>{area, 2}, 31, 2);
    EXPECT_EQ(out, Bytes({1, 0}));
}
