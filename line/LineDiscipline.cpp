// SPDX-License-Identifier: MIT
#include "LineDiscipline.h"

#include "LineText.h"

#include <QStringList>

#include <algorithm>

namespace zentor {

namespace {

// The command of a read of bytes: a probe is one, and a read is the one
// request that may be sent once more to be sure of its answer.
constexpr char ReadCommand[] = "51";
// Probes read up to this many bytes of inputs: the PLC's whole X area.
constexpr int MaxProbeBytes = 64;
// Answers whose header carried their frame's station and command, in a row,
// before the automatic check trusts that the PLC always puts them there.
constexpr int HeaderAgreementsToCheck = 3;
// However long the line stays out of step, this many owed answers are kept:
// the oldest are the least likely to come.
constexpr std::size_t MaxOwed = 256;
// Accepted answers a copy can still withdraw.
constexpr std::size_t AcceptedKept = 64;
// However slow answers were, a probe waits at most this long for its own.
constexpr qint64 MaxProbeWaitNs = 30000000000LL;

QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', ns < 10000000 ? 1 : 0);
}

}  // namespace

QByteArray LineDiscipline::probeFrame(const QByteArray &stationDigits, int count)
{
    QByteArray f;
    f.append(AnswerReader::Stx);
    f.append(stationDigits.left(2).rightJustified(2, '0'));
    f.append(ReadCommand);
    f.append("0000");  // from input 0
    f.append(line::hexDigit(unsigned(count) >> 4));
    f.append(line::hexDigit(unsigned(count)));
    f.append(AnswerReader::Etx);
    const quint8 sum = line::checksum(f.constData() + 1, f.size() - 1);
    f.append(line::hexDigit(sum >> 4));
    f.append(line::hexDigit(sum));
    return f;
}

QByteArray LineDiscipline::refusedCopy(const QByteArray &answer)
{
    QByteArray copy = answer;
    if (!copy.isEmpty())
        copy[0] = AnswerReader::Nak;
    return copy;
}

bool LineDiscipline::headerChecked() const
{
    switch (m_settings.headerCheck) {
    case HeaderCheck::On: return true;
    case HeaderCheck::Off: return false;
    case HeaderCheck::Auto: break;
    }
    return !m_headerSeenOther && m_headerAgreed >= HeaderAgreementsToCheck;
}

void LineDiscipline::emitEvent(Event::Kind kind, const QByteArray &bytes, const QString &note, qint64 atNs)
{
    if (m_sink)
        m_sink(Event{kind, bytes, note, atNs});
}

void LineDiscipline::start(const QByteArray &frame, int replyLen, bool resend, qint64 nowNs)
{
    Q_UNUSED(nowNs);
    const bool same = resend && m_frame.request != 0 && frame == m_frame.frame;
    m_frame.frame = frame;
    m_frame.replyLen = replyLen;
    m_frame.probe = false;
    if (!same)
        m_frame.request = m_nextRequest++;
    m_probesLeft = qMax(0, m_settings.probesPerExchange);
    m_readAgain = false;
    m_outcome = Outcome();
    m_phase = Phase::Prepare;
}

bool LineDiscipline::mayGoOut(const Sent &s) const
{
    if (s.probe)
        return true;
    if (m_unsure)
        return false;
    const bool header = headerChecked();
    for (const Sent &o : m_owed) {
        if (o.request == s.request)
            continue;
        // The answer a guarded twin's frame still owes is an answer to these
        // very bytes: at worst the one poll before's.
        if (o.guards && o.ownTwin && o.frame == s.frame)
            continue;
        if (header && (o.station() != s.station() || o.command() != s.command()))
            continue;
        if (o.replyLen == s.replyLen || o.replyLen < 0 || s.replyLen < 0)
            return false;
    }
    return true;
}

