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
    void serve(FaultPlan plan = FaultPlan(), int paceBaud = 0, LineQuirks quirks = LineQuirks(),
               bool dropWhileBusy = false)
    {
        server = std::make_unique<PtyServer>(VirtualPlc(), std::move(plan), paceBaud, quirks);
        server->setDropWhileBusy(dropWhileBusy);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        ASSERT_TRUE(server->slavePath().startsWith(QStringLiteral("/dev/")));
        client = std::make_unique<PtyClient>(server->slavePath());
        ASSERT_TRUE(client->isOpen());
    }

    // Checks that nothing more arrives for a while.
    void expectQuiet() { EXPECT_EQ(hex(client->receive(1, 200ms)), ""); }

    // Declared before client so that it is destroyed after it: the client closes its end while the
    // server still exists.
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
    // 14 bytes of echo, 8 of noise and a 14-byte reply make 36, taken in one receive and then cut
    // apart by position.
    const QByteArray got = client->exchange(frame, frame.size() + 8 + 14);
    ASSERT_EQ(got.size(), frame.size() + 8 + 14) << hex(got);
    EXPECT_EQ(hex(got.left(frame.size())), hex(frame));
    const QByteArray noise = got.mid(frame.size(), 8);
    EXPECT_EQ(noise.at(0), '\0');
    // A host that scans for the start of a reply, or of a frame, must not find one inside the
    // noise.
    EXPECT_FALSE(noise.contains('\x06') || noise.contains('\x15') || noise.contains('\x02')) << hex(noise);
    // The word 0x012C travels low byte first, as the digits 2C01. The checksum is the low byte of
    // the sum of everything after the lead byte up to and including ETX: here 0x200, so "00".
    // Written out as literals, it is checked independently of the reply() helper.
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

    // Writes the digits 3412 to 0x1C00, which must end up as the word 0x1234. The sum from 0x30
    // through ETX is 0x2CB, hence the checksum "CB".
    const QByteArray writeD0 = bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x43, 0x30, 0x30,
                                      0x30, 0x32, 0x33, 0x34, 0x31, 0x32, 0x03, 0x43, 0x42});
    EXPECT_EQ(hex(client->exchange(writeD0, 10)), hex(reply("016100")));
    EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x1C00); }), 0x1234);

    // Sets bit 0x0208, which the next request clears again. The sum is 0x195, so the checksum is
    // "95".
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

    // Two noise bytes and the first 6 of the frame's 14 go out, then a pause makes it likely that
    // the server reads them apart from the rest. It has to keep the beginning until the other 8
    // bytes arrive.
    ASSERT_TRUE(client->send(QByteArray("\xFF\x00", 2) + read.left(6)));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(hex(client->exchange(read.mid(6), 14)), hex(reply("015100" "5AA5")));

    // A frame for station 02 is met with silence, since a reply would collide with the station
    // addressed, while an unknown command to station 01 gets a NAK.
    ASSERT_TRUE(client->send(request("0251008002")));
    expectQuiet();
    EXPECT_EQ(hex(client->exchange(request("01991C0002"), 1)), "15");
    expectQuiet();
    EXPECT_EQ(hex(client->exchange(read, 14)), hex(reply("015100" "5AA5")));
    // The server counts a reply once it is written, after the client may
    // already have it.
    expectQuiet();

    const PtyStats stats = server->stats();
    // All four frames count as requests, but the one for station 02 has no reply. Of the refused
    // 14-byte frame the first 5 bytes are handed on as a request, which leaves 9 as discarded.
    EXPECT_EQ(stats.requests, 4u);
    EXPECT_EQ(stats.replies, 3u);
    EXPECT_EQ(stats.discarded, 2u + 9u);  // the noise, the refused frame's tail
}

TEST_F(PtyServerTest, HostMayCloseAndReopenThePort)
{
    serve();
    EXPECT_EQ(client->exchange(request("0170000F"), 10).size(), 10);
    // The only client closes here, so for a moment nobody has the slave open. The server has to
    // survive that and keep its memory: bit 0x000F, set above, is bit 7 of byte 1 and reads back
    // as 80.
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
    // A NAK put in place of the real reply still counts as a reply, unlike NoReply in the next
    // test.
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
    // The clock starts before the request is sent, so the measured time can only be longer than
    // the hold and a slow machine cannot make the test fail.
    const auto sent = Clock::now();
    EXPECT_EQ(hex(client->exchange(request("0151000001"), 12)), hex(reply("015100" "00")));
    EXPECT_GE(Clock::now() - sent, 300ms);
}

