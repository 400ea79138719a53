// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A pending read frame for v, as the scheduler makes it.
void Pending(const RW_VAR &v)
{
    PLC_driver.protocolList.clear();
    ReadRegister(&v);
    ASSERT_FALSE(PLC_driver.protocolList.isEmpty());
}

// Data characters whose unit k decodes to a value of its own.
QByteArray UnitChars(int units, int charsPerUnit)
{
    QByteArray d;
    for (int k = 0; k < units; ++k)
        for (int c = 0; c < charsPerUnit; ++c)
            d.append(support::Digit(unsigned(k + 1 + 3 * c)));
    return d;
}

// The value unit k of UnitChars takes when decoded: bytes of two characters,
// least significant byte first.
quint32 UnitValue(int k, int charsPerUnit)
{
    quint32 v = 0;
    for (int b = 0; b < charsPerUnit / 2; ++b) {
        const quint32 hi = quint32((k + 1 + 3 * (2 * b)) & 0xF);
        const quint32 lo = quint32((k + 1 + 3 * (2 * b + 1)) & 0xF);
        v |= (hi << 4 | lo) << (8 * b);
    }
    return v;
}

class StoreSpans : public DriverTest
{
};

}  // namespace

// Blocks that hang over either end of an area store the units that lie
// inside, each into its own element, and no other.
TEST_F(StoreSpans, UnitsInsideAnAreaLandInTheirElements)
{
    struct Case
    {
        const char *kind;
        int start;       // startAddr of the block
        int units;       // units in the reply
        int firstInside; // first unit whose element exists
        int lastInside;  // last one
        int element0;    // element of unit firstInside
    };
    const Case cases[] = {
        {"D", -3, 6, 3, 5, 0},    {"D", 8998, 4, 0, 1, 8998}, {"CV", 198, 4, 0, 1, 198},
        {"M", -16, 4, 2, 3, 0},   {"Y", 496, 4, 0, 1, 62},    {"32CV", -2, 4, 2, 3, 0},
        {"32CV", 54, 4, 0, 1, 54}, {"SD", 10, 3, 0, 2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.start));
        FreshDriver();
        SetComInfo(&info);
        const RegisterKind *k = FindKind(QString::fromLatin1(c.kind));
        ASSERT_NE(k, nullptr);
        const int chars = k->isBit() ? 2 : k->unit == Unit::Word16 ? 4 : 8;
        // Counts in the kind's units: bits for bit kinds, 16-bit units for words.
        const int count = k->isBit() ? 8 * c.units : k->unit == Unit::Word32 ? 2 * c.units : c.units;
        RW_VAR v = Var(c.kind, c.start, count);
        Pending(v);
        QByteArray r = Reply(UnitChars(c.units, chars));
        PLC_driver.protocolList.first().dataLen = c.units * chars;
        SaveToLocalDataErea(&r);
        for (int u = c.firstInside; u <= c.lastInside; ++u) {
            const int e = c.element0 + (u - c.firstInside);
            quint32 got = 0;
            if (k->isBit())
                got = static_cast<quint8 *>(k->area(PLC_driver))[e];
            else if (k->unit == Unit::Word16)
                got = static_cast<quint16 *>(k->area(PLC_driver))[e];
            else
                got = static_cast<quint32 *>(k->area(PLC_driver))[e];
            EXPECT_EQ(got, UnitValue(u, chars)) << "unit " << u << " element " << e;
        }
    }
}

// A reply shorter than its frame promises, for a block that also starts
// before its area: only the units both inside the reply and inside the area.
TEST_F(StoreSpans, ShortReplyAndAreaEdgeTogether)
{
    RW_VAR v = Var("D", -1, 4);
    Pending(v);
    PLC_driver.dArea[2] = 77;
    // The reply ends after three whole units and half of a fourth.
    QByteArray r = QByteArray("\x06" "015100") + UnitChars(3, 4) + "12";
    SaveToLocalDataErea(&r);
    EXPECT_EQ(PLC_driver.dArea[0], UnitValue(1, 4));
    EXPECT_EQ(PLC_driver.dArea[1], UnitValue(2, 4));
    EXPECT_EQ(PLC_driver.dArea[2], 77);
}

// Runs of every length up to 40 units from places inside an area and
// hanging over either of its ends, whole or cut short by the reply, with
// upper- and lower-case digits: every element a unit lands in holds what
// decoding that unit's characters one by one gives, and no other byte of the
// driver changes.
TEST_F(StoreSpans, RunsOfEveryLengthDecodeAsTheirUnitsOneByOne)
{
    const auto value = [](int b) { return b >= 0x30 && b <= 0x3F ? b & 0x0F : b >= 0x41 ? (b - 0x37) % 16 : 0; };
    const char digits[] = "0123456789ABCDEFabcdef";
    for (const char *kind : {"M", "D", "32CV"}) {
        const RegisterKind *k = FindKind(QString::fromLatin1(kind));
        ASSERT_NE(k, nullptr);
        const int width = k->elementBytes();
        const int chars = 2 * width;
        for (int units = 1; units <= 40; ++units) {
            for (int first : {-9, -1, 0, 5, k->elements - units + 3}) {
                for (int cut : {0, chars + 2}) {
                    SCOPED_TRACE(testing::Message() << kind << ": " << units << " units from element " << first
                                                    << ", reply cut by " << cut);
                    FreshDriver();
                    SetComInfo(&info);
                    const int start = k->isBit() ? 8 * first : first;
                    // Counts of frames: bytes for bit kinds, 16-bit units for words.
                    const int count = k->unit == Unit::Word32 ? 2 * units : units;
                    Pending(Var(kind, start, count));
                    QByteArray data;
                    for (int c = 0; c < units * chars; ++c)
                        data.append(digits[(7 * c + units + first * 3 + 100) % 22]);
                    QByteArray r = Reply(data);
                    r.chop(cut);
                    const int whole = (units * chars - qMax(0, cut - 3)) / chars;  // ETX and checksum go first

                    quint8 *base = reinterpret_cast<quint8 *>(&PLC_driver);
                    std::vector<quint8> expected(base, base + sizeof(Zentor_Electric));
                    quint8 *area = static_cast<quint8 *>(k->area(PLC_driver));
                    for (int u = 0; u < whole; ++u) {
                        const int e = first + u;
                        if (e < 0 || e >= k->elements)
                            continue;
                        // The unit's bytes, least significant first.
                        quint32 v = 0;
                        for (int b = 0; b < width; ++b) {
                            const int at = 7 + u * chars + 2 * b;
                            v |= quint32(value(quint8(r.at(at))) << 4 | value(quint8(r.at(at + 1)))) << (8 * b);
                        }
                        const quint8 v8 = quint8(v);
                        const quint16 v16 = quint16(v);
                        const void *element = width == 1 ? static_cast<const void *>(&v8)
                                              : width == 2 ? static_cast<const void *>(&v16)
                                                           : static_cast<const void *>(&v);
                        std::memcpy(&expected[size_t(area - base) + size_t(e * width)], element, size_t(width));
                    }
                    SaveToLocalDataErea(&r);
                    for (size_t i = 0; i < expected.size(); ++i)
                        ASSERT_EQ(base[i], expected[i]) << "byte " << i << " of the driver";
                }
            }
        }
    }
}