LineDiscipline::Sent LineDiscipline::makeProbe()
{
    // Best a length nothing owed has; else one only probes have, since an
    // answer of such a length is taken for the oldest of them, and any
    // probe's answer tells the same: what was owed before it has come.
    // Nor the length of an answer that just came: its copy may follow.
    std::vector<int> taken{m_frame.replyLen, m_lastAcceptedLen, int(m_lastSeen.size())};
    std::vector<int> probes;
    for (const Sent &o : m_owed)
        (o.probe ? probes : taken).push_back(o.replyLen);
    const auto has = [](const std::vector<int> &v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); };
    int count = 0;
    for (int c = 1; c <= MaxProbeBytes && count == 0; ++c) {
        if (!has(taken, probeAnswerLength(c)) && !has(probes, probeAnswerLength(c)))
            count = c;
    }
    for (int c = 1; c <= MaxProbeBytes && count == 0; ++c) {
        if (!has(taken, probeAnswerLength(c)))
            count = c;
    }
    Sent p;
    p.frame = probeFrame(m_frame.station(), qMax(count, 1));
    p.replyLen = probeAnswerLength(qMax(count, 1));
    p.request = m_nextRequest++;
    p.probe = true;
    return p;
}

bool LineDiscipline::answerArriving(qint64 nowNs, Action *a)
{
    // Something is arriving that began before this frame goes out: it is no
    // answer to it, and a half-duplex line is busy. The frame waits for it to
    // end (then it is judged), for a time-out at most (then it is noise).
    if (m_reader.partial().isEmpty())
        return false;
    const qint64 endNs = m_reader.partialFirstNs() + m_settings.timeoutNs
                         + AnswerReader::MaxAnswerBytes * m_settings.byteNs / 8;
    if (nowNs >= endNs) {
        dropPartial();
        return false;
    }
    a->kind = Action::Wait;
    a->untilNs = endNs;
    a->sleepUntilNs = qMin(endNs, nowNs + (m_reader.charsStillNeeded(0) - 1) * m_settings.byteNs);
    return true;
}

LineDiscipline::Action LineDiscipline::next(qint64 nowNs)
{
    Action a;
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Done:
        return a;
    case Phase::Prepare:
        if (mayGoOut(m_frame)) {
            m_onLine = m_frame;
        } else if (m_probesLeft > 0) {
            --m_probesLeft;
            m_onLine = makeProbe();
            ++m_counters.probes;
        } else {
            finish(Verdict::NotSent, QByteArray(),
                   QStringLiteral("not sent: the line is out of step (%1 answers owed) and %2 probes brought "
                                  "no answer that could only be theirs")
                       .arg(m_owed.size()).arg(m_settings.probesPerExchange));
            emitEvent(Event::GaveUp, m_frame.frame, m_outcome.why, nowNs);
            return a;
        }
        if (m_settings.holdFrames) {
            m_holdUntilNs = nowNs + m_onLine.frame.size() * m_settings.byteNs;
            m_phase = Phase::Hold;
            return next(nowNs);
        }
        if (answerArriving(nowNs, &a)) {
            m_phase = Phase::Hold;
            m_holdUntilNs = nowNs;
            return a;
        }
        m_phase = Phase::Sending;
        a.kind = Action::Send;
        a.bytes = m_onLine.frame;
        return a;
    case Phase::Hold:
        if (nowNs < m_holdUntilNs) {
            // What comes meanwhile is no answer to this frame: it may be slept
            // through and judged when the hold is over.
            a.kind = Action::Wait;
            a.untilNs = a.sleepUntilNs = m_holdUntilNs;
            return a;
        }
        if (!mayGoOut(m_onLine)) {
            m_phase = Phase::Prepare;
            return next(nowNs);
        }
        if (answerArriving(nowNs, &a))
            return a;
        m_phase = Phase::Sending;
        a.kind = Action::Send;
        a.bytes = m_onLine.frame;
        return a;
    case Phase::Sending:
        // The port did not say when it wrote: now, then.
        sent(nowNs);
        return next(nowNs);
    case Phase::Waiting:
        break;
    }

    if (nowNs >= m_deadlineNs) {
        m_pieces.clear();
        m_reader.flushNoise(&m_pieces);
        for (const LinePiece &p : m_pieces)
            handle(p);
        if (m_phase != Phase::Waiting)
            return next(nowNs);
        const QByteArray partial = m_reader.partial();
        if (!partial.isEmpty() && m_reader.partialFirstNs() >= m_wireDoneNs && onlyOwnOwed() && !m_unsure) {
            // Nothing else can be answering: the frame's answer, broken off.
            LinePiece p;
            p.kind = LinePiece::Answer;
            p.bytes = partial;
            p.firstNs = m_reader.partialFirstNs();
            p.lastNs = nowNs;
            m_reader.dropPartial();
            m_pieces.clear();
            m_reader.flushNoise(&m_pieces);  // the partial, now noise: not counted twice
            currentAnswered(p, Verdict::Refused, refusedCopy(partial),
                            QStringLiteral("answer broken off: %1 of %2 bytes").arg(partial.size())
                                .arg(m_onLine.replyLen));
        } else {
            currentUnanswered(QStringLiteral("nothing that is its answer within %1 ms")
                                  .arg(ms(m_deadlineNs - m_onLine.sentNs)));
        }
        return next(nowNs);
    }
    a.kind = Action::Wait;
    a.untilNs = m_deadlineNs;
    if (!m_reader.partial().isEmpty()) {
        const int still = m_reader.charsStillNeeded(m_onLine.replyLen > 0 ? m_onLine.replyLen : 0);
        a.sleepUntilNs = qMin(m_deadlineNs, nowNs + (still - 1) * m_settings.byteNs);
    }
    return a;
}

