// SPDX-License-Identifier: MIT
// The reconnect part: when a lost line is tried again, what is said, and
// the gap it leaves.
#include "Reconnect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Reconnect, TriesComeSoonThenBackOffUpToTheCap)
{
    Reconnect r(Reconnect::Policy{100, 1000, 30000});
    EXPECT_FALSE(r.down());
    EXPECT_EQ(r.waitMs(0), -1);
    r.lost(5000, QStringLiteral("/dev/ttyUSB0 hung up while reading"));
    ASSERT_TRUE(r.down());
    EXPECT_EQ(r.waitMs(5000), 100);
    EXPECT_EQ(r.waitMs(5060), 40);
    // Each failed try doubles the wait, never past the cap.
    std::vector<qint64> waits;
    qint64 now = 5100;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.waitMs(now), 0);
        r.tried(now, false, QStringLiteral("no such file"));
        waits.push_back(r.waitMs(now));
        now += waits.back();
    }
    EXPECT_EQ(waits, (std::vector<qint64>{200, 400, 800, 1000, 1000, 1000}));
    // A second loss while down is the same gap.
    r.lost(now, QStringLiteral("another reason"));
    EXPECT_EQ(r.reason(), QStringLiteral("/dev/ttyUSB0 hung up while reading"));
    r.tried(now, true);
    EXPECT_FALSE(r.down());
    EXPECT_EQ(r.gap().fromMs, 5000);
    EXPECT_EQ(r.gap().toMs, now);
    EXPECT_EQ(r.gap().tries, 7);
    EXPECT_EQ(r.waitMs(now), -1);
    // The next loss starts from the first wait again.
    r.lost(now + 10, QStringLiteral("gone"));
    EXPECT_EQ(r.waitMs(now + 10), 100);
    EXPECT_EQ(r.gap().tries, 0);
}

// The loss is said once, a failed try now and then rather than every one,
// the return with the gap's length; asking again says nothing new.
TEST(Reconnect, SaysTheLossTheLongWaitAndTheReturnOnce)
{
    Reconnect r(Reconnect::Policy{100, 2000, 10000});
    EXPECT_EQ(r.takeWords(QStringLiteral("/dev/x")), QString());
    r.lost(0, QStringLiteral("/dev/x hung up while reading"));
    EXPECT_EQ(r.takeWords(QStringLiteral("/dev/x")),
              QStringLiteral("line lost: /dev/x hung up while reading; every value is stale; opening /dev/x again "
                             "(every 2.0 s at most)"));
    EXPECT_EQ(r.takeWords(QStringLiteral("/dev/x")), QString());
    int said = 0;
    qint64 now = 0;
    while (now < 25000) {
        now += r.waitMs(now);
        r.tried(now, false, QStringLiteral("/dev/x: no such file"));
        const QString words = r.takeWords(QStringLiteral("/dev/x"));
        if (!words.isEmpty()) {
            ++said;
            // The first try at least 10 s after the last words.
            EXPECT_EQ(words.left(words.indexOf(QLatin1String(" and "))),
                      QStringLiteral("line still lost after %1").arg(gapLengthText(now))) << words.toStdString();
            EXPECT_GE(now, said * 10000);
            EXPECT_LT(now, said * 10000 + 2000);
            EXPECT_TRUE(words.endsWith(QStringLiteral("tries: /dev/x: no such file"))) << words.toStdString();
        }
    }
    EXPECT_EQ(said, 2);  // at about 10 s and 20 s
    r.tried(now + 5, true);
    EXPECT_EQ(r.takeWords(QStringLiteral("/dev/x")),
              QStringLiteral("line back after %1 (%2 tries): /dev/x open again; values stale until read again")
                  .arg(gapLengthText(now + 5)).arg(r.gap().tries));
    EXPECT_EQ(r.takeWords(QStringLiteral("/dev/x")), QString());
}

TEST(Reconnect, GapLengthsInWords)
{
    EXPECT_EQ(gapLengthText(0), QStringLiteral("0.0 s"));
    EXPECT_EQ(gapLengthText(1549), QStringLiteral("1.5 s"));
    EXPECT_EQ(gapLengthText(65400), QStringLiteral("1 min 5 s"));
    EXPECT_EQ(gapLengthText(3 * 3600000 + 120000), QStringLiteral("3 h 2 min"));
}

}  // namespace
