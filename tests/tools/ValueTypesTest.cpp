// SPDX-License-Identifier: MIT
#include "Addresses.h"
#include "ValueTypes.h"

#include <gtest/gtest.h>

namespace {

const KindInfo D{"D", KindInfo::Word16, 10, 0, 8999};
const KindInfo CV32{"32CV", KindInfo::Word32, 10, 200, 55};
const KindInfo M{"M", KindInfo::Bit, 10, 0, 8999};

ValueFormat type(const char *name)
{
    ValueFormat f;
    if (*name)
        EXPECT_TRUE(parseValueType(QString::fromLatin1(name), false, &f)) << name;
    return f;
}

// Written text -> the bytes SetRegisterData gets -> the text shown.
TEST(ValueTypes, EachTypeWritesTheBytesAPlcProgramKeepsAndShowsThemBack)
{
    struct Case { const KindInfo *kind; const char *type; const char *written; const char *bytes; const char *shown; };
    const Case cases[] = {
        {&D, "", "1234", "d204", "1234 (0x04D2)"},
        {&D, "", "-1", "ffff", "65535 (0xFFFF)"},
        {&D, "u16", "65535", "ffff", "65535"},
        {&D, "s16", "-32768", "0080", "-32768"},
        {&D, "hex", "BEEF", "efbe", "0xBEEF"},
        {&D, "hex", "0x1f", "1f00", "0x001F"},
        {&D, "u32", "4000000000", "0028 6bee", "4000000000"},
        {&D, "s32", "-100000", "6079 feff", "-100000"},
        {&D, "f32", "12.5", "0000 4841", "12.5"},
        {&D, "f32", "0.1", "cdcc cc3d", "0.1"},
        {&D, "u32-hi", "65536", "0100 0000", "65536"},
        {&D, "f32-hi", "-12.5", "48c1 0000", "-12.5"},
        // The largest floats as they are shown: a little above them as doubles.
        {&D, "f32", "3.4028235e+38", "ffff 7f7f", "3.4028235e+38"},
        {&CV32, "f32", "-3.4028235e+38", "ffff7fff", "-3.4028235e+38"},
        {&CV32, "", "100000", "a0860100", "100000 (0x000186A0)"},
        {&CV32, "s32", "-2", "feffffff", "-2"},
        {&CV32, "hex", "0x0001", "01000000", "0x00000001"},
        {&M, "", "1", "01", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->text << ":" << c.type << "=" << c.written);
        const ValueFormat f = type(c.type);
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(appendTypedValue(*c.kind, f, QString::fromLatin1(c.written), &bytes, &error))
            << error.toStdString();
        EXPECT_EQ(bytes.toHex().toStdString(), QByteArray(c.bytes).replace(' ', "").toStdString());
        EXPECT_EQ(bytes.size(), bytesPerValue(*c.kind, f));
        const Value v = decodeValue(*c.kind, f, bytes, 0);
        EXPECT_EQ(valueText(*c.kind, f, v, ValueStyle::Table).toStdString(), c.shown);
    }
}

TEST(ValueTypes, ValuesOutsideTheTypeAreRefused)
{
    struct Case { const KindInfo *kind; const char *type; const char *written; };
    const Case cases[] = {
        {&D, "", "65536"}, {&D, "", "-32769"}, {&D, "u16", "-1"}, {&D, "s16", "32768"}, {&D, "hex", "10000"},
        {&D, "u32", "4294967296"}, {&D, "s32", "2147483648"}, {&D, "f32", "nan"}, {&D, "f32", "1e39"},
        {&D, "f32", "3.4028236e+38"}, {&D, "f32", "-3.4028236e+38"},
        {&D, "f32", "twelve"}, {&M, "", "2"}, {&D, "", ""}, {&CV32, "", "4294967296"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->text << ":" << c.type << "=" << c.written);
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(appendTypedValue(*c.kind, type(c.type), QString::fromLatin1(c.written), &bytes, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(bytes.isEmpty());
    }
}

TEST(ValueTypes, TypeNamesAndWhereTheyFit)
{
    ValueFormat f;
    EXPECT_TRUE(parseValueType(QStringLiteral("f32"), true, &f));
    EXPECT_TRUE(f.highWordFirst) << "the run's word order when the type names none";
    EXPECT_TRUE(parseValueType(QStringLiteral("f32-lo"), true, &f));
    EXPECT_FALSE(f.highWordFirst);
    EXPECT_EQ(f.name(), QStringLiteral("f32"));
    EXPECT_TRUE(parseValueType(QStringLiteral("s32-hi"), false, &f));
    EXPECT_EQ(f.name(), QStringLiteral("s32-hi"));
    for (const char *bad : {"", "f64", "s16-hi", "hex-lo", "F32", "f32-"})
        EXPECT_FALSE(parseValueType(QString::fromLatin1(bad), false, &f)) << bad;
    QString error;
    EXPECT_FALSE(typeFits(M, type("u16"), &error));
    EXPECT_FALSE(typeFits(CV32, type("s16"), &error));
    EXPECT_TRUE(typeFits(CV32, type("f32"), &error));
    EXPECT_EQ(registersPerValue(D, type("f32")), 2);
    EXPECT_EQ(registersPerValue(CV32, type("f32")), 1);
    // A value past the end of what was read shows as 0, never past the array.
    EXPECT_EQ(decodeValue(D, type("u32"), QByteArray("\x01", 1), 3).unsignedValue, 0u);
}

}  // namespace
