// SPDX-License-Identifier: MIT
#include "Records.h"

#include "StationList.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

QString csvCell(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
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

// Backslash before each of `special`; control characters (a newline ends a
// point) become spaces, escaped too when a space is special. A backslash of
// the text that would read as an escape (before a special character or at
// the end, where the separator follows) is doubled.
QString influxEscaped(const QString &text, const QString &special)
{
    const auto plain = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(QLatin1Char(' ')) : c; };
    QString out;
    out.reserve(text.size() + 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = plain(text.at(i));
        if (special.contains(c))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('\\') && (i + 1 == text.size() || special.contains(plain(text.at(i + 1)))))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// A value as a line protocol field: integers with their "i", floats as
// numbers; nothing for a float the protocol cannot carry (NaN, infinity).
QString influxValue(const Address &a, const Value &v)
{
    switch (v.kind) {
    case Value::Integer:
        return QString::number(v.integer) + QLatin1Char('i');
    case Value::Unsigned:
        if (v.unsignedValue <= quint64(std::numeric_limits<qint64>::max()))
            return QString::number(v.unsignedValue) + QLatin1Char('i');
        return QString::number(v.unsignedValue) + QLatin1Char('u');
    case Value::Float:
        if (!std::isfinite(v.real))
            return QString();
        return valueText(*a.info, a.format, v, ValueStyle::Plain);
    case Value::Invalid:
        return QString();  // no number of the field's type (a BCD register that holds none)
    case Value::Text:
        break;
    }
    return influxString(valueText(*a.info, a.format, v, ValueStyle::Plain));
}

}  // namespace

QString influxMeasurement(const QString &text)
{
    return influxEscaped(text, QStringLiteral(", "));
}

QString influxKey(const QString &text)
{
    return influxEscaped(text, QStringLiteral(",= "));
}

QString influxString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
        out += c;
    }
    return out + QLatin1Char('"');
}

Stamp Stamp::now()
{
    return Stamp{QDateTime::currentMSecsSinceEpoch()};
}

Stamp Stamp::fromIso(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t.isValid() ? Stamp{t.toMSecsSinceEpoch()} : Stamp();
}

