// SPDX-License-Identifier: MIT
// The line discipline of a host of the Zentor_Electric driver: which answer
// on the serial line belongs to which request frame.
//
// The protocol carries no request number, so an answer is matched to its
// frame only by what a host knows for certain:
//   1. the PLC answers in order, one answer per request it took; it may take
//      none (busy, or the request was damaged), and the line may delay or
//      duplicate answers;
//   2. an answer's length follows from its request (the driver's replyLen);
//   3. an answer cannot begin before its request has left the wire.
// From these the discipline keeps:
//   - Owed answers. A frame whose answer did not come in its time is still
//     owed one: it may come at any time later. An answer that arrives is
//     given to the frame it can belong to; if it could belong to frames of two
//     different requests, it is no one's, and the line is out of step.
//   - A frame goes out only when its answer cannot be confused with one still
//     owed: no owed answer of another request has its length (a resend of the
//     same request may share it: either answer is the request's). Otherwise the
//     line is first brought back in step by a probe: a read of the PLC's
//     inputs whose answer has a length no owed answer has. When the probe's
//     answer comes, every answer owed from before it has come or never will
//     (rule 1), so nothing is owed any more.
//   - An answer nobody owes, or one that begins before its frame has left
//     the wire, is a copy (a repeater, two PLCs at one station): the line may
//     carry more than it was asked, and a probe goes before the next frame.
//     A copy is the same bytes as the answer before it, and comes soon after
//     it. An answer accepted for a frame that is such a twin of the previous
//     answer (to another frame) may have been the copy: the frame's own
//     answer is then still owed, and if it comes, the twin and every answer
//     accepted after it (each may have been the one before's) are withdrawn,
//     as they are when an answer nobody owes follows a twin. The host must not
//     trust what withdrawn answers carried. An answer that is no twin was no
//     copy; a probe's answer, in its place, shows nothing before was shifted.
//     On a line that has shown copies, a read that gets such a twin is sent
//     once more and takes the answer to that: its own answer may have been
//     lost, which nothing after would show.
//   - A NAK refuses its frame for the driver; but it is one byte, which
//     noise can make: the frame's own answer stays owed, the NAK counts as
//     none of its request's answers, and it answers no probe.
//   - A sound answer is whole, its checksum right and every data character a
//     hexadecimal digit; where the PLC's answers carry the station and command
//     in their header (seen on three answers in a row, or set), an answer
//     whose header names another station or command is not the frame's.
// On a clean line none of this sends a byte more or waits a moment longer: it
// only looks at what comes.
//
// The discipline does no I/O. A port around it asks next() what to do: send
// bytes, wait for bytes until a time (giving what comes to received()), or
// stop, the exchange decided; then it hands outcome().reply to DataCom. Times
// are nanoseconds on one monotonic clock of the port's choosing.
#ifndef ZENTOR_LINE_DISCIPLINE_H
#define ZENTOR_LINE_DISCIPLINE_H

#include "AnswerReader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <vector>

namespace zentor {

class LineDiscipline
{
public:
    enum class HeaderCheck { Auto, On, Off };

    struct Settings
    {
        qint64 byteNs = 1041667;        // one byte on the line (9600 baud, 10 bits)
        qint64 timeoutNs = 500000000;   // an answer's time beyond its line time
        // A pseudo-terminal carries a frame at once: holding each frame for
        // its line time before writing it makes such a line as slow as a real
        // one. A real port leaves holdFrames off: its frame is on the wire for
        // its line time after it is written.
        bool holdFrames = false;
        // A frame written to a UART is on the wire for its line time, and no
        // answer to it can begin before that; a pseudo-terminal has no wire.
        bool wireTime = true;
        HeaderCheck headerCheck = HeaderCheck::Auto;
        int probesPerExchange = 3;      // then the exchange is given up unsent
        // A copy begins at most this long after its original ended; 0: at
        // any time (the default: a repeater may hold a copy back a while).
        qint64 copyWindowNs = 0;
    };

    struct Action
    {
        enum Kind { Send, Wait, Done } kind = Done;
        QByteArray bytes;      // Send: the frame to write
        qint64 untilNs = 0;    // Wait: read what comes until then
        // Wait: nothing can be decided before this time; a port may sleep
        // until then instead of waking for every byte.
        qint64 sleepUntilNs = 0;
    };

    enum class Verdict {
        Answer,    // the frame's own sound answer
        Nak,       // the PLC refused the frame
        Refused,   // the frame's answer, broken: reply is what the driver refuses
        NoAnswer,  // nothing that is certainly the frame's answer came in time
        NotSent,   // the line could not be brought in step: the frame stayed unsent
    };

