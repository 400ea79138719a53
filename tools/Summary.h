// SPDX-License-Identifier: MIT
// What a run did on the line, and the driver's result codes in words.
#ifndef TOOLS_SUMMARY_H
#define TOOLS_SUMMARY_H

#include <QElapsedTimer>
#include <QMap>
#include <QString>

class DriverApi;
class SerialLine;

struct PollStats
{
    quint64 framesSent = 0;
    quint64 goodReplies = 0;
    quint64 retries = 0;          // bad replies whose frame was sent again
    quint64 framesNotSent = 0;    // frames kept back: the line was out of step
    quint64 withdrawn = 0;        // accepted answers withdrawn afterwards
    QMap<int, quint64> abandoned;  // result code -> frames abandoned with it
    QElapsedTimer clock;          // from the first frame sent
    // Up to the last reply; finer than milliseconds, since a paced line
    // runs close to its limit and a busy share from whole milliseconds
    // could come out above 100 %.
    qint64 elapsedNs = 0;

    quint64 abandonedTotal() const;
};

// "no reply (request class 1)" for 42, found in the driver's own code table.
QString resultCodeWords(DriverApi &driver, int code);

// "code 72, wrong reply length (request class 1); the PLC refused the frame
// (NAK)": a failed request in words.
QString failureWords(DriverApi &driver, int code, bool nak);

// The share of the run's time the line's bytes took at its baud rate, in
// percent; 0 before the first reply. Above 100 on a line that is no real
// serial line (a pty carries more than its baud).
double lineBusyPercent(const PollStats &stats, const SerialLine &line);

// The summary lines printed at the end of every run that used the line.
QString summaryText(DriverApi &driver, const PollStats &stats, const SerialLine &line);

#endif