QString Stamp::iso() const
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString Stamp::epoch() const
{
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

RecordWriter::RecordWriter(RecordFormat format, const QList<Address> &variables, CodeWords codeWords, int station)
    : m_format(format), m_variables(variables), m_codeWords(std::move(codeWords)), m_station(station)
{
    m_severalStations = stationsOf(variables).size() > 1;
}

QString RecordWriter::now()
{
    return Stamp::now().iso();
}

QString RecordWriter::label(const Address &a) const
{
    return a.name.isEmpty() ? stationLabel(a, m_severalStations) : a.name;
}

QString RecordWriter::valueLabel(const Address &a, int i) const
{
    return stationLabel(a, m_severalStations, a.valueName(i));
}

QString RecordWriter::quality(const VariableState &s) const
{
    if (s.state == VariableState::Fresh)
        return QStringLiteral("fresh");
    QString why = s.code ? m_codeWords(s.code, s.nak) : QStringLiteral("not read yet");
    if (!s.reason.isEmpty())
        why = s.code ? QStringLiteral("%1: %2").arg(s.reason, why) : s.reason;
    return why;
}

QString RecordWriter::header() const
{
    if (m_format != RecordFormat::Csv)
        return QString();
    QStringList cells{QStringLiteral("time"), QStringLiteral("epoch"), QStringLiteral("pass")};
    for (const Address &a : m_variables) {
        for (int i = 0; i < a.values; ++i) {
            // One column a value: a named variable's name (with its index
            // when it has several), or the register's address.
            if (a.name.isEmpty())
                cells << csvCell(valueLabel(a, i));
            else
                cells << csvCell(a.values == 1 ? a.name : QStringLiteral("%1[%2]").arg(a.name).arg(i));
        }
        cells << csvCell(label(a) + QStringLiteral(".quality"));
    }
    cells << QStringLiteral("stale");
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString RecordWriter::record(int pass, const QList<VariableState> &states, const BytesOf &bytesOf, Stamp time,
                             Stamp started) const
{
    switch (m_format) {
    case RecordFormat::Csv: return csvRecord(time, pass, states, bytesOf);
    case RecordFormat::JsonLines: return jsonRecord(time, pass, states, bytesOf, started);
    case RecordFormat::Influx: return influxRecord(time, states, bytesOf);
    }
    return QString();
}

QString RecordWriter::record(int pass, const QList<VariableState> &states, const BytesOf &bytesOf,
                             const QString &started) const
{
    return record(pass, states, bytesOf, Stamp::now(), Stamp::fromIso(started));
}

QString RecordWriter::csvRecord(Stamp time, int pass, const QList<VariableState> &states,
                                const BytesOf &bytesOf) const
{
    QStringList cells{time.iso(), time.epoch(), QString::number(pass)};
    QStringList stale;
    for (int v = 0; v < m_variables.size(); ++v) {
        const Address &a = m_variables.at(v);
        const VariableState &s = states.at(v);
        const QByteArray bytes = s.state == VariableState::NotRead ? QByteArray() : bytesOf(v);
        for (int i = 0; i < a.values; ++i)
            cells << (s.state == VariableState::NotRead ? QString() : csvCell(a.shown(bytes, i, ValueStyle::Plain)));
        cells << csvCell(quality(s));
        if (s.state != VariableState::Fresh)
            stale << label(a);
    }
    // The last column names the variables whose values are not current, so
    // a spreadsheet can filter the rows with one column.
    cells << csvCell(stale.join(QLatin1Char(' ')));
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString RecordWriter::jsonRecord(Stamp time, int pass, const QList<VariableState> &states, const BytesOf &bytesOf,
                                 Stamp started) const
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
        if (s.state != VariableState::Fresh)
            member += QStringLiteral(",\"error\":%1").arg(jsonString(quality(s)));
        members << member + QLatin1Char('}');
    }
    const QString since = started.isValid() ? QStringLiteral("\"started\":%1,\"started_epoch\":%2,")
                                                  .arg(jsonString(started.iso()), started.epoch())
                                            : QString();
    return QStringLiteral("{\"time\":%1,\"epoch\":%2,%3\"pass\":%4,\"values\":{%5}}\n")
        .arg(jsonString(time.iso()), time.epoch(), since)
        .arg(pass)
        .arg(members.join(QLatin1Char(',')));
}

QString RecordWriter::influxRecord(Stamp time, const QList<VariableState> &states, const BytesOf &bytesOf) const
{
    // Nanoseconds, as the protocol's default precision is.
    const QString ns = QString::number(time.ms) + QStringLiteral("000000");
    const QString head = influxMeasurement(measurement()) + QStringLiteral(",address=");
    QString out;
    for (int v = 0; v < m_variables.size(); ++v) {
        const Address &a = m_variables.at(v);
        const VariableState &s = states.at(v);
        if (s.state == VariableState::NotRead)
            continue;
        const QByteArray bytes = bytesOf(v);
        const QString quality = QStringLiteral("quality=") + influxString(this->quality(s));
        // Tags in key order (address, name, station), as the database sorts
        // them; a name is left out when empty, as tag values cannot be.
        // The station is a tag of its own: the address tag names the
        // register alone, so that one register's series at every station
        // share it.
        Address bare = a;
        bare.stationGiven = false;
        const QString tags = (a.name.isEmpty() ? QString() : QStringLiteral(",name=") + influxKey(a.name))
                             + QStringLiteral(",station=") + QString::number(a.station >= 0 ? a.station : m_station);
        for (int i = 0; i < a.values; ++i) {
            const QString value = influxValue(a, a.value(bytes, i));
            out += head + influxKey(bare.valueName(i)) + tags + QLatin1Char(' ')
                   + (value.isEmpty() ? QString() : QStringLiteral("value=") + value + QLatin1Char(',')) + quality
                   + QLatin1Char(' ') + ns + QLatin1Char('\n');
        }
    }
    return out;
}
