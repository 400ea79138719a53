// SPDX-License-Identifier: MIT
// The server's line abilities over a real pty: several stations, the PLC's
// own serial settings, the adapter pulled out and put back.
#include "PtyClient.h"
#include "PtyServer.h"
#include "TestFrames.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

using testframes::hex;
using testframes::reply;
using testframes::request;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<PtyServer> started(std::unique_ptr<PtyServer> server)
{
    QString error;
    EXPECT_TRUE(server->start(&error)) << error.toStdString();
    return server;
}

}  // namespace

TEST(LineServer, SeveralStationsAnswerOnOnePtyAndTheRestAreSilent)
{
    PlcLine line;
    for (int n : {1, 3, 7}) {
        VirtualPlc plc{quint8(n)};
        plc.setWord(0x1C00, quint16(n * 0x1111));
        line.add(std::move(plc));
    }
    auto server = started(std::make_unique<PtyServer>(std::move(line)));
    PtyClient client(server->slavePath());
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(hex(client.exchange(request("03511C0002"), 14)), hex(reply("0351003333")));
    EXPECT_EQ(hex(client.exchange(request("02511C0002"), 1, 300ms)), "") << "no station 2 on the line";
    EXPECT_EQ(hex(client.exchange(request("07511C0002"), 14)), hex(reply("0751007777")));
    EXPECT_EQ(hex(client.exchange(request("01511C0002"), 14)), hex(reply("0151001111")));
    EXPECT_TRUE(server->withStation(7, [](VirtualPlc &plc) { plc.setWord(0x1C00, 0x0102); }));
    EXPECT_FALSE(server->withStation(2, [](VirtualPlc &) { ADD_FAILURE() << "no station 2"; }));
    EXPECT_EQ(hex(client.exchange(request("07511C0002"), 14)), hex(reply("0751000201")));
    EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return int(plc.station()); }), 1) << "the first station";

    const PtyStats s = server->stats();
    EXPECT_EQ(s.requests, 5u);
    EXPECT_EQ(s.replies, 4u);
    EXPECT_EQ(s.unanswered, 1u);
    EXPECT_EQ(s.transactions, 4u);
    ASSERT_EQ(s.stations.size(), 3u);
    EXPECT_EQ(s.stations[2].station, 7);
    EXPECT_EQ(s.stations[2].transactions, 2u);
}

// The PLC's port at 19200 7E1. A pty carries the host's baud rate (and stop
// bits) but keeps 8 bits without parity whatever the host asks, so a host of
// the same program tells its data bits and parity. A host set so is
// answered; one set otherwise gets nothing; answers take their line time at
// the PLC's rate.
TEST(LineServer, AHostIsAnsweredOnlyWithThePlcsSerialSettings)
{
    auto server = std::make_unique<PtyServer>(VirtualPlc(1));
    server->setLineFraming(LineFraming{19200, 7, 'E', 1});
    server = started(std::move(server));
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00, 0x012C); });
    PtyClient client(server->slavePath());
    ASSERT_TRUE(client.isOpen());
    const QByteArray frame = request("01511C0002");

    struct Case {
        speed_t speed;
        int dataBits;  // 0: as the pty holds them (8N)
        char parity;
    };
    const Case cases[] = {
        {B9600, 7, 'E'}, {B38400, 7, 'E'}, {B19200, 8, 'N'}, {B19200, 7, 'O'}, {B57600, 8, 'E'}, {B19200, 0, 'N'},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(client.setFraming(c.speed, 8, 'N', 1));
        if (c.dataBits)
            server->setHostDataFormat(c.dataBits, c.parity);
        else
            server->clearHostDataFormat();
        EXPECT_EQ(hex(client.exchange(frame, 14, 300ms)), "") << c.speed << " " << c.dataBits << c.parity;
    }
    ASSERT_TRUE(client.setFraming(B19200, 8, 'N', 1));
    server->setHostDataFormat(7, 'E');
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(hex(client.exchange(frame, 14)), hex(reply("0151002C01")));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 14 * lineByteTime(19200, 10)) << "paced at 19200";
    EXPECT_EQ(server->stats().replies, 1u);
    EXPECT_EQ(server->stats().requests, 1u) << "nothing the PLC took as a frame before";
}

// Only the baud rate on the pty: a PLC at 19200 8N1 answers the host set to
// 19200 and nothing else, so a host trying rates finds it.
TEST(LineServer, TheBaudRateOnThePtyDecidesWhetherThePlcAnswers)
{
    auto server = std::make_unique<PtyServer>(VirtualPlc(1));
    server->setLineFraming(LineFraming{19200, 8, 'N', 1});
    server = started(std::move(server));
    PtyClient client(server->slavePath());
    int answered = 0;
    for (speed_t speed : {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200}) {
        ASSERT_TRUE(client.setFraming(speed, 8, 'N', 1));
        const QByteArray got = client.exchange(request("01511C0002"), 14, 300ms);
        if (speed == B19200) {
            EXPECT_EQ(hex(got), hex(reply("0151000000")));
        } else {
            EXPECT_EQ(hex(got), "") << speed;
        }
        answered += !got.isEmpty();
    }
    EXPECT_EQ(answered, 1);
}