TEST_F(PtyServerTest, PacedRepliesTakeTheirLineTime)
{
    serve(FaultPlan(), 9600);
    const auto sent = Clock::now();
    // Eight bytes read back as 16 digits, plus 10 bytes of framing and header: 26 in all, which
    // take at least 27083 µs on the line.
    const QByteArray got = client->exchange(request("0151000008"), 26);
    const auto taken = Clock::now() - sent;
    EXPECT_EQ(hex(got), hex(reply("015100" "0000000000000000")));
    // 26 bytes of 10 bits at 9600 baud cannot arrive sooner than this.
    EXPECT_GE(taken, std::chrono::microseconds(26 * 10 * 1000000 / 9600));
}

// A second thread changes one word as fast as it can while the line writes to another address, so
// lost updates or mixed-up replies would show.
TEST_F(PtyServerTest, EmbeddingProgramAndLineShareThePlc)
{
    serve();
    std::atomic<bool> done{false};
    int bumps = 0;
    std::thread screens([&] {
        while (!done) {
            // The read and the write share one withPlc() call; split over two, another user of the
            // memory could slip in between them.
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
    // bumps is a plain int, so it may be read only after join(). The cast follows the 16-bit word,
    // which wraps to 0 after 65535.
    EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x3000); }),
              quint16(bumps));
    EXPECT_EQ(server->stats().requests, 200u);
}

TEST_F(PtyServerTest, StopIsPromptWhileAReplyIsHeldOrBlocked)
{
    // The reply is held for 20 s, so stopping in under 5 s proves that the hold is interrupted and
    // not waited out. The 100 ms pause lets the request reach the server first.
    serve(FaultPlan(3, 1.0, {FaultType::Delay}, 20s));
    ASSERT_TRUE(client->send(request("01511C0002")));
    std::this_thread::sleep_for(100ms);
    auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_FALSE(server->isRunning());

    // The host stops reading while large replies keep coming.
    serve();
    // Each request asks for 255 bytes and so a reply of 520; 400 of them come to 208000 bytes that
    // nobody reads. The server should be stuck in a write when stop() is called.
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(client->send(request("01510000FF")));
    std::this_thread::sleep_for(200ms);
    before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_LT(server->stats().replies, 400u) << "the pty should have filled up";
}

FaultPlan onlyAt(quint64 n, FaultType type, std::optional<std::chrono::milliseconds> delay = std::nullopt)
{
    FaultPlan plan;
    plan.scheduleAt(n, type, delay);
    return plan;
}

// One answer late: the requests after it wait their turn and are answered
// after it, in order, as a PLC that takes one request at a time does.
TEST_F(PtyServerTest, ALateAnswerKeepsTheOrder)
{
    serve(onlyAt(2, FaultType::Delay, 400ms));
    server->withPlc([](VirtualPlc &plc) {
        plc.setWord(0x1C00, 0x1111);  // D0
        plc.setWord(0x1CC8, 0x2222);  // D100
    });
    const QByteArray d0 = reply("015100" "1111");
    const QByteArray d100 = reply("015100" "2222");
    EXPECT_EQ(hex(client->exchange(request("01511C0002"), 14)), hex(d0));
    const auto sent = Clock::now();
    ASSERT_TRUE(client->send(request("01511C0002")));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(client->send(request("01511CC802")));
    EXPECT_EQ(hex(client->receive(14)), hex(d0));
    EXPECT_GE(Clock::now() - sent, 400ms);
    EXPECT_EQ(hex(client->receive(14)), hex(d100));
    expectQuiet();
    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.faultsOf(FaultType::Delay), 1u);
    EXPECT_EQ(stats.replies, 3u);
    EXPECT_EQ(stats.busyDropped, 0u);
}

