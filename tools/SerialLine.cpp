// SPDX-License-Identifier: MIT
#include "SerialLine.h"

#include "ReplyFramer.h"

#include <QThread>

#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cmath>
#include <cstdio>

namespace {

// A line is quiet after this many byte times without a byte, plus a margin
// for the scheduling of both ends.
constexpr int QuietByteTimes = 3;
constexpr int QuietMarginMs = 3;
// However slow a PLC was seen to be, a different frame waits at most this
// long for a quiet line.
constexpr int MaxQuietMs = 60000;
// A line that never goes quiet gets its next frame after this many quiet
// times: the framer still refuses what it says.
constexpr int QuietTimesAtMost = 4;
// Answers that a line may still owe; older ones are forgotten.
constexpr std::size_t MaxOwed = 64;
// Sleeping less than this is left to the next wait for bytes.
constexpr qint64 MinSleepNs = 500000;
// What a trace shows of the bytes dropped in one wait.
constexpr int TracedDropBytes = 256;

QString controlName(quint8 b)
{
    switch (b) {
    case 0x02: return QStringLiteral("<STX>");
    case 0x03: return QStringLiteral("<ETX>");
    case 0x06: return QStringLiteral("<ACK>");
    case 0x15: return QStringLiteral("<NAK>");
    default: return QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0'));
    }
}

void keepForTrace(QByteArray *kept, const char *bytes, int size)
{
    const int room = TracedDropBytes - kept->size();
    if (room > 0)
        kept->append(bytes, qMin(room, size));
}

}  // namespace

QString describeBytes(const QByteArray &bytes)
{
    QString hex;
    QString text;
    for (char c : bytes) {
        const quint8 b = quint8(c);
        if (!hex.isEmpty())
            hex += QLatin1Char(' ');
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        text += (b >= 0x20 && b < 0x7F) ? QString(QLatin1Char(char(b))) : controlName(b);
    }
    return hex + QStringLiteral("  ") + text;
}

bool SerialLine::open(const LineSettings &settings, QString *error)
{
    m_settings = settings;
    m_port.setPortName(settings.device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        *error = openFailureText(m_port, settings.device);
        return false;
    }
    PortSettings wanted = settings;
    if (settings.virtualLine) {
        wanted = PortSettings();
        wanted.baud = settings.baud;
    }
    if (!setUpPort(m_port, settings.device, wanted, error)) {
        m_port.close();
        return false;
    }
    m_clock.start();
#ifdef __linux__
    // The frame's line time is slept on this thread; the kernel's default
    // 50 us of slack on every sleep would make the paced line slower than a
    // real one.
    if (settings.paceWrites)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    return true;
}

void SerialLine::close()
{
    if (m_port.isOpen())
        m_port.close();
}

int lineBitsPerByte(const LineSettings &settings)
{
    const int parity = settings.parity == QSerialPort::NoParity ? 0 : 1;
    const int stop = settings.stopBits == QSerialPort::TwoStop ? 2 : 1;
    return 1 + int(settings.dataBits) + parity + stop;
}

int SerialLine::quietTimeMs() const
{
    const int configured = m_settings.quietMs >= 0 ? m_settings.quietMs : m_settings.timeoutMs;
    const qint64 slowestMs = m_slowestNs / 1000000;
    const qint64 seen = slowestMs + slowestMs / 4 + QuietMarginMs;
    return int(qMax<qint64>(configured, qMin<qint64>(seen, MaxQuietMs)));
}

bool SerialLine::failed(Result *result, const char *during)
{
    const QSerialPort::SerialPortError e = m_port.error();
    if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) {
        result->lost = true;
        result->lostReason = QStringLiteral("%1 failed %2 (%3)")
                                 .arg(m_settings.device, QLatin1String(during), m_port.errorString());
        return true;
    }
    // A tty whose far end is gone (a USB adapter pulled out, a pty master
    // closed) reads as end of file, which the port reports as a time-out:
    // the hang-up shows in poll().
    pollfd fd{int(m_port.handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        result->lost = true;
        result->lostReason = QStringLiteral("%1 hung up %2").arg(m_settings.device, QLatin1String(during));
        return true;
    }
    return false;
}

void SerialLine::clearError()
{
    // Clearing makes the port build its "no error" text and emit a signal:
    // only done when there is something to clear.
    if (m_port.error() != QSerialPort::NoError)
        m_port.clearError();
}

int SerialLine::readChunk()
{
    const int size = int(qMin<qint64>(m_port.bytesAvailable(), ReplyFramer::MaxReplyBytes));
    m_chunk.resize(size);
    const qint64 got = size > 0 ? m_port.read(m_chunk.data(), size) : 0;
    m_chunk.resize(int(qMax<qint64>(got, 0)));
    record('<', m_chunk.constData(), m_chunk.size());
    return m_chunk.size();
}