void LineDiscipline::sent(qint64 writeStartNs)
{
    if (m_phase != Phase::Sending)
        return;
    m_onLine.sentNs = writeStartNs;
    const bool onWire = m_settings.wireTime && !m_settings.holdFrames;
    const qint64 frameNs = onWire ? m_onLine.frame.size() * m_settings.byteNs : 0;
    m_wireDoneNs = writeStartNs + frameNs;
    // A probe may wait as long as answers were seen to take: its answer is
    // known by its length, however late it comes, and a PLC that is slow
    // now and then is back in step after one probe instead of many.
    qint64 waitNs = m_settings.timeoutNs;
    if (m_onLine.probe)
        waitNs = qBound(waitNs, m_counters.latestNs + m_counters.latestNs / 4 + 10000000, MaxProbeWaitNs);
    m_deadlineNs = m_wireDoneNs + qMax(0, m_onLine.replyLen) * m_settings.byteNs + waitNs;
    m_reader.expectEcho(m_onLine.frame);
    ++m_counters.framesSent;
    ++tallyOf(m_onLine.request).sends;
    m_phase = Phase::Waiting;
    emitEvent(m_onLine.probe ? Event::Probe : Event::Sent, m_onLine.frame,
              m_onLine.probe ? QStringLiteral("probe: a read whose answer no owed answer can be mistaken for")
                             : QString(),
              writeStartNs);
}

void LineDiscipline::received(const char *data, int size, qint64 nowNs)
{
    if (!data || size <= 0)
        return;
    m_counters.bytesReceived += quint64(size);
    m_pieces.clear();
    m_reader.feed(data, size, nowNs, &m_pieces);
    // Handling may end the exchange; what follows in the same bytes is then
    // judged as coming after it.
    const std::vector<LinePiece> pieces = std::move(m_pieces);
    m_pieces.clear();
    for (const LinePiece &p : pieces)
        handle(p);
}

std::vector<quint64> LineDiscipline::takeWithdrawn()
{
    std::vector<quint64> ids;
    ids.swap(m_withdrawn);
    return ids;
}

void LineDiscipline::sawAnswer(const LinePiece &piece, const QByteArray &frame)
{
    m_lastSeen = piece.bytes;
    m_lastSeenFrame = frame;
    m_lastSeenNs = piece.lastNs;
}

LineDiscipline::Tally &LineDiscipline::tallyOf(quint64 request)
{
    constexpr std::size_t Kept = 64;
    for (Tally &t : m_tally) {
        if (t.request == request)
            return t;
    }
    m_tally.push_back({request, 0, 0});
    if (m_tally.size() > Kept)
        m_tally.pop_front();
    return m_tally.back();
}

bool LineDiscipline::countAnswer(quint64 request)
{
    Tally &t = tallyOf(request);
    return ++t.answers <= t.sends;
}

bool LineDiscipline::mayStillWithdraw() const
{
    return !inStep() || std::any_of(m_accepted.begin(), m_accepted.end(), [](const Accepted &a) { return a.twin; });
}

quint64 LineDiscipline::atRiskFrom() const
{
    return m_copiesSeen ? withdrawableFrom() : 0;
}

quint64 LineDiscipline::withdrawableFrom() const
{
    const auto twin = std::find_if(m_accepted.begin(), m_accepted.end(), [](const Accepted &a) { return a.twin; });
    return twin == m_accepted.end() ? 0 : twin->id;
}

