// SPDX-License-Identifier: MIT
#include "RequestSplitter.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <QList>

using testframes::hex;
using testframes::request;

namespace {

// Stops when next() returns false, which may still leave an unfinished frame in the splitter. That
// is what lets splitCutAt drain between its two pieces.
QList<QByteArray> drain(RequestSplitter &splitter)
{
    QList<QByteArray> chunks;
    QByteArray chunk;
    while (splitter.next(&chunk))
        chunks << chunk;
    return chunks;
}

// The chunks of a stream that arrives in two pieces, cut at `cut`.
QList<QByteArray> splitCutAt(RequestSplitter &splitter, const QByteArray &stream, int cut)
{
    splitter.append(stream.left(cut));
    QList<QByteArray> chunks = drain(splitter);
    splitter.append(stream.mid(cut));
    return chunks + drain(splitter);
}

TEST(RequestLength, FromTheFirstBytes)
{
    struct Case { QByteArray head; int length; };
    // A read takes 14 bytes and a bit command 12. A write takes 14 plus two digits per data byte,
    // so count 02 gives 18 and FF gives 524, and its length stays open until both count digits are
    // there. A g is no hex digit, so that count can never become valid.
    const Case cases[] = {
        {QByteArray("\x02" "01" "51"), 14},
        {QByteArray("\x02" "01" "70"), 12},
        {QByteArray("\x02" "01" "71" "0208"), 12},
        {QByteArray("\x02" "01" "61" "1C00" "02"), 18},
        {QByteArray("\x02" "01" "61" "1C00" "00"), 14},
        {QByteArray("\x02" "01" "61" "1C00" "FF"), 14 + 2 * 255},
        {QByteArray("\x02" "01" "61" "1C00" "0"), RequestNeedMore},
        {QByteArray("\x02" "01" "61"), RequestNeedMore},
        {QByteArray("\x02" "01" "5"), RequestNeedMore},
        {QByteArray(), RequestNeedMore},
        {QByteArray("\x02" "01" "52"), RequestUnknown},
        {QByteArray("\x02" "01" "61" "1C00" "0g"), RequestUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(requestLength(c.head), c.length) << hex(c.head);
}

TEST(RequestSplitter, DropsNoiseAndSplitsBackToBackFrames)
{
    const QByteArray read = request("01511C0002");
    const QByteArray write = request("01611C0002" "3412");
    const QByteArray set = request("01700208");

    RequestSplitter splitter;
    splitter.append("\xFF" "garbage\x03" + read + write + QByteArray("\x00\x06", 2) + set);
    const QList<QByteArray> chunks = drain(splitter);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(hex(chunks[0]), hex(read));
    EXPECT_EQ(hex(chunks[1]), hex(write));
    EXPECT_EQ(hex(chunks[2]), hex(set));
    // The first run of noise is 0xFF, seven letters and a stray ETX, 9 bytes; NUL and ACK between
    // the frames add 2.
    EXPECT_EQ(splitter.discarded(), 9 + 2);
    EXPECT_EQ(splitter.buffered(), 0);
}

TEST(RequestSplitter, FrameSplitAtEveryPointComesOutWhole)
{
    const QByteArray stream = QByteArray("~~") + request("01611C0004" "01020304")
                              + request("0151000010");
    // The stream is 2 + 22 + 14 = 38 bytes. Cuts at 0 and 38 are included, where one of the two
    // pieces is empty.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        RequestSplitter splitter;
        const QList<QByteArray> chunks = splitCutAt(splitter, stream, cut);
        ASSERT_EQ(chunks.size(), 2);
        EXPECT_EQ(chunks[0].size(), 22);
        EXPECT_EQ(chunks[1].size(), 14);
        EXPECT_EQ(chunks[0] + chunks[1], stream.mid(2));
    }
}

TEST(RequestSplitter, ByteByByteNothingBeforeTheLastByte)
{
    const QByteArray frame = request("01711234");
    RequestSplitter splitter;
    QByteArray chunk;
    // Covers the first 11 of 12 bytes. A next() that fails must leave the buffer as it is, or the
    // frame would not come out whole at the end.
    for (int i = 0; i + 1 < frame.size(); ++i) {
        splitter.append(frame.mid(i, 1));
        EXPECT_FALSE(splitter.next(&chunk)) << "after byte " << i;
    }
    splitter.append(frame.right(1));
    ASSERT_TRUE(splitter.next(&chunk));
    EXPECT_EQ(chunk, frame);
}

TEST(RequestSplitter, UnknownCommandHandsOutHeadThenResyncs)
{
    const QByteArray good = request("01511C0002");
    RequestSplitter splitter;
    splitter.append(QByteArray("\x02" "01" "99" "1C00"));
    QByteArray chunk;
    ASSERT_TRUE(splitter.next(&chunk));
    // The head, 5 bytes up to the command, is handed out so that the caller can refuse it. The
    // frame's length is unknown, so the splitter looks for the next STX instead of counting bytes.
    EXPECT_EQ(chunk, QByteArray("\x02" "0199"));
    // The rest of the refused frame, even arriving later, is noise.
    splitter.append(QByteArray("02\x03" "7F") + good);
    const QList<QByteArray> chunks = drain(splitter);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0], good);
    // 1C00 from the first piece makes 4 bytes, and 02, ETX and 7F from the second make 5.
    EXPECT_EQ(splitter.discarded(), 4 + 5);
}

TEST(RequestSplitter, NewStxAbandonsAnUnfinishedFrame)
{
    const QByteArray good = request("01511C0002");
    RequestSplitter splitter;
    // A read is 14 bytes long, so 7 more would complete it. Filling up by length alone would
    // swallow half of the good frame; the STX has to win over the count.
    splitter.append(good.left(7));   // the sender gave up half-way
    QByteArray chunk;
    EXPECT_FALSE(splitter.next(&chunk));
    splitter.append(good);
    const QList<QByteArray> chunks = drain(splitter);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0], good);
    EXPECT_EQ(splitter.discarded(), 7);

    // Same when the new frame starts before the write's count is known.
    splitter.append(QByteArray("\x02" "0161") + good);
    const QList<QByteArray> again = drain(splitter);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0], good);
}

// A write abandoned where its count should be: the new frame's STX makes the
// count no hex. Nothing is refused, however the bytes arrive.
TEST(RequestSplitter, AWriteAbandonedAtItsCountIsDroppedWholeOrInPieces)
{
    const QByteArray good = request("01511C0002");
    // The first write stops before its count, the second after one digit. The new STX then falls
    // on the first or the second count digit, where requestLength alone would report an unknown
    // command.
    for (const QByteArray &broken : {QByteArray("\x02" "01611C00"), QByteArray("\x02" "01611C000")}) {
        const QByteArray stream = broken + good;
        for (int cut = 0; cut <= stream.size(); ++cut) {
            SCOPED_TRACE(hex(broken) + " cut at " + std::to_string(cut));
            RequestSplitter splitter;
            const QList<QByteArray> chunks = splitCutAt(splitter, stream, cut);
            // One chunk means that the broken head was not handed out, which a server would answer
            // with a NAK. All its bytes, 9 or 10, count as discarded.
            ASSERT_EQ(chunks.size(), 1);
            EXPECT_EQ(chunks[0], good);
            EXPECT_EQ(splitter.discarded(), broken.size());
        }
    }
}

}  // namespace