// A request that comes while an answer is held: it waits, or, with
// drop-while-busy, it is neither executed nor answered.
TEST_F(PtyServerTest, RequestsWhileBusyWaitOrAreDropped)
{
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped while busy" : "waiting");
        LineQuirks echo;
        echo.echo = true;
        serve(onlyAt(1, FaultType::Delay, 400ms), 0, echo, drop);
        const QByteArray first = request("01611C0002" "0100");   // D0 = 1
        const QByteArray second = request("01611C0202" "0200");  // D1 = 2
        ASSERT_TRUE(client->send(first));
        EXPECT_EQ(hex(client->receive(first.size())), hex(first)) << "echoed at once";
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(client->send(second));
        EXPECT_EQ(hex(client->receive(second.size())), hex(second)) << "the line echoes it all the same";
        EXPECT_EQ(hex(client->receive(10)), hex(reply("016100")));
        if (drop) {
            expectQuiet();
        } else {
            EXPECT_EQ(hex(client->receive(10)), hex(reply("016100")));
        }
        EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x1C00); }), 1);
        EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x1C02); }), drop ? 0 : 2);
        PtyStats stats = server->stats();
        EXPECT_EQ(stats.busyDropped, drop ? 1u : 0u);
        EXPECT_EQ(stats.requests, drop ? 1u : 2u);
        EXPECT_EQ(stats.transactions, stats.requests);

        // Free again: the same request is taken.
        const QByteArray again = client->exchange(second, second.size() + 10);
        EXPECT_EQ(hex(again.mid(second.size())), hex(reply("016100")));
        EXPECT_EQ(server->withPlc([](VirtualPlc &plc) { return plc.word(0x1C02); }), 2);
        server->stop();
    }
}

// Each fault at rate 1 on one request, seen from the host's side of the
// pty: what arrives, and what the PLC did with the request.
TEST_F(PtyServerTest, EachFaultOnTheLine)
{
    const QByteArray write = request("01611C0002" "3412");  // D0 = 0x1234
    const QByteArray read = request("01511C0002");
    struct Case { FaultType type; const QByteArray *frame; bool executed; const char *arrives; };
    const Case cases[] = {
        {FaultType::NoReply, &write, true, ""},
        {FaultType::NoAck, &write, true, ""},
        {FaultType::Drop, &write, false, ""},
        {FaultType::Drop, &read, false, ""},
        {FaultType::NoAck, &read, true, "answer"},  // only writes go unacknowledged
        {FaultType::Echo, &write, true, "echo"},
        {FaultType::Noise, &write, true, "noise"},
        {FaultType::NonHex, &read, true, "nonhex"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(faultName(c.type).toStdString() + (c.frame == &write ? " on a write" : " on a read"));
        serve(FaultPlan(8, 1.0, {c.type}));
        server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00, 0x2C01); });
        ASSERT_TRUE(client->send(*c.frame));
        const QByteArray answer = c.frame == &write ? reply("016100") : reply("015100" "012C");
        const QByteArray got = client->receive(64, 400ms);
        const std::string arrives = c.arrives;
        if (arrives.empty()) {
            EXPECT_EQ(hex(got), "");
        } else if (arrives == "answer") {
            EXPECT_EQ(hex(got), hex(answer));
        } else if (arrives == "echo") {
            EXPECT_EQ(hex(got), hex(*c.frame + answer));
        } else if (arrives == "noise") {
            ASSERT_TRUE(got.endsWith(answer)) << hex(got);
            EXPECT_GE(got.size() - answer.size(), 1);
            EXPECT_EQ(got.at(0), '\0');
        } else if (arrives == "nonhex") {
            ASSERT_EQ(got.size(), answer.size()) << hex(got);
            int nonHex = 0;
            for (int i = 7; i < got.size() - 3; ++i)
                nonHex += !QByteArray("0123456789ABCDEF").contains(got.at(i));
            EXPECT_EQ(nonHex, 1) << hex(got);
            EXPECT_EQ(testframes::withSum('\x06', got.mid(1, got.size() - 4)), got) << "the checksum fits";
        }
        const bool written = server->withPlc([](VirtualPlc &plc) { return plc.word(0x1C00) == 0x1234; });
        if (c.frame == &write)
            EXPECT_EQ(written, c.executed);
        const PtyStats stats = server->stats();
        EXPECT_EQ(stats.transactions, 1u);
        EXPECT_EQ(stats.faultsOf(c.type), arrives == "answer" ? 0u : 1u);
        EXPECT_EQ(stats.replies, arrives.empty() ? 0u : 1u);
        server->stop();
    }
}

