// SPDX-License-Identifier: MIT
#include "PlcLine.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

using testframes::hex;
using testframes::reply;
using testframes::request;

namespace {

// Stations 1, 3 and 7, D0 holding 100 + the station number.
PlcLine threeStations()
{
    PlcLine line;
    for (int n : {1, 3, 7}) {
        VirtualPlc plc{quint8(n)};
        plc.setWord(0x1C00, quint16(100 + n));
        EXPECT_TRUE(line.add(std::move(plc)));
    }
    return line;
}

QByteArray readD0(int station)
{
    return request(QByteArray::number(station, 16).rightJustified(2, '0').toUpper() + "511C0002");
}

QByteArray answerTo(PlcLine &line, const QByteArray &frame)
{
    const PlcLine::Heard heard = line.hear(frame);
    return heard.answered() ? heard.outcome.bytes : QByteArray();
}

}  // namespace

TEST(PlcLine, EachStationAnswersFromItsOwnMemoryAndOtherNumbersAreSilent)
{
    PlcLine line = threeStations();
    EXPECT_EQ(hex(answerTo(line, readD0(1))), hex(reply("0151006500")));
    EXPECT_EQ(hex(answerTo(line, readD0(3))), hex(reply("0351006700")));
    EXPECT_EQ(hex(answerTo(line, readD0(7))), hex(reply("0751006B00")));
    for (int silent : {0, 2, 4, 8, 0x10, 0xFF}) {
        const PlcLine::Heard heard = line.hear(readD0(silent));
        EXPECT_FALSE(heard.answered()) << silent;
        EXPECT_EQ(heard.station, -1);
    }
    EXPECT_EQ(line.hear(readD0(3)).station, 3);

    // A write to station 3 lands in its memory only.
    EXPECT_EQ(hex(answerTo(line, request("03611C0002FFFF"))), hex(reply("036100")));
    EXPECT_EQ(line.find(3)->plc.word(0x1C00), 0xFFFF);
    EXPECT_EQ(line.find(1)->plc.word(0x1C00), 101);
    EXPECT_EQ(line.find(7)->plc.word(0x1C00), 107);
    EXPECT_EQ(line.find(2), nullptr);
    EXPECT_FALSE(line.add(VirtualPlc(3))) << "a number is on the line once";
    EXPECT_EQ(line.size(), 3u);
}

// Every station hears every request; only the one addressed counts it as a
// transaction, through its own fault plan.
TEST(PlcLine, StationsHearEveryRequestAndFaultOnlyTheirOwn)
{
    PlcLine line;
    VirtualPlc one(1);
    one.addCounter32(0x1C20);
    line.add(std::move(one));
    VirtualPlc three(3);
    three.addCounter32(0x1C20);
    line.add(std::move(three), FaultPlan(1, 1.0, {FaultType::Nak}));

    EXPECT_EQ(hex(answerTo(line, readD0(3))), "15");
    EXPECT_EQ(hex(answerTo(line, readD0(1))), hex(reply("0151000000")));
    line.hear(readD0(9));
    EXPECT_EQ(line.find(1)->plc.dword(0x1C20), 3u);
    EXPECT_EQ(line.find(3)->plc.dword(0x1C20), 2u) << "its NAK'd request was not taken";
    EXPECT_EQ(line.find(1)->plan.transactions(), 1u);
    EXPECT_EQ(line.find(3)->plan.transactions(), 1u);
    EXPECT_EQ(line.find(3)->plan.injected(FaultType::Nak), 1u);
    EXPECT_EQ(line.find(1)->plan.injectedTotal(), 0u);
}

// A lone PLC refuses a request whose station digits it cannot read; on a
// line of several nobody may, and two stations of one number never talk.
TEST(PlcLine, NobodyTalksWhenMoreThanOneStationWouldAnswer)
{
    const QByteArray unreadable = request("0x511C0002");
    PlcLine lone(VirtualPlc(1), FaultPlan());
    EXPECT_EQ(hex(answerTo(lone, unreadable)), "15");

    PlcLine line = threeStations();
    EXPECT_FALSE(line.hear(unreadable).answered());
    EXPECT_EQ(line.find(1)->plan.transactions() + line.find(3)->plan.transactions()
                  + line.find(7)->plan.transactions(),
              0u);
    line.find(7)->plc.setStation(3);
    EXPECT_FALSE(line.hear(readD0(3)).answered());
    EXPECT_TRUE(line.hear(readD0(1)).answered());
}
