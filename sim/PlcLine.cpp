// SPDX-License-Identifier: MIT
#include "PlcLine.h"

PlcLine::PlcLine(VirtualPlc plc, FaultPlan plan)
{
    m_stations.push_back({std::move(plc), std::move(plan)});
}

bool PlcLine::add(VirtualPlc plc, FaultPlan plan)
{
    if (find(plc.station()))
        return false;
    m_stations.push_back({std::move(plc), std::move(plan)});
    return true;
}

PlcLine::Station *PlcLine::find(int number)
{
    for (Station &s : m_stations) {
        if (s.plc.station() == number)
            return &s;
    }
    return nullptr;
}

const PlcLine::Station *PlcLine::find(int number) const
{
    return const_cast<PlcLine *>(this)->find(number);
}

PlcLine::Heard PlcLine::hear(const QByteArray &request)
{
    std::vector<VirtualPlc::Intent> intents(m_stations.size());
    int claimant = -1;
    int claims = 0;
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        intents[i] = m_stations[i].plc.intent(request);
        if (intents[i].kind != VirtualPlc::Intent::Silent) {
            ++claims;
            claimant = int(i);
        }
    }
    if (claims != 1)
        claimant = -1;
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        if (int(i) != claimant)
            m_stations[i].plc.answer(request, VirtualPlc::Intent());  // heard: its counters step
    }
    Heard heard;
    if (claimant < 0)
        return heard;
    Station &s = m_stations[std::size_t(claimant)];
    const VirtualPlc::Intent &intent = intents[std::size_t(claimant)];
    const FaultPlan::Decision decision = s.plan.decide(intent);
    heard.outcome = s.plan.shape(decision, decision.executes() ? s.plc.answer(request, intent) : QByteArray());
    heard.station = s.plc.station();
    return heard;
}
