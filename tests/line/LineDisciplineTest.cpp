// SPDX-License-Identifier: MIT
// The line discipline on a simulated line: an answer is handed over only as
// the answer to its own frame, whatever the line does.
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

LineDiscipline::Settings settings(bool hold = false, qint64 timeoutMs = 100)
{
    LineDiscipline::Settings s;
    s.byteNs = 1041667;
    s.timeoutNs = timeoutMs * Ms;
    s.holdFrames = hold;
    return s;
}

// Faults for given requests (counted from 0 as the PLC takes them).
std::function<Fault(int)> faults(std::map<int, Fault> at)
{
    return [at](int i) {
        const auto it = at.find(i);
        return it == at.end() ? Fault() : it->second;
    };
}

bool isAnswerTo(const Model &m, const QByteArray &frame, const QByteArray &reply)
{
    const std::vector<QByteArray> answers = m.answersTo(frame);
    return std::find(answers.begin(), answers.end(), reply) != answers.end();
}

}  // namespace

TEST(LineDiscipline, ACleanLineSendsEachFrameOnceAndHandsOverItsAnswer)
{
    for (bool hold : {false, true}) {
        Model m(settings(hold));
        const QByteArray frames[] = {readFrame(1, 0x1C00, 2), writeFrame(1, 0x1C02, 7), readFrame(1, 0x0080, 1)};
        for (const QByteArray &f : frames) {
            const LineDiscipline::Outcome o = m.exchange(f);
            ASSERT_EQ(o.verdict, Verdict::Answer) << o.why.toStdString();
            EXPECT_TRUE(isAnswerTo(m, f, o.reply));
            EXPECT_NE(o.answerId, 0u);
        }
        EXPECT_EQ(m.written.size(), 3u) << "no probe, no resend";
        EXPECT_TRUE(m.d.inStep());
        EXPECT_TRUE(m.d.takeWithdrawn().empty());
    }
}

TEST(LineDiscipline, AnAnswerLaterThanItsTimeOutIsNeverTakenForTheNextFrame)
{
    // Both frames expect answers of the same length: the late one would fit.
    for (qint64 lateMs : {150, 400, 2300, 9000}) {
        Model m(settings());
        m.faultFor = faults({{0, {Fault::Late, lateMs * Ms}}});
        const QByteArray d0 = readFrame(1, 0x1C00, 2);
        const QByteArray d100 = readFrame(1, 0x1CC8, 2);
        EXPECT_EQ(m.exchange(d0).verdict, Verdict::NoAnswer);
        EXPECT_FALSE(m.d.inStep());
        const LineDiscipline::Outcome o = m.exchange(d100);
        if (o.verdict == Verdict::Answer)
            EXPECT_TRUE(isAnswerTo(m, d100, o.reply)) << "late by " << lateMs << " ms";
        else
            EXPECT_EQ(o.verdict, Verdict::NotSent);
        // However it went, a little later the line is in step and D100 is right.
        LineDiscipline::Outcome again = o;
        const qint64 until = m.now + (lateMs + 5000) * Ms;
        while (m.now < until && again.verdict != Verdict::Answer)
            again = m.exchange(d100, true);
        ASSERT_EQ(again.verdict, Verdict::Answer) << "late by " << lateMs << " ms";
        EXPECT_TRUE(isAnswerTo(m, d100, again.reply));
    }
}

TEST(LineDiscipline, AResendTakesTheLateAnswerOfItsFirstSend)
{
    Model m(settings());
    m.faultFor = faults({{0, {Fault::Late, 150 * Ms}}});
    const QByteArray f = readFrame(1, 0x1C00, 2);
    EXPECT_EQ(m.exchange(f).verdict, Verdict::NoAnswer);
    const LineDiscipline::Outcome o = m.exchange(f, true);
    ASSERT_EQ(o.verdict, Verdict::Answer);
    EXPECT_EQ(o.reply, m.answered.front().answer) << "the first send's answer came first";
    EXPECT_EQ(m.written.size(), 2u) << "no probe between sends of one request";
    EXPECT_EQ(m.d.owedAnswers(), 1u) << "the second send's answer is still owed";
    // Another frame of the same length needs the line in step first.
    const QByteArray g = readFrame(1, 0x1CC8, 2);
    const LineDiscipline::Outcome og = m.exchange(g);
    ASSERT_EQ(og.verdict, Verdict::Answer);
    EXPECT_TRUE(isAnswerTo(m, g, og.reply));
    EXPECT_GE(m.d.counters().probes, 1u);
}

