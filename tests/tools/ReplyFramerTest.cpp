// SPDX-License-Identifier: MIT
#include "ReplyFramer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A read request and its 14-byte reply (one D register).
const QByteArray Request("\x02" "01511C0002\x03" "05", 14);
// The literals are split because a hex escape takes every hex digit that follows it: "\x03C5"
// would be read as one escape.
const QByteArray Reply("\x06" "015100" "0102\x03" "C5", 14);
const QByteArray Nak(1, '\x15');

struct Case
{
    const char *what;
    QByteArray input;
    int replyLen;
    bool complete;
    // For an incomplete case, the part gathered so far: nine bytes of a 14-byte reply, or nothing
    // when no ACK has come.
    QByteArray reply;
    int echo;
    int noise;
    int unused;  // bytes behind the reply that the framer leaves alone
};

TEST(ReplyFramer, FindsTheReplyInWhatTheLineBrings)
{
    const Case cases[] = {
        {"clean reply", Reply, 14, true, Reply, 0, 0, 0},
        {"echo, then the reply", Request + Reply, 14, true, Reply, 14, 0, 0},
        {"noise byte, then the reply", QByteArray(1, '\0') + Reply, 14, true, Reply, 0, 1, 0},
        {"echo, noise, reply", Request + QByteArray("\x00\xFF", 2) + Reply, 14, true, Reply, 14, 2, 0},
        {"half an echo is noise", Request.left(5) + Reply, 14, true, Reply, 0, 5, 0},
        {"an early ACK is noise once the real one comes", QByteArray("\x06" "01", 3) + Reply, 14, true, Reply, 0, 3,
         0},
        {"lone NAK", Nak, 14, true, Nak, 0, 0, 0},
        {"NAK after noise and echo", Request + QByteArray(1, '\0') + Nak, 14, true, Nak, 14, 1, 0},
        {"NAK inside a reply ends it there", Reply.left(6) + Nak, 14, true, Nak, 0, 6, 0},
        {"bytes behind the reply are left", Reply + QByteArray("xyz"), 14, true, Reply, 0, 0, 3},
        {"short reply stays incomplete", Reply.left(9), 14, false, Reply.left(9), 0, 0, 0},
        {"noise alone is no reply", QByteArray("0000", 4), 14, false, QByteArray(), 0, 4, 0},
        {"nothing", QByteArray(), 14, false, QByteArray(), 0, 0, 0},
        {"any length ends at ETX and the checksum", Reply + QByteArray("9"), -1, true, Reply, 0, 0, 1},
        {"any length without an end", Reply.left(11), -1, false, Reply.left(11), 0, 0, 0},
        {"a longer reply than expected is cut at replyLen", Reply, 10, true, Reply.left(10), 0, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and one byte at a time: pieces must not change the result.
        for (int piece : {int(c.input.size()), 1}) {
            SCOPED_TRACE(piece);
            ReplyFramer f(Request, c.replyLen);
            int used = 0;
            for (int at = 0; at < c.input.size(); at += qMax(piece, 1))
                used += f.feed(c.input.constData() + at, qMin(qMax(piece, 1), c.input.size() - at));
            EXPECT_EQ(f.complete(), c.complete);
            EXPECT_EQ(f.reply().toHex().toStdString(), c.reply.toHex().toStdString());
            EXPECT_EQ(f.echoBytes(), c.echo);
            EXPECT_EQ(f.noiseBytes(), c.noise);
            EXPECT_EQ(c.input.size() - used, c.unused);
            EXPECT_EQ(f.nak(), c.complete && c.reply == Nak);
        }
    }
}

// The steps share one framer, so each count depends on the bytes fed before it.
TEST(ReplyFramer, SaysHowManyBytesAreStillToCome)
{
    ReplyFramer f(Request, 14);
    EXPECT_EQ(f.bytesStillNeeded(), 14) << "an echo is not assumed before it starts";
    f.feed(Request.constData(), 4);
    EXPECT_EQ(f.bytesStillNeeded(), 10 + 14) << "the rest of the echo, then the reply";
    f.feed(Request.constData() + 4, 10);
    f.feed(Reply.constData(), 5);
    // The whole echo is past and 5 of the 14 reply bytes are in, so 9 remain.
    EXPECT_EQ(f.bytesStillNeeded(), 9);
    f.feed(Reply.constData() + 5, 9);
    EXPECT_EQ(f.bytesStillNeeded(), 0);
}

TEST(ReplyFramer, AReplyThatNeverEndsIsCutAtTheLimit)
{
    ReplyFramer f(Request, -1);
    // There is no ETX in these MaxReplyBytes + 101 bytes, so only the limit can end the reply; the
    // last 101 are not taken.
    const QByteArray endless = QByteArray(1, '\x06') + QByteArray(ReplyFramer::MaxReplyBytes + 100, '0');
    const int used = f.feed(endless.constData(), endless.size());
    EXPECT_TRUE(f.complete());
    EXPECT_EQ(f.reply().size(), ReplyFramer::MaxReplyBytes);
    EXPECT_EQ(used, ReplyFramer::MaxReplyBytes);
    // A huge expected length is bounded the same way.
    ReplyFramer g(Request, 1 << 30);
    g.feed(endless.constData(), endless.size());
    EXPECT_TRUE(g.complete());
    EXPECT_EQ(g.reply().size(), ReplyFramer::MaxReplyBytes);
}

// With a length of 0 the framer is complete before it is fed and must leave the line's bytes
// alone.
TEST(ReplyFramer, ANoReplyFrameIsWholeAtOnce)
{
    ReplyFramer f(Request, 0);
    EXPECT_TRUE(f.complete());
    EXPECT_EQ(f.feed(Reply.constData(), Reply.size()), 0);
    EXPECT_TRUE(f.reply().isEmpty());
}

}  // namespace