    struct Outcome
    {
        Verdict verdict = Verdict::NoAnswer;
        // What to hand to DataCom: the answer; a NAK byte; a refused answer
        // made so that the driver refuses it as bad data (its first byte a NAK);
        // or nothing.
        QByteArray reply;
        QString why;  // a few words for a trace
        // Answer: its number, which takeWithdrawn() names if it is withdrawn.
        quint64 answerId = 0;
    };

    struct Counters
    {
        quint64 framesSent = 0;     // the driver's frames and probes
        quint64 probes = 0;
        quint64 answers = 0;        // accepted as a frame's own
        quint64 naks = 0;
        quint64 refused = 0;        // broken answers refused for the driver
        quint64 noAnswer = 0;
        quint64 notSent = 0;
        quint64 lateAnswers = 0;    // answers to frames that had timed out, dropped (probes not counted)
        quint64 surplus = 0;        // answers nobody owed (duplicates), dropped
        quint64 ambiguous = 0;      // answers that could be two requests', dropped
        quint64 withdrawn = 0;      // accepted answers withdrawn afterwards
        quint64 headerMismatch = 0; // answers whose header named another frame
        quint64 echoBytes = 0;
        quint64 noiseBytes = 0;
        quint64 bytesReceived = 0;
        qint64 latestNs = 0;        // the latest an answer came after its frame, seen in late answers
    };

    // Something the discipline did, for a trace.
    struct Event
    {
        enum Kind { Sent, Probe, ProbeAnswered, Accepted, Dropped, Noise, Echo, TimedOut, Withdrawn, GaveUp };
        Kind kind;
        QByteArray bytes;
        QString note;
        qint64 atNs = 0;
    };
    using EventSink = std::function<void(const Event &)>;

    LineDiscipline() = default;
    explicit LineDiscipline(const Settings &settings) : m_settings(settings) {}

    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &settings() const { return m_settings; }
    void setEventSink(EventSink sink) { m_sink = std::move(sink); }

    // A new exchange of the driver's frame. `resend`: the driver sends the
    // same request again (DataCom asked for a retry), so an answer to one of
    // its earlier sends is an answer to it too.
    void start(const QByteArray &frame, int replyLen, bool resend, qint64 nowNs);
    Action next(qint64 nowNs);
    // The bytes of the last Send were written; writeStartNs is when writing
    // began.
    void sent(qint64 writeStartNs);
    void received(const char *data, int size, qint64 nowNs);
    const Outcome &outcome() const { return m_outcome; }
    // Between exchanges, after the line has been quiet a while: an answer
    // begun and never finished will not finish, and is judged as noise.
    void quiet(qint64 nowNs);

    // The answerIds of accepted answers withdrawn since the last call, oldest
    // first (see above).
    std::vector<quint64> takeWithdrawn();

    // Nothing owed and nothing unexplained: a frame may go out at once.
    bool inStep() const { return m_owed.empty() && !m_unsure; }
    // Something may still come that withdraws an accepted answer: answers are
    // owed, or an answer taken since the line was known in step is the twin
    // of the one before it. A port ending its run listens a time-out longer.
    bool mayStillWithdraw() const;
    // The first accepted answer that a copy seen later would withdraw (a
    // twin's, and every one after it), or 0: whatever the line has shown. A
    // host that calls a write confirmed by such an answer waits until a copy
    // would have come.
    quint64 withdrawableFrom() const;
    // The same on a line that has shown copies, else 0. A host that shows
    // values before it knows should not call these fresh.
    quint64 atRiskFrom() const;
    std::size_t owedAnswers() const { return m_owed.size(); }
    bool headerChecked() const;
    const Counters &counters() const { return m_counters; }

    // What the line did while requests failed, in a sentence for a person,
    // with its likely causes; empty while nothing failed.
    QString diagnosis(int station) const;

    // A read of `count` bytes of the PLC's inputs from address 0: a probe.
    static QByteArray probeFrame(const QByteArray &stationDigits, int count);
    static int probeAnswerLength(int count) { return 2 * count + 10; }
    // A broken answer made so that the driver refuses it as bad data.
    static QByteArray refusedCopy(const QByteArray &answer);

private:
    struct Sent
    {
        QByteArray frame;
        int replyLen = 0;
        quint64 request = 0;
        qint64 sentNs = 0;
        bool probe = false;
        quint64 guards = 0;  // the accepted twin whose frame's own answer this is
        bool ownTwin = false; // that twin was of this frame's own answer before
        QByteArray station() const { return frame.mid(1, 2); }
        QByteArray command() const { return frame.mid(3, 2); }
    };
    enum class Phase { Idle, Prepare, Hold, Sending, Waiting, Done };

