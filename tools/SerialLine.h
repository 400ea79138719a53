// SPDX-License-Identifier: MIT
// The host's serial line: a QSerialPort on a real device or on the
// pseudo-terminal of the built-in virtual PLC.
//
// One exchange: send the frame, collect what comes until the reply in it is
// whole (ReplyFramer: echo and noise before it dropped, a lone NAK ends the
// wait) or the time-out passes, and hand over the reply, however little.
//
// A frame that timed out may still be answered. Until the line has been
// quiet long enough for that answer to have come, only the same frame is
// sent again (its late answer carries the right data); a different frame
// waits, and what comes meanwhile is dropped, so a late answer is never
// taken for the answer to another request.
#ifndef TOOLS_SERIAL_LINE_H
#define TOOLS_SERIAL_LINE_H

#include "PortSetup.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>

#include <deque>
#include <functional>

class ReplyFramer;

struct LineSettings : PortSettings
{
    QString device;
    int timeoutMs = 500;  // beyond the time the frame and its reply take on the line
    int quietMs = -1;     // quiet line after a time-out; -1: timeoutMs
    bool trace = false;
    // A pty takes a frame at once; a UART needs its line time. Holding the
    // sender for that time makes a virtual line as fast as a real one.
    bool paceWrites = false;
    // The built-in virtual PLC's pty: parity, data and stop bits are its
    // line timing only; a pty cannot carry them.
    bool virtualLine = false;
};

// Bits one byte takes on the line: start, data, parity, stop.
int lineBitsPerByte(const LineSettings &settings);

struct LineCounters
{
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
    quint64 staleDiscarded = 0;  // bytes dropped before a send or after a reply
    quint64 echoDropped = 0;     // the request's own bytes, echoed by the adapter
    quint64 noiseDropped = 0;    // bytes before a reply's ACK or NAK
    quint64 lateDropped = 0;     // bytes that came while waiting for a quiet line
    quint64 naks = 0;
    quint64 quietWaits = 0;
    qint64 quietWaitNs = 0;
};

class SerialLine
{
public:
    struct Result
    {
        QByteArray reply;
        bool nak = false;       // the PLC refused the frame
        bool lost = false;      // the device failed or went away
        QString lostReason;
    };

    // False with a message naming the cause; a setting the device does not
    // hold is such a cause.
    bool open(const LineSettings &settings, QString *error);
    void close();

    // replyLen -1 accepts any length: the reply ends with ETX and two
    // checksum characters, or at the time-out.
    Result exchange(const QByteArray &frame, int replyLen);

    // After a reply the driver refused, the line may still be talking: the
    // rest of a lengthened reply, or of one that came in behind late bytes.
    // Waits until the line has been quiet for a few byte times, dropping what
    // comes (at most the time-out), so that the next reply starts in step.
    void settle();

    // Called with every frame sent ('>') and every piece of bytes read ('<'),
    // with the time since the line was opened.
    using Recorder = std::function<void(char direction, qint64 atUs, const char *bytes, int size)>;
    void setRecorder(Recorder recorder) { m_recorder = std::move(recorder); }

    const LineSettings &settings() const { return m_settings; }
    const LineCounters &counters() const { return m_counters; }
    int bitsPerByte() const { return lineBitsPerByte(m_settings); }
    double byteTimeMs() const { return 1000.0 * bitsPerByte() / m_settings.baud; }
    // How long the line must be quiet before a different frame may follow a
    // timed-out one: the configured quiet time, or longer once the PLC was
    // seen to answer later than that.
    int quietTimeMs() const;

private:
    void clearError();
    // Reads what the port holds into m_chunk; its size.
    int readChunk();
    bool dropStale();  // false when the device did not answer
    bool failed(Result *result, const char *during);
    void waitForQuiet();
    // Whole answers among dropped bytes settle the frames that owe them.
    void settleOwed(ReplyFramer *answer, const char *bytes, int size);
    void answerCame(qint64 sentAtNs);
    void traceReply(const ReplyFramer &framer, const Result &result, int replyLen, qint64 limitMs);
    void trace(char direction, const QByteArray &bytes, const QString &note = QString());
    void record(char direction, const char *bytes, int size);

    LineSettings m_settings;
    QSerialPort m_port;
    LineCounters m_counters;
    QElapsedTimer m_clock;
    QByteArray m_chunk;
    // Frames that timed out and may still be answered, oldest first: when
    // each was sent (ns on m_clock). A PLC answers in order.
    std::deque<qint64> m_owed;
    qint64 m_lastAnswerNs = 0;
    qint64 m_slowestNs = 0;  // the longest a PLC was seen to take to answer
    QByteArray m_lastFrame;
    int m_lastReplyLen = 0;
    Recorder m_recorder;
};

// "02 30 31 ..  <STX>01511CC804<ETX>1D": hex and printable text of a frame.
QString describeBytes(const QByteArray &bytes);

#endif