bool LineDiscipline::twinOfLast(const LinePiece &piece) const
{
    if (piece.bytes != m_lastSeen)
        return false;
    return m_settings.copyWindowNs <= 0 || piece.firstNs - m_lastSeenNs <= m_settings.copyWindowNs;
}

void LineDiscipline::withdrawChain(qint64 atNs, const QString &why)
{
    // From the first twin accepted on, every answer may be one frame off.
    const auto twin = std::find_if(m_accepted.begin(), m_accepted.end(), [](const Accepted &a) { return a.twin; });
    if (twin != m_accepted.end())
        withdrawFrom(twin->id, atNs, why);
}

void LineDiscipline::withdrawFrom(quint64 id, qint64 atNs, const QString &why)
{
    const auto it = std::find_if(m_accepted.begin(), m_accepted.end(), [id](const Accepted &a) { return a.id == id; });
    if (it == m_accepted.end())
        return;
    const std::size_t from = std::size_t(it - m_accepted.begin());
    for (std::size_t i = from; i < m_accepted.size(); ++i)
        m_withdrawn.push_back(m_accepted[i].id);
    const std::size_t n = m_accepted.size() - from;
    m_counters.withdrawn += n;
    m_accepted.erase(m_accepted.begin() + std::ptrdiff_t(from), m_accepted.end());
    // Their guards have nothing left to guard.
    for (Sent &o : m_owed) {
        if (o.guards >= id)
            o.guards = 0;
    }
    emitEvent(Event::Withdrawn, QByteArray(), QStringLiteral("%1 accepted answers withdrawn: %2").arg(n).arg(why), atNs);
}

void LineDiscipline::quiet(qint64 nowNs)
{
    Q_UNUSED(nowNs);
    if (m_phase != Phase::Idle && m_phase != Phase::Done)
        return;
    dropPartial();
}

void LineDiscipline::dropPartial()
{
    m_reader.dropPartial();
    m_pieces.clear();
    m_reader.flushNoise(&m_pieces);
    const std::vector<LinePiece> pieces = std::move(m_pieces);
    m_pieces.clear();
    for (const LinePiece &p : pieces)
        handle(p);
}

bool LineDiscipline::onlyOwnOwed() const
{
    return std::all_of(m_owed.begin(), m_owed.end(), [&](const Sent &o) { return o.request == m_onLine.request; });
}

void LineDiscipline::handle(const LinePiece &piece)
{
    switch (piece.kind) {
    case LinePiece::Echo:
        m_counters.echoBytes += quint64(piece.bytes.size());
        emitEvent(Event::Echo, piece.bytes, QStringLiteral("echo of the request, dropped"), piece.lastNs);
        return;
    case LinePiece::Noise:
        m_counters.noiseBytes += quint64(piece.bytes.size());
        // The remains of a broken answer are an answer nobody was owed: the
        // line may be out of step, and an accepted twin may have been a copy.
        if (piece.bytes.contains(AnswerReader::Ack)) {
            // The frame on the line still waits for its own answer: a
            // collision of a copy with it would have broken that too.
            withdrawChain(piece.lastNs, QStringLiteral("the remains of a broken answer came"));
            m_unsure = true;
            m_unsureSinceNs = piece.lastNs;
        }
        emitEvent(Event::Noise, piece.bytes, QStringLiteral("%1 noise bytes, dropped")
                                                 .arg(piece.bytes.size()), piece.lastNs);
        return;
    case LinePiece::Nak:
        handleNak(piece);
        return;
    case LinePiece::Answer:
        handleAnswer(piece);
        return;
    }
}

bool LineDiscipline::afterWire(const LinePiece &piece) const
{
    if (m_phase != Phase::Waiting || piece.firstNs < m_wireDoneNs)
        return false;
    // On a real line bytes are read late, in lumps; but a piece whose last
    // byte was in sooner than its own line time after the frame left began
    // before that, whenever its first byte was read.
    const bool onWire = m_settings.wireTime && !m_settings.holdFrames;
    return !onWire || piece.lastNs >= m_wireDoneNs + (piece.bytes.size() - 1) * m_settings.byteNs;
}

