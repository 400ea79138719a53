// The host's serial line: a QSerialPort on a real device or on the
// pseudo-terminal of the built-in virtual PLC.
//
// One exchange: discard whatever is waiting (a late reply to an earlier
// frame must not be taken for this one's), send the frame, collect bytes
// until the reply is complete (replyLen bytes) or the time-out passes, and
// hand over what came, however little or much.
#ifndef TOOLS_SERIAL_LINE_H
#define TOOLS_SERIAL_LINE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>

struct LineSettings
{
    QString device;
    int baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    int timeoutMs = 500;  // beyond the time the frame and its reply take on the line
    bool trace = false;
    // A pty takes a frame at once; a UART needs its line time. Holding the
    // sender for that time makes a virtual line as fast as a real one.
    bool paceWrites = false;
};

// Bits one byte takes on the line: start, data, parity, stop.
int lineBitsPerByte(const LineSettings &settings);

struct LineCounters
{
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
    quint64 staleDiscarded = 0;  // bytes dropped before a send
};

class SerialLine
{
public:
    struct Result
    {
        QByteArray reply;
        bool lost = false;  // the device failed or went away
        QString lostReason;
    };

    bool open(const LineSettings &settings, QString *error);
    void close();

    // replyLen -1 accepts any length: the reply ends with ETX and two
    // checksum characters, or at the time-out.
    Result exchange(const QByteArray &frame, int replyLen);

    // After a reply the driver refused, the line may still be talking: the
    // rest of a lengthened reply, or of one that came in behind late bytes
    // and was cut at replyLen. Waits until the line has been quiet for a few
    // byte times, dropping what comes (at most the time-out), so that the
    // next reply starts in step with its frame.
    void settle();

    const LineSettings &settings() const { return m_settings; }
    const LineCounters &counters() const { return m_counters; }
    int bitsPerByte() const { return lineBitsPerByte(m_settings); }
    double byteTimeMs() const { return 1000.0 * bitsPerByte() / m_settings.baud; }

private:
    void clearError();
    // What the port has taken in goes onto the end of the reply; bytes past
    // MaxReplyBytes are counted in dropped. Returns how many there were.
    qint64 takeArrived(QByteArray *reply, quint64 *dropped);
    bool dropStale();  // false when the device did not answer
    bool failed(Result *result, const char *during);
    void trace(char direction, const QByteArray &bytes, const QString &note = QString());

    LineSettings m_settings;
    QSerialPort m_port;
    LineCounters m_counters;
    QElapsedTimer m_clock;
};

// "02 30 31 ..  <STX>01511CC804<ETX>1D": hex and printable text of a frame.
QString describeBytes(const QByteArray &bytes);

#endif
