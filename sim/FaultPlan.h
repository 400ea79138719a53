// SPDX-License-Identifier: MIT
// A seeded, repeatable schedule of faults laid on the PLC's replies.
//
// Every reply the PLC gives is one transaction. For each transaction the plan
// draws the same number of random values from its own generator (splitmix64,
// so the schedule is the same on every platform and library), whatever the
// reply looks like: the same seed and the same number of transactions give
// the same faults at the same places. A fraction `rate` of the transactions
// (0 none, 1 all) get one fault, chosen evenly from the enabled types.
#ifndef SIM_FAULT_PLAN_H
#define SIM_FAULT_PLAN_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <optional>
#include <set>

enum class FaultType {
    NoReply,      // nothing is sent
    Nak,          // a single NAK byte instead of the reply
    BadChecksum,  // the last checksum digit replaced by another hex digit
    Truncated,    // the reply cut short (at least one byte kept, one lost)
    Extra,        // one to four bytes appended
    FlippedByte,  // one header or data character replaced, checksum left stale
    Delay,        // the reply held back by the plan's delay
};
constexpr int FaultTypeCount = 7;

using FaultSet = std::set<FaultType>;

// Names used on the command line: noreply nak checksum truncated extra flip delay.
QString faultName(FaultType type);
std::optional<FaultType> faultFromName(const QString &name);
FaultSet allFaults();

class FaultPlan
{
public:
    struct Outcome {
        QByteArray bytes;                   // what goes on the line
        std::chrono::milliseconds delay{0};  // how long to hold it back first
        std::optional<FaultType> fault;     // what was done to it, if anything
    };

    // A plan that injects nothing.
    FaultPlan() = default;
    FaultPlan(quint64 seed, double rate, FaultSet types,
              std::chrono::milliseconds delay = std::chrono::milliseconds(1000));

    // Decides the fate of one reply and counts it.
    Outcome apply(const QByteArray &reply);

    double rate() const { return m_rate; }
    const FaultSet &types() const { return m_types; }
    std::chrono::milliseconds delay() const { return m_delay; }

    quint64 transactions() const { return m_transactions; }
    quint64 injected(FaultType type) const { return m_counts[std::size_t(type)]; }
    quint64 injectedTotal() const;

private:
    quint64 draw();
    double drawFraction();
    static void corrupt(FaultType type, QByteArray &bytes, quint64 r1, quint64 r2);

    quint64 m_state = 0;
    double m_rate = 0.0;
    FaultSet m_types;
    std::chrono::milliseconds m_delay{0};
    quint64 m_transactions = 0;
    std::array<quint64, FaultTypeCount> m_counts{};
};

#endif
