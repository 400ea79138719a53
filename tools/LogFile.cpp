// SPDX-License-Identifier: MIT
#include "LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The first line of an open file (without its newline), up to `limit`
// bytes, and its last byte; read with pread, so the write position stays.
bool readEnds(int fd, qint64 size, int limit, QByteArray *firstLine, char *last)
{
    QByteArray head(int(qMin<qint64>(size, limit)), '\0');
    const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
    if (n < 0)
        return false;
    head.truncate(int(n));
    const int end = head.indexOf('\n');
    *firstLine = end < 0 ? head : head.left(end);
    return ::pread(fd, last, 1, size - 1) == 1;
}

}  // namespace

LogFile::LogFile(const LogSettings &settings, const QByteArray &header)
    : m_settings(settings), m_header(settings.header ? header : QByteArray())
{
}

LogFile::~LogFile()
{
    if (m_fd >= 0 && !toStdout())
        ::close(m_fd);
}

QString LogFile::name() const
{
    return toStdout() ? QStringLiteral("standard output") : m_settings.path;
}

qint64 LogFile::period(qint64 atMs) const
{
    return m_settings.rotateEveryMs > 0 ? atMs / m_settings.rotateEveryMs : 0;
}

bool LogFile::open(QString *error)
{
    if (toStdout()) {
        m_fd = STDOUT_FILENO;
        return writeAll(m_fd, m_header, error);
    }
    const QByteArray path = QFile::encodeName(m_settings.path);
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (m_settings.append ? 0 : O_TRUNC);
    // Read access too when appending: the header and the last byte are checked.
    m_fd = ::open(path.constData(), m_settings.append ? (flags & ~O_WRONLY) | O_RDWR : flags, 0644);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot open the log %1: %2").arg(m_settings.path, systemError(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        *error = QStringLiteral("cannot open the log %1: %2").arg(m_settings.path, systemError(errno));
        return false;
    }
    m_size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    if (m_size == 0)
        return writeAll(m_fd, m_header, error);

    QByteArray first;
    char last = '\n';
    if (!readEnds(m_fd, m_size, qMax(m_header.size() + 1, 4096), &first, &last)) {
        *error = QStringLiteral("cannot read the log %1: %2").arg(m_settings.path, systemError(errno));
        return false;
    }
    const QByteArray header = m_header.endsWith('\n') ? m_header.left(m_header.size() - 1) : m_header;
    if (!header.isEmpty() && first != header) {
        m_refusedColumns = true;
        *error = QStringLiteral("the log %1 holds other columns than this run's, so it is not appended to:\n"
                                "  in the file: %2\n  this run:    %3")
                     .arg(m_settings.path, QString::fromUtf8(first.left(400)), QString::fromUtf8(header));
        return false;
    }
    m_hasRecords = m_size > (header.isEmpty() ? 0 : m_header.size());
    m_period = period(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    if (last != '\n') {
        m_lineOpen = true;
        m_note = QStringLiteral("the log %1 ends in a cut line; it is kept, and the records go on on a new line")
                     .arg(m_settings.path);
    }
    return true;
}

bool LogFile::dueForRotation(qint64 size, qint64 atMs) const
{
    if (toStdout() || !m_hasRecords)
        return false;
    if (m_settings.rotateBytes > 0 && m_size + size > m_settings.rotateBytes)
        return true;
    return m_settings.rotateEveryMs > 0 && period(atMs) != m_period;
}

bool LogFile::write(const QByteArray &record, qint64 atMs, QString *problem)
{
    if (m_fd < 0) {
        *problem = QStringLiteral("the log %1 is not open").arg(name());
        return false;
    }
    if (dueForRotation(record.size() + (m_lineOpen ? 1 : 0), atMs))
        rotate(atMs, problem);  // on failure the record goes on in the current file
    QByteArray bytes = record;
    if (m_lineOpen)
        bytes.prepend('\n');
    QString error;
    if (!writeAll(m_fd, bytes, &error)) {
        *problem = QStringLiteral("a record was not written to %1: %2").arg(name(), error);
        return false;
    }
    m_hasRecords = true;
    m_period = period(atMs);
    return true;
}

bool LogFile::rotate(qint64 atMs, QString *problem)
{
    // Names stay in order even if the clock steps back or two files close
    // within one millisecond.
    qint64 at = qMax(atMs, m_lastRotatedMs + 1);
    QString target = rotatedName(m_settings.path, at);
    while (QFile::exists(target))
        target = rotatedName(m_settings.path, ++at);
    const QByteArray from = QFile::encodeName(m_settings.path);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) != 0) {
        *problem = QStringLiteral("cannot rotate the log %1 to %2: %3").arg(m_settings.path, target,
                                                                          systemError(errno));
        return false;
    }
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        const QString why = systemError(errno);
        // The records go on in the file they were in, under its old name if it can have it back.
        const bool back = ::rename(to.constData(), from.constData()) == 0;
        *problem = QStringLiteral("cannot start a new log %1: %2; the records go on in %3")
                       .arg(m_settings.path, why, back ? m_settings.path : target);
        return false;
    }
    ::close(m_fd);
    m_fd = fd;
    m_lastRotatedMs = at;
    m_rotated << target;
    m_size = 0;
    m_hasRecords = false;
    m_lineOpen = false;
    QString error;
    if (!writeAll(m_fd, m_header, &error)) {
        *problem = QStringLiteral("the header of the new log %1 was not written: %2").arg(m_settings.path, error);
        return false;
    }
    return true;
}

bool LogFile::writeAll(int fd, const QByteArray &bytes, QString *error)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? systemError(errno) : QStringLiteral("nothing was written");
            break;
        }
        done += n;
        m_size += n;
    }
    // A cut write leaves a line open: the next write closes it first.
    if (done > 0)
        m_lineOpen = bytes.at(int(done - 1)) != '\n';
    return done == bytes.size();
}

QString LogFile::rotatedName(const QString &path, qint64 atMs)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".watch") or lies in a directory is no extension's.
    const int cut = dot > slash + 1 ? dot : path.size();
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    return path.left(cut) + QLatin1Char('-') + stamp + path.mid(cut);
}

bool LogFile::parseSize(const QString &text, qint64 *bytes)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,12})([KMG]?)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const QString unit = m.captured(2).toUpper();
    const int shift = unit == QLatin1String("K") ? 10 : unit == QLatin1String("M") ? 20 : unit == QLatin1String("G") ? 30 : 0;
    const qint64 n = m.captured(1).toLongLong();
    if (n <= 0 || n > (qint64(1) << 50) >> shift)
        return false;
    *bytes = n << shift;
    return true;
}

bool LogFile::parseEvery(const QString &text, qint64 *ms)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,9})([smhd]?)$"));
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const QString unit = m.captured(2);
    const qint64 seconds = unit == QLatin1String("m") ? 60 : unit == QLatin1String("h") ? 3600
                         : unit == QLatin1String("d") ? 86400 : 1;
    const qint64 n = m.captured(1).toLongLong();
    if (n <= 0 || n * seconds > 366 * 86400)
        return false;
    *ms = n * seconds * 1000;
    return true;
}
