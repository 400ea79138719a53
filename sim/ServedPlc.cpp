// SPDX-License-Identifier: MIT
#include "ServedPlc.h"

#include <QStringList>

namespace {

QString faultCounts(const std::array<quint64, FaultTypeCount> &faults)
{
    QStringList happened;
    for (FaultType type : everyFault()) {
        if (const quint64 n = faults[std::size_t(type)])
            happened << QStringLiteral("%1=%2").arg(faultName(type)).arg(n);
    }
    return happened.isEmpty() ? QStringLiteral("none") : happened.join(QLatin1Char(' '));
}

}  // namespace

ServedPlc::~ServedPlc()
{
    if (m_server)
        m_server->stop();
}

bool ServedPlc::prepare(const ServerSetup &setup, QString *error)
{
    if (m_server) {
        *error = QStringLiteral("the virtual PLC is set up already");
        return false;
    }
    auto history = setup.history.isEmpty() ? nullptr : std::make_shared<MemoryHistory>();
    m_server = makeServer(setup, history, error);
    if (!m_server)
        return false;
    m_history = std::move(history);
    m_historyFile = setup.history;
    m_stationHistories = setup.stationHistories;
    m_animate = setup.animate;
    return true;
}

bool ServedPlc::start(QString *error)
{
    if (!m_server) {
        *error = QStringLiteral("the virtual PLC is not set up");
        return false;
    }
    if (!m_server->start(error))
        return false;
    m_started = Clock::now();
    return true;
}

QString ServedPlc::devicePath() const
{
    return m_server ? m_server->slavePath() : QString();
}

void ServedPlc::tick()
{
    if (!m_animate || !isStarted())
        return;
    const qint64 due = (Clock::now() - m_started) / AnimatePeriod;
    if (due <= m_steps)
        return;
    m_server->withPlc([&](VirtualPlc &plc) {
        for (; m_steps < due; ++m_steps)
            plc.animate();
    });
}

ServedPlc::Clock::time_point ServedPlc::nextStep() const
{
    if (!m_animate || !isStarted())
        return Clock::time_point::max();
    return m_started + (m_steps + 1) * AnimatePeriod;
}

bool ServedPlc::finish(QString *error)
{
    if (m_finished || !m_server)
        return true;
    m_finished = true;
    m_server->stop();
    if (m_history && !writeHistoryFile(*m_history, m_historyFile, error))
        return false;
    return writeStationHistories(*m_server, m_stationHistories, error);
}

PtyStats ServedPlc::stats() const
{
    return m_server ? m_server->stats() : PtyStats();
}

QString servedStatsLine(const PtyStats &s, const QString &replay)
{
    QString line = QStringLiteral("requests %1 replies %2 discarded %3 busy-dropped %4 transactions %5 unanswered %6"
                                  " faults %7")
                       .arg(s.requests).arg(s.replies).arg(s.discarded).arg(s.busyDropped).arg(s.transactions)
                       .arg(s.unanswered).arg(faultCounts(s.faults));
    if (s.unplugs || s.plugs)
        line += QStringLiteral(" unplugs %1 plugs %2").arg(s.unplugs).arg(s.plugs);
    line += replay;
    if (s.stations.size() > 1) {
        for (const StationStats &one : s.stations) {
            line += QStringLiteral(" | station %1: transactions %2 faults %3")
                        .arg(one.station).arg(one.transactions).arg(faultCounts(one.faults));
        }
    }
    return line;
}

QString replayCounts(const PtyStats &s)
{
    if (!s.replaying)
        return QString();
    return QStringLiteral(" replay as-recorded=%1 differed=%2 past-the-end=%3")
        .arg(s.replayAsRecorded).arg(s.replayDiffered).arg(s.replayPastTheEnd);
}
