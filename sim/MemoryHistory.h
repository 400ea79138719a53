// SPDX-License-Identifier: MIT
// Every change of a VirtualPlc's memory with its wall-clock time, for an
// oracle: what a region held at any time in a window (so a value a host
// shows can be checked against what the PLC held while it was read), and
// when a write took effect.
//
// A VirtualPlc records into the history it is given (attachHistory): every
// store of a write request (also one that leaves the bytes as they were),
// every step of animate() and of a 32-bit counter, every setByte/setWord/
// setBit/setBytes of the embedding program (presets). One store is one
// change, whatever its size, so a 16-bit or 32-bit value never shows a half
// in between.
//
// Times are std::chrono::system_clock, so they compare with the times a host
// prints; they never go backwards within one history (a clock stepped back
// gives the changes after it the time of the last one before).
//
// Cost: nothing for a PLC without a history (one test of a null pointer per
// store). With one, about 40 bytes per change plus twice the bytes it
// changed, and a 64 KiB image of the memory every `segmentSize()` changes. A
// history keeps at most `maxChanges` changes: past that the oldest segment
// is folded away, and a question about a time before knownFrom() is answered
// as unknown. A question costs one pass over at most one segment before the
// window's start plus the changes in the window.
//
// Thread-safe: the server thread records while tests ask, under the
// history's own mutex (not the PLC's).
#ifndef SIM_MEMORY_HISTORY_H
#define SIM_MEMORY_HISTORY_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class MemoryHistory
{
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = Clock::time_point;

    enum class Cause : quint8 {
        Set,      // the embedding program (or a preset) stored it
        Write,    // a "61", "70" or "71" request
        Animate,  // a step of VirtualPlc::animate()
        Counter,  // a step of a 32-bit counter
    };

    struct Change {
        TimePoint at;
        quint64 number = 0;  // 1 for the first change recorded, trimmed ones included
        Cause cause = Cause::Set;
        quint16 address = 0;  // first byte; the bytes after it wrap within 64 KiB
        QByteArray before;    // what the bytes held, and hold now; same size
        QByteArray after;
    };

    enum class Verdict { Held, NeverHeld, Unknown };

    static constexpr std::size_t DefaultMaxChanges = std::size_t(1) << 20;

    explicit MemoryHistory(std::size_t maxChanges = DefaultMaxChanges);

    MemoryHistory(const MemoryHistory &) = delete;
    MemoryHistory &operator=(const MemoryHistory &) = delete;

    // Starts over from this image of the memory (64 KiB), known from now or
    // from `at`. VirtualPlc::attachHistory calls it.
    void start(const std::vector<quint8> &memory);
    void start(const std::vector<quint8> &memory, TimePoint at);

    // One store of `count` bytes at `address`, now or at `at`.
    void record(quint16 address, const quint8 *bytes, int count, Cause cause);
    void record(quint16 address, const quint8 *bytes, int count, Cause cause, TimePoint at);

    // The earliest time questions can be answered for.
    TimePoint knownFrom() const;

    // Every value the `count` bytes at `address` held at some time in
    // [from, to], in the order held: the value at `from` first, then each
    // different one a change in (from, to] left. Null when `from` is before
    // knownFrom() or the window is empty (to < from).
    std::optional<std::vector<QByteArray>> valuesDuring(quint16 address, int count, TimePoint from,
                                                        TimePoint to) const;
    std::optional<QByteArray> valueAt(quint16 address, int count, TimePoint at) const;

    // Whether the bytes at `address` equalled `bytes` at some time in [from, to].
    Verdict held(quint16 address, const QByteArray &bytes, TimePoint from, TimePoint to) const;

    // Every change in [from, to] that touched a byte of the region.
    std::vector<Change> changes(quint16 address, int count, TimePoint from, TimePoint to) const;

    // The first write request at or after `from` that stored all of `bytes`
    // at `address` (it may have stored more around them): when that write
    // took effect.
    std::optional<Change> writeTookEffect(quint16 address, const QByteArray &bytes,
                                          TimePoint from = TimePoint()) const;
    // The same for one bit (bit address = 8 x byte address + bit): the first
    // write request at or after `from` that left it `on`.
    std::optional<Change> bitWriteTookEffect(quint32 bitAddress, bool on, TimePoint from = TimePoint()) const;

    quint64 recorded() const;  // changes recorded since start()
    quint64 trimmed() const;   // of which folded away
    std::size_t maxChanges() const { return m_maxChanges; }
    std::size_t segmentSize() const { return m_segmentSize; }

    // Everything kept: the memory at knownFrom() and every change since.
    struct Dump {
        TimePoint from;
        std::vector<quint8> memory;
        quint64 trimmed = 0;
        std::vector<Change> changes;
    };
    Dump dump() const;

    // "2026-12-24T08:15:02.125431Z": UTC, to the microsecond.
    static QString timeText(TimePoint at);
    static QString causeName(Cause cause);

private:
    struct Event {
        qint64 ns;
        std::size_t offset;  // of its bytes in the segment's payload: before, then after
        int count;
        quint16 address;
        Cause cause;
    };
    struct Segment {
        std::vector<quint8> memory;  // as it was before the first event
        qint64 fromNs = 0;           // the image holds from this time on
        quint64 firstNumber = 1;
        std::vector<Event> events;
        std::vector<quint8> payload;
    };

    qint64 stamp(TimePoint at);
    std::size_t segmentFor(qint64 ns) const;
    Change changeOf(const Segment &s, std::size_t i) const;
    template <typename F>
    void eachEvent(std::size_t segment, std::size_t first, F &&f) const;

    const std::size_t m_maxChanges;
    const std::size_t m_segmentSize;
    mutable std::mutex m_mutex;
    std::deque<Segment> m_segments;
    std::vector<quint8> m_memory;  // as it is now
    qint64 m_lastNs = 0;
    quint64 m_recorded = 0;
    quint64 m_trimmed = 0;
    std::size_t m_kept = 0;
};

// Writes dump() as text (see sim/README.md, "Memory history"); false with a
// reason if the file cannot be written.
bool writeHistoryFile(const MemoryHistory &history, const QString &path, QString *error);

#endif
