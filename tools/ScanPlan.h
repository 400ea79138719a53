// SPDX-License-Identifier: MIT
// The order and the timing of a scan, and when it stops. No I/O.
//
// Order: the line's own settings (--baud, --parity, ...) first, then the
// other rates asked for, each with the parities asked for (the line's
// parity first); at each setting the stations in the order given.
//
// Timing: a probe is one read of the smallest kind (one byte of inputs). It
// waits for its answer its line time (frame and answer) and, beyond that,
// as much again plus WaitMarginMs: a PLC turns a request round within a few
// character times, and a USB adapter holds what it received for up to
// 16 ms. Given --timeout, that wait is --timeout instead.
//
// Stopping: a line's stations share their settings, so once a setting has
// had a sound answer the scan ends with that setting's sweep (unless
// --every-setting). A setting at which NoiseRun probes in a row brought
// only bytes that do not frame, and none was answered, is left early: its
// garbage is not any one station's, and the rest of its sweep would only
// repeat it.
#ifndef TOOLS_SCAN_PLAN_H
#define TOOLS_SCAN_PLAN_H

#include "LineSettings.h"
#include "ScanOptions.h"

#include <QString>

#include <vector>

namespace scan {

constexpr int WaitMarginMs = 50;
constexpr int NoiseRun = 4;

// The line time of one probe and its answer, in ms, at a setting.
double probeLineMs(const PortSettings &setting);
// How long a probe waits for its answer beyond its line time, in ms.
int probeWaitMs(const PortSettings &setting, int givenWaitMs);
// The longest a probe takes: its line time and its wait (a silent station's).
double probeMs(const PortSettings &setting, int givenWaitMs);

// "9600 8N1".
QString settingText(const PortSettings &setting);

}  // namespace scan

// For the help: how long a probe waits and a whole scan takes, worked out
// from the plan, and the exit status.
QString scanTimingHelp();
// "9600,19200,...": the rates of --bauds all in their order.
QString scanBaudsText();

struct ScanPlan
{
    std::vector<PortSettings> settings;  // in the order they are tried
    std::vector<int> stations;           // at each setting, in this order
    int waitMs = 0;                      // --timeout, or 0: derived
    bool everySetting = false;

    // The line's settings first, then what the options add.
    static ScanPlan make(const ScanOptions &options, const PortSettings &line);

    int probes() const { return int(settings.size() * stations.size()); }
    // The longest the scan takes: every probe silent, every setting swept.
    double longestMs() const;
    // The longest the sweeps from setting `from` on take.
    double longestMsFrom(std::size_t from) const;
};

// What a scan has seen so far, to decide its next step.
class ScanPolicy
{
public:
    explicit ScanPolicy(bool everySetting) : m_everySetting(everySetting) {}

    // A new setting's sweep begins.
    void beginSetting();
    // One probe at the current setting: whether a station answered soundly,
    // and whether only bytes that do not frame came.
    void probed(bool answered, bool onlyNoise);
    // The current setting's sweep is not worth going on with.
    bool leaveSetting() const;
    // After a setting's sweep: whether to try the next setting.
    bool tryNextSetting() const { return m_everySetting || !m_answeredAtSetting; }
    bool anyAnswered() const { return m_answeredAny; }

private:
    bool m_everySetting;
    bool m_answeredAtSetting = false;
    bool m_answeredAny = false;
    int m_noiseRun = 0;
};

#endif