bool LineDiscipline::fits(const Sent &s, const LinePiece &piece, int length) const
{
    if (length >= 0 && s.replyLen >= 0 && s.replyLen != length)
        return false;
    if (piece.kind != LinePiece::Answer || !headerChecked())
        return true;
    return piece.headerStation() == s.station() && piece.headerCommand() == s.command();
}

std::vector<quint64> LineDiscipline::candidates(const LinePiece &piece, int length, bool *current) const
{
    std::vector<quint64> requests;
    const auto add = [&](quint64 r) {
        if (std::find(requests.begin(), requests.end(), r) == requests.end())
            requests.push_back(r);
    };
    for (const Sent &o : m_owed) {
        if (o.guards && o.ownTwin && o.frame == m_onLine.frame && m_phase == Phase::Waiting)
            continue;  // see mayGoOut
        if (fits(o, piece, length))
            add(o.request);
    }
    *current = afterWire(piece) && fits(m_onLine, piece, length);
    if (*current)
        add(m_onLine.request);
    // Probes are all alike: an answer that only probes could own is the
    // oldest one's, which is all it needs to tell.
    if (requests.size() > 1 && !(*current && !m_onLine.probe)) {
        const auto isProbe = [&](quint64 r) {
            if (*current && r == m_onLine.request)
                return true;
            return std::any_of(m_owed.begin(), m_owed.end(), [&](const Sent &o) { return o.request == r && o.probe; });
        };
        if (std::all_of(requests.begin(), requests.end(), isProbe)) {
            requests.resize(1);
            *current = *current && requests.front() == m_onLine.request;
        }
    }
    return requests;
}

void LineDiscipline::guardsHit(const LinePiece &piece, int length)
{
    // It may be the own answer of a frame that took a twin.
    for (const Sent &o : m_owed) {
        if (o.guards && o.ownTwin && o.frame == m_onLine.frame && m_phase == Phase::Waiting)
            continue;
        if (o.guards && fits(o, piece, length)) {
            withdrawChain(piece.lastNs, QStringLiteral("an answer came that may be the own answer of a frame that "
                                                       "took a twin"));
            return;
        }
    }
}

void LineDiscipline::handleNak(const LinePiece &piece)
{
    ++m_counters.naks;
    guardsHit(piece, -1);
    bool current = false;
    const std::vector<quint64> requests = candidates(piece, -1, &current);
    if (requests.empty()) {
        surplus(piece, "a NAK no frame was owed");
        return;
    }
    if (requests.size() > 1) {
        ++m_counters.ambiguous;
        emitEvent(Event::Dropped, piece.bytes,
                  QStringLiteral("a NAK that could refuse any of %1 requests, dropped").arg(requests.size()),
                  piece.lastNs);
        return;
    }
    // A NAK is one byte, which noise can make as well as the PLC: it tells
    // the driver its frame was refused, and the line nothing (see
    // currentAnswered). A probe is answered only by its own answer.
    if (m_phase == Phase::Waiting && requests.front() == m_onLine.request && !m_onLine.probe) {
        currentAnswered(piece, Verdict::Nak, piece.bytes, QStringLiteral("the PLC refused the frame (NAK)"));
        return;
    }
    emitEvent(Event::Dropped, piece.bytes,
              m_onLine.probe && m_phase == Phase::Waiting
                  ? QStringLiteral("a NAK while a probe waits for its answer, dropped")
                  : QStringLiteral("a NAK for a frame whose time was over, dropped (its answer may still come)"),
              piece.lastNs);
}

