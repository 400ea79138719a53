// SPDX-License-Identifier: MIT
#include "CaptureFile.h"
#include "ReplayPlan.h"

#include <gtest/gtest.h>

#include <QFile>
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
        w.event('!', 3000200000LL, "lost /dev/x hung up\nwhile reading", 33);
        w.event('!', 4000000000LL, "back", 4);
    }
    Capture c;
    QString error;
    ASSERT_TRUE(readCaptureFile(path, &c, &error)) << error.toStdString();
    EXPECT_EQ(c.command, QStringLiteral("zentor-host read D0 --device '/dev/my port'"));
    EXPECT_EQ(c.setting(QStringLiteral("device")), QStringLiteral("/dev/my port"));
    EXPECT_EQ(c.setting(QStringLiteral("baud")), QStringLiteral("9600"));
    EXPECT_EQ(c.started, QStringLiteral("2026-12-24T09:15:02.125+01:00"));
    ASSERT_EQ(c.events.size(), 5);
    EXPECT_EQ(c.events[0].direction, '>');
    EXPECT_EQ(c.events[0].atUs, 14952);
    EXPECT_EQ(c.events[0].bytes, QByteArray("\x02" "01", 3));
    EXPECT_EQ(c.events[2].atUs, 3000123456LL);
    EXPECT_EQ(c.events[2].bytes, QByteArray("\x00\xFF", 2));
    // The line's own events are words, on one line each.
    EXPECT_EQ(c.events[3].direction, '!');
    EXPECT_EQ(c.events[3].bytes, QByteArray("lost /dev/x hung up while reading"));
    EXPECT_EQ(c.events[4].bytes, QByteArray("back"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("zentor-capture 2\n"));
}

// Files written before the line's own events were kept read as they were.
TEST(CaptureFile, AVersionOneFileReadsAsBefore)
{
    Capture c;
    QString error;
    ASSERT_TRUE(parseCapture("zentor-capture 1\ncommand zentor-host read D0\nsetting baud 9600\n"
                             "> 0.010 02 41\n< 0.030 06 31\n",
                             &c, &error)) << error.toStdString();
    EXPECT_EQ(c.setting(QStringLiteral("baud")), QStringLiteral("9600"));
    ASSERT_EQ(c.events.size(), 2);
    ReplayPlan plan(c);
    const ReplayPlan::Exchange *e = plan.next(QByteArray("\x02" "A"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->answers.size(), 1u);
    EXPECT_TRUE(plan.ended().isEmpty());
}

TEST(CaptureFile, RefusesWhatItDoesNotKnow)
{
    struct Case { const char *text; const char *why; };
    const Case cases[] = {
        {"", "an empty file is no capture"},
        {"hello\n", "line 1: not a capture"},
        {"zentor-capture 3\n", "line 1: a capture of another version"},
        {"zentor-capture 2\n! 0.5\n", "line 2: a time in seconds and the line's words must follow '!'"},
        {"zentor-capture 2\n! x lost\n", "line 2: a time in seconds and the line's words"},
        {"zentor-capture 2\n! 0.5 unplugged\n", "line 2: '!' says 'lost REASON' or 'back'"},
        {"zentor-capture 2\n> 2 02\n! 1 back\n", "line 3: times must not go back"},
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
    EXPECT_TRUE(plan.next(QByteArray("\x02" "B")));
    EXPECT_TRUE(plan.ended().isEmpty());
    // After the last: no answer, and the replay says it is over.
    EXPECT_EQ(plan.next(QByteArray("\x02" "A")), nullptr);
    EXPECT_EQ(plan.ended(), QStringLiteral("the capture ends after 3 requests; request 4 has no recorded answer"));
    EXPECT_EQ(plan.next(QByteArray("\x02" "B")), nullptr);
    EXPECT_EQ(plan.asRecorded(), 3u);
    EXPECT_EQ(plan.differed(), 0u);
    EXPECT_EQ(plan.pastTheEnd(), 2u);
}

// A request other than the recorded one is not answered with another's
// answer: the replay ends there, naming both frames.
TEST(ReplayPlan, EndsAtTheFirstRequestThatWasNotRecorded)
{
    Capture c;
    QString error;
    ASSERT_TRUE(parseCapture("zentor-capture 2\n> 0.010 02 41\n< 0.020 06\n> 0.100 02 42\n< 0.110 06\n",
                             &c, &error));
    ReplayPlan plan(c);
    ASSERT_TRUE(plan.next(QByteArray("\x02" "A")));
    EXPECT_EQ(plan.next(QByteArray("\x02" "Z")), nullptr);
    EXPECT_EQ(plan.ended(), QStringLiteral("request 2 is not the one recorded (sent 02 5A, recorded 02 42): another "
                                           "command or other settings than the capture's"));
    // Not even the recorded request is answered after that.
    EXPECT_EQ(plan.next(QByteArray("\x02" "B")), nullptr);
    EXPECT_EQ(plan.differed(), 1u);
    EXPECT_EQ(plan.asRecorded(), 1u);
}

// Where the captured line was lost the replay ends, with the reason the
// capture gives, whatever came after (the line back again).
TEST(ReplayPlan, EndsWhereTheCapturedLineWasLost)
{
    struct Case { const char *text; int answered; const char *ended; };
    const Case cases[] = {
        // Lost while waiting for the second answer: that request is still
        // replayed (silence), the next one ends it.
        {"> 0.010 02 41\n< 0.020 06\n> 0.100 02 41\n! 0.400 lost /dev/ttyUSB0 hung up while waiting\n"
         "! 3.000 back\n> 3.100 02 41\n< 3.110 06\n",
         2, "the captured line was lost here, 0.400 s into the capture: /dev/ttyUSB0 hung up while waiting"},
        // Lost before anything went out.
        {"! 0.000 lost gone\n> 1.0 02 41\n", 0, "the captured line was lost here, 0.000 s into the capture: gone"},
        // A 'back' alone changes nothing.
        {"> 0.010 02 41\n! 0.020 back\n", 1, "the capture ends after 1 requests; request 2 has no recorded answer"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        Capture c;
        QString error;
        ASSERT_TRUE(parseCapture(QByteArray("zentor-capture 2\n") + k.text, &c, &error)) << error.toStdString();
        ReplayPlan plan(c);
        int answered = 0;
        while (plan.next(QByteArray("\x02" "A")))
            ++answered;
        EXPECT_EQ(answered, k.answered);
        EXPECT_EQ(plan.ended(), QString::fromUtf8(k.ended));
    }
}

}  // namespace