TEST(LineDiscipline, AFrameOfAnotherLengthNeedsNoProbe)
{
    Model m(settings());
    // The late answer comes while the next frame waits for its own.
    m.faultFor = faults({{0, {Fault::Late, 150 * Ms}}});
    EXPECT_EQ(m.exchange(readFrame(1, 0x1C00, 2)).verdict, Verdict::NoAnswer);
    const QByteArray g = readFrame(1, 0x1CC8, 6);
    const LineDiscipline::Outcome o = m.exchange(g);
    ASSERT_EQ(o.verdict, Verdict::Answer);
    EXPECT_TRUE(isAnswerTo(m, g, o.reply));
    EXPECT_EQ(m.d.counters().probes, 0u);
    m.idle(500 * Ms);
    EXPECT_EQ(m.d.counters().lateAnswers, 1u);
    EXPECT_TRUE(m.d.inStep()) << "the late answer came and was recognised";
}

TEST(LineDiscipline, ProbesChooseALengthNoOwedAnswerHas)
{
    Model m(settings());
    // Every answer very late: frames of the probes' lengths pile up owed.
    m.faultFor = [](int) { return Fault{Fault::Late, 5000 * Ms}; };
    const QByteArray f = readFrame(1, 0x1C00, 1);  // the first probe's length
    m.exchange(f);
    const LineDiscipline::Outcome o = m.exchange(readFrame(1, 0x1CC8, 1));
    EXPECT_EQ(o.verdict, Verdict::NotSent);
    std::vector<int> lengths;
    for (std::size_t i = 1; i < m.written.size(); ++i)
        lengths.push_back(linemodel::replyLenOf(m.written[i]));
    ASSERT_EQ(lengths.size(), 3u) << "three probes, then given up";
    EXPECT_EQ(std::set<int>(lengths.begin(), lengths.end()).size(), 3u);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 12), 0) << "12 is the owed frame's length";
}

TEST(LineDiscipline, ADuplicatedAnswerIsNeverHandedToTheNextFrame)
{
    // The copy comes right behind, a little later, or after the next frame is
    // out; the real line (frames on the wire after writing) and a pty.
    for (bool hold : {false, true}) {
        for (qint64 gapMs : {0, 5, 30, 60}) {
            Model m(settings(hold));
            m.faultFor = faults({{0, {Fault::Duplicate, gapMs * Ms}}});
            const QByteArray frames[] = {readFrame(1, 0x1C00, 2), readFrame(1, 0x1CC8, 2), readFrame(1, 0x1D90, 2)};
            std::vector<quint64> wrong;  // answers handed to the wrong frame
            for (int i = 0; i < 3; ++i) {
                LineDiscipline::Outcome o = m.exchange(frames[i]);
                for (int r = 0; r < 6 && o.verdict != Verdict::Answer; ++r)
                    o = m.exchange(frames[i], true);
                ASSERT_EQ(o.verdict, Verdict::Answer) << "gap " << gapMs;
                if (!isAnswerTo(m, frames[i], o.reply))
                    wrong.push_back(o.answerId);
            }
            // Whatever was handed over wrongly is withdrawn by what follows.
            m.idle(300 * Ms);
            std::vector<quint64> withdrawn = m.d.takeWithdrawn();
            for (quint64 id : wrong)
                EXPECT_NE(std::find(withdrawn.begin(), withdrawn.end(), id), withdrawn.end())
                    << "gap " << gapMs << " hold " << hold;
            EXPECT_GE(m.d.counters().surplus + m.d.counters().lateAnswers, 1u) << "the copy was seen, gap " << gapMs;
        }
    }
}