void LineDiscipline::handleAnswer(const LinePiece &piece)
{
    const int length = piece.bytes.size();
    bool current = false;
    const std::vector<quint64> requests = candidates(piece, length, &current);
    const bool mine = m_phase == Phase::Waiting && requests.size() == 1 && requests.front() == m_onLine.request;

    if (!piece.sound()) {
        const QString what = !piece.hexOk ? QStringLiteral("data characters that are not hexadecimal digits")
                                          : QStringLiteral("a wrong checksum");
        // A broken answer may have lost its length: after the frame left,
        // with nothing else owed, it can only be the frame's.
        if (mine || (afterWire(piece) && onlyOwnOwed() && !m_unsure)) {
            currentAnswered(piece, Verdict::Refused, refusedCopy(piece.bytes),
                            QStringLiteral("answer refused here: %1").arg(what));
        } else if (requests.size() == 1) {
            answeredOwed(requests.front(), piece, true);
        } else if (requests.empty()) {
            surplus(piece, "a broken answer no frame was owed");
        } else {
            ++m_counters.ambiguous;
            emitEvent(Event::Dropped, piece.bytes, QStringLiteral("a broken answer of no certain frame, dropped"),
                      piece.lastNs);
        }
        return;
    }

    const bool twin = twinOfLast(piece);
    if (!mine)
        sawAnswer(piece, QByteArray());
    if (twin && !mine && !requests.empty()) {
        // The twin of the answer before it may be its copy: it answers no
        // owed frame for certain.
        guardsHit(piece, length);
        surplus(piece, "the twin of the answer before it, perhaps a copy");
        return;
    }
    if (requests.empty()) {
        if (headerChecked()) {
            // Would it have fitted but for its header?
            const bool byLength = (afterWire(piece) && m_onLine.replyLen == length)
                || std::any_of(m_owed.begin(), m_owed.end(), [&](const Sent &o) { return o.replyLen == length; });
            if (byLength) {
                ++m_counters.headerMismatch;
                m_otherStation = piece.headerStation();
            }
        }
        surplus(piece, "an answer no frame was owed");
        return;
    }
    if (requests.size() > 1) {
        ++m_counters.ambiguous;
        m_unsure = true;
        m_unsureSinceNs = piece.lastNs;
        guardsHit(piece, length);
        emitEvent(Event::Dropped, piece.bytes,
                  QStringLiteral("an answer that could be any of %1 requests', dropped").arg(requests.size()),
                  piece.lastNs);
        if (m_phase == Phase::Waiting
            && std::find(requests.begin(), requests.end(), m_onLine.request) != requests.end())
            currentUnanswered(QStringLiteral("its answer cannot be told from another request's"));
        return;
    }
    if (mine) {
        // A probe proves the line in step only by an answer that is its own
        // for certain: not a twin of the answer before, which may be a copy.
        if (m_onLine.probe && twinOfLast(piece)) {
            sawAnswer(piece, QByteArray());
            surplus(piece, "a probe's answer that is the twin of the answer before it");
            return;
        }
        currentAnswered(piece, Verdict::Answer, piece.bytes, QString());
        return;
    }
    answeredOwed(requests.front(), piece, true);
}

void LineDiscipline::answeredOwed(quint64 request, const LinePiece &piece, bool late)
{
    const auto it = std::find_if(m_owed.begin(), m_owed.end(), [&](const Sent &o) { return o.request == request; });
    if (it == m_owed.end())
        return;
    const Sent answered = *it;
    const qint64 nowNs = piece.firstNs;
    const qint64 after = nowNs - answered.sentNs;
    // Its request took a twin: this may be the frame's own answer.
    const bool guarded = std::any_of(m_owed.begin(), m_owed.end(),
                                     [&](const Sent &o) { return o.request == request && o.guards; });
    if (guarded)
        withdrawChain(nowNs, QStringLiteral("an answer came for a frame that took a twin"));

    // In order: every answer its station owed from before this one will
    // never come.
    const std::size_t index = std::size_t(it - m_owed.begin());
    std::deque<Sent> kept;
    for (std::size_t i = 0; i < m_owed.size(); ++i) {
        if (i > index || m_owed[i].station() != answered.station())
            kept.push_back(m_owed[i]);
    }
    m_owed.swap(kept);
    if (answered.probe && answered.sentNs > m_unsureSinceNs)
        m_unsure = false;
    m_counters.latestNs = qMax(m_counters.latestNs, after);
    if (late) {
        m_counters.lateAnswers += answered.probe ? 0 : 1;
        emitEvent(Event::Dropped, piece.bytes,
                  QStringLiteral("the late answer to a frame sent %1 ms before, dropped").arg(ms(after)), nowNs);
    }
    // One answer more than the request was sent is a copy somewhere: what was
    // accepted before may be shifted.
    if (late && !countAnswer(request))
        unexplained(piece);
}

void LineDiscipline::learnHeader(const Sent &s, const LinePiece &piece)
{
    if (piece.headerStation() == s.station() && piece.headerCommand() == s.command())
        ++m_headerAgreed;
    else
        m_headerSeenOther = true;
}

