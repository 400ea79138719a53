// SPDX-License-Identifier: MIT
#include "PtyClient.h"
#include "PtyServer.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <thread>

using testframes::bytes;
using testframes::hex;
using testframes::reply;
using testframes::request;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class PtyServerTest : public ::testing::Test
{
protected:
    void serve(FaultPlan plan = FaultPlan(), int paceBaud = 0, LineQuirks quirks = LineQuirks())
    {
        server = std::make_unique<PtyServer>(VirtualPlc(), std::move(plan), paceBaud, quirks);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        ASSERT_TRUE(server->slavePath().startsWith(QStringLiteral("/dev/")));
        client = std::make_unique<PtyClient>(server->slavePath());
        ASSERT_TRUE(client->isOpen());
    }

    // Checks that nothing more arrives for a while.
    void expectQuiet() { EXPECT_EQ(hex(client->receive(1, 200ms)), ""); }

    std::unique_ptr<PtyServer> server;
    std::unique_ptr<PtyClient> client;
};

// An echoing adapter sends the request back before the reply; noise comes
// between them, and none of it is ever an ACK or a NAK.
TEST_F(PtyServerTest, LineQuirksEchoTheRequestAndPutNoiseBeforeTheReply)
{
    LineQuirks quirks;
    quirks.echo = true;
    quirks.noiseBytes = 8;
    serve(FaultPlan(), 0, quirks);
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00, 0x012C); });
    const QByteArray frame = request("01511C0002");
    const QByteArray got = client->exchange(frame, frame.size() + 8 + 14);
    ASSERT_EQ(got.size(), frame.size() + 8 + 14) << hex(got);
    EXPECT_EQ(hex(got.left(frame.size())), hex(frame));
    const QByteArray noise = got.mid(frame.size(), 8);
    EXPECT_EQ(noise.at(0), '\0');
    EXPECT_FALSE(noise.contains('\x06') || noise.contains('\x15') || noise.contains('\x02')) << hex(noise);
    EXPECT_EQ(hex(got.right(14)), hex(bytes({0x06, 0x30, 0x31, 0x35, 0x31, 0x30, 0x30, 0x32, 0x43, 0x30, 0x31,
                                             0x03, 0x30, 0x30})));
    expectQuiet();
}

TEST_F(PtyServerTest, AnswersEveryCommandOverTheTty)
{
    serve();
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00, 0x012C); });
    EXPECT_EQ(hex(client->exchange(request("01511C0002"), 14)),
              hex(bytes({0x06, 0x30, 0x31, 0x35, 0x31, 0x30, 0x30, 0x32, 0x43, 0x30, 0x31,
                         0x03, 0x30, 0x30})));

    const QByteArray writeD0 = bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x43, 0x30, 0x30,
                                      0x30, 0x32, 0x33, 0x34, 0x31, 0x32, 0x03, 0x43, 0x42});
    EXPECT_EQ(hex(client->exchange(writeD0, 10)), hex(reply("016100")));
    EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x1C00); }), 0x1234);

    const QByteArray setY8 = bytes({0x02, 0x30, 0x31, 0x37, 0x30, 0x30, 0x32, 0x30, 0x38,
                                    0x03, 0x39, 0x35});
    EXPECT_EQ(hex(client->exchange(setY8, 10)), hex(reply("017000")));
    EXPECT_EQ(hex(client->exchange(request("01710208"), 10)), hex(reply("017100")));
    EXPECT_FALSE(server->withPlc([](VirtualPlc &plc) { return plc.bit(0x0208); }));
    expectQuiet();

    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.requests, 4u);
    EXPECT_EQ(stats.replies, 4u);
    EXPECT_EQ(stats.transactions, 4u);
}

TEST_F(PtyServerTest, NoiseSplitFramesOtherStationsAndRefusals)
{
    serve();
    const QByteArray read = request("0151008002");
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x0080, 0xA55A); });

    ASSERT_TRUE(client->send(QByteArray("\xFF\x00", 2) + read.left(6)));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(hex(client->exchange(read.mid(6), 14)), hex(reply("015100" "5AA5")));

    ASSERT_TRUE(client->send(request("0251008002")));
    expectQuiet();
    EXPECT_EQ(hex(client->exchange(request("01991C0002"), 1)), "15");
    expectQuiet();
    EXPECT_EQ(hex(client->exchange(read, 14)), hex(reply("015100" "5AA5")));
    // The server counts a reply once it is written, after the client may
    // already have it.
    expectQuiet();

    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.requests, 4u);
    EXPECT_EQ(stats.replies, 3u);
    EXPECT_EQ(stats.discarded, 2u + 9u);  // the noise, the refused frame's tail
}

