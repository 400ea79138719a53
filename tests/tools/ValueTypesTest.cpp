// SPDX-License-Identifier: MIT
#include "Addresses.h"
#include "ValueTypes.h"

#include <gtest/gtest.h>

namespace {

// The three kinds cover the widths of 16 bits, 32 bits and one bit; a 32-bit type therefore takes
// two D registers but a single 32CV.
const KindInfo D{"D", KindInfo::Word16, 10, 0, 8999};
const KindInfo CV32{"32CV", KindInfo::Word32, 10, 200, 55};
const KindInfo M{"M", KindInfo::Bit, 10, 0, 8999};

// An empty name gives the default format and skips the parser, which refuses "". A failed parse is
// only recorded, since gtest's ASSERT macros cannot be used in a function that returns a value.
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
        // 64-bit values over four registers, low word first unless -hi.
        {&D, "u64", "18446744073709551615", "ffff ffff ffff ffff", "18446744073709551615"},
        {&D, "u64", "0x0102030405060708", "0807 0605 0403 0201", "72623859790382856"},
        {&D, "u64-hi", "0x0102030405060708", "0201 0403 0605 0807", "72623859790382856"},
        {&D, "s64", "-2", "feff ffff ffff ffff", "-2"},
        {&D, "s64", "-9223372036854775808", "0000 0000 0000 0080", "-9223372036854775808"},
        {&D, "f64", "12.5", "0000 0000 0000 2940", "12.5"},
        {&D, "f64", "0.1", "9a99 9999 9999 b93f", "0.1"},
        {&D, "f64-hi", "-1", "f0bf 0000 0000 0000", "-1"},
        {&CV32, "u64", "4294967296", "00000000 01000000", "4294967296"},
        // BCD: a decimal digit a nibble.
        {&D, "bcd", "1234", "3412", "1234"},
        {&D, "bcd", "9999", "9999", "9999"},
        {&D, "bcd", "7", "0700", "7"},
        {&D, "bcd32", "12345678", "7856 3412", "12345678"},
        {&D, "bcd32-hi", "12345678", "3412 7856", "12345678"},
        {&CV32, "bcd", "99999999", "99999999", "99999999"},
        // Strings: the first character in a register's low byte, NUL to the
        // end of the registers.
        {&D, "str5", "ABCDE", "4142 4344 4500", "\"ABCDE\""},
        {&D, "str4-hi", "ABCD", "4241 4443", "\"ABCD\""},
        {&D, "str6", "AB", "4142 0000 0000", "\"AB\""},
        {&D, "str4", "\"\"", "0000 0000", "\"\""},
        {&D, "str3", "\" A \"", "2041 2000", "\" A \""},
        {&D, "str4", "a\\\\b", "615c 6200", "\"a\\\\b\""},
        {&D, "str4", "\\x01Z", "015a 0000", "\"\\x01Z\""},
        {&D, "str8", "PUMP 1,2", "5055 4d50 2031 2c32", "\"PUMP 1,2\""},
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
    // Many of these lie just past a limit. Without a type, D takes signed and unsigned texts, so
    // -32769 and 65536 are the first refused. 3.4028235e+38 still rounds to the largest float, but
    // 3.4028236e+38 is more than half a step above it.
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
    QString error;
    EXPECT_TRUE(parseValueType(QStringLiteral("f32"), true, &f));
    EXPECT_TRUE(f.highWordFirst) << "the run's word order when the type names none";
    EXPECT_TRUE(parseValueType(QStringLiteral("f32-lo"), true, &f));
    EXPECT_FALSE(f.highWordFirst);
    EXPECT_EQ(f.name(), QStringLiteral("f32"));
    EXPECT_TRUE(parseValueType(QStringLiteral("s32-hi"), false, &f));
    EXPECT_EQ(f.name(), QStringLiteral("s32-hi"));
    for (const char *bad : {"", "s16-hi", "hex-lo", "f32-", "bcd-hi", "str0", "str", "str1025", "str+3", "stra",
                            "u8", "f16"})
        EXPECT_FALSE(parseValueType(QString::fromLatin1(bad), false, &f)) << bad;
    // Names in either case come back as written in lower case.
    struct Named { const char *given; const char *name; };
    for (const Named &n : {Named{"F32", "f32"}, Named{"u64", "u64"}, Named{"F64-HI", "f64-hi"},
                           Named{"bcd32-hi", "bcd32-hi"}, Named{"str10", "str10"}, Named{"STR3-hi", "str3-hi"},
                           Named{"bcd", "bcd"}}) {
        EXPECT_TRUE(parseValueType(QString::fromLatin1(n.given), false, &f)) << n.given;
        EXPECT_EQ(f.name().toStdString(), n.name);
    }
    // --word-order does not turn the bytes of strings round.
    EXPECT_TRUE(parseValueType(QStringLiteral("str4"), true, &f));
    EXPECT_FALSE(f.highByteFirst);
    EXPECT_FALSE(typeFits(CV32, type("str4"), &error));
    EXPECT_TRUE(typeFits(CV32, type("u64"), &error));
    EXPECT_EQ(registersPerValue(D, type("u64")), 4);
    EXPECT_EQ(registersPerValue(CV32, type("f64")), 2);
    EXPECT_EQ(registersPerValue(D, type("str5")), 3);
    EXPECT_EQ(registersPerValue(D, type("bcd32")), 2);
    EXPECT_EQ(registersPerValue(CV32, type("bcd")), 1);
    ValueFormat bit;
    bit.type = ValueType::WordBit;
    bit.bit = 15;
    EXPECT_TRUE(typeFits(D, bit, &error));
    bit.bit = 16;
    EXPECT_FALSE(typeFits(D, bit, &error));
    EXPECT_TRUE(typeFits(CV32, bit, &error));
    EXPECT_FALSE(typeFits(M, type("u16"), &error));
    EXPECT_FALSE(typeFits(CV32, type("s16"), &error));
    EXPECT_TRUE(typeFits(CV32, type("f32"), &error));
    EXPECT_EQ(registersPerValue(D, type("f32")), 2);
    EXPECT_EQ(registersPerValue(CV32, type("f32")), 1);
    // A value past the end of what was read shows as 0, never past the array.
    EXPECT_EQ(decodeValue(D, type("u32"), QByteArray("\x01", 1), 3).unsignedValue, 0u);
}

