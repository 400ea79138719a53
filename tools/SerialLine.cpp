// SPDX-License-Identifier: MIT
#include "SerialLine.h"

#include "FrameLayout.h"

#include <QThread>

#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cmath>
#include <cstdio>

namespace {

// At the end of a run, the line is listened to for this many byte times
// plus a margin for the scheduling of both ends.
constexpr int SettleByteTimes = 3;
constexpr int SettleMarginMs = 3;
// Sleeping less than this is left to the next wait for bytes.
constexpr qint64 MinSleepNs = 500000;
// Bytes one read takes at most.
constexpr int ChunkBytes = 4096;

QString controlName(quint8 b)
{
    switch (char(b)) {
    case plcframe::Stx: return QStringLiteral("<STX>");
    case plcframe::Etx: return QStringLiteral("<ETX>");
    case plcframe::Ack: return QStringLiteral("<ACK>");
    case plcframe::Nak: return QStringLiteral("<NAK>");
    default: return QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0'));
    }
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

bool SerialLine::openPort(QString *error)
{
    const LineSettings &settings = m_settings;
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
    return true;
}

bool SerialLine::reopen(const QString &device, QString *error)
{
    close();
    if (!device.isEmpty())
        m_settings.device = device;
    // The port is opened by its path again: a link that udev made anew for
    // the adapter plugged in again leads to the device it names now.
    if (!openPort(error))
        return false;
    restartDiscipline();
    m_lost = false;
    static const char back[] = "back";
    record('!', back, int(sizeof back) - 1);
    return true;
}

bool SerialLine::open(const LineSettings &settings, QString *error)
{
    m_settings = settings;
    if (!openPort(error))
        return false;
    zentor::LineDiscipline::Settings d;
    d.byteNs = qint64(1e6 * byteTimeMs());
    d.timeoutNs = qint64(settings.timeoutMs) * 1000000;
    d.holdFrames = settings.paceWrites;
    d.wireTime = !isPseudoTerminal(m_port.handle());
    d.headerCheck = settings.headerCheck;
    m_discipline.setSettings(d);
    m_discipline.setEventSink([this](const zentor::LineDiscipline::Event &e) { onEvent(e); });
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

void SerialLine::restartDiscipline()
{
    m_discipline = zentor::LineDiscipline(m_discipline.settings());
    m_discipline.setEventSink([this](const zentor::LineDiscipline::Event &e) { onEvent(e); });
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

bool SerialLine::pump(Result *result, const char *during)
{
    clearError();
    // Bytes still in the kernel's buffer are taken in first. A hung-up tty
    // refuses the question.
    int waiting = 0;
    if (::ioctl(int(m_port.handle()), FIONREAD, &waiting) != 0)
        return !failed(result, during);
    if (waiting > 0)
        m_port.waitForReadyRead(0);
    while (m_port.bytesAvailable() > 0) {
        const int size = int(qMin<qint64>(m_port.bytesAvailable(), ChunkBytes));
        m_chunk.resize(size);
        const qint64 got = m_port.read(m_chunk.data(), size);
        if (got <= 0)
            break;
        record('<', m_chunk.constData(), int(got));
        m_counters.bytesReceived += quint64(got);
        m_discipline.received(m_chunk.constData(), int(got), now());
    }
    return !(m_port.error() != QSerialPort::NoError && m_port.error() != QSerialPort::TimeoutError
             && failed(result, during));
}

bool SerialLine::send(const QByteArray &frame, Result *result)
{
    const qint64 startNs = now();
    // flush() writes at once, without first asking whether the device takes
    // bytes; only what it could not write yet is waited for.
    const int limitMs = m_settings.timeoutMs + int(std::ceil(byteTimeMs() * frame.size()));
    if (m_port.write(frame) != frame.size() || !m_port.flush()
        || (m_port.bytesToWrite() > 0 && !m_port.waitForBytesWritten(limitMs))) {
        if (!failed(result, "while sending")) {
            result->lost = true;
            result->lostReason = QStringLiteral("%1 took no bytes: %2").arg(m_settings.device, m_port.errorString());
        }
        return false;
    }
    record('>', frame.constData(), frame.size());
    m_counters.bytesSent += quint64(frame.size());
    m_discipline.sent(startNs);
    return true;
}

bool SerialLine::wait(const zentor::LineDiscipline::Action &a, Result *result)
{
    // Nothing can be decided before sleepUntilNs: the bytes wait in the
    // kernel, and the panel's CPU stays free.
    const qint64 sleepNs = a.sleepUntilNs - now();
    if (sleepNs >= MinSleepNs)
        QThread::usleep(qulonglong(sleepNs / 1000));
    if (m_port.bytesAvailable() > 0)
        return true;
    const qint64 leftNs = a.untilNs - now();
    if (leftNs <= 0)
        return true;
    clearError();
    if (!m_port.waitForReadyRead(int((leftNs + 999999) / 1000000)))
        return !failed(result, "while waiting for the reply");
    return true;
}

SerialLine::Result SerialLine::exchange(const QByteArray &frame, int replyLen, bool resend)
{
    Result result = m_port.isOpen() ? exchangeOnce(frame, replyLen, resend) : Result();
    if (!m_port.isOpen() && !result.lost) {
        result.lost = true;
        result.lostReason = QStringLiteral("%1 is not open").arg(m_settings.device);
    }
    if (!result.lost && m_endCheck) {
        const QString end = m_endCheck();
        if (!end.isEmpty()) {
            result.lost = true;
            result.ended = m_ended = true;
            result.lostReason = end;
        }
    }
    if (result.lost && !m_lost) {
        // Once a loss, in the capture, so that its replay ends there too.
        m_lost = true;
        const QByteArray words = QByteArray("lost ") + result.lostReason.toUtf8();
        record('!', words.constData(), words.size());
    }
    return result;
}

SerialLine::Result SerialLine::exchangeOnce(const QByteArray &frame, int replyLen, bool resend)
{
    Result result;
    const quint64 sentBefore = m_discipline.counters().framesSent;
    const quint64 probesBefore = m_discipline.counters().probes;
    m_discipline.start(frame, replyLen, resend, now());
    for (;;) {
        if (!pump(&result, "while reading"))
            return result;
        const zentor::LineDiscipline::Action a = m_discipline.next(now());
        if (a.kind == zentor::LineDiscipline::Action::Done)
            break;
        if (a.kind == zentor::LineDiscipline::Action::Send) {
            if (!send(a.bytes, &result))
                return result;
        } else if (!wait(a, &result)) {
            return result;
        }
    }
    const zentor::LineDiscipline::Outcome &o = m_discipline.outcome();
    result.reply = o.reply;
    result.verdict = o.verdict;
    result.answerId = o.answerId;
    result.nak = o.verdict == Verdict::Nak;
    const quint64 probes = m_discipline.counters().probes - probesBefore;
    result.framesOnLine = int(m_discipline.counters().framesSent - sentBefore);
    result.sent = quint64(result.framesOnLine) > probes;
    if (m_settings.trace) {
        QString note = o.why;
        if (o.verdict == Verdict::NoAnswer || o.verdict == Verdict::NotSent || !note.isEmpty())
            trace('<', o.reply, note);
        else
            trace('<', o.reply);
    }
    return result;
}

void SerialLine::settle()
{
    if (!m_port.isOpen())
        return;
    // A copy may still come, a time-out later at most as far as this host
    // waits for anything; otherwise a few byte times tell.
    const int quietMs = m_discipline.mayStillWithdraw()
        ? m_settings.timeoutMs
        : int(std::ceil(SettleByteTimes * byteTimeMs())) + SettleMarginMs;
    Result ignored;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 4 * qMax(m_settings.timeoutMs, quietMs)) {
        clearError();
        if (m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(quietMs))
            break;
        if (!pump(&ignored, "while settling"))
            break;
    }
    m_discipline.quiet(now());
}

void SerialLine::onEvent(const zentor::LineDiscipline::Event &e)
{
    if (!m_settings.trace)
        return;
    using Event = zentor::LineDiscipline::Event;
    switch (e.kind) {
    case Event::Accepted:
    case Event::TimedOut:
        return;  // the exchange's own line says these
    case Event::Sent:
    case Event::Probe:
        trace('>', e.bytes, e.note);
        return;
    case Event::ProbeAnswered:
        trace('<', e.bytes, e.note);
        return;
    case Event::Echo:
        trace('=', e.bytes, e.note);
        return;
    case Event::Noise:
        trace('~', e.bytes, e.note);
        return;
    case Event::Dropped:
    case Event::Withdrawn:
    case Event::GaveUp:
        trace('x', e.bytes, e.note);
        return;
    }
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