TEST_F(PtyServerTest, HostMayCloseAndReopenThePort)
{
    serve();
    EXPECT_EQ(client->exchange(request("0170000F"), 10).size(), 10);
    client.reset();
    PtyClient again(server->slavePath());
    ASSERT_TRUE(again.isOpen());
    EXPECT_EQ(hex(again.exchange(request("0151000101"), 12)), hex(reply("015100" "80")));
}

TEST_F(PtyServerTest, FaultPlanReachesTheLineAndIsCounted)
{
    serve(FaultPlan(3, 1.0, {FaultType::Nak}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hex(client->exchange(request("01511C0002"), 1)), "15");
    expectQuiet();
    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.transactions, 5u);
    EXPECT_EQ(stats.faultsOf(FaultType::Nak), 5u);
    EXPECT_EQ(stats.faultsOf(FaultType::Delay), 0u);
    EXPECT_EQ(stats.replies, 5u);
}

TEST_F(PtyServerTest, NoReplyFaultSendsNothing)
{
    serve(FaultPlan(3, 1.0, {FaultType::NoReply}));
    ASSERT_TRUE(client->send(request("01511C0002")));
    expectQuiet();
    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.requests, 1u);
    EXPECT_EQ(stats.replies, 0u);
    EXPECT_EQ(stats.faultsOf(FaultType::NoReply), 1u);
}

TEST_F(PtyServerTest, DelayFaultHoldsTheReplyBack)
{
    serve(FaultPlan(3, 1.0, {FaultType::Delay}, 300ms));
    const auto sent = Clock::now();
    EXPECT_EQ(hex(client->exchange(request("0151000001"), 12)), hex(reply("015100" "00")));
    EXPECT_GE(Clock::now() - sent, 300ms);
}

TEST_F(PtyServerTest, PacedRepliesTakeTheirLineTime)
{
    serve(FaultPlan(), 9600);
    const auto sent = Clock::now();
    const QByteArray got = client->exchange(request("0151000008"), 26);
    const auto taken = Clock::now() - sent;
    EXPECT_EQ(hex(got), hex(reply("015100" "0000000000000000")));
    // 26 bytes of 10 bits at 9600 baud cannot arrive sooner than this.
    EXPECT_GE(taken, std::chrono::microseconds(26 * 10 * 1000000 / 9600));
}

TEST_F(PtyServerTest, EmbeddingProgramAndLineShareThePlc)
{
    serve();
    std::atomic<bool> done{false};
    int bumps = 0;
    std::thread screens([&] {
        while (!done) {
            server->withPlc([](VirtualPlc &plc) { plc.setWord(0x3000, quint16(plc.word(0x3000) + 1)); });
            ++bumps;
            (void)server->stats();
        }
    });
    for (int i = 0; i < 200; ++i) {
        const QByteArray value = QByteArray::number(i & 0xFF, 16).rightJustified(2, '0').toUpper();
        ASSERT_EQ(hex(client->exchange(request("01611C0001" + value), 10)), hex(reply("016100")));
        ASSERT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.byteAt(0x1C00); }), i & 0xFF);
    }
    done = true;
    screens.join();
    EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x3000); }),
              quint16(bumps));
    EXPECT_EQ(server->stats().requests, 200u);
}

TEST_F(PtyServerTest, StopIsPromptWhileAReplyIsHeldOrBlocked)
{
    serve(FaultPlan(3, 1.0, {FaultType::Delay}, 20s));
    ASSERT_TRUE(client->send(request("01511C0002")));
    std::this_thread::sleep_for(100ms);
    auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_FALSE(server->isRunning());

    // The host stops reading while large replies keep coming.
    serve();
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(client->send(request("01510000FF")));
    std::this_thread::sleep_for(200ms);
    before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_LT(server->stats().replies, 400u) << "the pty should have filled up";
}

TEST(PtyServerLife, SymlinkStartAndStop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("plc"));
    PtyServer server;
    QString error;
    EXPECT_FALSE(server.makeLink(link, &error)) << "not started yet";

    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_FALSE(server.start(&error));
    ASSERT_TRUE(server.makeLink(link, &error)) << error.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(link), server.slavePath());
    ASSERT_TRUE(server.makeLink(link, &error)) << "an old link is replaced";
    {
        PtyClient client(link);
        ASSERT_TRUE(client.isOpen());
        EXPECT_EQ(hex(client.exchange(request("0151000001"), 12)), hex(reply("015100" "00")));
    }

    const QString file = dir.filePath(QStringLiteral("file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    EXPECT_FALSE(server.makeLink(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a symlink"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo(file).isSymLink());

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(file));
    server.stop();  // a second stop is harmless
}

}  // namespace
