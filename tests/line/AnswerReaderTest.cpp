// SPDX-License-Identifier: MIT
// What the line brings, cut into answers, refusals, echo and noise.
#include "AnswerReader.h"

#include <gtest/gtest.h>

#include <string>

using zentor::AnswerReader;
using zentor::LinePiece;

namespace {

// A read request and its 14-byte answer (one D register).
const QByteArray Request("\x02" "01511C0002\x03" "05", 14);
const QByteArray Answer("\x06" "015100" "0102\x03" "ED", 14);
const QByteArray Nak(1, '\x15');

// The pieces as text: "A" a sound answer, "a" a broken one, "N", "E", and
// "~n" for n noise bytes.
std::string shape(const std::vector<LinePiece> &pieces)
{
    std::string s;
    for (const LinePiece &p : pieces) {
        switch (p.kind) {
        case LinePiece::Answer: s += p.sound() ? "A" : "a"; break;
        case LinePiece::Nak: s += "N"; break;
        case LinePiece::Echo: s += "E"; break;
        case LinePiece::Noise: s += "~" + std::to_string(p.bytes.size()); break;
        }
        s += ' ';
    }
    return s;
}

TEST(AnswerReader, CutsWhatTheLineBrings)
{
    struct Case { const char *what; QByteArray input; const char *pieces; QByteArray partial; };
    // '1' becomes ':', nine more: the sum 0x1F6.
    const QByteArray nonHex("\x06" "015100" "0:02\x03" "F6", 14);
    const Case cases[] = {
        {"clean answer", Answer, "A ", {}},
        {"echo, then the answer", Request + Answer, "E A ", {}},
        {"noise byte, then the answer", QByteArray(1, '\0') + Answer, "~1 A ", {}},
        {"echo, noise, answer", Request + QByteArray("\x00\xFF", 2) + Answer, "E ~2 A ", {}},
        {"half an echo is noise", Request.left(5) + Answer, "~5 A ", {}},
        {"an answer cut off by another is noise", QByteArray("\x06" "01", 3) + Answer, "~3 A ", {}},
        {"lone NAK", Nak, "N ", {}},
        {"NAK after echo and noise", Request + QByteArray(1, '\0') + Nak, "E ~1 N ", {}},
        {"NAK inside an answer ends it there", Answer.left(6) + Nak, "~6 N ", {}},
        {"bytes behind the answer are noise", Answer + QByteArray("xyz"), "A ~3 ", {}},
        {"two answers back to back", Answer + Answer, "A A ", {}},
        {"a short answer stays partial", Answer.left(9), "", Answer.left(9)},
        {"noise alone is no answer", QByteArray("0000", 4), "~4 ", {}},
        {"a wrong checksum", Answer.left(13) + "6", "a ", {}},
        {"data that is not hexadecimal, sum right", nonHex, "a ", {}},
        {"lower-case checksum digits are wrong", QByteArray("\x06" "015100" "0A5E\x03" "e1"), "a ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and one byte at a time: pieces must not change the result.
        for (int chunk : {int(c.input.size()), 1}) {
            AnswerReader r;
            r.expectEcho(Request);
            std::vector<LinePiece> out;
            for (int at = 0; at < c.input.size(); at += qMax(chunk, 1))
                r.feed(c.input.constData() + at, qMin(qMax(chunk, 1), int(c.input.size()) - at), at, &out);
            r.flushNoise(&out);
            EXPECT_EQ(shape(out), c.pieces) << "chunk " << chunk;
            EXPECT_EQ(r.partial().toHex().toStdString(), c.partial.toHex().toStdString());
        }
    }
}

TEST(AnswerReader, KeepsEachPiecesBytesAndTimes)
{
    AnswerReader r;
    std::vector<LinePiece> out;
    r.feed(Answer.constData(), 5, 100, &out);
    EXPECT_EQ(r.charsStillNeeded(14), 9);
    r.feed(Answer.constData() + 5, 9, 200, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, Answer);
    EXPECT_EQ(out[0].firstNs, 100);
    EXPECT_EQ(out[0].lastNs, 200);
    EXPECT_EQ(out[0].headerStation(), QByteArray("01"));
    EXPECT_EQ(out[0].headerCommand(), QByteArray("51"));
}

TEST(AnswerReader, AnAnswerThatNeverEndsBecomesNoiseAtTheLimit)
{
    AnswerReader r;
    const QByteArray endless = QByteArray(1, '\x06') + QByteArray(AnswerReader::MaxAnswerBytes + 100, '0');
    std::vector<LinePiece> out;
    r.feed(endless.constData(), endless.size(), 0, &out);
    r.flushNoise(&out);
    int noise = 0;
    for (const LinePiece &p : out) {
        EXPECT_EQ(p.kind, LinePiece::Noise);
        noise += p.bytes.size();
    }
    EXPECT_EQ(noise + r.partial().size(), endless.size());
    EXPECT_LT(r.partial().size(), AnswerReader::MaxAnswerBytes);
}

TEST(AnswerReader, ADroppedPartialIsNoise)
{
    AnswerReader r;
    std::vector<LinePiece> out;
    r.feed(Answer.constData(), 8, 0, &out);
    r.dropPartial();
    r.feed(Answer.constData() + 8, 6, 1, &out);
    r.flushNoise(&out);
    EXPECT_EQ(shape(out), "~14 ");
}

}  // namespace
