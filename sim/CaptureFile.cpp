// SPDX-License-Identifier: MIT
#include "CaptureFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

const char Magic[] = "zentor-capture";
constexpr int Version = 2;    // written
constexpr int OldestVersion = 1;  // read back to this one
// Names, values and the command are one line each.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Splits at the first dot and joins the two digit runs as whole microseconds: "0.029871" gives
// 29871. The dot may be missing, but a digit before it may not. *us is written only on success.
bool parseTime(const QByteArray &text, qint64 *us)
{
    // Seconds with up to six decimals, read exactly (no floating point).
    const int dot = text.indexOf('.');
    const QByteArray whole = dot < 0 ? text : text.left(dot);
    QByteArray fraction = dot < 0 ? QByteArray() : text.mid(dot + 1);
    if (whole.isEmpty() || fraction.size() > 6)
        return false;
    // Checking each character here refuses signs, spaces and a second dot, which the number
    // conversion alone might let through.
    for (char c : whole + fraction) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    const qint64 seconds = whole.toLongLong(&ok);
    // The limit keeps the multiplication below inside qint64: 9000000000 seconds are 9 x 10^15
    // microseconds.
    if (!ok || seconds > 9000000000LL)
        return false;
    // Zeros are added on the right because the digits are a fraction: "1.5" becomes "500000" and
    // so 1500000 us, not 1000005.
    fraction = fraction.leftJustified(6, '0');
    *us = seconds * 1000000 + fraction.toLongLong();
    return true;
}

// Appends the fields from index `from` on. A double or trailing space makes an empty field, which
// fails the two-character test. Bytes before a bad field stay appended, so the caller must drop
// the result on false.
bool parseBytes(const QList<QByteArray> &fields, int from, QByteArray *bytes)
{
    for (int i = from; i < fields.size(); ++i) {
        const QByteArray &f = fields.at(i);
        bool ok = false;
        const uint b = f.toUInt(&ok, 16);
        if (f.size() != 2 || !ok || b > 0xFF)
            return false;
        bytes->append(char(b));
    }
    return true;
}

}  // namespace

QString Capture::setting(const QString &name) const
{
    // The first match wins when a name occurs twice. A missing name gives a null string, which
    // isEmpty() does not tell from a setting with an empty value.
    for (const auto &s : settings) {
        if (s.first == name)
            return s.second;
    }
    return QString();
}

bool parseCapture(const QByteArray &text, Capture *capture, QString *error)
{
    Capture c;
    const QList<QByteArray> lines = text.split('\n');
    bool sawMagic = false;
    qint64 lastUs = 0;
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        const auto fail = [&](const char *why) {
            *error = QStringLiteral("line %1: %2").arg(n + 1).arg(QLatin1String(why));
            return false;
        };
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const int space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        if (!sawMagic) {
            if (word != Magic)
                return fail("not a capture (it must start with 'zentor-capture 2')");
            bool ok = false;
            const int version = rest.trimmed().toInt(&ok);
            if (!ok || version < OldestVersion || version > Version)
                return fail("a capture of another version (this program reads versions 1 and 2)");
            sawMagic = true;
            continue;
        }
        if (word == "command") {
            c.command = QString::fromUtf8(rest);
        } else if (word == "started") {
            c.started = QString::fromUtf8(rest.trimmed());
        } else if (word == "setting") {
            const int sep = rest.indexOf(' ');
            if (sep <= 0)
                return fail("a setting needs a name and a value");
            c.settings.append({QString::fromUtf8(rest.left(sep)), QString::fromUtf8(rest.mid(sep + 1))});
        } else if (word == ">" || word == "<") {
            const QList<QByteArray> fields = rest.split(' ');
            CaptureEvent e;
            e.direction = word.at(0);
            if (fields.isEmpty() || !parseTime(fields.first(), &e.atUs))
                return fail("a time in seconds (such as 0.015230) must follow '>' or '<'");
            if (e.atUs < lastUs)
                return fail("times must not go back");
            if (!parseBytes(fields, 1, &e.bytes) || e.bytes.isEmpty())
                return fail("bytes must be two hexadecimal digits each, at least one");
            lastUs = e.atUs;
            c.events.append(e);
        } else if (word == "!") {
            const int sep = rest.indexOf(' ');
            CaptureEvent e;
            e.direction = lineevent::Direction;
            if (sep <= 0 || !parseTime(rest.left(sep), &e.atUs))
                return fail("a time in seconds and the line's words must follow '!'");
            if (e.atUs < lastUs)
                return fail("times must not go back");
            e.bytes = rest.mid(sep + 1).trimmed();
            if (!e.bytes.startsWith(lineevent::Lost) && e.bytes != lineevent::Back)
                return fail("'!' says 'lost REASON' or 'back'");
            lastUs = e.atUs;
            c.events.append(e);
        } else {
            return fail("unknown line (expected command, setting, started, '>', '<' or '!')");
        }
    }
    if (!sawMagic) {
        *error = QStringLiteral("an empty file is no capture");
        return false;
    }
    *capture = c;
    return true;
}

bool readCaptureFile(const QString &path, Capture *capture, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    if (!parseCapture(file.readAll(), capture, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

CaptureWriter::~CaptureWriter()
{
    close();
}

// Ends a capture still open, then empties or creates the file. After a failure m_file is null,
// which turns header() and event() into no-ops.
bool CaptureWriter::open(const QString &path, QString *error)
{
    close();
    m_file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!m_file) {
        *error = QStringLiteral("cannot write the capture %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    std::fprintf(m_file, "%s %d\n", Magic, Version);
    return true;
}

void CaptureWriter::header(const QString &command, const QList<QPair<QString, QString>> &settings,
                           const QString &started)
{
    if (!m_file)
        return;
    std::fprintf(m_file, "command %s\n", oneLine(command).toUtf8().constData());
    for (const auto &s : settings) {
        std::fprintf(m_file, "setting %s %s\n", oneLine(s.first).toUtf8().constData(),
                     oneLine(s.second).toUtf8().constData());
    }
    std::fprintf(m_file, "started %s\n", oneLine(started).toUtf8().constData());
    std::fflush(m_file);
}

void CaptureWriter::event(char direction, qint64 atUs, const char *bytes, int size)
{
    if (!m_file || size <= 0)
        return;
    std::fprintf(m_file, "%c %lld.%06lld", direction, static_cast<long long>(atUs / 1000000),
                 static_cast<long long>(atUs % 1000000));
    if (direction == lineevent::Direction) {
        std::fprintf(m_file, " %s", oneLine(QString::fromUtf8(bytes, size)).toUtf8().constData());
    } else {
        for (int i = 0; i < size; ++i)
            std::fprintf(m_file, " %02X", unsigned(quint8(bytes[i])));
    }
    std::fputc('\n', m_file);
    // Flushed at once: a run that ends badly still leaves what it saw.
    std::fflush(m_file);
}

void CaptureWriter::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}
