// SPDX-License-Identifier: MIT
// The line soak's oracle against a history made by hand: it must pass what
// the PLC held and catch everything else, or the soak proves nothing.
#include "LineOracle.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

using namespace linesoak;
using std::chrono::milliseconds;

const TimePoint T0 = TimePoint(milliseconds(1798000000000));  // a whole millisecond

QString at(int ms)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(1798000000000) + ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// D0 is 0, then 5 from 100 ms on; the 32-bit value in D40/D41 is 0x00010001
// from 100 ms and 0x00020002 from 200 ms; M5 goes on at 150 ms; D200 is
// written 0x3000 at 300 ms.
class OracleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        history.start(std::vector<quint8>(0x10000, 0), T0);
        history.record(0x1C00, reinterpret_cast<const quint8 *>("\x05\x00"), 2, MemoryHistory::Cause::Animate,
                       T0 + milliseconds(100));
        history.record(0x1C50, reinterpret_cast<const quint8 *>("\x01\x00\x01\x00"), 4, MemoryHistory::Cause::Set,
                       T0 + milliseconds(100));
        const quint8 m = 1 << 5;
        history.record(0x80, &m, 1, MemoryHistory::Cause::Write, T0 + milliseconds(150));
        history.record(0x1C50, reinterpret_cast<const quint8 *>("\x02\x00\x02\x00"), 4, MemoryHistory::Cause::Set,
                       T0 + milliseconds(200));
        history.record(0x1D90, reinterpret_cast<const quint8 *>("\x00\x30"), 2, MemoryHistory::Cause::Write,
                       T0 + milliseconds(300));
        for (const char *text : {"D0", "D40:u32", "M0:8"}) {
            QString error;
            auto v = parseVariable(QString::fromLatin1(text), &error);
            ASSERT_TRUE(v) << error.toStdString();
            variables.push_back(*v);
        }
    }

    // A record of one pass from `fromMs` to `toMs` showing these values.
    static QByteArray record(int fromMs, int toMs, const QString &d0, const QString &d40, const QString &m0,
                             bool fresh = true)
    {
        const QString f = fresh ? QStringLiteral("true") : QStringLiteral("false");
        return QStringLiteral("{\"time\":\"%1\",\"started\":\"%2\",\"pass\":1,\"values\":{\"D0\":{\"value\":%3,"
                              "\"fresh\":%6},\"D40:u32\":{\"value\":%4,\"fresh\":%6},\"M0:8\":{\"value\":%5,"
                              "\"fresh\":%6}}}")
            .arg(at(toMs), at(fromMs), d0, d40, m0, f)
            .toUtf8();
    }

    MemoryHistory history;
    std::vector<Variable> variables;
};

