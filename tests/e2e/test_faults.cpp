// SPDX-License-Identifier: MIT
// Faults on the virtual PLC's replies: every bad reply is resent, a frame
// is abandoned with the driver's result code once the retry limit is used
// up, and polling recovers when the PLC answers again.
#include "HostRun.h"

#include "PtyServer.h"

#include <QRegularExpression>

#include <thread>

namespace {

using e2e::args;
using e2e::host;
using e2e::said;
using e2e::summaryCount;

struct FaultCase { const char *fault; const char *words; };

// Each fault on every reply of a one-shot read (request class 1), one
// resend allowed: two frames, both bad, then the code in words. The reply
// time-out is the default: a shorter one made a bad reply that a loaded
// machine was slow to deliver look like no reply at all.
const FaultCase FaultCases[] = {
    {"noreply", "code 42, no reply (request class 1)"},
    {"nak", "code 72, wrong reply length (request class 1)"},
    {"checksum", "code 12, bad reply data (request class 1)"},
    {"truncated", "code 72, wrong reply length (request class 1)"},
    {"flip", "code 12, bad reply data (request class 1)"},
};

TEST(Faults, EachFaultIsRetriedThenAbandonedWithItsCode)
{
    for (const FaultCase &c : FaultCases) {
        SCOPED_TRACE(c.fault);
        const e2e::Run r = host(args({"read", "D0", "--retries", "1", "--vplc-fault-rate", "1", "--vplc-faults",
                                      c.fault}));
        EXPECT_EQ(r.exitCode, 1) << said(r);
        EXPECT_TRUE(r.err.contains(QStringLiteral("D0: not read: %1").arg(QLatin1String(c.words)))) << said(r);
        EXPECT_TRUE(r.err.contains(QStringLiteral("abandoned: 1 x %1").arg(QLatin1String(c.words)))) << said(r);
        const e2e::Run::Summary s = r.summary();
        EXPECT_EQ(s.frames, 2) << said(r);
        EXPECT_EQ(s.good, 0);
        EXPECT_EQ(s.retries, 1);
        EXPECT_EQ(s.abandoned, 1);
    }
}

// A reply with bytes after it is whole at its ETX and checksum: it is taken,
// and its tail is noise, dropped. Slow
// enough (1200 baud) that the tail is surely still on the line when the
// host has the reply.
TEST(Faults, ALengthenedReplyIsTakenAndItsTailDroppedBeforeTheNextFrame)
{
    const e2e::Run r = host(args({"read", "D0", "M0", "--baud", "1200", "--retries", "0", "--vplc-fault-rate", "1",
                                  "--vplc-faults", "extra"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D0 = 0 (0x0000)\nM0 = 0\n"))) << said(r);
    const e2e::Run::Summary s = r.summary();
    EXPECT_EQ(s.frames, 2) << said(r);
    EXPECT_EQ(s.good, 2);
    static const QRegularExpression noise(QStringLiteral("echo bytes of the requests, ([2-8]) noise bytes\n"));
    EXPECT_TRUE(noise.match(r.err).hasMatch()) << said(r);
}

// On a line whose far end answers at the byte time while the host sends at
// once (a real line), the tail of a lengthened reply is still coming when
// the next frame goes out: the next reply comes in behind it. The tail holds
// no ACK of the reply's own, so it is noise before the next reply, dropped,
// and every value is the PLC's at the first frame, with every reply
// lengthened. At 1200 baud a byte takes 8 ms, so a host or a PLC held up by
// a busy machine does not change what happens.
TEST(Faults, EveryReplyLengthenedOnAPacedLineStillGivesEveryValue)
{
    PtyServer server(VirtualPlc(1), FaultPlan(5, 1.0, {FaultType::Extra}), 1200);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.withPlc([](VirtualPlc &plc) {
        plc.setWord(0x1C00 + 2 * 10, 1010);  // D10
        plc.setWord(0x1C00 + 2 * 20, 2020);  // D20
        plc.setByte(0x0080 + 1, 0x08);       // M11
    });
    const e2e::Run r = host(args({"read", "D10", "D20", "M11", "--baud", "1200", "--retries", "2", "--timeout", "200",
                                  "--device"})
                            << server.slavePath());
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D10 = 1010 (0x03F2)\nD20 = 2020 (0x07E4)\nM11 = 1\n"))) << said(r);
    const e2e::Run::Summary s = r.summary();
    EXPECT_EQ(s.good, 3) << said(r);
    EXPECT_EQ(s.abandoned, 0) << said(r);
    EXPECT_EQ(s.retries, 0) << said(r);
    // One to four bytes behind each of the three replies, the last one's
    // read at the end of the run.
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("echo bytes of the requests, ([3-9]|1[0-2]) noise "
                                                                 "bytes")))) << said(r);
}

// A write that went out and was never acknowledged may have been taken: its
// outcome is unknown, and the PLC is asked (here it answers nothing at all,
// and says so). Host writes carry request class 0: the bare code.
TEST(Faults, AWriteThatIsNeverAcknowledgedHasAnUnknownOutcomeAndIsReadBack)
{
    const e2e::Run r = host(args({"write", "D0=5", "--retries", "0", "--timeout", "150", "--vplc-fault-rate", "1",
                                  "--vplc-faults", "noreply"}));
    EXPECT_EQ(r.exitCode, 1) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral(
        "write D0 = 5 (0x0005): outcome unknown, sent without an acknowledgement of its own (code 41, no reply)")))
        << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("read back D0: failed"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("what the line did: nothing at all came back"))) << said(r);
}