// A duplicate comes after its gap; the next request is answered after it.
TEST_F(PtyServerTest, DuplicateAnswersComeTwiceInOrder)
{
    FaultTimes times;
    times.duplicateGap = {80, 80};
    FaultPlan plan(4, 0.0, FaultSet(), times);
    plan.scheduleAt(1, FaultType::Duplicate);
    serve(std::move(plan));
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1CC8, 0x2222); });
    const QByteArray d0 = reply("015100" "0000");
    EXPECT_EQ(hex(client->exchange(request("01511C0002"), 14)), hex(d0));
    ASSERT_TRUE(client->send(request("01511CC802")));  // before the copy comes
    EXPECT_EQ(hex(client->receive(14)), hex(d0)) << "the copy";
    EXPECT_EQ(hex(client->receive(14)), hex(reply("015100" "2222")));
    expectQuiet();
    const PtyStats stats = server->stats();
    EXPECT_EQ(stats.faultsOf(FaultType::Duplicate), 1u);
    EXPECT_EQ(stats.replies, 2u) << "a duplicate is one answer sent twice";
}

// An answer in pieces with gaps: the first read gets only part of it, the
// whole is the answer byte for byte.
TEST_F(PtyServerTest, AnswersInPieces)
{
    FaultTimes times;
    times.pieceGap = {150, 150};
    serve(FaultPlan(6, 1.0, {FaultType::Pieces}, times));
    server->withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00, 0xABCD); });
    const QByteArray whole = reply("015100" "CDAB");
    ASSERT_TRUE(client->send(request("01511C0002")));
    QByteArray got = client->receive(whole.size(), 75ms);
    EXPECT_GE(got.size(), 1);
    EXPECT_LT(got.size(), whole.size()) << hex(got);
    got += client->receive(whole.size() - got.size());
    EXPECT_EQ(hex(got), hex(whole));
    EXPECT_EQ(server->stats().faultsOf(FaultType::Pieces), 1u);
}

// The history of the memory over the line: a write takes effect between its
// sending and its acknowledgement; a 32-bit counter moves with every request.
TEST_F(PtyServerTest, HistoryAndCounterOverTheLine)
{
    serve();
    auto history = std::make_shared<MemoryHistory>();
    server->withPlc([&](VirtualPlc &plc) {
        plc.attachHistory(history);
        plc.setDword(0x1C40, 0x0000FFFD);  // D32, D33
        plc.addCounter32(0x1C40);
    });
    const auto before = MemoryHistory::Clock::now();
    EXPECT_EQ(hex(client->exchange(request("01611C1402" "3412"), 10)), hex(reply("016100")));  // D10
    const auto after = MemoryHistory::Clock::now();
    const auto took = history->writeTookEffect(0x1C14, QByteArray("\x34\x12", 2));
    ASSERT_TRUE(took);
    EXPECT_GE(took->at, before);
    EXPECT_LE(took->at, after);

    // D32 and D33 in frames of their own: the counter steps between them.
    const QByteArray low = client->exchange(request("01511C4002"), 14);
    const QByteArray high = client->exchange(request("01511C4202"), 14);
    EXPECT_EQ(hex(low), hex(reply("015100" "FFFF"))) << "0x0000FFFF, low word";
    EXPECT_EQ(hex(high), hex(reply("015100" "0100"))) << "0x00010000, high word";
    const auto now = MemoryHistory::Clock::now();
    const auto seen = history->valuesDuring(0x1C40, 4, before, now);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->size(), 4u) << "0xFFFD, then one step per request";
    EXPECT_EQ(history->held(0x1C40, QByteArray("\xFF\xFF\x01\x00", 4), before, now),
              MemoryHistory::Verdict::NeverHeld)
        << "the torn value the two frames show was never held";
}

TEST_F(PtyServerTest, StopIsPromptWhileDroppingBusyRequests)
{
    serve(onlyAt(1, FaultType::Delay, 20s), 0, LineQuirks(), true);
    ASSERT_TRUE(client->send(request("01511C0002")));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(client->send(request("01511C0002")));
    std::this_thread::sleep_for(100ms);
    const auto before = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_EQ(server->stats().busyDropped, 1u);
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
    // Starting a running server is refused, and the checks that follow show that it goes on
    // serving.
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
    // Only a symlink may be replaced; an ordinary file at that path is refused and has to outlive
    // the server.
    EXPECT_FALSE(server.makeLink(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a symlink"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo(file).isSymLink());

    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Both tests are needed: exists() follows the link and is false for a dangling one, which
    // isSymLink() still detects.
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(file));
    server.stop();  // a second stop is harmless
}

}  // namespace
