// SPDX-License-Identifier: MIT
// Output for loggers and spreadsheets: one record per pass of the variables,
// as CSV (a header row of the variables' names, then a row a pass) or JSON
// Lines (an object a pass), each with the wall-clock time in ISO 8601 local
// time to the millisecond.
#ifndef TOOLS_RECORDS_H
#define TOOLS_RECORDS_H

#include "Addresses.h"
#include "HostOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class DriverApi;

// What a variable's last reads gave.
struct VariableState
{
    enum State { NotRead, Fresh, Stale } state = NotRead;
    int code = 0;      // the result code of the read that failed, if one did
    bool nak = false;
    QString reason;    // why a value is stale, when no code says it
};

class RecordWriter
{
public:
    // The GetRegisterData array of variable `i`.
    using BytesOf = std::function<QByteArray(int i)>;

    RecordWriter(HostOptions::Format format, DriverApi &driver, const QList<Address> &variables);

    // The CSV header row; nothing for JSON Lines.
    QString header() const;
    // One pass: `states` in the order of the variables. `started`, when the
    // pass's first frame went out: JSON Lines give it, so that a value can be
    // held against what the PLC held during its pass.
    QString record(int pass, const QList<VariableState> &states, const BytesOf &bytesOf,
                   const QString &started = QString()) const;

    // "2026-12-24T09:15:02.125+01:00".
    static QString now();

private:
    QString csvRecord(const QString &time, int pass, const QList<VariableState> &states,
                      const BytesOf &bytesOf) const;
    QString jsonRecord(const QString &time, int pass, const QList<VariableState> &states,
                       const BytesOf &bytesOf, const QString &started) const;
    QString label(const Address &a) const;

    HostOptions::Format m_format;
    DriverApi &m_driver;
    const QList<Address> &m_variables;
};

#endif