TEST(Faults, ASlowReplyWithinTheTimeOutIsStillTaken)
{
    const e2e::Run r = host(args({"read", "D0", "--timeout", "600", "--vplc-fault-rate", "1", "--vplc-faults",
                                  "delay", "--vplc-delay-ms", "200"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_EQ(r.summary().good, 1) << said(r);
    EXPECT_EQ(r.summary().retries, 0) << said(r);
}

// The cyclic list against a PLC whose memory the test knows, with a third
// of the replies faulted: every fault costs exactly one bad reply (but a
// lengthened reply: the reply is whole before its tail, which is dropped),
// no value shown is ever wrong, and abandoned blocks carry the cyclic codes.
TEST(Faults, CyclicListUnderRandomFaultsNeverShowsAWrongValue)
{
    FaultSet faults = allFaults();
    faults.erase(FaultType::Delay);
    PtyServer server(VirtualPlc(1), FaultPlan(11, 0.3, faults));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.withPlc([](VirtualPlc &plc) {
        for (int i = 0; i < 40; ++i)
            plc.setWord(quint16(0x1C00 + 2 * i), quint16(1000 + i));  // D0..D39
        plc.setByte(0x0080, 0x5A);   // M0..M7
        plc.setByte(0x0081, 0xC3);   // M8..M15
        plc.setByte(0x0000, 0x0F);   // X0..X7
        plc.setWord(0x1800 + 20, 4242);  // CV10
    });

    const e2e::Run r = host(args({"watch", "D0:40", "M0:16", "X0:8", "CV10", "--passes", "25", "--retries", "2",
                                  "--timeout", "120", "--max-units", "16", "--device"})
                            << server.slavePath());
    ASSERT_FALSE(r.crashed) << said(r);
    const PtyStats stats = server.stats();
    quint64 injected = 0;
    for (quint64 n : stats.faults)
        injected += n;
    injected -= stats.faultsOf(FaultType::Extra);
    const e2e::Run::Summary s = r.summary();
    ASSERT_GE(s.frames, 0) << said(r);
    // Frames on the line count the probes that brought it back in step after
    // a time-out; each probe is a transaction the driver never saw.
    const int probes = summaryCount(r, QStringLiteral("; (\\d+) probes,"));
    EXPECT_EQ(quint64(s.frames), stats.requests);
    EXPECT_LE(quint64(s.retries + s.abandoned), injected) << said(r);
    EXPECT_GE(quint64(s.retries + s.abandoned + probes), injected) << said(r);
    EXPECT_EQ(quint64(s.good + s.retries + s.abandoned + probes), stats.transactions) << said(r);
    EXPECT_GT(s.retries, 0) << said(r);
    EXPECT_GT(s.abandoned, 0) << said(r);

    // Cyclic blocks are request class 0: only the bare codes.
    static const QRegularExpression abandonedCode(QStringLiteral("abandoned: \\d+ x code (\\d+)"));
    auto it = abandonedCode.globalMatch(r.err);
    while (it.hasNext()) {
        const int code = it.next().captured(1).toInt();
        EXPECT_TRUE(code == 11 || code == 41 || code == 71) << code;
    }

    // The last table: every value that was read is the PLC's.
    const QMap<QString, QString> table = e2e::lastTable(r.out);
    QStringList d;
    for (int i = 0; i < 40; ++i)
        d << QString::number(1000 + i);
    const QString shownD = table.value(QStringLiteral("D0:40"));
    if (!shownD.startsWith(QLatin1Char('?')))
        EXPECT_TRUE(shownD.startsWith(d.join(QLatin1Char(' ')))) << shownD.toStdString();
    const QString shownM = table.value(QStringLiteral("M0:16"));
    if (!shownM.startsWith(QLatin1Char('?')))
        EXPECT_TRUE(shownM.startsWith(QStringLiteral("0 1 0 1 1 0 1 0 1 1 0 0 0 0 1 1"))) << shownM.toStdString();
    const QString shownX = table.value(QStringLiteral("X0:8"));
    if (!shownX.startsWith(QLatin1Char('?')))
        EXPECT_TRUE(shownX.startsWith(QStringLiteral("1 1 1 1 0 0 0 0"))) << shownX.toStdString();
    const QString shownCV = table.value(QStringLiteral("CV10"));
    if (!shownCV.startsWith(QLatin1Char('?')))
        EXPECT_TRUE(shownCV.startsWith(QStringLiteral("4242 (0x1092)"))) << shownCV.toStdString();
    ASSERT_EQ(table.size(), 4) << said(r);
    const QString last = r.out.mid(r.out.lastIndexOf(QStringLiteral("\n-- ")));
    // The exit status tells whether the table is current.
    const bool allCurrent = !last.contains(QStringLiteral("[stale")) && !last.contains(QStringLiteral("[not read"));
    EXPECT_EQ(r.exitCode, allCurrent ? 0 : 1) << said(r);
}

TEST(Faults, PollingRecoversWhenThePlcAnswersAgain)
{
    // The PLC listens to another station for a while: every frame goes
    // unanswered and is abandoned; then it is back.
    PtyServer server(VirtualPlc(9));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.withPlc([](VirtualPlc &plc) {
        plc.setWord(0x1C00 + 2 * 5, 555);  // D5
        plc.setByte(0x0080 + 1, 0x02);     // M9
    });
    e2e::Host h(args({"watch", "D5", "M9", "--duration", "3.5", "--interval", "200", "--retries", "1", "--timeout",
                      "100", "--device"})
                << server.slavePath());
    h.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    server.withPlc([](VirtualPlc &plc) { plc.setStation(1); });
    const e2e::Run r = h.finish();

    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("abandoned: \\d+ x code 41, no reply\n")))) << said(r);
    const QMap<QString, QString> table = e2e::lastTable(r.out);
    EXPECT_EQ(table.value(QStringLiteral("D5")), QStringLiteral("555 (0x022B)")) << said(r);
    EXPECT_EQ(table.value(QStringLiteral("M9")), QStringLiteral("1")) << said(r);
    // A table drawn after frames were abandoned, while the PLC was away,
    // said so rather than show zeros.
    bool shownMissing = false;
    static const QRegularExpression header(QStringLiteral("^-- .* ([1-9]\\d*) abandoned --$"),
                                           QRegularExpression::MultilineOption);
    for (const QString &table : r.out.split(QStringLiteral("\n-- "))) {
        if (header.match(QStringLiteral("-- ") + table.section(QLatin1Char('\n'), 0, 0)).hasMatch()
            && table.contains(QStringLiteral("D5 = ?   [not read yet]")))
            shownMissing = true;
    }
    EXPECT_TRUE(shownMissing) << said(r);
}

}  // namespace