bool SerialLine::dropStale()
{
    // Bytes still in the kernel's buffer are taken in first, so that they
    // are counted and traced like those the port already holds. A hung-up
    // tty refuses the question.
    int waiting = 0;
    if (::ioctl(int(m_port.handle()), FIONREAD, &waiting) != 0)
        return false;
    if (waiting == 0 && m_port.bytesAvailable() == 0)
        return true;
    if (waiting > 0)
        m_port.waitForReadyRead(0);
    const QByteArray stale = m_port.readAll();
    m_port.clear(QSerialPort::Input);
    record('<', stale.constData(), stale.size());
    m_counters.staleDiscarded += quint64(stale.size());
    if (m_settings.trace && !stale.isEmpty())
        trace('x', stale, QStringLiteral("stale, discarded"));
    return m_port.error() == QSerialPort::NoError;
}

void SerialLine::settle()
{
    const int quietMs = int(std::ceil(QuietByteTimes * byteTimeMs())) + QuietMarginMs;
    QElapsedTimer waited;
    waited.start();
    QByteArray dropped;
    quint64 count = 0;
    while (waited.elapsed() < m_settings.timeoutMs) {
        clearError();
        // A device that failed is reported by the next exchange.
        if (!m_port.waitForReadyRead(quietMs) || readChunk() == 0)
            break;
        count += quint64(m_chunk.size());
        keepForTrace(&dropped, m_chunk.constData(), m_chunk.size());
    }
    m_counters.staleDiscarded += count;
    if (m_settings.trace && count)
        trace('x', dropped, QStringLiteral("after a refused reply, %1 bytes discarded").arg(count));
}

void SerialLine::answerCame(qint64 sentAtNs)
{
    // In order: the answer is to the oldest frame still owed one. How long
    // it took counts from when the PLC could start on it.
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 oldest = m_owed.front();
    m_owed.pop_front();
    m_slowestNs = qMax(m_slowestNs, now - qMax(oldest, m_lastAnswerNs));
    m_lastAnswerNs = now;
    if (sentAtNs >= 0)
        m_owed.push_back(sentAtNs);
}

void SerialLine::settleOwed(ReplyFramer *answer, const char *bytes, int size)
{
    int at = 0;
    while (at < size && !m_owed.empty()) {
        at += answer->feed(bytes + at, size - at);
        if (answer->complete()) {
            answerCame(-1);
            *answer = ReplyFramer(QByteArray(), m_lastReplyLen);
        }
    }
}

void SerialLine::waitForQuiet()
{
    QElapsedTimer waited;
    waited.start();
    ++m_counters.quietWaits;
    // Whole answers among what comes settle the frames that owe them; once
    // none is owed there is nothing left to wait for.
    ReplyFramer answer(QByteArray(), m_lastReplyLen);
    QByteArray dropped;
    quint64 count = 0;
    while (!m_owed.empty()) {
        const int quiet = quietTimeMs();
        const qint64 left = qint64(QuietTimesAtMost) * quiet - waited.elapsed();
        if (left <= 0)
            break;
        clearError();
        // Quiet for the quiet time, or a device that failed (reported by the
        // exchange that follows): nothing more is coming.
        if (!m_port.waitForReadyRead(int(qMin<qint64>(quiet, left))) || readChunk() == 0)
            break;
        const int n = m_chunk.size();
        count += quint64(n);
        keepForTrace(&dropped, m_chunk.constData(), n);
        settleOwed(&answer, m_chunk.constData(), n);
    }
    m_owed.clear();
    m_counters.lateDropped += count;
    m_counters.quietWaitNs += waited.nsecsElapsed();
    if (m_settings.trace) {
        trace('x', dropped, QStringLiteral("waited %1 ms for a quiet line after a time-out; %2 late bytes dropped")
                                .arg(waited.elapsed()).arg(count));
    }
}