void LineDiscipline::currentAnswered(const LinePiece &piece, Verdict verdict, const QByteArray &reply,
                                     const QString &why)
{
    // A NAK may be noise: it is not counted as an answer of its request,
    // says nothing of what came before it, and leaves the frame's own answer
    // owed, as it may still come.
    const bool nak = verdict == Verdict::Nak;
    if (!nak && !countAnswer(m_onLine.request)) {
        // Its request has had as many answers as it was sent: this is a copy.
        surplus(piece, "one answer more than its request was sent");
        return;
    }
    // A twin of the answer before it may be that answer's copy: it tells
    // nothing of the order in which the PLC answered.
    const bool twin = verdict == Verdict::Answer && !m_onLine.probe && twinOfLast(piece);
    if (twin && m_copiesSeen && !m_readAgain && m_lastSeenFrame != m_onLine.frame
        && m_onLine.command() == ReadCommand) {
        // On a line that has shown copies, a read's twin of another frame's
        // answer may be that answer's copy, and the frame's own answer lost:
        // nothing after would show it. The frame is read once more; the
        // answer to that is its request's, whichever send it answers. A
        // write is not sent twice: its acknowledgement is what withdrawals
        // and the host's read-back are for.
        --tallyOf(m_onLine.request).answers;
        m_readAgain = true;
        oweOnLine();
        sawAnswer(piece, m_onLine.frame);
        emitEvent(Event::Dropped, piece.bytes,
                  QStringLiteral("the twin of another frame's answer on a line that brings copies: read again"),
                  piece.lastNs);
        m_phase = Phase::Prepare;
        return;
    }
    const bool earlierSend = std::any_of(m_owed.begin(), m_owed.end(),
                                         [&](const Sent &o) { return o.request == m_onLine.request; });
    if (nak) {
        oweOnLine();
    } else if (earlierSend) {
        // The answer is the oldest send's; this send's may still come.
        answeredOwed(m_onLine.request, piece, false);
        m_owed.push_back(m_onLine);
    } else if (!twin) {
        // Every answer its station owed from before this frame will never come;
        // but this may be the one a twin of this frame's own owed (see mayGoOut).
        std::deque<Sent> kept;
        for (const Sent &o : m_owed) {
            if (o.station() != m_onLine.station() || (o.guards && o.ownTwin && o.frame == m_onLine.frame))
                kept.push_back(o);
        }
        m_owed.swap(kept);
    }
    if (verdict == Verdict::Answer)
        learnHeader(m_onLine, piece);
    m_latestAnswerNs = qMax(m_latestAnswerNs, piece.lastNs - m_onLine.sentNs);
    if (m_onLine.probe) {
        if (m_onLine.sentNs > m_unsureSinceNs)
            m_unsure = false;
        // Its answer came where it belonged: nothing before it was shifted.
        m_accepted.clear();
        if (verdict == Verdict::Answer)
            sawAnswer(piece, m_onLine.frame);
        emitEvent(Event::ProbeAnswered, piece.bytes, QStringLiteral("the probe's answer: the line is in step"),
                  piece.lastNs);
        m_phase = Phase::Prepare;
        return;
    }
    // A broken answer may have been a broken copy: the frame's own answer
    // may still come, and is owed.
    if (verdict == Verdict::Refused && !earlierSend)
        m_owed.push_back(m_onLine);
    quint64 id = 0;
    if (verdict == Verdict::Nak) {
        // A NAK names no frame: taken after a twin it may be another frame's
        // refusal, as an answer may be another's, and goes with the chain.
        id = ++m_lastId;
        m_accepted.push_back({id, false});
        if (m_accepted.size() > AcceptedKept)
            m_accepted.pop_front();
    }
    if (verdict == Verdict::Answer) {
        ++m_counters.answers;
        id = ++m_lastId;
        m_accepted.push_back({id, twin});
        if (m_accepted.size() > AcceptedKept)
            m_accepted.pop_front();
        // A twin may have been the copy: the frame's own answer is owed. A
        // frame that follows itself takes a twin as often as its value stays
        // the same; its guard holds back only other frames (see mayGoOut).
        // Twins are as common as equal values, and a guard costs the next
        // frame of that length a probe: only a line that has shown copies
        // gets them.
        if (twin && m_copiesSeen) {
            Sent guard = m_onLine;
            guard.guards = id;
            guard.ownTwin = m_lastSeenFrame == m_onLine.frame;
            m_owed.push_back(guard);
        }
        sawAnswer(piece, m_onLine.frame);
        m_lastAcceptedLen = piece.bytes.size();
    }
    finish(verdict, reply, why);
    m_outcome.answerId = id;
    emitEvent(Event::Accepted, piece.bytes, why, piece.lastNs);
}

