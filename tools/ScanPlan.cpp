// SPDX-License-Identifier: MIT
#include "ScanPlan.h"

#include "frames/FrameSizes.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The probe reads one byte of inputs: the driver's smallest read.
constexpr int ProbeBytes = framesize::kReadRequest + int(framesize::ReadReply(true, 1));

double byteMs(const PortSettings &s)
{
    return 1000.0 * lineBitsPerByte(s) / std::max(1, s.baud);
}

}  // namespace

double scan::probeLineMs(const PortSettings &setting)
{
    return ProbeBytes * byteMs(setting);
}

int scan::probeWaitMs(const PortSettings &setting, int givenWaitMs)
{
    if (givenWaitMs > 0)
        return givenWaitMs;
    return WaitMarginMs + int(std::ceil(probeLineMs(setting)));
}

double scan::probeMs(const PortSettings &setting, int givenWaitMs)
{
    return probeLineMs(setting) + probeWaitMs(setting, givenWaitMs);
}

QString scan::settingText(const PortSettings &s)
{
    const char parity = s.parity == Parity::Even ? 'E' : s.parity == Parity::Odd ? 'O' : 'N';
    return QStringLiteral("%1 %2%3%4").arg(s.baud).arg(s.dataBits).arg(QLatin1Char(parity)).arg(s.stopBits);
}

ScanPlan ScanPlan::make(const ScanOptions &options, const PortSettings &line)
{
    ScanPlan plan;
    plan.waitMs = options.waitMs;
    plan.everySetting = options.everySetting;
    plan.stations = options.stations;
    if (plan.stations.empty()) {
        for (int s = scan::FirstStation; s <= scan::LastStation; ++s)
            plan.stations.push_back(s);
    }
    std::vector<int> bauds{line.baud};
    for (int b : options.bauds) {
        if (b != line.baud)
            bauds.push_back(b);
    }
    std::vector<Parity> parities{line.parity};
    for (Parity p : options.parities) {
        if (p != line.parity)
            parities.push_back(p);
    }
    for (int b : bauds) {
        for (Parity p : parities) {
            PortSettings s = line;
            s.baud = b;
            s.parity = p;
            plan.settings.push_back(s);
        }
    }
    return plan;
}

double ScanPlan::longestMsFrom(std::size_t from) const
{
    double ms = 0;
    for (std::size_t i = from; i < settings.size(); ++i)
        ms += double(stations.size()) * scan::probeMs(settings[i], waitMs);
    return ms;
}

double ScanPlan::longestMs() const
{
    return longestMsFrom(0);
}

void ScanPolicy::beginSetting()
{
    m_answeredAtSetting = false;
    m_noiseRun = 0;
}

void ScanPolicy::probed(bool answered, bool onlyNoise)
{
    if (answered) {
        m_answeredAtSetting = m_answeredAny = true;
    }
    m_noiseRun = onlyNoise ? m_noiseRun + 1 : 0;
}

bool ScanPolicy::leaveSetting() const
{
    return !m_answeredAtSetting && m_noiseRun >= scan::NoiseRun;
}

QString scanTimingHelp()
{
    const PortSettings line;  // 9600 8N1
    ScanOptions one;
    ScanOptions every;
    every.bauds = scan::allBauds();
    every.parities = {Parity::None, Parity::Even, Parity::Odd};
    const auto minutes = [](double ms) { return QString::number(ms / 60000.0, 'f', 0); };
    return QStringLiteral(
               "A probe (a read of inputs X0-X7) waits for its answer its line time and as much again plus %1 ms "
               "(--timeout MS: MS instead); a silent station costs %2 ms at 9600 8N1, so stations 0-255 take "
               "about %3 s at that one setting, and at every rate and parity (--bauds all --parities all) up to "
               "%4 min. Exit status 0 when a station answered, 1 when none did.")
        .arg(scan::WaitMarginMs)
        .arg(scan::probeMs(line, 0), 0, 'f', 0)
        .arg(ScanPlan::make(one, line).longestMs() / 1000.0, 0, 'f', 0)
        .arg(minutes(ScanPlan::make(every, line).longestMs()));
}

QString scanBaudsText()
{
    QStringList rates;
    for (int b : scan::allBauds())
        rates << QString::number(b);
    return rates.join(QLatin1Char(','));
}
