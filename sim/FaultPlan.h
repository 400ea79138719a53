// SPDX-License-Identifier: MIT
// A seeded, repeatable schedule of faults laid on the PLC's answers.
//
// Every request the PLC would answer is one transaction. For each
// transaction the plan draws the same number of random values from its own
// generator (splitmix64, so the schedule is the same on every platform and
// library), whatever the request and the answer look like: the same seed and
// the same requests give the same faults at the same places. A fraction
// `rate` of the transactions (0 none, 1 all) get one fault, chosen evenly
// from the enabled types that fit the request (most fit every request; see
// FaultType). Faults can also be put on the Nth transaction (scheduleAt).
//
// The plan decides before the PLC takes the request (decide), because a
// dropped request is not executed at all, and then shapes the PLC's answer
// (shape). apply() does both for callers that have the answer already.
#ifndef SIM_FAULT_PLAN_H
#define SIM_FAULT_PLAN_H

#include "VirtualPlc.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

enum class FaultType {
    NoReply,      // the request is executed, nothing is sent
    Nak,          // a single NAK byte instead of the answer
    BadChecksum,  // the last checksum digit replaced by another hex digit
    Truncated,    // the answer cut short (at least one byte kept, one lost)
    Extra,        // one to four bytes appended
    FlippedByte,  // one header or data character replaced, checksum left stale
    Delay,        // the answer held back for a time drawn from the delay range
    Drop,         // the request is neither executed nor answered
    NoAck,        // a write is executed, nothing is sent (writes only)
    Duplicate,    // the answer, and after a short gap the same answer again
    NonHex,       // one data character replaced by one that is no hex digit,
                  // the checksum made to fit (reads of one byte or more only)
    Pieces,       // the answer in two to four pieces with short gaps (answers
                  // of two bytes or more only)
    Echo,         // the request sent back before the answer, this once
    Noise,        // one to eight noise bytes before the answer
};
constexpr int FaultTypeCount = 14;

using FaultSet = std::set<FaultType>;

// Names used on the command line: noreply nak checksum truncated extra flip
// delay drop noack duplicate nonhex pieces echo noise.
QString faultName(FaultType type);
std::optional<FaultType> faultFromName(const QString &name);
// The seven faults of one answer on a noisy line (noreply to delay): what a
// fault rate alone enables.
FaultSet allFaults();
// Every type, for a soak that draws each answer's fate from all of them.
FaultSet everyFault();

// Bytes of line noise: the 0x00 of a bus direction switch first, then values
// that are never STX, ACK or NAK, so noise never starts a frame.
QByteArray lineNoise(int count);

// Milliseconds, drawn evenly from min to max inclusive.
struct MsRange {
    int min = 0;
    int max = 0;
};

struct FaultTimes {
    MsRange delay{1000, 1000};    // a delay fault's hold
    MsRange duplicateGap{0, 20};  // between an answer and its duplicate
    MsRange pieceGap{1, 20};      // before each piece after the first
};

class FaultPlan
{
public:
    // Which fault a transaction gets, decided before the PLC takes it.
    struct Decision {
        std::optional<FaultType> fault;
        std::chrono::milliseconds delay{0};  // a delay fault's hold
        quint64 r1 = 0;  // the transaction's draws for the fault's details
        quint64 r2 = 0;

        // A dropped request is not carried out, nor one the PLC refuses.
        bool executes() const { return fault != FaultType::Drop && fault != FaultType::Nak; }
    };

    struct Piece {
        int size = 0;
        std::chrono::milliseconds gapBefore{0};
    };

    struct Outcome {
        QByteArray bytes;                    // what goes on the line (empty: nothing)
        std::chrono::milliseconds delay{0};  // how long to hold it back first
        std::optional<FaultType> fault;      // what was done to it, if anything
        bool executed = true;                // false: the PLC never took the request
        bool echo = false;                   // send the request back first
        std::vector<Piece> pieces;           // empty: the bytes at once
        std::optional<std::chrono::milliseconds> repeatAfter;  // a duplicate after this gap
    };

    // A plan that injects nothing.
    FaultPlan() = default;
    FaultPlan(quint64 seed, double rate, FaultSet types,
              std::chrono::milliseconds delay = std::chrono::milliseconds(1000));
    FaultPlan(quint64 seed, double rate, FaultSet types, FaultTimes times);

    // Gives transaction `n` (1 the first) this fault instead of what its
    // draws say, if the fault fits its request (else the draws hold). A
    // delay with no time of its own draws one from the delay range.
    void scheduleAt(quint64 n, FaultType type,
                    std::optional<std::chrono::milliseconds> delay = std::nullopt);

    // Decides the fate of the next transaction and counts it.
    Decision decide(const VirtualPlc::Intent &intent);
    // What goes on the line for the PLC's answer (empty for a dropped one).
    Outcome shape(const Decision &decision, const QByteArray &answer) const;
    // decide() and shape() at once for an answer already made, the intent
    // read off it (a NAK, or the command in its header). A drop here cannot
    // undo the request: it sends nothing, as NoReply does.
    Outcome apply(const QByteArray &answer);

    // Whether a fault can be done to the answer to such a request.
    static bool fits(FaultType type, const VirtualPlc::Intent &intent);

    double rate() const { return m_rate; }
    const FaultSet &types() const { return m_types; }
    const FaultTimes &times() const { return m_times; }

    quint64 transactions() const { return m_transactions; }
    quint64 injected(FaultType type) const { return m_counts[std::size_t(type)]; }
    quint64 injectedTotal() const;

private:
    struct Scheduled {
        FaultType type;
        std::optional<std::chrono::milliseconds> delay;
    };

    quint64 draw();
    double drawFraction();
    static void corrupt(FaultType type, QByteArray &bytes, quint64 r1, quint64 r2);

    quint64 m_state = 0;
    double m_rate = 0.0;
    FaultSet m_types;
    FaultTimes m_times;
    std::map<quint64, Scheduled> m_scheduled;
    quint64 m_transactions = 0;
    std::array<quint64, FaultTypeCount> m_counts{};
};

#endif