void LineDiscipline::oweOnLine()
{
    m_owed.push_back(m_onLine);
    while (m_owed.size() > MaxOwed)
        m_owed.pop_front();
}

void LineDiscipline::currentUnanswered(const QString &why)
{
    oweOnLine();
    emitEvent(Event::TimedOut, m_onLine.frame, why, m_deadlineNs);
    if (m_onLine.probe) {
        m_phase = Phase::Prepare;
        return;
    }
    finish(Verdict::NoAnswer, QByteArray(), why);
}

void LineDiscipline::surplus(const LinePiece &piece, const char *why)
{
    ++m_counters.surplus;
    emitEvent(Event::Dropped, piece.bytes, QStringLiteral("%1, dropped").arg(QLatin1String(why)), piece.lastNs);
    unexplained(piece);
}

void LineDiscipline::unexplained(const LinePiece &piece)
{
    m_copiesSeen = true;
    withdrawChain(piece.lastNs, QStringLiteral("from a twin of the answer before it on, each may have been the one "
                                               "before's"));
    m_unsure = true;
    m_unsureSinceNs = piece.lastNs;
    if (m_phase == Phase::Waiting)
        currentUnanswered(QStringLiteral("an answer no frame was owed came meanwhile: the line may be out of step"));
}

void LineDiscipline::finish(Verdict verdict, const QByteArray &reply, const QString &why)
{
    m_outcome.verdict = verdict;
    m_outcome.reply = reply;
    m_outcome.why = why;
    m_outcome.answerId = 0;
    m_phase = Phase::Done;
    switch (verdict) {
    case Verdict::Answer: break;
    case Verdict::Nak: break;
    case Verdict::Refused: ++m_counters.refused; break;
    case Verdict::NoAnswer: ++m_counters.noAnswer; break;
    case Verdict::NotSent: ++m_counters.notSent; break;
    }
}

QString LineDiscipline::diagnosis(int station) const
{
    const Counters &c = m_counters;
    if (c.noAnswer + c.notSent + c.refused + c.naks == 0)
        return QString();
    QStringList said;
    if (c.bytesReceived == 0) {
        said << QStringLiteral("nothing at all came back on the line: is the PLC on, the cable right and "
                               "station %1 the PLC's?").arg(station);
        return said.join(QLatin1Char(' '));
    }
    if (c.headerMismatch > 0) {
        said << QStringLiteral("answers came naming station %1 instead of %2: another station answers, or the "
                               "PLC does not put the station in its answers (--check-header off)")
                    .arg(QString::fromLatin1(m_otherStation)).arg(station, 2, 16, QLatin1Char('0'));
    }
    if (c.answers == 0 && (c.noiseBytes > 0 || c.refused > 0)) {
        said << QStringLiteral("%1 bytes came back that do not frame as an answer: the baud rate, parity or "
                               "data bits may not be the PLC's")
                    .arg(c.noiseBytes + c.refused);
    }
    if (c.naks > 0 && c.answers == 0)
        said << QStringLiteral("the PLC refused every request (NAK): the station number or the frame's settings "
                               "may not be the PLC's");
    else if (c.naks > 0)
        said << QStringLiteral("the PLC refused %1 frames (NAK)").arg(c.naks);
    if (c.lateAnswers > 0) {
        said << QStringLiteral("%1 answers came after their time-out, up to %2 ms after their request: a longer "
                               "--timeout fits this PLC")
                    .arg(c.lateAnswers).arg(ms(c.latestNs));
    }
    if (c.surplus > 0)
        said << QStringLiteral("%1 answers came that no request was owed, or the same as the answer before "
                               "them (copies from a repeater or two PLCs at one station; or, with late answers, "
                               "the answers to resends)").arg(c.surplus);
    if (said.isEmpty() && c.noAnswer > 0)
        said << QStringLiteral("%1 frames got no answer in time").arg(c.noAnswer);
    return said.join(QStringLiteral("; "));
}

}  // namespace zentor
