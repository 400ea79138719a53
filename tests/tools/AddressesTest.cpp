// SPDX-License-Identifier: MIT
// Addresses as users write them, project-file lines, and the names a run's
// values are given.
#include "Addresses.h"
#include "ProjectFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the driver's check would fill in, for the kinds counted from 0 in
// decimal (D, M): enough to name values.
Address checked(const char *text)
{
    Address a;
    QString error;
    EXPECT_TRUE(splitAddress(QString::fromLatin1(text), &a, &error)) << text << ": " << error.toStdString();
    a.info = findKind(a.kind);
    a.start = a.digits.toInt();
    return a;
}

TEST(Addresses, TextIsSplitIntoStationKindBitCountAndType)
{
    struct Case {
        const char *text;
        const char *normal;  // as kept
        int station;
        const char *kind;
        const char *digits;
        int values;
        int count;
        const char *type;
        int bit;
    };
    const Case cases[] = {
        {"d100", "D100", -1, "D", "100", 1, 1, "", -1},
        {"sd9000:2", "SD9000:2", -1, "SD", "9000", 2, 2, "", -1},
        {"32cv200:u64", "32CV200:u64", -1, "32CV", "200", 1, 2, "u64", -1},
        {"x17", "X17", -1, "X", "17", 1, 1, "", -1},
        {"3:D100", "3:D100", 3, "D", "100", 1, 1, "", -1},
        {"0:tv5", "0:TV5", 0, "TV", "5", 1, 1, "", -1},
        {"3:d100.5", "3:D100.5", 3, "D", "100", 1, 1, "bit", 5},
        {"D100.15", "D100.15", -1, "D", "100", 1, 1, "bit", 15},
        {"D100:str8", "D100:str8", -1, "D", "100", 1, 4, "str8", -1},
        {"D100:2:str7", "D100:2:str7", -1, "D", "100", 2, 8, "str7", -1},
        {"D0:3:F64-hi", "D0:3:F64-hi", -1, "D", "0", 3, 12, "f64-hi", -1},
        {"D0:bcd32", "D0:bcd32", -1, "D", "0", 1, 2, "bcd32", -1},
        {"255:M0:8", "255:M0:8", 255, "M", "0", 8, 8, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Address a;
        QString error;
        ASSERT_TRUE(splitAddress(QString::fromLatin1(c.text), &a, &error)) << error.toStdString();
        EXPECT_EQ(a.text.toStdString(), c.normal);
        EXPECT_EQ(a.station, c.station);
        EXPECT_EQ(a.stationGiven, c.station >= 0);
        EXPECT_EQ(a.kind.toStdString(), c.kind);
        EXPECT_EQ(a.digits.toStdString(), c.digits);
        EXPECT_EQ(a.values, c.values);
        EXPECT_EQ(a.count, c.count);
        EXPECT_EQ(a.format.name().toStdString(), c.type);
        EXPECT_EQ(a.format.bit, c.bit);
    }
}

TEST(Addresses, TextThatIsNoAddressOfTheHostIsRefusedWithItsReason)
{
    struct Case { const char *text; const char *reason; };
    const Case cases[] = {
        {"256:D100", "the station before ':' must be 0 to 255"},
        {"M5.1", "M is a bit kind already"},
        {"D100.x", "the bit after '.' must be a number"},
        {"D100.", "the bit after '.' must be a number"},
        {"D100.5:2", "a bit of a word stands alone"},
        {"D100.5:s16", "a bit of a word stands alone"},
        {"D100.16", "D registers have bits 0 to 15"},
        {"32CV200.32", "32CV registers have bits 0 to 31"},
        {"32CV200:str4", "strings are kept in 16-bit registers"},
        {"D1:str0", "'str0' is no value type"},
        {"D100:bcd-hi", "'bcd-hi' is no value type"},
        {".5", "is no address"},
        {"3:", "is no address"},
        {"D100:0", "the count after ':' must be a whole number of 1 or more"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Address a;
        QString error;
        EXPECT_FALSE(splitAddress(QString::fromLatin1(c.text), &a, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(Addresses, ValuesAreNamedByTheirAddressOrTheirVariable)
{
    EXPECT_EQ(checked("D100.5").valueName(0), QStringLiteral("D100.5"));
    EXPECT_EQ(checked("3:D100:2:u32").valueName(1), QStringLiteral("3:D102"));
    EXPECT_EQ(checked("D100:2:str4").valueName(1), QStringLiteral("D102"));
    Address named = checked("D0:3");
    named.name = QStringLiteral("recipe");
    EXPECT_EQ(named.columnName(2), QStringLiteral("recipe[2]"));
    Address one = checked("D0");
    one.name = QStringLiteral("speed");
    EXPECT_EQ(one.columnName(0), QStringLiteral("speed"));
}

TEST(Addresses, EveryValueOfARunHasANameOfItsOwn)
{
    struct Case { std::vector<std::pair<const char *, const char *>> variables; const char *refusal; };
    const Case cases[] = {
        {{{"", "D0"}, {"", "D1:3"}, {"", "M0:2"}}, nullptr},
        {{{"a", "D0"}, {"b", "D0"}}, nullptr},  // one register, two names: the user chose them
        {{{"", "D1"}, {"", "3:D1"}}, nullptr},
        {{{"", "D1"}, {"", "d1"}}, "D1 is given twice"},
        {{{"", "D0:2"}, {"", "D1"}}, "D1 would be named twice, by D0:2 and by D1"},
        {{{"", "D1"}, {"", "D1:s16"}}, "D1 would be named twice, by D1 and by D1:s16"},
        {{{"", "D0.1"}, {"", "D0.1"}}, "D0.1 is given twice"},
        {{{"t", "D0"}, {"t", "D1"}}, "t would be named twice, by t (D0) and by t (D1)"},
        {{{"D5", "D0"}, {"", "D5"}}, "D5 would be named twice"},
        {{{"x", "D0:2"}, {"x[1]", "D9"}}, "x[1] would be named twice"},
    };
    for (const Case &c : cases) {
        QList<Address> list;
        std::string shown;
        for (const auto &v : c.variables) {
            Address a = checked(v.second);
            a.name = QString::fromLatin1(v.first);
            list.append(a);
            shown += std::string(v.first) + " " + v.second + "; ";
        }
        SCOPED_TRACE(shown);
        QString error;
        EXPECT_EQ(checkNames(list, &error), c.refusal == nullptr);
        if (c.refusal)
            EXPECT_TRUE(error.startsWith(QLatin1String(c.refusal))) << error.toStdString();
    }
}

TEST(ProjectFile, ALineGivesNameAddressTypeAndScaling)
{
    Address a;
    QString error;
    ASSERT_TRUE(parseProjectLine(QStringLiteral("  temp 2:d10:s16 unit=°C scale=0.1 offset=-5  "), false, &a, &error))
        << error.toStdString();
    EXPECT_EQ(a.name, QStringLiteral("temp"));
    EXPECT_EQ(a.text, QStringLiteral("2:D10:s16"));
    EXPECT_EQ(a.station, 2);
    EXPECT_TRUE(a.format.scaled);
    EXPECT_EQ(a.format.scale, 0.1);
    EXPECT_EQ(a.format.offset, -5);
    EXPECT_EQ(a.format.unit, QStringLiteral("°C"));
    ASSERT_TRUE(parseProjectLine(QStringLiteral("D20:str8"), true, &a, &error)) << error.toStdString();
    EXPECT_TRUE(a.name.isEmpty());
    EXPECT_EQ(a.format.length, 8);
    EXPECT_FALSE(parseProjectLine(QStringLiteral("   "), false, &a, &error));
    EXPECT_TRUE(error.isEmpty()) << "a blank line is no fault";

    struct Case { const char *line; const char *reason; };
    const Case cases[] = {
        {"t D10 scale=0", "scale 0 would show every value as the offset"},
        {"t D10 gain=2", "'gain=2': only scale=, offset= and unit= follow an address"},
        {"t D10 scale=1 scale=2", "scale= is given twice"},
        {"t D10:hex scale=2", "scale, offset and unit are for numbers, not hex values"},
        {"t D10:str4 unit=m", "not str4 values"},
        {"t D10.3 scale=2", "not bit values"},
        {"t M0 scale=2", "bits take no scale"},
        {"t D10 unit=", "unit= has no value"},
        {"t D10 offset=x", "offset 'x' is no number"},
        {"a b c", "expected [NAME] ADDRESS"},
        {"scale=2", "expected [NAME] ADDRESS"},
        {"t d10:q", "'q' is no value type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(parseProjectLine(QString::fromUtf8(c.line), false, &a, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(ProjectFile, ANameGivenTwiceIsRefusedWithBothLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("temp D0:s16   # first\n\n  D1\nspeed D2\ntemp D3\n");
    f.close();
    QList<Address> list;
    QString error;
    EXPECT_FALSE(readProjectFile(path, &list, &error));
    EXPECT_EQ(error, path + QStringLiteral(":5: the name 'temp' is already used on line 1: names must be unique"));
}

}  // namespace
