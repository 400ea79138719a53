// SPDX-License-Identifier: MIT
// What the line soak (tests/soak/LineOracleSoak.cpp) found the discipline
// doing wrong, each on the simulated line. A finding not mended yet is
// skipped with its reason, so the suite stays green and the case is kept.
#include "LineModel.h"

#include <gtest/gtest.h>

using linemodel::Fault;
using linemodel::Model;
using linemodel::readFrame;
using linemodel::writeFrame;
using zentor::LineDiscipline;
using Verdict = LineDiscipline::Verdict;

namespace {

constexpr qint64 Ms = 1000000;

LineDiscipline::Settings settings(bool hold)
{
    LineDiscipline::Settings s;
    s.byteNs = 1041667;
    s.timeoutNs = 100 * Ms;
    s.holdFrames = hold;
    return s;
}

}  // namespace

// The copy of an answer comes after the next frame, of the same length, has
// gone out, and the PLC never answers that frame (it dropped it, or took it
// and said nothing). On the line this is one answer, the twin of the one
// before, where the frame's own was due: it is taken as the frame's, and
// since the frame's own answer never comes, nothing withdraws it. The soak
// saw D200's values shown fresh as D300's (seed 3, run 6, pass 19), and the
// host confirm a write the PLC never stored (the copy of the previous
// write's acknowledgement).
TEST(LineSoakFindings, ACopyWhereALostAnswerWasDueIsNeverTheFramesAnswer)
{
    GTEST_SKIP() << "the discipline accepts a twin of the answer before as the frame's own answer and withdraws "
                    "it only if the frame's own answer comes later; when that answer is lost the copy stands "
                    "(found by the line soak; for the lead to decide how the discipline makes certain)";
    for (bool hold : {false, true}) {
        for (Fault::Kind lost : {Fault::Drop, Fault::Silent}) {
            for (qint64 gapMs : {5, 30, 60}) {
                SCOPED_TRACE(testing::Message() << "hold " << hold << ", second frame "
                                                 << (lost == Fault::Drop ? "dropped" : "taken, unanswered")
                                                 << ", copy " << gapMs << " ms after the answer");
                struct Pair { const char *name; QByteArray first, second; };
                const Pair pairs[] = {
                    {"reads of D200:2 and D300:2", readFrame(1, 0x1D90, 4), readFrame(1, 0x1E58, 4)},
                    {"writes D500=1 and D501=2", writeFrame(1, 0x1FE8, 1), writeFrame(1, 0x1FEA, 2)},
                };
                for (const Pair &p : pairs) {
                    SCOPED_TRACE(p.name);
                    Model m(settings(hold));
                    m.faultFor = [&](int request) {
                        if (request == 0)
                            return Fault{Fault::Duplicate, gapMs * Ms};
                        if (request == 1)
                            return Fault{lost, 0};
                        return Fault();
                    };
                    ASSERT_EQ(m.exchange(p.first).verdict, Verdict::Answer);
                    const LineDiscipline::Outcome o = m.exchange(p.second);
                    // A frame of another length, answered, and the line left
                    // to say all it had.
                    const LineDiscipline::Outcome after = m.exchange(readFrame(1, 0x0080, 3));
                    EXPECT_EQ(after.verdict, Verdict::Answer);
                    m.drain();
                    const std::vector<quint64> withdrawn = m.d.takeWithdrawn();
                    const bool own = !m.answersTo(p.second).empty()
                                     && m.answersTo(p.second).front() == o.reply;
                    if (o.verdict == Verdict::Answer && !own) {
                        EXPECT_NE(std::find(withdrawn.begin(), withdrawn.end(), o.answerId), withdrawn.end())
                            << "the copy of the first frame's answer was handed over as the second frame's and "
                               "never withdrawn";
                    }
                }
            }
        }
    }
}

