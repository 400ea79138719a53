// SPDX-License-Identifier: MIT
// Where records go: standard output, or a log file that can be appended to
// and rotated.
//
// Rules the file keeps:
//   - a record is written whole into one file, never split across a
//     rotation; a file rotates only between records, and every file holds at
//     least one record, so a record larger than the size limit is a file of
//     its own;
//   - a CSV header opens every file (unless headers are off), and an
//     existing file is appended to only when it is empty or its first line
//     is this run's header: rows of other columns under it would be misread;
//   - a rotated file keeps the log's name with the moment it was closed
//     before the extension, in UTC to the millisecond: watch.csv becomes
//     watch-20261224T090000.012Z.csv, so the rotated files sort in time
//     order, and watch.csv is always the newest;
//   - time rotation goes by the records' own times, in periods counted from
//     the epoch (UTC): with an hour, a file a clock hour; an appended file's
//     period is that of its last change;
//   - a failed write is said (with the system's reason), never silent, and
//     when a write was cut off (a full disk) the next record starts on a new
//     line, so that only the cut record is lost.
#ifndef TOOLS_LOG_FILE_H
#define TOOLS_LOG_FILE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

struct LogSettings
{
    QString path;              // empty: standard output
    bool append = false;       // go on with an existing file instead of emptying it
    bool header = true;        // a CSV header at the top of each file
    qint64 rotateBytes = 0;    // a new file before a record would take one past this size; 0 never
    qint64 rotateEveryMs = 0;  // a new file when a record's time enters a new period; 0 never
};

// Something records can be handed to, one at a time.
class LogSink
{
public:
    virtual ~LogSink() = default;
    // Writes one record (whole lines) stamped `atMs` (ms since the epoch).
    // False when the record was not written in full; `problem` says what went
    // wrong, and may say so of a written record too (a rotation that failed).
    virtual bool write(const QByteArray &record, qint64 atMs, QString *problem) = 0;
};

class LogFile : public LogSink
{
public:
    // `header`: the CSV header line with its newline, or empty.
    LogFile(const LogSettings &settings, const QByteArray &header);
    ~LogFile() override;
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens the log before the first record, writing the header where it
    // belongs; false with the reason (the file cannot be opened, or holds
    // other columns).
    bool open(QString *error);
    bool write(const QByteArray &record, qint64 atMs, QString *problem) override;

    // open() refused the file because it holds other columns.
    bool refusedColumns() const { return m_refusedColumns; }
    // What open() found worth saying of an appended file, or empty.
    QString note() const { return m_note; }
    // The files this run rotated out, oldest first.
    QStringList rotated() const { return m_rotated; }
    QString name() const;

    // `path` with `atMs` (UTC) before its extension.
    static QString rotatedName(const QString &path, qint64 atMs);
    // "10M", "512K", "1G", "4096" in bytes; false for anything else.
    static bool parseSize(const QString &text, qint64 *bytes);
    // "90s", "15m", "1h", "1d", "30" (seconds) in milliseconds.
    static bool parseEvery(const QString &text, qint64 *ms);

private:
    bool toStdout() const { return m_settings.path.isEmpty(); }
    bool dueForRotation(qint64 size, qint64 atMs) const;
    bool rotate(qint64 atMs, QString *problem);
    bool writeAll(int fd, const QByteArray &bytes, QString *error);
    qint64 period(qint64 atMs) const;

    LogSettings m_settings;
    QByteArray m_header;
    int m_fd = -1;
    qint64 m_size = 0;          // bytes in the current file
    bool m_hasRecords = false;  // the current file holds a record
    qint64 m_period = 0;        // of the current file's last record
    bool m_lineOpen = false;    // the file ends inside a line: a write was cut off
    qint64 m_lastRotatedMs = -1;
    bool m_refusedColumns = false;
    QString m_note;
    QStringList m_rotated;
};

#endif