// What registers hold that no write of the type makes: text past a NUL,
// bytes outside ASCII, digits past 9, and bits of words.
TEST(ValueTypes, RegistersAreShownAsTheyAre)
{
    struct Case { const KindInfo *kind; ValueFormat format; const char *bytes; const char *table; const char *plain;
                  const char *json; };
    const auto bit = [](int b) {
        ValueFormat f;
        f.type = ValueType::WordBit;
        f.bit = b;
        return f;
    };
    const Case cases[] = {
        {&D, type("str4"), "4100 4242", "\"A\"", "A", "\"A\""},
        {&D, type("str2"), "ff22", "\"\\xFF\"\"", "\\xFF\"", "\"\\\\xFF\\\"\""},
        {&D, type("str4"), "5c41", "\"\\\\A\"", "\\\\A", "\"\\\\\\\\A\""},
        {&D, type("str3-hi"), "4241 0043", "\"ABC\"", "ABC", "\"ABC\""},
        {&D, type("bcd"), "af12", "not BCD 0x12AF", "not BCD 0x12AF", "\"not BCD 0x12AF\""},
        {&D, type("bcd32"), "3412 7a56", "not BCD 0x567A1234", "not BCD 0x567A1234", "\"not BCD 0x567A1234\""},
        {&D, bit(5), "2000", "1", "1", "1"},
        {&D, bit(4), "2000", "0", "0", "0"},
        {&D, bit(15), "0080", "1", "1", "1"},
        {&CV32, bit(31), "00000080", "1", "1", "1"},
        {&D, type("f64"), "0000 0000 0000 f07f", "inf", "inf", "\"inf\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->text << ":" << c.format.name().toStdString() << " " << c.bytes);
        const QByteArray bytes = QByteArray::fromHex(QByteArray(c.bytes).replace(' ', ""));
        const Value v = decodeValue(*c.kind, c.format, bytes, 0);
        EXPECT_EQ(valueText(*c.kind, c.format, v, ValueStyle::Table).toStdString(), c.table);
        EXPECT_EQ(valueText(*c.kind, c.format, v, ValueStyle::Plain).toStdString(), c.plain);
        EXPECT_EQ(valueJson(*c.kind, c.format, v).toStdString(), c.json);
    }
}

TEST(ValueTypes, ABitOfAWordIsSetInTheWordRead)
{
    struct Case { const KindInfo *kind; int bit; int value; const char *word; const char *written; };
    const Case cases[] = {
        {&D, 5, 1, "1000", "3000"}, {&D, 4, 0, "1000", "0000"}, {&D, 4, 1, "1000", "1000"},
        {&D, 15, 1, "ff7f", "ffff"}, {&D, 0, 0, "ffff", "feff"}, {&CV32, 31, 1, "01000000", "01000080"},
        {&CV32, 16, 0, "ffffffff", "fffffeff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->text << "." << c.bit << "=" << c.value << " in " << c.word);
        ValueFormat f;
        f.type = ValueType::WordBit;
        f.bit = c.bit;
        EXPECT_EQ(setWordBit(*c.kind, f, QByteArray::fromHex(c.word), c.value).toHex().toStdString(), c.written);
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(appendTypedValue(*c.kind, f, QStringLiteral("1"), &bytes, &error))
            << "a bit of a word cannot be written without its word";
    }
    int b = -1;
    QString error;
    EXPECT_TRUE(parseBitValue(QStringLiteral(" 1"), &b, &error));
    EXPECT_EQ(b, 1);
    for (const char *bad : {"2", "-1", "", "on", "0x1"})
        EXPECT_FALSE(parseBitValue(QString::fromLatin1(bad), &b, &error)) << bad;
}

ValueFormat scaled(const char *typeName, const char *scale, const char *offset, const char *unit = "")
{
    ValueFormat f = type(typeName);
    QString error;
    EXPECT_TRUE(setScaling(&f, QString::fromLatin1(scale), QString::fromLatin1(offset), QString::fromUtf8(unit),
                           &error)) << error.toStdString();
    return f;
}

// Engineering values: raw * scale + offset shown, (value - offset) / scale
// written, rounded half away from zero.
TEST(ValueTypes, ScaledValuesAreWrittenAsRawAndShownAsEngineeringValues)
{
    struct Case { ValueFormat format; const char *written; const char *bytes; const char *table; const char *plain; };
    const Case cases[] = {
        {scaled("s16", "0.1", "", "degC"), "21.5", "d700", "21.5 degC", "21.5"},
        {scaled("s16", "0.1", "", "degC"), "-40", "70fe", "-40.0 degC", "-40.0"},
        {scaled("u16", "0.01", "-50"), "0", "8813", "0.00", "0.00"},
        {scaled("u16", "0.1", ""), "1.25", "0d00", "1.3", "1.3"},
        {scaled("u16", "0.1", ""), "1.24", "0c00", "1.2", "1.2"},
        {scaled("u16", "0.1", ""), "-0.04", "0000", "0.0", "0.0"},
        {scaled("u16", "2", ""), "7", "0400", "8", "8"},
        {scaled("s16", "-1", ""), "5", "fbff", "5", "5"},
        {scaled("bcd", "0.1", ""), "12.3", "2301", "12.3", "12.3"},
        {scaled("u16", "", "-40.5"), "-0.5", "2800", "-0.5", "-0.5"},
        {scaled("u16", "", "-40.5"), "0", "2900", "0.5", "0.5"},  // 40.5 rounds up to 41
        {scaled("f32", "0.5", "1"), "2", "0000 0040", "2", "2"},
        {scaled("s32", "0.001", "", "bar"), "-1.5", "24fa ffff", "-1.500 bar", "-1.500"},
        {scaled("u64", "", "", "Wh"), "18446744073709551615", "ffff ffff ffff ffff", "18446744073709551615 Wh",
         "18446744073709551615"},
        {scaled("u16", "", "", "rpm"), "1500", "dc05", "1500 rpm", "1500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.name().toStdString() << " x" << c.format.scale << " +"
                                        << c.format.offset << " = " << c.written);
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(appendTypedValue(D, c.format, QString::fromLatin1(c.written), &bytes, &error))
            << error.toStdString();
        EXPECT_EQ(bytes.toHex().toStdString(), QByteArray(c.bytes).replace(' ', "").toStdString());
        const Value v = decodeValue(D, c.format, bytes, 0);
        EXPECT_EQ(valueText(D, c.format, v, ValueStyle::Table).toStdString(), c.table);
        EXPECT_EQ(valueText(D, c.format, v, ValueStyle::Plain).toStdString(), c.plain);
        EXPECT_EQ(valueJson(D, c.format, v).toStdString(), c.plain);
    }
}

TEST(ValueTypes, ScaledValuesWhoseRawValueDoesNotFitAreRefused)
{
    struct Case { ValueFormat format; const char *written; };
    const Case cases[] = {
        {scaled("s16", "0.1", ""), "3276.8"}, {scaled("s16", "0.1", ""), "3276.75"},
        {scaled("s16", "0.1", ""), "-3276.85"}, {scaled("s16", "0.1", ""), "abc"},
        {scaled("u16", "0.1", ""), "-0.05"}, {scaled("bcd", "1", ""), "10000"},
        {scaled("u16", "0.1", ""), "inf"}, {scaled("f32", "1e-30", ""), "1e10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(appendTypedValue(D, c.format, QString::fromLatin1(c.written), &bytes, &error));
        EXPECT_TRUE(bytes.isEmpty());
    }
    QByteArray bytes;
    QString error;
    EXPECT_FALSE(appendTypedValue(D, scaled("s16", "0.1", "", "degC"), QStringLiteral("3276.8"), &bytes, &error));
    EXPECT_EQ(error.toStdString(), "'3276.8' is no value for s16 scaled by 0.1 with offset 0 (-3276.8 to 3276.7 degC)");
}

TEST(ValueTypes, ScalingTakesFiniteNumbersForNumberTypesOnly)
{
    struct Case { const char *type; const char *scale; const char *offset; const char *unit; };
    const Case bad[] = {
        {"u16", "0", "", ""}, {"u16", "abc", "", ""}, {"u16", "", "1e999", ""}, {"u16", "nan", "", ""},
        {"hex", "2", "", ""}, {"str4", "", "", "m"}, {"hex", "", "", "m"}, {"u64", "0.001", "", ""},
        {"s64", "", "1", ""},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(testing::Message() << c.type << " scale=" << c.scale << " offset=" << c.offset);
        ValueFormat f = type(c.type);
        QString error;
        EXPECT_FALSE(setScaling(&f, QString::fromLatin1(c.scale), QString::fromLatin1(c.offset),
                                QString::fromLatin1(c.unit), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(f.scaled);
    }
    struct Places { const char *scale; const char *offset; int decimals; };
    for (const Places &p : {Places{"0.1", "", 1}, Places{"0.25", "", 2}, Places{"2", "", 0}, Places{"1", "-40.5", 1},
                            Places{"1e-3", "", 3}, Places{"1e-7", "", 7},
                            Places{"0.333333333333333", "", 12}}) {
        EXPECT_EQ(scaled("u16", p.scale, p.offset).decimals, p.decimals) << p.scale << " " << p.offset;
    }
    QString error;
    EXPECT_FALSE(typeFits(M, scaled("", "2", ""), &error)) << "bits take no scale";
}

}  // namespace
