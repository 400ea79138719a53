// SPDX-License-Identifier: MIT
// zentor-host scan: which stations answer on the line, and at which serial
// settings. The order, the timing and when to stop are ScanPlan's; what a
// probe found is ScanResult's; this file opens the line at each setting and
// has the driver frame and judge each probe.
#include "Commands.h"
#include "DriverApi.h"
#include "Progress.h"
#include "ScanPlan.h"
#include "ScanResult.h"
#include "SerialLine.h"
#include "Session.h"
#include "VirtualDevice.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int ProbeRequestClass = 1;  // a one-shot read
constexpr int PortId = 1;
// The driver may pass a turn between one-shot reads.
constexpr int TurnsForAFrame = 4;

void noNotice(qint32, qint32, qint32, qint32)
{
    // A probe is judged by DataCom's result; its notice adds nothing.
}

void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class Scanner
{
public:
    explicit Scanner(const HostOptions &options) : m_options(options) {}

    int run();

private:
    int prepare();
    // Probes one station on the open line; false when the line went away.
    bool probe(SerialLine &line, const PortSettings &setting, int station, ProbeResult *out);
    LineSettings lineAt(const PortSettings &setting) const;

    const HostOptions &m_options;
    DriverApi m_driver;
    COM_INFO m_info{};
    std::unique_ptr<VirtualDevice> m_vplc;
    QString m_device;
    ScanPlan m_plan;
    Progress m_progress;
    int m_nextReqId = 1;
    QString m_lostReason;
};

int Scanner::prepare()
{
    QString error;
    if (!m_driver.load(m_options.library, &error)) {
        complain(QStringLiteral("cannot load the driver: %1").arg(error));
        return exitcode::Unavailable;
    }
    // Each probe is sent once: a station that does not answer it in its
    // time counts as silent, and the scan goes on.
    m_info.maxUnits = m_options.maxUnits;
    m_info.station = m_options.station;
    m_info.retryLimit = 0;
    m_info.writeMode = 2;
    m_info.portId = PortId;
    m_driver.SetComInfo(&m_info);
    m_driver.RegistCallBackFuncIntf(&noNotice, 0);

    m_device = m_options.line.device;
    if (m_options.virtualPlc) {
        m_vplc = std::make_unique<VirtualDevice>();
        if (!m_vplc->start(m_options.vplc ? *m_options.vplc : VirtualPlcSettings(), &error)) {
            complain(QStringLiteral("cannot start the virtual PLC: %1").arg(error));
            return exitcode::Unavailable;
        }
        m_device = m_vplc->devicePath();
    }
    m_plan = ScanPlan::make(m_options.scan, m_options.line);
    return exitcode::Ok;
}

LineSettings Scanner::lineAt(const PortSettings &setting) const
{
    LineSettings l = m_options.line;
    static_cast<PortSettings &>(l) = setting;
    l.device = m_device;
    l.timeoutMs = scan::probeWaitMs(setting, m_plan.waitMs);
    // Stations are told apart by the station their answers name; only an
    // explicit off leaves that to the order of answers.
    if (l.headerCheck == zentor::LineDiscipline::HeaderCheck::Auto)
        l.headerCheck = zentor::LineDiscipline::HeaderCheck::On;
    if (m_vplc) {
        l.paceWrites = true;
        l.virtualLine = true;
    }
    return l;
}

bool Scanner::probe(SerialLine &line, const PortSettings &setting, int station, ProbeResult *out)
{
    // The driver frames the probe: one byte of inputs, X0 to X7, at the
    // station, read once. Reading inputs changes nothing in the PLC.
    m_info.station = station;
    RW_VAR v{};
    v.reqType = ProbeRequestClass;
    v.reqId = m_nextReqId++;
    v.rwFlag = 0;
    v.regType = QStringLiteral("X");
    v.regText = QStringLiteral("X0");
    v.startAddr = 0;
    v.count = 1;
    m_driver.AddListOnceReadVar(&v);
    const Protocol *p = nullptr;
    for (int turn = 0; turn < TurnsForAFrame && !p; ++turn)
        p = m_driver.ComCommunication();
    if (!p) {
        complain(QStringLiteral("the driver framed no probe for station %1").arg(station));
        return false;
    }
    const QByteArray frame = p->frame;
    const int replyLen = p->replyLen;

    QByteArray received;
    line.setRecorder([&received](char direction, qint64, const char *bytes, int size) {
        if (direction == '<')
            received.append(bytes, size);
    });
    line.restartDiscipline();
    if (m_vplc) {
        m_vplc->setHostDataFormat(setting.dataBits, parityLetter(setting.parity));
        m_vplc->tick();
    }
    QElapsedTimer clock;
    clock.start();
    SerialLine::Result r = line.exchange(frame, replyLen, false);
    ProbeSeen seen;
    seen.ms = double(clock.nsecsElapsed()) / 1e6;
    line.setRecorder(nullptr);
    if (r.lost) {
        m_lostReason = r.lostReason;
        return false;
    }
    seen.verdict = r.verdict;
    seen.driverCode = m_driver.DataCom(&r.reply);
    seen.counters = line.discipline().counters();
    seen.received = received;
    seen.words = line.discipline().diagnosis(station);
    if (seen.driverCode == 1)
        m_driver.GetRegisterData(QStringLiteral("X"), 0, station, &seen.inputs, 8);
    *out = classifyProbe(station, setting, seen);
    return true;
}

