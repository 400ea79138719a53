// SPDX-License-Identifier: MIT
// Output for loggers, spreadsheets and historians: one record per pass of
// the variables, as
//   - CSV: a header row, then a row a pass: the time (ISO 8601 local time to
//     the millisecond, and seconds since the epoch to the millisecond), the
//     pass, each value with a quality column per variable ("fresh" or why it
//     is stale), and a last column naming the variables that are not fresh;
//   - JSON Lines: an object a pass, with "time" and "epoch" as above;
//   - InfluxDB line protocol: a line a value, tagged with its station,
//     address and name, its value and quality as fields, a nanosecond
//     timestamp; a value never read gives no line.
// Records are text only: where they go is LogFile's business.
#ifndef TOOLS_RECORDS_H
#define TOOLS_RECORDS_H

#include "Addresses.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// What a variable's last reads gave.
struct VariableState
{
    enum State { NotRead, Fresh, Stale } state = NotRead;
    int code = 0;      // the result code of the read that failed, if one did
    bool nak = false;
    QString reason;    // why a value is stale, when no code says it
};

// A moment as records give it. The epoch form is there for tools that do
// not take an offset or milliseconds in ISO times (jq's fromdateiso8601
// takes neither; `.epoch | todate` works).
struct Stamp
{
    qint64 ms = -1;  // since 1970-01-01T00:00:00Z; negative: none

    static Stamp now();
    // From an ISO 8601 time with or without milliseconds; none for other text.
    static Stamp fromIso(const QString &text);
    bool isValid() const { return ms >= 0; }
    // "2026-12-24T09:15:02.125+01:00": local time with its offset.
    QString iso() const;
    // "1798100102.125"
    QString epoch() const;
};

enum class RecordFormat { Csv, JsonLines, Influx };

class RecordWriter
{
public:
    // The GetRegisterData array of variable `i`.
    using BytesOf = std::function<QByteArray(int i)>;
    // A failed read's result code in words ("code 41, no reply").
    using CodeWords = std::function<QString(int code, bool nak)>;

    RecordWriter(RecordFormat format, const QList<Address> &variables, CodeWords codeWords, int station = 1);

    // The CSV header row; nothing for the other formats.
    QString header() const;
    // One pass: `states` in the order of the variables; `time` when the pass
    // ended. `started`, when the pass's first frame went out, is given in
    // JSON Lines, so that a value can be held against what the PLC held
    // during its pass.
    QString record(int pass, const QList<VariableState> &states, const BytesOf &bytesOf, Stamp time,
                   Stamp started = Stamp()) const;
    // The same at the time of the call, `started` as now() gave it.
    QString record(int pass, const QList<VariableState> &states, const BytesOf &bytesOf,
                   const QString &started = QString()) const;

    // "fresh", or why the value is not: "code 41, no reply", "written, not
    // read back yet", "not read yet"...
    QString quality(const VariableState &state) const;

    // Stamp::now().iso().
    static QString now();
    // The measurement of the line protocol's points.
    static QString measurement() { return QStringLiteral("plc"); }

private:
    QString csvRecord(Stamp time, int pass, const QList<VariableState> &states, const BytesOf &bytesOf) const;
    QString jsonRecord(Stamp time, int pass, const QList<VariableState> &states, const BytesOf &bytesOf,
                       Stamp started) const;
    QString influxRecord(Stamp time, const QList<VariableState> &states, const BytesOf &bytesOf) const;
    QString label(const Address &a) const;
    // Value `i`'s column of a variable without a name.
    QString valueLabel(const Address &a, int i) const;

    RecordFormat m_format;
    const QList<Address> &m_variables;
    CodeWords m_codeWords;
    int m_station;  // of variables that name none
    // The variables are at several stations: columns and keys name each
    // one's station, so the same register at two stations stays two.
    bool m_severalStations = false;
};

// The line protocol's escapes: a measurement escapes commas and spaces; tag
// keys, tag values and field keys escape commas, equals signs and spaces; a
// string field is quoted with its quotes and backslashes escaped. The
// protocol has no newline inside a line: one becomes a space.
QString influxMeasurement(const QString &text);
QString influxKey(const QString &text);
QString influxString(const QString &text);

#endif
