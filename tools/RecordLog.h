// SPDX-License-Identifier: MIT
// A run's records on their way out: made by RecordWriter in the run's
// format, written to the standard output or to --log FILE (appended to,
// rotated) by LogFile on LogQueue's thread, so that the polling loop never
// waits for a disk or a reader. Problems are said on stderr as they come;
// a record lost makes the run fail.
#ifndef TOOLS_RECORD_LOG_H
#define TOOLS_RECORD_LOG_H

#include "HostOptions.h"
#include "LogFile.h"
#include "LogQueue.h"
#include "Records.h"

#include <memory>

class DriverApi;

class RecordLog
{
public:
    RecordLog(const HostOptions &options, DriverApi &driver, const QList<Address> &variables);

    // Before the first record: opens the log and writes the header where it
    // belongs. An exit code other than Ok (said already) when the run cannot
    // log: the file cannot be opened, or holds other columns.
    int open();
    // One pass's record, handed to the log's thread. `started`: the pass's
    // first frame's time as RecordWriter::now() gave it, or empty.
    void add(int pass, const QList<VariableState> &states, const RecordWriter::BytesOf &bytesOf,
             const QString &started = QString());
    // Says on stderr what went wrong since the last call; cheap, for every
    // turn of a loop.
    void sayProblems();
    // Writes what is queued and says where the records went; false when a
    // record was lost.
    bool finish();

    static RecordFormat formatOf(HostOptions::Format format);

private:
    const HostOptions &m_options;
    RecordWriter m_writer;
    LogFile m_file;
    std::unique_ptr<LogQueue> m_queue;
};

#endif