TEST(LineDiscipline, BrokenAnswersAreRefusedForTheDriver)
{
    struct Case { Fault::Kind kind; const char *why; };
    const Case cases[] = {
        {Fault::BadSum, "checksum"},
        {Fault::NonHex, "not hexadecimal"},
        {Fault::Truncate, "broken off"},
    };
    for (const Case &c : cases) {
        Model m(settings());
        m.faultFor = faults({{0, {c.kind, 0}}});
        const QByteArray f = readFrame(1, 0x1C00, 2);
        const LineDiscipline::Outcome o = m.exchange(f);
        EXPECT_EQ(o.verdict, Verdict::Refused) << c.why;
        EXPECT_TRUE(o.why.contains(QLatin1String(c.why))) << o.why.toStdString();
        ASSERT_FALSE(o.reply.isEmpty());
        EXPECT_EQ(o.reply.at(0), char(0x15)) << "the driver refuses it as bad data";
        // The PLC answered once, badly: the line is in step for the resend.
        const LineDiscipline::Outcome again = m.exchange(f, true);
        ASSERT_EQ(again.verdict, Verdict::Answer) << c.why;
        EXPECT_EQ(again.reply, m.answered.back().answer);
    }
}

TEST(LineDiscipline, NakNoiseEchoAndPiecesAreTakenForWhatTheyAre)
{
    const QByteArray f = readFrame(1, 0x1C00, 2);
    {
        // Noise before an answer, and an answer in two pieces, cost nothing.
        Model m(settings());
        m.faultFor = faults({{0, {Fault::Noise, 3}}, {1, {Fault::Pieces, 0}}});
        LineDiscipline::Outcome o = m.exchange(f);
        ASSERT_EQ(o.verdict, Verdict::Answer);
        EXPECT_EQ(o.reply, m.answered.back().answer);
        EXPECT_EQ(m.d.counters().noiseBytes, 3u);
        o = m.exchange(f);
        ASSERT_EQ(o.verdict, Verdict::Answer);
        EXPECT_EQ(o.reply, m.answered.back().answer);
        EXPECT_EQ(m.d.counters().probes, 0u);
    }
    {
        // A NAK refuses the frame for the driver, which sends it again. Noise
        // can make a NAK, so the first send's answer may yet come behind the
        // resend's: the next request of that length goes behind one probe.
        Model m(settings());
        m.faultFor = faults({{0, {Fault::Nak, 0}}});
        EXPECT_EQ(m.exchange(f).verdict, Verdict::Nak);
        LineDiscipline::Outcome o = m.exchange(f, true);
        ASSERT_EQ(o.verdict, Verdict::Answer);
        EXPECT_EQ(o.reply, m.answered.back().answer);
        o = m.exchange(f);
        ASSERT_EQ(o.verdict, Verdict::Answer);
        EXPECT_EQ(o.reply, m.answered.back().answer);
        EXPECT_EQ(m.d.counters().probes, 1u);
    }
}

TEST(LineDiscipline, BytesBeforeTheFrameHasLeftTheWireAreNoAnswerToIt)
{
    // On a real port a frame takes its line time to leave: an answer that
    // begins before then is another's.
    Model m(settings(false));
    m.turnaroundNs = 0;
    m.faultFor = faults({{0, {Fault::Duplicate, 1 * Ms}}});
    const QByteArray a = readFrame(1, 0x1C00, 2);
    const QByteArray b = readFrame(1, 0x1CC8, 2);
    ASSERT_EQ(m.exchange(a).verdict, Verdict::Answer);
    const LineDiscipline::Outcome o = m.exchange(b);
    EXPECT_NE(o.verdict, Verdict::Answer) << "the copy came while b was on the wire";
    EXPECT_EQ(m.d.counters().surplus, 1u);
}

TEST(LineDiscipline, AWriteTakenButUnansweredIsNoAnswerAndItsResendIsConfirmedByItsOwnAck)
{
    Model m(settings());
    m.faultFor = faults({{0, {Fault::Silent, 0}}});
    const QByteArray w = writeFrame(1, 0x1C14, 1);
    EXPECT_EQ(m.exchange(w).verdict, Verdict::NoAnswer);
    const LineDiscipline::Outcome o = m.exchange(w, true);
    ASSERT_EQ(o.verdict, Verdict::Answer);
    EXPECT_EQ(m.answered.size(), 2u);
    EXPECT_EQ(o.reply, m.answered.back().answer);
}