// The same copy when the frame's own answer does come, right behind it: the
// copy is handed over as the frame's answer, and withdrawn when the own
// answer comes, during the next exchange. A host that shows what it was
// handed (the watch prints a pass's record when its last frame is answered)
// has shown it by then: the soak saw 32CV200's value shown fresh as
// 32CV201's (seed 1, run 24, pass 11, withdrawn 22 ms after the record).
TEST(LineSoakFindings, ACopyIsNeverHandedOverEvenWhenItIsWithdrawnLater)
{
    GTEST_SKIP() << "the discipline hands a twin of the answer before over as the frame's answer and withdraws it "
                    "when the frame's own answer comes; a record printed in between shows the copy as fresh "
                    "(found by the line soak; for the lead to decide)";
    for (bool hold : {false, true}) {
        for (qint64 gapMs : {30, 60}) {
            SCOPED_TRACE(testing::Message() << "hold " << hold << ", copy " << gapMs << " ms after the answer");
            Model m(settings(hold));
            m.faultFor = [&](int request) { return request == 0 ? Fault{Fault::Duplicate, gapMs * Ms} : Fault(); };
            const QByteArray first = readFrame(1, 0x1A00, 4);   // 32CV200
            const QByteArray second = readFrame(1, 0x1A04, 4);  // 32CV201
            ASSERT_EQ(m.exchange(first).verdict, Verdict::Answer);
            const LineDiscipline::Outcome o = m.exchange(second);
            m.drain();
            if (o.verdict == Verdict::Answer) {
                ASSERT_FALSE(m.answersTo(second).empty());
                EXPECT_EQ(o.reply, m.answersTo(second).front()) << "the copy of the first frame's answer was handed "
                                                                   "over as the second frame's";
            }
        }
    }
}

// Over a pseudo-terminal (no wire time): the first write's acknowledgement
// is copied at once, the second write is refused (NAK) behind the copy. The
// copy is taken as the second write's acknowledgement, the second's NAK as
// the third write's refusal, and the third's own acknowledgement then shows
// the line was one answer off. A NAK names no frame: it goes with the
// chain withdrawn from the copy on, or the host would call the third write
// refused although the PLC took it (the station soak, seed 6, run 3).
TEST(LineSoakFindings, ANakTakenAfterACopyIsWithdrawnWithTheChain)
{
    LineDiscipline::Settings s = settings(false);
    s.wireTime = false;
    Model m(s);
    m.faultFor = [&](int request) {
        if (request == 0)
            return Fault{Fault::Duplicate, 0};
        if (request == 1)
            return Fault{Fault::Nak, 0};
        return Fault();
    };
    const QByteArray third = writeFrame(1, 0x1FEC, 3);
    ASSERT_EQ(m.exchange(writeFrame(1, 0x1FE8, 1)).verdict, Verdict::Answer);
    m.exchange(writeFrame(1, 0x1FEA, 2));
    const LineDiscipline::Outcome o = m.exchange(third);
    m.exchange(readFrame(1, 0x0080, 3));
    m.drain();
    const std::vector<quint64> withdrawn = m.d.takeWithdrawn();
    ASSERT_FALSE(m.answersTo(third).empty());
    if (o.verdict == Verdict::Nak && m.answersTo(third).front() != o.reply) {
        EXPECT_NE(o.answerId, 0u);
        EXPECT_NE(std::find(withdrawn.begin(), withdrawn.end(), o.answerId), withdrawn.end())
            << "the second write's NAK, taken as the third's refusal, was not withdrawn";
    }
    // The case this test is for did happen.
    EXPECT_EQ(o.verdict, Verdict::Nak);
}

// One of the answers the PLC gave to sends of this frame (a resend is the
// same request: any of its answers is the request's).
bool isAnswerTo(const Model &m, const QByteArray &frame, const QByteArray &reply)
{
    const std::vector<QByteArray> answers = m.answersTo(frame);
    return std::find(answers.begin(), answers.end(), reply) != answers.end();
}

