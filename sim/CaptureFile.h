// SPDX-License-Identifier: MIT
// A capture of what a serial line carried: every frame a host sent and every
// piece of bytes it received, with times, and the settings and the command
// of the run. The virtual PLC answers from one (ReplayPlan), so a line seen
// on site can be run again at home.
//
// The file is text, one item a line; '#' starts a comment line:
//
//   zentor-capture 1
//   command zentor-host read D0 D10 --device /dev/ttyUSB0 --capture site.cap
//   setting baud 9600
//   setting parity none
//   started 2026-12-24T09:15:02.125+01:00
//   > 0.000000 02 30 31 35 31 31 43 30 30 30 32 03 30 35
//   < 0.029871 06 30 31 35 31 30 30 30 30 36 46 03 41 39
//   ! 4.512003 lost /dev/ttyUSB0 hung up while waiting for the reply
//   ! 7.530118 back
//
// ">" is a frame sent, "<" bytes received in one read, "!" what happened to
// the line itself (lost with the reason, back once it was opened again);
// the time is seconds since the line was opened, to the microsecond; the
// bytes are hexadecimal. The first line names the format and its version:
// version 2 added "!" lines; files of version 1 are read as they were.
#ifndef SIM_CAPTURE_FILE_H
#define SIM_CAPTURE_FILE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <cstdio>

struct CaptureEvent
{
    char direction = '>';  // '>' sent, '<' received, '!' the line's own
    qint64 atUs = 0;
    QByteArray bytes;  // '!': the words, "lost REASON" or "back"
};

// The words of a '!' event.
namespace lineevent {
constexpr char Direction = '!';
constexpr const char *Lost = "lost";  // followed by the reason
constexpr const char *Back = "back";
}  // namespace lineevent

struct Capture
{
    QString command;
    QList<QPair<QString, QString>> settings;  // in the order written
    QString started;
    QVector<CaptureEvent> events;

    QString setting(const QString &name) const;
};

// Reads a capture; false with "line N: reason" for anything it does not know.
bool parseCapture(const QByteArray &text, Capture *capture, QString *error);
bool readCaptureFile(const QString &path, Capture *capture, QString *error);

class CaptureWriter
{
public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file != nullptr; }
    void header(const QString &command, const QList<QPair<QString, QString>> &settings, const QString &started);
    // '>' and '<' bytes in hexadecimal; '!' the line's words as text.
    void event(char direction, qint64 atUs, const char *bytes, int size);
    void close();

private:
    std::FILE *m_file = nullptr;
};

#endif