TEST(LineDiscipline, AWriteAckNeverConfirmsAnotherWrite)
{
    // Write acknowledgements all look alike: the late ack of the first write
    // must not confirm the second.
    Model m(settings());
    m.faultFor = faults({{0, {Fault::Late, 450 * Ms}}});
    const QByteArray w1 = writeFrame(1, 0x1C14, 1);
    const QByteArray w2 = writeFrame(1, 0x1CC8, 2);
    EXPECT_EQ(m.exchange(w1).verdict, Verdict::NoAnswer);
    LineDiscipline::Outcome o = m.exchange(w2);
    for (int r = 0; r < 6 && o.verdict != Verdict::Answer; ++r)
        o = m.exchange(w2, true);
    ASSERT_EQ(o.verdict, Verdict::Answer);
    // The PLC took w2 only after w1: its ack is the one after w1's.
    int w2Taken = 0;
    for (const auto &a : m.answered)
        w2Taken += a.frame == w2;
    EXPECT_GE(w2Taken, 1);
    EXPECT_GE(m.d.counters().probes, 1u);
}

TEST(LineDiscipline, TheHeaderCheckLearnsAndThenRefusesAnotherStationsAnswer)
{
    Model m(settings());
    const QByteArray f = readFrame(1, 0x1C00, 2);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m.exchange(f).verdict, Verdict::Answer);
    EXPECT_TRUE(m.d.headerChecked());
    // An answer naming station 02 arrives where station 01's was due.
    const QByteArray other = linemodel::withSum(QByteArray("\x06" "025100" "ABCD\x03"));
    m.d.start(f, 14, false, m.now);
    for (;;) {
        const LineDiscipline::Action a = m.d.next(m.now);
        if (a.kind == LineDiscipline::Action::Send) {
            m.d.sent(m.now);
            m.now += 40 * Ms;  // the frame's and the answer's line time, and some
            m.d.received(other.constData(), other.size(), m.now);
        } else if (a.kind == LineDiscipline::Action::Wait) {
            m.now = a.untilNs;
        } else {
            break;
        }
    }
    EXPECT_NE(m.d.outcome().verdict, Verdict::Answer);
    EXPECT_EQ(m.d.counters().headerMismatch, 1u);
    EXPECT_TRUE(m.d.diagnosis(1).contains(QLatin1String("station 02"))) << m.d.diagnosis(1).toStdString();

    LineDiscipline::Settings off = settings();
    off.headerCheck = LineDiscipline::HeaderCheck::Off;
    Model plain(off);
    for (int i = 0; i < 3; ++i)
        plain.exchange(f);
    EXPECT_FALSE(plain.d.headerChecked());
}

TEST(LineDiscipline, TheDiagnosisSaysWhatTheLineDid)
{
    struct Case { std::function<Fault(int)> faults; const char *words; };
    const Case cases[] = {
        {[](int) { return Fault{Fault::Drop, 0}; }, "nothing at all came back"},
        {[](int) { return Fault{Fault::Nak, 0}; }, "refused every request"},
        {[](int) { return Fault{Fault::BadSum, 0}; }, "baud rate, parity"},
        {[](int i) { return i == 0 ? Fault{Fault::Late, 300 * Ms} : Fault(); }, "after their time-out"},
    };
    for (const Case &c : cases) {
        Model m(settings());
        m.faultFor = c.faults;
        for (int i = 0; i < 4; ++i)
            m.exchange(readFrame(1, 0x1C00 + 2 * i, 2), false);
        m.idle(400 * Ms);
        EXPECT_TRUE(m.d.diagnosis(1).contains(QLatin1String(c.words)))
            << c.words << " / " << m.d.diagnosis(1).toStdString();
    }
    Model clean(settings());
    clean.exchange(readFrame(1, 0x1C00, 2));
    EXPECT_TRUE(clean.d.diagnosis(1).isEmpty());
}

TEST(LineDiscipline, ProbeFramesAreReadsOfTheInputs)
{
    EXPECT_EQ(LineDiscipline::probeFrame("01", 1), readFrame(1, 0x0000, 1));
    EXPECT_EQ(LineDiscipline::probeFrame("1F", 64), readFrame(0x1F, 0x0000, 64));
    EXPECT_EQ(LineDiscipline::probeAnswerLength(3), 16);
}
