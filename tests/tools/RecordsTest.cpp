// SPDX-License-Identifier: MIT
// The records a watch writes, format by format, for fresh, stale and
// never-read values, read back as their consumers read them.
#include "Records.h"

#include "LineProtocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

Address variable(const char *kind, int start, int count, const char *name, ValueType type = ValueType::Default)
{
    Address a;
    a.kind = QLatin1String(kind);
    a.digits = QString::number(start);
    a.start = start;
    a.count = count;
    a.info = findKind(a.kind);
    a.format.type = type;
    a.values = count / registersPerValue(*a.info, a.format);
    a.text = a.kind + a.digits + (count > 1 && type == ValueType::Default ? QStringLiteral(":%1").arg(count) : QString())
             + (type == ValueType::Default ? QString() : QLatin1Char(':') + a.format.name());
    a.name = QLatin1String(name);
    return a;
}

QByteArray words(std::initializer_list<quint16> list)
{
    QByteArray b;
    for (quint16 w : list)
        b.append(char(w & 0xFF)).append(char(w >> 8));
    return b;
}

QByteArray floatWords(float f)
{
    quint32 u = 0;
    std::memcpy(&u, &f, 4);
    return words({quint16(u & 0xFFFF), quint16(u >> 16)});
}

VariableState fresh()
{
    VariableState s;
    s.state = VariableState::Fresh;
    return s;
}

VariableState failed(int code)
{
    VariableState s;
    s.state = VariableState::Stale;
    s.code = code;
    return s;
}

VariableState staleFor(const char *reason)
{
    VariableState s;
    s.state = VariableState::Stale;
    s.reason = QLatin1String(reason);
    return s;
}

QString codeWords(int code, bool nak)
{
    return QStringLiteral("code %1, no reply").arg(code) + (nak ? QStringLiteral(" (NAK)") : QString());
}

// speed D10:s16 = -5, temp D20:f32 = 12.5, D30 = 1234, flags M100:4 = 1 0 1 1.
class Records : public ::testing::Test
{
protected:
    QList<Address> vars{variable("D", 10, 1, "speed", ValueType::S16), variable("D", 20, 2, "temp", ValueType::F32),
                        variable("D", 30, 1, ""), variable("M", 100, 4, "flags")};
    std::map<int, QByteArray> bytes{{0, words({0xFFFB})}, {1, floatWords(12.5f)}, {2, words({1234})},
                                    {3, QByteArray("\x01\x00\x01\x01", 4)}};
    RecordWriter::BytesOf bytesOf = [this](int i) { return bytes.at(i); };
    const Stamp time{1798100102125};     // 2026-12-24T08:15:02.125Z
    const Stamp started{1798100102060};

    RecordWriter writer(RecordFormat f) const { return RecordWriter(f, vars, codeWords, 7); }
};

TEST_F(Records, CsvHeaderHasEpochAndAQualityColumnPerVariable)
{
    EXPECT_EQ(writer(RecordFormat::Csv).header(),
              QStringLiteral("time,epoch,pass,speed,speed.quality,temp,temp.quality,D30,D30.quality,"
                             "flags[0],flags[1],flags[2],flags[3],flags.quality,stale\n"));
    EXPECT_EQ(writer(RecordFormat::JsonLines).header(), QString());
    EXPECT_EQ(writer(RecordFormat::Influx).header(), QString());
}

TEST_F(Records, CsvRowsCarryValuesAndQualityOfFreshStaleAndMissingValues)
{
    const RecordWriter w = writer(RecordFormat::Csv);
    const QString row = w.record(3, {fresh(), failed(41), staleFor("written, not read back yet"), VariableState()},
                                 bytesOf, time);
    ASSERT_TRUE(row.endsWith(QLatin1Char('\n')));
    // The quality "code 41, no reply" holds a comma: quoted, as CSV readers expect.
    const QString expectedTail = QStringLiteral(
        ",1798100102.125,3,-5,fresh,12.5,\"code 41, no reply\",1234,\"written, not read back yet\",,,,,not read yet,"
        "temp D30 flags\n");
    EXPECT_TRUE(row.endsWith(expectedTail)) << row.toStdString();
    const QString iso = row.section(QLatin1Char(','), 0, 0);
    EXPECT_EQ(Stamp::fromIso(iso).ms, time.ms) << iso.toStdString();

    const QString allFresh = w.record(4, {fresh(), fresh(), fresh(), fresh()}, bytesOf, time);
    EXPECT_TRUE(allFresh.endsWith(QStringLiteral(",4,-5,fresh,12.5,fresh,1234,fresh,1,0,1,1,fresh,\n")))
        << allFresh.toStdString();
    // Every row has as many cells as the header (quoted commas aside).
    const int columns = w.header().count(QLatin1Char(',')) + 1;
    EXPECT_EQ(allFresh.count(QLatin1Char(',')) + 1, columns);
}