int Scanner::run()
{
    if (const int rc = prepare())
        return rc;
    QStringList settings;
    for (const PortSettings &s : m_plan.settings)
        settings << scan::settingText(s);
    const double longest = m_plan.longestMs();
    say(QStringLiteral("scan: stations %1 at %2; a probe waits up to %3 ms beyond its line time at %4; at most "
                       "%5\n")
            .arg(stationsText(m_plan.stations), settings.join(QStringLiteral(", ")))
            .arg(scan::probeWaitMs(m_plan.settings.front(), m_plan.waitMs))
            .arg(settings.constFirst())
            .arg(longest < 60000 ? QStringLiteral("%1 s").arg(longest / 1000.0, 0, 'f', 1)
                                 : QStringLiteral("%1 min").arg(longest / 60000.0, 0, 'f', 1)));

    std::vector<ProbeResult> results;
    ScanPolicy policy(m_plan.everySetting);
    int rc = exitcode::Ok;
    bool anyOpened = false;
    QElapsedTimer whole;
    whole.start();
    for (std::size_t i = 0; i < m_plan.settings.size() && rc == exitcode::Ok; ++i) {
        const PortSettings &setting = m_plan.settings[i];
        SerialLine line;
        QString error;
        if (!line.open(lineAt(setting), &error)) {
            // The line's own settings must open, as for every command; a
            // setting tried beside them that the device does not hold is
            // passed over.
            complain(i == 0 ? error : QStringLiteral("%1 passed over: %2").arg(scan::settingText(setting), error));
            if (i == 0) {
                rc = exitcode::Unavailable;
                break;
            }
            continue;
        }
        anyOpened = true;
        policy.beginSetting();
        std::vector<ProbeResult> atSetting;
        int found = 0;
        for (const ProbeResult &r : results)
            found += r.kind == ProbeKind::Answered ? 1 : 0;
        const double probeMs = scan::probeMs(setting, m_plan.waitMs);
        m_progress.start(QStringLiteral("scan at %1, %2 found").arg(scan::settingText(setting)).arg(found),
                         int(m_plan.stations.size()), probeMs);
        QElapsedTimer sweep;
        sweep.start();
        bool leftEarly = false;
        for (int station : m_plan.stations) {
            if (stopRequested()) {
                rc = exitcode::Interrupted;
                break;
            }
            ProbeResult r;
            if (!probe(line, setting, station, &r)) {
                rc = m_lostReason.isEmpty() ? exitcode::Failed : exitcode::LineLost;
                break;
            }
            m_progress.frameDone(probeMs);
            atSetting.push_back(r);
            policy.probed(r.kind == ProbeKind::Answered, r.kind == ProbeKind::Noise);
            if (policy.leaveSetting()) {
                leftEarly = true;
                break;
            }
        }
        m_progress.finish();
        line.close();
        if (!m_lostReason.isEmpty())
            complain(QStringLiteral("the line went away: %1").arg(m_lostReason));
        if (!atSetting.empty())
            say(settingSummaryText(setting, atSetting, double(sweep.nsecsElapsed()) / 1e6, leftEarly)
                + QLatin1Char('\n'));
        results.insert(results.end(), atSetting.begin(), atSetting.end());
        if (rc == exitcode::Ok && !policy.tryNextSetting())
            break;
    }
    if (std::any_of(results.begin(), results.end(), [](const ProbeResult &r) { return r.kind != ProbeKind::Silent; }))
        say(QStringLiteral("\n") + scanTableText(results));
    say(scanVerdictText(results).prepend(QStringLiteral("scan took %1 s: ")
                                              .arg(double(whole.elapsed()) / 1000.0, 0, 'f', 1)));
    if (rc != exitcode::Ok)
        return rc;
    if (!anyOpened)
        return exitcode::Unavailable;
    return policy.anyAnswered() ? exitcode::Ok : exitcode::Failed;
}

}  // namespace

int runScan(const HostOptions &options)
{
    Scanner scanner(options);
    return scanner.run();
}
