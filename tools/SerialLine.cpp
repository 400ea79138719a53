#include "SerialLine.h"

#include <QThread>

#include <poll.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr char Etx = 0x03;
constexpr char Nak = 0x15;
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

// Whether the bytes so far make a whole answer; more may still follow.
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

SerialLine::Result SerialLine::exchange(const QByteArray &frame, int replyLen)
{
    Result result;
    m_port.clearError();
    const QByteArray stale = m_port.readAll();
    m_port.clear(QSerialPort::Input);
    m_counters.staleDiscarded += quint64(stale.size());
    if (m_settings.trace && !stale.isEmpty())
        trace('x', stale, QStringLiteral("stale, discarded"));
    if (failed(&result, "before sending"))
        return result;

    const int expected = replyLen > 0 ? replyLen : 0;
    const double lineMs = byteTimeMs() * (frame.size() + expected);
    const qint64 limitMs = m_settings.timeoutMs + qint64(std::ceil(lineMs));
    const int quietMs = int(std::ceil(3 * byteTimeMs())) + QuietMarginMs;

    if (m_settings.trace)
        trace('>', frame);
    // On a real line the far end has the frame only after its last byte.
    if (m_settings.paceWrites)
        QThread::usleep(qulonglong(1000.0 * byteTimeMs() * frame.size()));
    if (m_port.write(frame) != frame.size() || !m_port.waitForBytesWritten(int(limitMs))) {
        if (!failed(&result, "while sending")) {
            result.lost = true;
            result.lostReason = QStringLiteral("%1 took no bytes: %2")
                                    .arg(m_settings.device, m_port.errorString());
        }
        return result;
    }
    m_counters.bytesSent += quint64(frame.size());

    QElapsedTimer waited;
    waited.start();
    quint64 dropped = 0;
    for (;;) {
        const qint64 left = limitMs - waited.elapsed();
        if (left <= 0)
            break;
        const bool complete = looksComplete(result.reply, replyLen);
        m_port.clearError();
        if (!m_port.waitForReadyRead(int(complete ? qMin<qint64>(quietMs, left) : left))) {
            if (failed(&result, "while waiting for the reply"))
                break;
            if (complete)
                break;  // quiet after a whole answer
            continue;
        }
        const QByteArray got = m_port.readAll();
        if (got.isEmpty() && failed(&result, "while reading the reply"))
            break;
        const int room = MaxReplyBytes - result.reply.size();
        result.reply.append(got.left(qMax(room, 0)));
        dropped += quint64(qMax(0, got.size() - qMax(room, 0)));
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
