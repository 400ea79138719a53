// SPDX-License-Identifier: MIT
#include "CaptureFile.h"
#include "ReplayPlan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(CaptureFile, WhatIsWrittenReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.cap"));
    {
        CaptureWriter w;
        QString error;
        ASSERT_TRUE(w.open(path, &error)) << error.toStdString();
        w.header(QStringLiteral("zentor-host read D0 --device '/dev/my port'"),
                 {{QStringLiteral("baud"), QStringLiteral("9600")}, {QStringLiteral("device"), QStringLiteral("/dev/my port")}},
                 QStringLiteral("2026-12-24T09:15:02.125+01:00"));
        w.event('>', 14952, "\x02" "01", 3);
        w.event('<', 1000000, "\x06", 1);
        w.event('<', 3000123456LL, "\x00\xFF", 2);
    }
    Capture c;
    QString error;
    ASSERT_TRUE(readCaptureFile(path, &c, &error)) << error.toStdString();
    EXPECT_EQ(c.command, QStringLiteral("zentor-host read D0 --device '/dev/my port'"));
    EXPECT_EQ(c.setting(QStringLiteral("device")), QStringLiteral("/dev/my port"));
    EXPECT_EQ(c.setting(QStringLiteral("baud")), QStringLiteral("9600"));
    EXPECT_EQ(c.started, QStringLiteral("2026-12-24T09:15:02.125+01:00"));
    ASSERT_EQ(c.events.size(), 3);
    EXPECT_EQ(c.events[0].direction, '>');
    EXPECT_EQ(c.events[0].atUs, 14952);
    EXPECT_EQ(c.events[0].bytes, QByteArray("\x02" "01", 3));
    EXPECT_EQ(c.events[2].atUs, 3000123456LL);
    EXPECT_EQ(c.events[2].bytes, QByteArray("\x00\xFF", 2));
}

TEST(CaptureFile, RefusesWhatItDoesNotKnow)
{
    struct Case { const char *text; const char *why; };
    const Case cases[] = {
        {"", "an empty file is no capture"},
        {"hello\n", "line 1: not a capture"},
        {"zentor-capture 2\n", "line 1: a capture of another version"},
        {"zentor-capture 1\n> 0.5\n", "line 2: bytes must be two hexadecimal digits each"},
        {"zentor-capture 1\n> 1.2.3 02\n", "line 2: a time in seconds"},
        {"zentor-capture 1\n> -1 02\n", "line 2: a time in seconds"},
        {"zentor-capture 1\n> 0.1234567 02\n", "line 2: a time in seconds"},
        {"zentor-capture 1\n< 0.1 0G\n", "line 2: bytes must be two"},
        {"zentor-capture 1\n< 0.1 002\n", "line 2: bytes must be two"},
        {"zentor-capture 1\n> 2 02\n< 1 06\n", "line 3: times must not go back"},
        {"zentor-capture 1\nsetting baud\n", "line 2: a setting needs a name and a value"},
        {"zentor-capture 1\nwhatever 1\n", "line 2: unknown line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Capture capture;
        QString error;
        EXPECT_FALSE(parseCapture(QByteArray(c.text), &capture, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.why))) << error.toStdString();
    }
}

// Received bytes belong to the frame sent last before them, at their time
// after it; bytes before the first frame answer nothing.
TEST(ReplayPlan, AnswersEachRequestInOrderAsRecorded)
{
    Capture c;
    QString error;
    ASSERT_TRUE(parseCapture("zentor-capture 1\n"
                             "< 0.001 00\n"
                             "> 0.010 02 41\n"
                             "> 0.600 02 41\n"
                             "< 0.800 06 31\n"
                             "< 0.801 03\n"
                             "> 1.000 02 42\n",
                             &c, &error)) << error.toStdString();
    ReplayPlan plan(c);
    ASSERT_EQ(plan.size(), 3);
    const ReplayPlan::Exchange *first = plan.next(QByteArray("\x02" "A"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->answers.empty());
    const ReplayPlan::Exchange *second = plan.next(QByteArray("\x02" "A"));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->answers.size(), 2u);
    EXPECT_EQ(second->answers[0].after.count(), 200000);
    EXPECT_EQ(second->answers[0].bytes, QByteArray("\x06" "1"));
    EXPECT_EQ(second->answers[1].after.count(), 201000);
    EXPECT_TRUE(plan.next(QByteArray("\x02" "Z")));  // answered as recorded, counted
    EXPECT_EQ(plan.next(QByteArray("\x02" "A")), nullptr);
    EXPECT_EQ(plan.asRecorded(), 2u);
    EXPECT_EQ(plan.differed(), 1u);
    EXPECT_EQ(plan.pastTheEnd(), 1u);
}

}  // namespace