TEST_F(OracleTest, ValuesHeldDuringTheirPassPassAndOthersAreCaught)
{
    struct Case
    {
        int fromMs, toMs;
        const char *d0, *d40, *m0;
        bool fresh;
        quint64 wrong;
    };
    const Case cases[] = {
        {10, 50, "0", "0", "[0,0,0,0,0,0,0,0]", true, 0},
        {90, 120, "5", "65537", "[0,0,0,0,0,0,0,0]", true, 0},  // 5 and the first value came inside
        {90, 120, "0", "0", "[0,0,0,0,0,0,0,0]", true, 0},      // and what was there before
        {20, 80, "5", "0", "[0,0,0,0,0,0,0,0]", true, 1},       // 5 only came at 100 ms
        {20, 97, "5", "0", "[0,0,0,0,0,0,0,0]", true, 0},       // within the slack of 5 ms
        {50, 250, "0", "131074", "[0,0,0,0,0,0,0,0]", true, 0},
        {50, 250, "0", "65538", "[0,0,0,0,0,0,0,0]", true, 1},  // halves of two moments
        {160, 170, "5", "65537", "[0,0,0,0,0,1,0,0]", true, 0},
        {160, 170, "5", "65537", "[0,0,0,0,0,0,0,0]", true, 1},  // M5 was on by then
        {160, 170, "5", "65537", "[0,0,0,0,1,0,0,0]", true, 2},  // M4 never on, M5 on
        {20, 80, "7", "9", "[1,1,1,1,1,1,1,1]", false, 0},       // stale values are not judged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromMs << "-" << c.toMs << " " << c.d0 << " " << c.d40 << " " << c.m0);
        LineOracle oracle(history, variables, milliseconds(5));
        oracle.checkRecord(record(c.fromMs, c.toMs, QLatin1String(c.d0), QLatin1String(c.d40),
                                  QLatin1String(c.m0), c.fresh));
        EXPECT_EQ(oracle.figures().records, 1u);
        EXPECT_EQ(oracle.figures().valuesShown, 10u);
        EXPECT_EQ(oracle.figures().wrongValues, c.wrong);
        EXPECT_EQ(oracle.findings().size(), int(c.wrong)) << oracle.findings().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(OracleTest, ARecordWithoutItsPassOrAVariableIsAFinding)
{
    LineOracle oracle(history, variables, milliseconds(5));
    oracle.checkRecord("{\"time\":\"2027-01-01T00:00:00.000Z\",\"pass\":1,\"values\":{}}");
    oracle.checkRecord(QStringLiteral("{\"time\":\"%1\",\"started\":\"%2\",\"pass\":2,\"values\":{\"D0\":"
                                      "{\"value\":0,\"fresh\":true}}}")
                           .arg(at(50), at(10))
                           .toUtf8());
    oracle.checkRecord("summary: not a record");
    EXPECT_EQ(oracle.findings().size(), 4) << oracle.findings().join(QLatin1Char('\n')).toStdString();
}

TEST_F(OracleTest, WritesAreJudgedByWhatThePlcStored)
{
    struct Case
    {
        Write write;
        const char *notice;
        quint64 wrongConfirmed, wronglyRefused, unknownStored;
        int findings;
    };
    const TimePoint start = T0, end = T0 + milliseconds(400);
    const Case cases[] = {
        {wordWrite(QStringLiteral("D200"), 0x3000), "write D200 = 12288 (0x3000): confirmed by the PLC", 0, 0, 0, 0},
        {wordWrite(QStringLiteral("D201"), 0x3001), "write D201 = 12289 (0x3001): confirmed by the PLC", 1, 0, 0, 1},
        {wordWrite(QStringLiteral("D200"), 0x3000), "write D200 = 12288 (0x3000): refused by the PLC (code 12)", 0,
         1, 0, 1},
        {wordWrite(QStringLiteral("D200"), 0x3000), "write D200 = 12288 (0x3000): not sent, the line was out of step",
         0, 1, 0, 1},
        {wordWrite(QStringLiteral("D201"), 0x3001), "write D201 = 12289 (0x3001): refused by the PLC (code 12)", 0, 0,
         0, 0},
        {wordWrite(QStringLiteral("D200"), 0x3000),
         "write D200 = 12288 (0x3000): outcome unknown, sent without an acknowledgement of its own", 0, 0, 1, 0},
        {dwordWrite(QStringLiteral("D200"), 0x00013000), "write D200 = 77824: confirmed by the PLC", 1, 0, 0, 1},
        {bitWrite(QStringLiteral("M5"), true), "write M5 = 1: confirmed by the PLC", 0, 0, 0, 0},
        {bitWrite(QStringLiteral("M6"), true), "write M6 = 1: confirmed by the PLC", 1, 0, 0, 1},
        {bitWrite(QStringLiteral("M5"), true), "write M5 = 1: not sent", 0, 1, 0, 1},
        {wordWrite(QStringLiteral("D202"), 0x3002), "", 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notice);
        LineOracle oracle(history, variables, milliseconds(5));
        oracle.checkWrite(c.write, QLatin1String(c.notice), start, end);
        EXPECT_EQ(oracle.figures().wrongConfirmations, c.wrongConfirmed);
        EXPECT_EQ(oracle.figures().wronglyRefused, c.wronglyRefused);
        EXPECT_EQ(oracle.figures().unknownTaken, c.unknownStored);
        EXPECT_EQ(oracle.findings().size(), c.findings) << oracle.findings().join(QLatin1Char('\n')).toStdString();
    }
    LineOracle late(history, variables, milliseconds(5));
    late.checkWrite(wordWrite(QStringLiteral("D200"), 0x3000), QStringLiteral("write D200 = 12288: confirmed by the PLC"),
                    start, T0 + milliseconds(200));
    EXPECT_EQ(late.findings().size(), 1) << "stored after the run ended";
}

TEST_F(OracleTest, ReadBacksMustShowWhatThePlcHeld)
{
    struct Case
    {
        const char *line;
        quint64 wrong;
    };
    const Case cases[] = {
        {"read back D200 = 12288 (0x3000): same", 0},
        {"read back D200 = 0 (0x0000): DIFFERS from the value written", 0},  // held before the write
        {"read back D200 = 999 (0x03E7): DIFFERS from the value written", 1},
        {"read back D200 = 12288 (0x3000): DIFFERS from the value written", 1},
        {"read back D200 = 0 (0x0000): the PLC holds the value written", 1},
        {"read back D200 = 12288 (0x3000): the PLC holds the value written", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        LineOracle oracle(history, variables, milliseconds(5));
        oracle.checkReadBack(wordWrite(QStringLiteral("D200"), 0x3000), QLatin1String(c.line), T0,
                             T0 + milliseconds(400));
        EXPECT_EQ(oracle.figures().readBacks, 1u);
        EXPECT_EQ(oracle.figures().wrongReadBacks, c.wrong);
    }
}

}  // namespace