// A PLC at 9600 8N1 and a host at 9600 8E1: the host's parity bit lands on
// the PLC's stop bit, the '0' of the station digits with a framing error;
// a lone PLC refuses the frame with a NAK, which reaches the host whole.
TEST(LineServer, AParityBitOnTheStopBitGetsANakAsFromARealPlc)
{
    auto server = std::make_unique<PtyServer>(VirtualPlc(1));
    server->setLineFraming(LineFraming{9600, 8, 'N', 1});
    server = started(std::move(server));
    PtyClient host(server->slavePath());
    ASSERT_TRUE(host.setFraming(B9600, 8, 'N', 1));
    server->setHostDataFormat(8, 'E');
    EXPECT_EQ(hex(host.exchange(request("01511C0002"), 2, 300ms)), "15");
}

// Out: the link goes, a host that had the pty open sees it hang up; in
// again: a new pty behind the same link, the memory as it was.
TEST(LineServer, AnAdapterPulledOutAndPutBackIsANewPtyBehindTheLink)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    auto server = started(std::make_unique<PtyServer>(VirtualPlc(1)));
    QString error;
    ASSERT_TRUE(server->makeLink(link, &error)) << error.toStdString();
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00, 0x4321); });
    const QString first = server->slavePath();
    PtyClient before(link);
    ASSERT_TRUE(before.isOpen());
    EXPECT_EQ(hex(before.exchange(request("01511C0002"), 14)), hex(reply("0151002143")));

    ASSERT_TRUE(server->unplug(&error)) << error.toStdString();
    EXPECT_FALSE(server->isPlugged());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(server->slavePath().isEmpty());
    EXPECT_TRUE(before.hungUp());
    EXPECT_FALSE(PtyClient(link).isOpen());
    EXPECT_FALSE(server->unplug(&error));
    EXPECT_EQ(error, QStringLiteral("the adapter is already out"));

    ASSERT_TRUE(server->plug(&error)) << error.toStdString();
    EXPECT_TRUE(server->isPlugged());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), server->slavePath());
    EXPECT_NE(server->slavePath(), first);
    EXPECT_FALSE(server->plug(&error));
    PtyClient after(link);
    ASSERT_TRUE(after.isOpen());
    EXPECT_EQ(hex(after.exchange(request("01511C0002"), 14)), hex(reply("0151002143")));
    EXPECT_EQ(hex(before.exchange(request("01511C0002"), 1, 300ms)), "") << "the old pty is dead";

    const PtyStats s = server->stats();
    EXPECT_EQ(s.unplugs, 1u);
    EXPECT_EQ(s.plugs, 1u);
    server->stop();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(server->plug(&error));
    EXPECT_EQ(error, QStringLiteral("the server is not running"));
}

// A request the adapter took before it was pulled out is lost with it, also
// while its answer is held.
TEST(LineServer, AnAnswerHeldWhenTheAdapterIsPulledOutIsLost)
{
    FaultPlan plan;
    plan.scheduleAt(1, FaultType::Delay, 10000ms);
    auto server = started(std::make_unique<PtyServer>(VirtualPlc(1), std::move(plan)));
    PtyClient client(server->slavePath());
    ASSERT_TRUE(client.send(request("01611C0002FFFF")));
    ASSERT_TRUE(within(3s, [&] { return server->stats().requests == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    QString error;
    ASSERT_TRUE(server->unplug(&error)) << error.toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "not held up by the delay";
    ASSERT_TRUE(server->plug(&error)) << error.toStdString();
    PtyClient again(server->slavePath());
    EXPECT_EQ(hex(again.exchange(request("01511C0002"), 14)), hex(reply("015100FFFF")))
        << "the write was carried out before its answer was lost";
    EXPECT_EQ(server->stats().replies, 1u);
}

// The plan pulls the adapter out 50 ms after the start for 300 ms.
TEST(LineServer, AnUnplugPlanPullsTheAdapterOutAndPutsItBackOnTime)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    UnplugPlan plan;
    QString error;
    ASSERT_TRUE(plan.add({50ms, 300ms}, &error));
    auto server = std::make_unique<PtyServer>(VirtualPlc(1));
    server->setUnplugPlan(plan);
    const auto start = std::chrono::steady_clock::now();
    server = started(std::move(server));
    ASSERT_TRUE(server->makeLink(link, &error)) << error.toStdString();
    ASSERT_TRUE(within(3s, [&] { return !QFileInfo(link).isSymLink(); }));
    const auto out = std::chrono::steady_clock::now();
    ASSERT_TRUE(within(3s, [&] { return QFileInfo(link).isSymLink(); }));
    const auto in = std::chrono::steady_clock::now();
    EXPECT_GE(out - start, 50ms);
    EXPECT_GE(in - start, 350ms);
    EXPECT_GE(in - out, 250ms);
    PtyClient client(link);
    EXPECT_EQ(hex(client.exchange(request("01511C0002"), 14)), hex(reply("0151000000")));
    EXPECT_EQ(server->stats().unplugs, 1u);
}
