// SPDX-License-Identifier: MIT
#include "VirtualDevice.h"

#include <QStringList>

#include <cstdio>

namespace {

constexpr int AnimatePeriodMs = 100;

}  // namespace

bool VirtualDevice::start(const VirtualPlcSettings &s, QString *error)
{
    if (!s.history.isEmpty())
        m_history = std::make_shared<MemoryHistory>();
    m_server = makeServer(s, m_history, error);
    if (!m_server)
        return false;
    m_replayed = s.replay;
    if (!m_server->start(error))
        return false;
    m_historyFile = s.history;
    m_stationHistories = s.stationHistories;
    m_animate = s.animate;
    m_running.start();
    return true;
}

VirtualDevice::~VirtualDevice()
{
    if (m_server)
        m_server->stop();
    QString error;
    if (m_history && !m_historyFile.isEmpty() && !writeHistoryFile(*m_history, m_historyFile, &error))
        std::fprintf(stderr, "zentor-host: virtual PLC history: %s\n", error.toUtf8().constData());
    if (m_server && !writeStationHistories(*m_server, m_stationHistories, &error))
        std::fprintf(stderr, "zentor-host: virtual PLC history: %s\n", error.toUtf8().constData());
}

void VirtualDevice::tick()
{
    if (!m_animate)
        return;
    // Steps missed while the host was waiting on the line are caught up, so
    // the values move with the wall clock, not with the polling.
    const qint64 due = m_running.elapsed() / AnimatePeriodMs;
    if (due <= m_steps)
        return;
    m_server->withPlc([&](VirtualPlc &plc) {
        for (; m_steps < due; ++m_steps)
            plc.animate();
    });
}

QString VirtualDevice::statsLine() const
{
    const PtyStats s = m_server->stats();
    QString line = QStringLiteral("virtual PLC: %1 requests, %2 replies, %3 noise bytes dropped")
                       .arg(s.requests).arg(s.replies).arg(s.discarded);
    if (s.busyDropped)
        line += QStringLiteral(", %1 requests dropped while busy").arg(s.busyDropped);
    if (s.replaying) {
        line += QStringLiteral("; replaying %1: %2 requests as recorded").arg(m_replayed).arg(s.replayAsRecorded);
        if (s.replayDiffered)
            line += QStringLiteral(", %1 NOT as recorded (another command or settings?)").arg(s.replayDiffered);
        if (s.replayPastTheEnd)
            line += QStringLiteral(", %1 past the end of the capture (not answered)").arg(s.replayPastTheEnd);
    }
    QStringList faults;
    for (FaultType type : everyFault()) {
        if (s.faultsOf(type))
            faults << QStringLiteral("%1 %2").arg(s.faultsOf(type)).arg(faultName(type));
    }
    if (!faults.isEmpty())
        line += QStringLiteral("; faults injected: ") + faults.join(QStringLiteral(", "));
    return line;
}