TEST_F(Records, JsonLinesGiveEpochTimesAndTheReasonOfStaleValues)
{
    const RecordWriter w = writer(RecordFormat::JsonLines);
    const QString line = w.record(2, {fresh(), failed(41), staleFor("its halves came in two answers"), VariableState()},
                                  bytesOf, time, started);
    ASSERT_TRUE(line.endsWith(QLatin1Char('\n')));
    ASSERT_EQ(line.count(QLatin1Char('\n')), 1);
    QJsonParseError e{};
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &e).object();
    ASSERT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
    EXPECT_EQ(qint64(o.value(QStringLiteral("epoch")).toDouble() * 1000 + 0.5), time.ms);
    EXPECT_EQ(qint64(o.value(QStringLiteral("started_epoch")).toDouble() * 1000 + 0.5), started.ms);
    EXPECT_EQ(Stamp::fromIso(o.value(QStringLiteral("time")).toString()).ms, time.ms);
    EXPECT_EQ(Stamp::fromIso(o.value(QStringLiteral("started")).toString()).ms, started.ms);
    EXPECT_EQ(o.value(QStringLiteral("pass")).toInt(), 2);
    const QJsonObject v = o.value(QStringLiteral("values")).toObject();
    EXPECT_EQ(v.value(QStringLiteral("speed")).toObject(),
              QJsonObject({{"value", -5}, {"fresh", true}}));
    EXPECT_EQ(v.value(QStringLiteral("temp")).toObject(),
              QJsonObject({{"value", 12.5}, {"fresh", false}, {"code", 41}, {"error", "code 41, no reply"}}));
    EXPECT_EQ(v.value(QStringLiteral("D30")).toObject(),
              QJsonObject({{"value", 1234}, {"fresh", false}, {"error", "its halves came in two answers"}}));
    EXPECT_EQ(v.value(QStringLiteral("flags")).toObject(),
              QJsonObject({{"value", QJsonValue::Null}, {"fresh", false}, {"error", "not read yet"}}));

    // Without a start, no "started".
    const QJsonObject bare = QJsonDocument::fromJson(w.record(1, {fresh(), fresh(), fresh(), fresh()}, bytesOf, time)
                                                         .toUtf8()).object();
    EXPECT_FALSE(bare.contains(QStringLiteral("started")));
    EXPECT_FALSE(bare.contains(QStringLiteral("started_epoch")));
}

TEST_F(Records, InfluxLinesAreAPointAValueAndNoneForAValueNeverRead)
{
    const RecordWriter w = writer(RecordFormat::Influx);
    const QString text = w.record(5, {fresh(), failed(41), fresh(), VariableState()}, bytesOf, time);
    ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // flags was never read: no point for it.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("plc,address=D10,name=speed,station=7 value=-5i,quality=\"fresh\" "
                                          "1798100102125000000"));
    EXPECT_EQ(lines.at(1), QStringLiteral("plc,address=D20,name=temp,station=7 value=12.5,"
                                          "quality=\"code 41, no reply\" 1798100102125000000"));
    EXPECT_EQ(lines.at(2), QStringLiteral("plc,address=D30,station=7 value=1234i,quality=\"fresh\" "
                                          "1798100102125000000"));

    // Several values of a variable are a point each, addressed by their own register.
    const QString bits = w.record(6, {fresh(), fresh(), fresh(), fresh()}, bytesOf, time);
    QStringList flagLines = bits.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(3);
    ASSERT_EQ(flagLines.size(), 4) << bits.toStdString();
    const QStringList expected = {"M100", "M101", "M102", "M103"};
    const QStringList values = {"1i", "0i", "1i", "1i"};
    for (int k = 0; k < 4; ++k) {
        lp::Point p;
        QString why;
        ASSERT_TRUE(lp::parse(flagLines.at(k), &p, &why)) << why.toStdString();
        EXPECT_EQ(p.tags.at(QStringLiteral("address")), expected.at(k));
        EXPECT_EQ(p.tags.at(QStringLiteral("name")), QStringLiteral("flags"));
        EXPECT_EQ(p.fields.at(QStringLiteral("value")), values.at(k));
    }
}

