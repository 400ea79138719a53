#include "SerialLine.h"

#include <QThread>

#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cmath>
#include <cstdio>

namespace {

constexpr char Etx = 0x03;
constexpr char Nak = 0x15;
// A line is quiet after this many byte times without a byte, plus a margin
// for the scheduling of both ends.
constexpr int QuietByteTimes = 3;
constexpr int QuietMarginMs = 3;
// A talker that never stops must not fill the memory; bytes past this are
// counted and dropped.
constexpr int MaxReplyBytes = 8192;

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

// Whether the bytes so far make a whole answer.
bool looksComplete(const QByteArray &reply, int replyLen)
{
    if (reply.size() == 1 && reply.at(0) == Nak)
        return true;
    if (replyLen >= 0)
        return reply.size() >= replyLen;
    return reply.size() >= 3 && reply.at(reply.size() - 3) == Etx;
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
        *error = QStringLiteral("cannot open %1: %2").arg(settings.device, m_port.errorString());
        return false;
    }
    if (!m_port.setBaudRate(settings.baud) || !m_port.setParity(settings.parity)
        || !m_port.setDataBits(settings.dataBits) || !m_port.setStopBits(settings.stopBits)
        || !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
        *error = QStringLiteral("cannot set up %1: %2").arg(settings.device, m_port.errorString());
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

qint64 SerialLine::takeArrived(QByteArray *reply, quint64 *dropped)
{
    const qint64 arrived = m_port.bytesAvailable();
    const int at = reply->size();
    const int take = int(qBound<qint64>(0, MaxReplyBytes - at, arrived));
    if (take > 0) {
        reply->resize(at + take);
        m_port.read(reply->data() + at, take);
    }
    if (arrived > take) {
        m_port.skip(arrived - take);
        *dropped += quint64(arrived - take);
    }
    return arrived;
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
    QByteArray bytes;
    quint64 dropped = 0;
    while (waited.elapsed() < m_settings.timeoutMs) {
        clearError();
        // A device that failed is reported by the next exchange.
        if (!m_port.waitForReadyRead(quietMs) || takeArrived(&bytes, &dropped) == 0)
            break;
    }
    m_counters.staleDiscarded += quint64(bytes.size()) + dropped;
    if (m_settings.trace && !bytes.isEmpty())
        trace('x', bytes, QStringLiteral("after a refused reply, discarded"));
}

SerialLine::Result SerialLine::exchange(const QByteArray &frame, int replyLen)
{
    Result result;
    const int expected = replyLen > 0 ? replyLen : 0;
    const double lineMs = byteTimeMs() * (frame.size() + expected);
    const qint64 limitMs = m_settings.timeoutMs + qint64(std::ceil(lineMs));

    // On a real line the far end has the frame only after its last byte.
    if (m_settings.paceWrites)
        QThread::usleep(qulonglong(1000.0 * byteTimeMs() * frame.size()));
    // Whatever came before the frame leaves is no answer to it: a late reply
    // or the tail of a lengthened one. It is dropped here, after the pacing
    // so that bytes that came meanwhile go too, and can never be taken for
    // the reply to this frame.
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
    m_counters.bytesSent += quint64(frame.size());

    // The host goes on as soon as the reply is complete; what follows it is
    // dropped before the next frame.
    QElapsedTimer waited;
    waited.start();
    quint64 dropped = 0;
    result.reply.reserve(qMin(expected > 0 ? expected : 256, MaxReplyBytes));
    while (!looksComplete(result.reply, replyLen)) {
        const qint64 left = limitMs - waited.elapsed();
        if (left <= 0)
            break;
        clearError();
        if (!m_port.waitForReadyRead(int(left))) {
            if (failed(&result, "while waiting for the reply"))
                break;
            continue;
        }
        if (takeArrived(&result.reply, &dropped) == 0 && failed(&result, "while reading the reply"))
            break;
    }
    m_counters.bytesReceived += quint64(result.reply.size()) + dropped;
    if (m_settings.trace) {
        QString note;
        if (result.lost)
            note = result.lostReason;
        else if (result.reply.isEmpty())
            note = QStringLiteral("nothing within %1 ms").arg(limitMs);
        else if (replyLen >= 0 && result.reply.size() != replyLen)
            note = QStringLiteral("%1 bytes, %2 expected").arg(result.reply.size()).arg(replyLen);
        if (dropped)
            note += QStringLiteral(", %1 more bytes dropped").arg(dropped);
        trace('<', result.reply, note);
    }
    return result;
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
