// SPDX-License-Identifier: MIT
#include "RecordLog.h"

#include "Session.h"
#include "Summary.h"

#include <cstdio>

namespace {

LogSettings logSettings(const HostOptions &o)
{
    LogSettings s;
    s.path = o.logPath;
    s.append = o.append;
    s.header = !o.noHeader;
    s.rotateBytes = o.rotateBytes;
    s.rotateEveryMs = o.rotateEveryMs;
    return s;
}

}  // namespace

RecordFormat RecordLog::formatOf(HostOptions::Format format)
{
    switch (format) {
    case HostOptions::Format::JsonLines: return RecordFormat::JsonLines;
    case HostOptions::Format::Influx: return RecordFormat::Influx;
    case HostOptions::Format::Csv:
    case HostOptions::Format::Table: break;
    }
    return RecordFormat::Csv;
}

RecordLog::RecordLog(const HostOptions &options, DriverApi &driver, const QList<Address> &variables)
    : m_options(options),
      m_writer(formatOf(options.format), variables,
               [&driver](int code, bool nak) { return failureWords(driver, code, nak); }, options.station),
      m_file(logSettings(options), m_writer.header().toUtf8())
{
}

int RecordLog::open()
{
    QString error;
    if (!m_file.open(&error)) {
        complain(error);
        // Columns that do not match are the command line's to mend.
        return m_file.refusedColumns() ? exitcode::Usage : exitcode::Unavailable;
    }
    if (!m_file.note().isEmpty())
        complain(m_file.note());
    m_queue = std::make_unique<LogQueue>(m_file);
    return exitcode::Ok;
}

void RecordLog::add(int pass, const QList<VariableState> &states, const RecordWriter::BytesOf &bytesOf,
                    const QString &started)
{
    const Stamp now = Stamp::now();
    const QString text = m_writer.record(pass, states, bytesOf, now, Stamp::fromIso(started));
    if (m_queue && !text.isEmpty())
        m_queue->push(text.toUtf8(), now.ms);
}

void RecordLog::sayProblems()
{
    if (!m_queue)
        return;
    for (const QString &p : m_queue->takeProblems())
        complain(QStringLiteral("log: ") + p);
}

bool RecordLog::finish()
{
    if (!m_queue)
        return true;
    m_queue->finish();
    sayProblems();
    const quint64 lost = m_queue->lost();
    if (!m_options.logPath.isEmpty()) {
        QString where = QStringLiteral("log: %1 record(s) written to %2").arg(m_queue->written()).arg(m_file.name());
        const QStringList rotated = m_file.rotated();
        if (!rotated.isEmpty())
            where += QStringLiteral("; %1 file(s) rotated out, the last %2").arg(rotated.size()).arg(rotated.last());
        std::fprintf(stderr, "%s\n", where.toUtf8().constData());
    }
    if (lost > 0)
        complain(QStringLiteral("log: %1 record(s) lost").arg(lost));
    return lost == 0;
}
