// SPDX-License-Identifier: MIT
// The host's serial line: a QSerialPort on a real device or on the
// pseudo-terminal of the built-in virtual PLC, around the line discipline
// (line/LineDiscipline.h), which decides which answer belongs to which
// frame. This file only moves bytes and keeps time.
#ifndef TOOLS_SERIAL_LINE_H
#define TOOLS_SERIAL_LINE_H

#include "LineDiscipline.h"
#include "LineSettings.h"
#include "PortSetup.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>

#include <functional>

struct LineCounters
{
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
};

class SerialLine
{
public:
    using Verdict = zentor::LineDiscipline::Verdict;

    struct Result
    {
        QByteArray reply;         // for DataCom
        Verdict verdict = Verdict::NoAnswer;
        quint64 answerId = 0;     // an accepted answer's number
        bool nak = false;         // the PLC refused the frame
        bool sent = false;        // the frame went out (not so when out of step)
        int framesOnLine = 0;     // frames written, probes included
        bool lost = false;        // the device failed or went away
        QString lostReason;
        bool ended = false;       // and for good: reopening cannot bring it back
    };

    // False with a message naming the cause; a setting the device does not
    // hold is such a cause.
    bool open(const LineSettings &settings, QString *error);
    void close();

    // Opens the line again after it was lost, with the same settings, at
    // `device` (empty: the path it was opened at, a link such as
    // /dev/serial/by-id/... followed anew to the device it names now). What
    // the line discipline knew of the lost line is forgotten; the counters
    // and the clock go on. False with the reason, the line still closed.
    bool reopen(const QString &device, QString *error);
    bool isOpen() const { return m_port.isOpen(); }
    // The end check has ended the line.
    bool ended() const { return m_ended; }

    // Asked after each exchange: a reason ends the line for good (a replay
    // that has nothing true left to answer), as a lost line with `ended`.
    void setEndCheck(std::function<QString()> check) { m_endCheck = std::move(check); }

    // Forgets what the line discipline learned of the exchanges before (the
    // answers owed, the PLC's header, its counters): the next exchange is a
    // first contact, as each probe of a scan is.
    void restartDiscipline();

    // One exchange of the driver's frame. `resend`: the driver sends the same
    // request again after DataCom asked for a retry.
    Result exchange(const QByteArray &frame, int replyLen, bool resend);

    // Reads what the line still brings for a few byte times: the end of a
    // run, so that a copy of the last answer can still withdraw it.
    void settle();

    // The answerIds of accepted answers that what came later withdrew.
    std::vector<quint64> takeWithdrawn() { return m_discipline.takeWithdrawn(); }

    // Called with every frame sent ('>') and every piece of bytes read ('<'),
    // with the time since the line was opened; and with '!' and the words
    // "lost REASON" when the line is lost, "back" when it is open again.
    using Recorder = std::function<void(char direction, qint64 atUs, const char *bytes, int size)>;
    void setRecorder(Recorder recorder) { m_recorder = std::move(recorder); }

    const LineSettings &settings() const { return m_settings; }
    const LineCounters &counters() const { return m_counters; }
    const zentor::LineDiscipline &discipline() const { return m_discipline; }
    int bitsPerByte() const { return lineBitsPerByte(m_settings); }
    double byteTimeMs() const { return 1000.0 * bitsPerByte() / m_settings.baud; }

private:
    bool openPort(QString *error);
    Result exchangeOnce(const QByteArray &frame, int replyLen, bool resend);
    void clearError();
    // Gives the discipline what the port has now; false when the device
    // failed or went away (`result` says how).
    bool pump(Result *result, const char *during);
    bool failed(Result *result, const char *during);
    bool send(const QByteArray &frame, Result *result);
    // Sleeps, or waits for bytes, until the action's times.
    bool wait(const zentor::LineDiscipline::Action &action, Result *result);
    void onEvent(const zentor::LineDiscipline::Event &event);
    void trace(char direction, const QByteArray &bytes, const QString &note = QString());
    void record(char direction, const char *bytes, int size);
    qint64 now() const { return m_clock.nsecsElapsed(); }

    LineSettings m_settings;
    QSerialPort m_port;
    LineCounters m_counters;
    zentor::LineDiscipline m_discipline;
    QElapsedTimer m_clock;
    QByteArray m_chunk;
    Recorder m_recorder;
    std::function<QString()> m_endCheck;
    bool m_lost = false;  // since the last loss, until reopened
    bool m_ended = false;
};

// "02 30 31 ..  <STX>01511CC804<ETX>1D": hex and printable text of a frame.
QString describeBytes(const QByteArray &bytes);

#endif