    void handle(const LinePiece &piece);
    void handleAnswer(const LinePiece &piece);
    void handleNak(const LinePiece &piece);
    void surplus(const LinePiece &piece, const char *why);
    // Withdraws the twins whose frames' own answer this piece may be.
    void guardsHit(const LinePiece &piece, int length);
    // Something came that no owed answer explains.
    void unexplained(const LinePiece &piece);
    // The requests an answer of this length and header could belong to.
    std::vector<quint64> candidates(const LinePiece &piece, int length, bool *current) const;
    bool fits(const Sent &s, const LinePiece &piece, int length) const;
    void learnHeader(const Sent &s, const LinePiece &piece);
    // An answer of request `request` came: the oldest owed send of it is
    // answered, and every owed answer of its station from before it will never come.
    void answeredOwed(quint64 request, const LinePiece &piece, bool late);
    void currentAnswered(const LinePiece &piece, Verdict verdict, const QByteArray &reply, const QString &why);
    void currentUnanswered(const QString &why);
    // The frame on the line still owes its answer (the oldest owed go first
    // past MaxOwed).
    void oweOnLine();
    bool mayGoOut(const Sent &s) const;
    // The answer being collected will not finish: it is noise.
    void dropPartial();
    // Every frame owed an answer is a send of the one on the line.
    bool onlyOwnOwed() const;
    // An answer is arriving: *a is the wait for its end.
    bool answerArriving(qint64 nowNs, Action *a);
    Sent makeProbe();
    void finish(Verdict verdict, const QByteArray &reply, const QString &why);
    void emitEvent(Event::Kind kind, const QByteArray &bytes, const QString &note, qint64 atNs);
    // Whether the piece can have begun after the frame left the wire.
    bool afterWire(const LinePiece &piece) const;

    Settings m_settings;
    EventSink m_sink;
    AnswerReader m_reader;
    std::vector<LinePiece> m_pieces;
    Counters m_counters;
    quint64 m_lastId = 0;  // of the answers and NAKs taken

    std::deque<Sent> m_owed;
    bool m_unsure = false;
    quint64 m_nextRequest = 1;

    // The exchange in progress.
    Phase m_phase = Phase::Idle;
    Sent m_frame;            // the driver's frame
    Sent m_onLine;           // what is on the line now: the frame or a probe
    int m_probesLeft = 0;
    bool m_readAgain = false;  // the frame was sent once more for a twin (see currentAnswered)
    qint64 m_holdUntilNs = 0;
    qint64 m_wireDoneNs = 0;
    qint64 m_deadlineNs = 0;
    Outcome m_outcome;

    // Answers accepted since the line was last known in step, and whether
    // each was the twin of an answer seen before it.
    struct Accepted
    {
        quint64 id;
        bool twin;
    };
    std::deque<Accepted> m_accepted;
    // The last sound answer seen, whoever's: a copy of it may follow.
    QByteArray m_lastSeen;
    QByteArray m_lastSeenFrame;  // the frame it was accepted for, if any
    qint64 m_lastSeenNs = 0;
    int m_lastAcceptedLen = -1;  // its copy may still come: no probe of its length
    std::vector<quint64> m_withdrawn;
    bool m_copiesSeen = false;  // the line has brought an answer nobody was owed
    // Sends and answers of the latest requests: the PLC answers each send at
    // most once, so an answer more than sends is a copy.
    struct Tally
    {
        quint64 request;
        int sends;
        int answers;
    };
    std::deque<Tally> m_tally;
    Tally &tallyOf(quint64 request);
    // Counts an answer to the request; false when it is one too many.
    bool countAnswer(quint64 request);
    void sawAnswer(const LinePiece &piece, const QByteArray &frame);
    // The piece is the same bytes as the last answer seen, soon enough after
    // it to be its copy.
    bool twinOfLast(const LinePiece &piece) const;
    // Withdraws accepted answer `id` and every one accepted after it.
    void withdrawFrom(quint64 id, qint64 atNs, const QString &why);
    // Withdraws from the first twin accepted since the line was in step.
    void withdrawChain(qint64 atNs, const QString &why);
    qint64 m_unsureSinceNs = 0;  // when the last unexplained answer came

    // Auto header check: answers whose header carried their frame's station
    // and command, in a row.
    int m_headerAgreed = 0;
    bool m_headerSeenOther = false;

    // For the diagnosis.
    QByteArray m_otherStation;
    qint64 m_latestAnswerNs = 0;
};

}  // namespace zentor

#endif