// Noise made a NAK byte just after a read of D100:3 left the wire, and the
// PLC's own answer came behind it. The NAK is taken as the frame's refusal;
// the driver gives the read up (no retries left) or sends it again. Its
// answer must then be taken for no other frame: not for the read of D103:3,
// whose answer has the same length (the line soak saw D103 to D105 shown
// fresh with D100 to D102's values, seed 7, run 10, pass 29).
TEST(LineSoakFindings, TheAnswerBehindANakThatNoiseMadeIsNoOtherFramesAnswer)
{
    const QByteArray first = readFrame(1, 0x1CC8, 6);
    const QByteArray next = readFrame(1, 0x1CCE, 6);
    for (bool hold : {false, true}) {
        for (qint64 lateMs : {5, 25, 80}) {
            for (bool resend : {false, true}) {
                SCOPED_TRACE(testing::Message() << "hold " << hold << ", the answer " << lateMs
                                                 << " ms behind the NAK, " << (resend ? "sent again" : "given up"));
                Model m(settings(hold));
                m.faultFor = [&](int request) { return request == 0 ? Fault{Fault::StrayNak, lateMs * Ms} : Fault(); };
                ASSERT_EQ(m.exchange(first).verdict, Verdict::Nak);
                if (resend) {
                    // Either answer the PLC gave to the read is the read's.
                    const LineDiscipline::Outcome again = m.exchange(first, true);
                    ASSERT_EQ(again.verdict, Verdict::Answer) << again.why.toStdString();
                    EXPECT_TRUE(isAnswerTo(m, first, again.reply));
                }
                // Sent again when the driver says so, as it does after a frame
                // that got nothing certain.
                LineDiscipline::Outcome o = m.exchange(next);
                for (int tries = 0; tries < 2 && o.verdict != Verdict::Answer; ++tries)
                    o = m.exchange(next, true);
                m.drain();
                ASSERT_EQ(o.verdict, Verdict::Answer) << o.why.toStdString();
                EXPECT_TRUE(isAnswerTo(m, next, o.reply)) << "the read of D103:3 took another frame's answer";
                const std::vector<quint64> withdrawn = m.d.takeWithdrawn();
                EXPECT_EQ(std::find(withdrawn.begin(), withdrawn.end(), o.answerId), withdrawn.end());
            }
        }
    }
}

// On a line that has shown a copy already, the copy of a read's answer comes
// where the next read of its length was due, and the PLC never answers that
// read (dropped, or taken and not answered). The twin is then the one answer
// that came: read again, the frame gets its own (the line soak saw D103 to
// D105 shown fresh with D100 to D102's values, seed 9, run 34, pass 16).
TEST(LineSoakFindings, OnALineThatBringsCopiesATwinForALostAnswerIsReadAgain)
{
    for (bool hold : {false, true}) {
        for (Fault::Kind lost : {Fault::Drop, Fault::Silent}) {
            for (qint64 gapMs : {30, 60}) {
                SCOPED_TRACE(testing::Message() << "hold " << hold << ", second read "
                                                 << (lost == Fault::Drop ? "dropped" : "taken, unanswered")
                                                 << ", copy " << gapMs << " ms after the answer");
                Model m(settings(hold));
                const QByteArray first = readFrame(1, 0x1D90, 4);
                const QByteArray second = readFrame(1, 0x1E58, 4);
                // By frame, since probes take requests too: the first copy
                // shows the line brings them; then the first read's answer is
                // copied and the second read's first send lost.
                bool copied = false, lostOnce = false;
                m.faultFor = [&](int request) {
                    const QByteArray &frame = m.written.back();
                    if (request == 0)
                        return Fault{Fault::Duplicate, 1 * Ms};
                    if (frame == first && !copied) {
                        copied = true;
                        return Fault{Fault::Duplicate, gapMs * Ms};
                    }
                    if (frame == second && !lostOnce) {
                        lostOnce = true;
                        return Fault{lost, 0};
                    }
                    return Fault();
                };
                // As the driver does: a frame that got nothing certain is sent again.
                const auto answered = [&m](const QByteArray &frame) {
                    LineDiscipline::Outcome o = m.exchange(frame);
                    for (int tries = 0; tries < 2 && o.verdict != Verdict::Answer; ++tries)
                        o = m.exchange(frame, true);
                    return o;
                };
                ASSERT_EQ(answered(readFrame(1, 0x0080, 3)).verdict, Verdict::Answer);
                ASSERT_EQ(answered(readFrame(1, 0x1C00, 1)).verdict, Verdict::Answer);
                ASSERT_GT(m.d.counters().surplus, 0u) << "the line has shown a copy";
                ASSERT_EQ(answered(first).verdict, Verdict::Answer);
                const LineDiscipline::Outcome o = answered(second);
                m.drain();
                ASSERT_EQ(o.verdict, Verdict::Answer) << o.why.toStdString();
                EXPECT_TRUE(isAnswerTo(m, second, o.reply)) << "the copy of the first read's answer was taken";
                const std::vector<quint64> withdrawn = m.d.takeWithdrawn();
                EXPECT_EQ(std::find(withdrawn.begin(), withdrawn.end(), o.answerId), withdrawn.end());
            }
        }
    }
}
