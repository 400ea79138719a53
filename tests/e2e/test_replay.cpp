// SPDX-License-Identifier: MIT
// A replay tells the truth or ends: one of another command, other settings,
// past the capture's end or past the point where the captured line was lost
// ends with a non-zero exit and says why, and shows no value it was not
// given.
#include "HostRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

using e2e::args;
using e2e::said;

class Replay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        capture = m_dir.filePath(QStringLiteral("site.cap"));
    }
    QTemporaryDir m_dir;
    QString capture;
};

TEST_F(Replay, AnotherCommandOrOtherSettingsOrMoreThanRecordedEndNonZeroWithTheReason)
{
    const e2e::Run site = e2e::host(args({"read", "D0", "D10", "--vplc-set", "D0=5", "--vplc-set", "D10=7",
                                          "--capture"}) << capture);
    ASSERT_EQ(site.exitCode, 0) << said(site);
    // The same command again: as recorded, exit 0.
    const e2e::Run same = e2e::host(args({"read", "D0", "D10", "--vplc-replay"}) << capture);
    EXPECT_EQ(same.exitCode, 0) << said(same);
    EXPECT_EQ(same.out, site.out);

    struct Case { QStringList args; int exit; const char *says; };
    const Case cases[] = {
        // Refused before anything is sent.
        {args({"write", "D0=1"}), 2, "cannot be replayed for this run: it is of 'read', this run is 'write'"},
        {args({"read", "D0", "D10", "--station", "3"}), 2,
         "it was made with --station 1 (this run: 3); a replay needs the settings it was made with"},
        {args({"read", "D0", "D10", "--baud", "19200", "--timeout", "100"}), 2,
         "it was made with --baud 9600 (this run: 19200), --timeout 500 (this run: 100)"},
        // Found at the first frame that differs: the other address's read.
        {args({"read", "D0", "D11"}), 4, "ends: request 2 is not the one recorded (sent 02 30 31 35 31 31 43 31 36"},
        // More than was recorded.
        {args({"read", "D0", "D10", "D20"}), 4, "ends: the capture ends after 2 requests; request 3 has no recorded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        const e2e::Run r = e2e::host(QStringList(c.args) << QStringLiteral("--vplc-replay") << capture);
        EXPECT_EQ(r.exitCode, c.exit) << said(r);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << said(r);
        // No value comes out of a replay that went off its record.
        EXPECT_FALSE(r.out.contains(QStringLiteral("D11 ="))) << said(r);
        EXPECT_FALSE(r.out.contains(QStringLiteral("D20 ="))) << said(r);
    }
}

// A watch whose line was lost (the built-in PLC unplugged by plan) keeps the
// loss in its capture; the replay of it ends there with the captured reason
// at once, however long the replay was asked to run.
TEST_F(Replay, ACaptureWithALineLossEndsThereWithItsReason)
{
    const e2e::Run site = e2e::host(args({"watch", "D0", "--vplc-unplug-at", "0.5:0.5", "--period", "100",
                                          "--duration", "1.5", "--format", "csv", "--capture"}) << capture);
    ASSERT_EQ(site.exitCode, 0) << said(site);
    QFile f(capture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("zentor-capture 2\n")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\n! 0\\.\\d+ lost /dev/pts/\\d+ hung up")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\n! \\d\\.\\d+ back\n")))) << text.toStdString();

    QElapsedTimer clock;
    clock.start();
    const e2e::Run home = e2e::host(args({"watch", "D0", "--period", "100", "--duration", "60", "--format", "csv",
                                          "--vplc-replay"}) << capture);
    EXPECT_LT(clock.elapsed(), 10000) << said(home);
    EXPECT_EQ(home.exitCode, 4) << said(home);
    EXPECT_TRUE(home.err.contains(QRegularExpression(QStringLiteral(
        "the line went away: the replay of \\S+ ends: the captured line was lost here, 0\\.\\d+ s into the capture: "
        "/dev/pts/\\d+ hung up"))))
        << said(home);
    // Not waited for as an unplugged adapter is.
    EXPECT_FALSE(home.err.contains(QStringLiteral("line back"))) << said(home);
}

}  // namespace