TEST_F(Records, InfluxEscapesNamesAndQualitiesAndLeavesOutAFloatItCannotCarry)
{
    vars = {variable("D", 0, 1, "tank 1,level=\"max\"\\"), variable("D", 2, 2, "ratio", ValueType::F32)};
    bytes = {{0, words({65535})}, {1, floatWords(std::numeric_limits<float>::quiet_NaN())}};
    const RecordWriter w = writer(RecordFormat::Influx);
    const QString text = w.record(1, {staleFor("a \"quoted\" \\ reason\nsplit"), fresh()}, bytesOf, time);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("plc,address=D0,name=tank\\ 1\\,level\\=\"max\"\\\\,station=7 value=65535i,"
                                          "quality=\"a \\\"quoted\\\" \\\\ reason split\" 1798100102125000000"));
    lp::Point p;
    QString why;
    ASSERT_TRUE(lp::parse(lines.at(0), &p, &why)) << why.toStdString();
    EXPECT_EQ(p.tags.at(QStringLiteral("name")), QStringLiteral("tank 1,level=\"max\"\\"));
    EXPECT_EQ(p.fields.at(QStringLiteral("quality")), QStringLiteral("a \"quoted\" \\ reason split"));
    // NaN has no place in the protocol: the point keeps its quality alone.
    EXPECT_EQ(lines.at(1), QStringLiteral("plc,address=D2,name=ratio,station=7 quality=\"fresh\" 1798100102125000000"));
}

TEST(InfluxEscapes, EachPartEscapesItsOwnCharacters)
{
    struct Case { const char *text, *measurement, *key, *string; };
    const Case cases[] = {
        {"plain", "plain", "plain", "\"plain\""},
        {"a b", "a\\ b", "a\\ b", "\"a b\""},
        {"a,b", "a\\,b", "a\\,b", "\"a,b\""},
        {"a=b", "a=b", "a\\=b", "\"a=b\""},
        {"a\"b", "a\"b", "a\"b", "\"a\\\"b\""},
        {"a\\b", "a\\b", "a\\b", "\"a\\\\b\""},
        {"a\nb", "a\\ b", "a\\ b", "\"a b\""},
        {"a\\", "a\\\\", "a\\\\", "\"a\\\\\""},
        {"a\\ b", "a\\\\\\ b", "a\\\\\\ b", "\"a\\\\ b\""},
    };
    for (const Case &c : cases) {
        const QString t = QString::fromUtf8(c.text);
        EXPECT_EQ(influxMeasurement(t), QString::fromUtf8(c.measurement)) << c.text;
        EXPECT_EQ(influxKey(t), QString::fromUtf8(c.key)) << c.text;
        EXPECT_EQ(influxString(t), QString::fromUtf8(c.string)) << c.text;
    }
}

TEST(Stamps, EpochAndIsoNameTheSameMillisecond)
{
    for (const qint64 ms : {qint64(0), qint64(1798100102125), qint64(1798100102005), qint64(1798100102000)}) {
        const Stamp s{ms};
        EXPECT_EQ(Stamp::fromIso(s.iso()).ms, ms) << s.iso().toStdString();
        static const QRegularExpression isoShape(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$"));
        EXPECT_TRUE(isoShape.match(s.iso()).hasMatch()) << s.iso().toStdString();
    }
    EXPECT_EQ(Stamp{1798100102125}.epoch(), QStringLiteral("1798100102.125"));
    EXPECT_EQ(Stamp{1798100102005}.epoch(), QStringLiteral("1798100102.005"));
    EXPECT_EQ(Stamp{0}.epoch(), QStringLiteral("0.000"));
    EXPECT_EQ(Stamp::fromIso(QStringLiteral("2026-12-24T09:15:02+01:00")).ms, 1798100102000);
    EXPECT_FALSE(Stamp::fromIso(QStringLiteral("yesterday")).isValid());
    EXPECT_FALSE(Stamp::fromIso(QString()).isValid());
}

}  // namespace