SerialLine::Result SerialLine::exchange(const QByteArray &frame, int replyLen)
{
    Result result;
    const int expected = replyLen > 0 ? replyLen : 0;
    const double lineMs = byteTimeMs() * (frame.size() + expected);
    const qint64 limitMs = m_settings.timeoutMs + qint64(std::ceil(lineMs));

    if (!m_owed.empty() && frame != m_lastFrame)
        waitForQuiet();
    // On a real line the far end has the frame only after its last byte.
    if (m_settings.paceWrites)
        QThread::usleep(qulonglong(1000.0 * byteTimeMs() * frame.size()));
    // Whatever came before the frame leaves is no answer to it: the tail of
    // a lengthened reply, say. It is dropped here, after the pacing so that
    // bytes that came meanwhile go too.
    clearError();
    if (!dropStale() && failed(&result, "before sending"))
        return result;

    if (m_settings.trace)
        trace('>', frame);
    // flush() writes at once, without first asking whether the device takes
    // bytes; only what it could not write yet is waited for.
    if (m_port.write(frame) != frame.size() || !m_port.flush()
        || (m_port.bytesToWrite() > 0 && !m_port.waitForBytesWritten(int(limitMs)))) {
        if (!failed(&result, "while sending")) {
            result.lost = true;
            result.lostReason = QStringLiteral("%1 took no bytes: %2")
                                    .arg(m_settings.device, m_port.errorString());
        }
        return result;
    }
    const qint64 sentAt = m_clock.nsecsElapsed();
    record('>', frame.constData(), frame.size());
    m_counters.bytesSent += quint64(frame.size());
    m_lastFrame = frame;
    m_lastReplyLen = replyLen;

    ReplyFramer framer(frame, replyLen);
    const qint64 limitNs = limitMs * 1000000;
    const qint64 byteNs = qint64(1e6 * byteTimeMs());
    quint64 after = 0;  // bytes behind the reply in the same reads
    QByteArray afterBytes;
    QElapsedTimer waited;
    waited.start();
    while (!framer.complete()) {
        const qint64 leftNs = limitNs - waited.nsecsElapsed();
        if (leftNs <= 0)
            break;
        clearError();
        if (m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(int((leftNs + 999999) / 1000000))) {
            if (failed(&result, "while waiting for the reply"))
                break;
            continue;
        }
        const int n = readChunk();
        if (n == 0) {
            if (failed(&result, "while reading the reply"))
                break;
            continue;
        }
        m_counters.bytesReceived += quint64(n);
        const int used = framer.feed(m_chunk.constData(), n);
        if (used < n) {
            after += quint64(n - used);
            keepForTrace(&afterBytes, m_chunk.constData() + used, n - used);
        }
        if (!framer.complete()) {
            // The rest cannot be here before its line time: sleeping through
            // it instead of waking for every byte keeps a panel's CPU free.
            // One byte time short, since the last byte in may have come a
            // while ago; the last ones are waited for.
            const qint64 sleepNs = qMin(limitNs - waited.nsecsElapsed(),
                                        (framer.bytesStillNeeded() - 1) * byteNs);
            if (sleepNs >= MinSleepNs)
                QThread::usleep(qulonglong(sleepNs / 1000));
        }
    }
    m_counters.echoDropped += quint64(framer.echoBytes());
    m_counters.noiseDropped += quint64(framer.noiseBytes());
    m_counters.staleDiscarded += after;
    if (!result.lost) {
        result.reply = framer.reply();
        result.nak = framer.complete() && framer.nak();
        if (result.nak)
            ++m_counters.naks;
        if (!framer.complete()) {
            m_owed.push_back(sentAt);
            if (m_owed.size() > MaxOwed)
                m_owed.pop_front();
        } else if (!m_owed.empty()) {
            answerCame(sentAt);
            // An answer owed by an earlier send may have come right behind.
            ReplyFramer owed(QByteArray(), replyLen);
            settleOwed(&owed, afterBytes.constData(), afterBytes.size());
        } else {
            m_lastAnswerNs = m_clock.nsecsElapsed();
        }
    }
    if (m_settings.trace) {
        traceReply(framer, result, replyLen, limitMs);
        if (after)
            trace('x', afterBytes, QStringLiteral("%1 bytes after the reply, discarded").arg(after));
    }
    return result;
}

void SerialLine::traceReply(const ReplyFramer &framer, const Result &result, int replyLen, qint64 limitMs)
{
    if (framer.echoBytes())
        trace('=', m_lastFrame, QStringLiteral("echo of the request, dropped"));
    if (framer.noiseBytes()) {
        trace('~', framer.noise(), QStringLiteral("%1 noise bytes before the reply, dropped")
                                       .arg(framer.noiseBytes()));
    }
    QString note;
    if (result.lost)
        note = result.lostReason;
    else if (result.nak)
        note = QStringLiteral("the PLC refused the frame (NAK)");
    else if (result.reply.isEmpty())
        note = QStringLiteral("nothing within %1 ms").arg(limitMs);
    else if (!framer.complete())
        note = replyLen >= 0 ? QStringLiteral("%1 bytes, %2 expected").arg(result.reply.size()).arg(replyLen)
                             : QStringLiteral("%1 bytes, no end").arg(result.reply.size());
    trace('<', result.reply, note);
}

void SerialLine::record(char direction, const char *bytes, int size)
{
    if (m_recorder && size > 0)
        m_recorder(direction, m_clock.nsecsElapsed() / 1000, bytes, size);
}

void SerialLine::trace(char direction, const QByteArray &bytes, const QString &note)
{
    QString line = QStringLiteral("%1 %2 ")
                       .arg(m_clock.elapsed() / 1000.0, 9, 'f', 3)
                       .arg(QLatin1Char(direction));
    line += describeBytes(bytes);
    if (!note.isEmpty())
        line += QStringLiteral("  (%1)").arg(note);
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}
