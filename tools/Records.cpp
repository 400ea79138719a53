// SPDX-License-Identifier: MIT
#include "Records.h"

#include "Summary.h"

#include <QDateTime>
#include <QStringList>

namespace {

QString csvCell(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

}  // namespace

RecordWriter::RecordWriter(HostOptions::Format format, DriverApi &driver, const QList<Address> &variables)
    : m_format(format), m_driver(driver), m_variables(variables)
{
}

QString RecordWriter::now()
{
    const QDateTime t = QDateTime::currentDateTime();
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString RecordWriter::label(const Address &a) const
{
    return a.name.isEmpty() ? a.text : a.name;
}

QString RecordWriter::header() const
{
    if (m_format != HostOptions::Format::Csv)
        return QString();
    QStringList cells{QStringLiteral("time"), QStringLiteral("pass")};
    for (const Address &a : m_variables) {
        for (int i = 0; i < a.values; ++i) {
            // One column a value: a named variable's name (with its index
            // when it has several), or the register's address.
            if (a.name.isEmpty())
                cells << csvCell(a.valueName(i));
            else
                cells << csvCell(a.values == 1 ? a.name : QStringLiteral("%1[%2]").arg(a.name).arg(i));
        }
    }
    cells << QStringLiteral("stale");
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString RecordWriter::record(int pass, const QList<VariableState> &states, const BytesOf &bytesOf,
                             const QString &started) const
{
    const QString time = now();
    if (m_format == HostOptions::Format::Csv)
        return csvRecord(time, pass, states, bytesOf);
    return jsonRecord(time, pass, states, bytesOf, started);
}

QString RecordWriter::csvRecord(const QString &time, int pass, const QList<VariableState> &states,
                                const BytesOf &bytesOf) const
{
    QStringList cells{time, QString::number(pass)};
    QStringList stale;
    for (int v = 0; v < m_variables.size(); ++v) {
        const Address &a = m_variables.at(v);
        const VariableState &s = states.at(v);
        const QByteArray bytes = s.state == VariableState::NotRead ? QByteArray() : bytesOf(v);
        for (int i = 0; i < a.values; ++i)
            cells << (s.state == VariableState::NotRead ? QString() : a.shown(bytes, i, ValueStyle::Plain));
        if (s.state != VariableState::Fresh)
            stale << label(a);
    }
    // The last column names the variables whose values are not current, so
    // a spreadsheet can keep them apart from fresh ones.
    cells << csvCell(stale.join(QLatin1Char(' ')));
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString RecordWriter::jsonRecord(const QString &time, int pass, const QList<VariableState> &states,
                                 const BytesOf &bytesOf, const QString &started) const
{
    QStringList members;
    for (int v = 0; v < m_variables.size(); ++v) {
        const Address &a = m_variables.at(v);
        const VariableState &s = states.at(v);
        QString value = QStringLiteral("null");
        if (s.state != VariableState::NotRead) {
            const QByteArray bytes = bytesOf(v);
            QStringList values;
            for (int i = 0; i < a.values; ++i)
                values << valueJson(*a.info, a.format, a.value(bytes, i));
            value = a.values == 1 ? values.first() : QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        QString member = QStringLiteral("%1:{\"value\":%2,\"fresh\":%3")
                             .arg(jsonString(label(a)), value,
                                  s.state == VariableState::Fresh ? QStringLiteral("true") : QStringLiteral("false"));
        if (s.code)
            member += QStringLiteral(",\"code\":%1").arg(s.code);
        if (s.state != VariableState::Fresh) {
            QString why = s.code ? failureWords(m_driver, s.code, s.nak) : QStringLiteral("not read yet");
            if (!s.reason.isEmpty())
                why = s.code ? QStringLiteral("%1: %2").arg(s.reason, why) : s.reason;
            member += QStringLiteral(",\"error\":%1").arg(jsonString(why));
        }
        members << member + QLatin1Char('}');
    }
    const QString since = started.isEmpty() ? QString() : QStringLiteral("\"started\":%1,").arg(jsonString(started));
    return QStringLiteral("{\"time\":%1,%2\"pass\":%3,\"values\":{%4}}\n")
        .arg(jsonString(time), since).arg(pass).arg(members.join(QLatin1Char(',')));
}
