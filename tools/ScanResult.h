// SPDX-License-Identifier: MIT
// What one probe of a scan found, in the scan's terms, and the scan's table
// and summaries as text. No I/O.
//
// Each probe is a first contact: the line discipline that carried it knew
// nothing before it, so its counters and its diagnosis are that probe's
// alone. The words for a person are the discipline's diagnosis(); the scan
// only sorts probes into kinds:
//   Answered     a sound answer the driver took (the station is there);
//   Nak          the PLC refused the probe: it heard its station, not the frame;
//   OtherStation an answer naming another station (a late answer of the one
//                probed before, two stations at one number, or a PLC that
//                does not put the station in its answers);
//   Noise        bytes that do not frame as an answer: something talks, at
//                another baud rate, parity or number of data bits;
//   Silent       nothing, or only the echo of the probe.
#ifndef TOOLS_SCAN_RESULT_H
#define TOOLS_SCAN_RESULT_H

#include "LineDiscipline.h"
#include "LineSettings.h"

#include <QByteArray>
#include <QString>

#include <vector>

enum class ProbeKind { Answered, Nak, OtherStation, Noise, Silent };

// What the line and the driver made of one probe.
struct ProbeSeen
{
    zentor::LineDiscipline::Verdict verdict = zentor::LineDiscipline::Verdict::NoAnswer;
    int driverCode = 0;       // DataCom's result: 1 a good read
    zentor::LineDiscipline::Counters counters;  // of this probe alone
    QByteArray received;      // every byte that came while it was on the line
    double ms = 0;            // from its sending to its answer's end (or its time-out)
    QString words;            // the discipline's diagnosis, empty when answered
    QByteArray inputs;        // answered: X0 to X7 as the driver gives them, a byte (0 or 1) each
};

struct ProbeResult
{
    int station = 0;
    PortSettings setting;
    ProbeKind kind = ProbeKind::Silent;
    double ms = 0;
    QString answer;  // what it answered, in a few words
    QString words;   // what the line did, for all but an answer
};

ProbeResult classifyProbe(int station, const PortSettings &setting, const ProbeSeen &seen);

// The table of the probes that brought anything, in the order probed; the
// line discipline's words under each that was no answer.
QString scanTableText(const std::vector<ProbeResult> &results);

// One setting's sweep: "9600 8N1: 32 stations in 3.3 s: 2 answered (1, 3),
// 29 silent"; where none answered, the first contact's words.
QString settingSummaryText(const PortSettings &setting, const std::vector<ProbeResult> &atSetting, double ms,
                           bool leftEarly);

// The scan's last line: the stations found and their settings, or that none
// answered.
QString scanVerdictText(const std::vector<ProbeResult> &results);

#endif
