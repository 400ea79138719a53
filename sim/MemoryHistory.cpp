// SPDX-License-Identifier: MIT
#include "MemoryHistory.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int MemorySize = 0x10000;
constexpr std::size_t LargestSegment = 16384;
constexpr std::size_t SmallestSegment = 64;

qint64 nanoseconds(MemoryHistory::TimePoint t)
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

MemoryHistory::TimePoint timePoint(qint64 ns)
{
    return MemoryHistory::TimePoint(
        std::chrono::duration_cast<MemoryHistory::Clock::duration>(std::chrono::nanoseconds(ns)));
}

// Whether [a, a + n) and [b, b + m) meet on the 64 KiB circle (n, m >= 1).
bool overlaps(quint16 a, int n, quint16 b, int m)
{
    return quint16(b - a) < n || quint16(a - b) < m;
}

QString hex4(int v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray bytesAt(const std::vector<quint8> &memory, quint16 address, int count)
{
    QByteArray out(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        out[i] = char(memory[quint16(address + i)]);
    return out;
}

}  // namespace

MemoryHistory::MemoryHistory(std::size_t maxChanges)
    : m_maxChanges(std::max<std::size_t>(maxChanges, 1))
    , m_segmentSize(std::min(m_maxChanges, std::clamp(m_maxChanges / 8, SmallestSegment, LargestSegment)))
{
}

void MemoryHistory::start(const std::vector<quint8> &memory)
{
    start(memory, Clock::now());
}

void MemoryHistory::start(const std::vector<quint8> &memory, TimePoint at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory = memory;
    m_memory.resize(MemorySize, 0);
    m_segments.clear();
    m_segments.emplace_back();
    m_segments.back().memory = m_memory;
    m_segments.back().fromNs = m_lastNs = nanoseconds(at);
    m_recorded = m_trimmed = 0;
    m_kept = 0;
}

qint64 MemoryHistory::stamp(TimePoint at)
{
    m_lastNs = std::max(m_lastNs, nanoseconds(at));
    return m_lastNs;
}

void MemoryHistory::record(quint16 address, const quint8 *bytes, int count, Cause cause)
{
    record(address, bytes, count, cause, Clock::now());
}

void MemoryHistory::record(quint16 address, const quint8 *bytes, int count, Cause cause, TimePoint at)
{
    if (count <= 0 || !bytes)
        return;
    count = std::min(count, MemorySize);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_segments.empty())
        return;  // not started: nothing to measure the change against
    const qint64 ns = stamp(at);
    if (m_segments.back().events.size() >= m_segmentSize) {
        const Segment &full = m_segments.back();
        Segment next;
        next.memory = m_memory;
        next.fromNs = full.events.back().ns;
        next.firstNumber = full.firstNumber + full.events.size();
        m_segments.push_back(std::move(next));
        // Room for the new segment to fill up without passing the cap.
        while (m_kept + m_segmentSize > m_maxChanges && m_segments.size() > 1) {
            m_kept -= m_segments.front().events.size();
            m_trimmed += m_segments.front().events.size();
            m_segments.pop_front();
        }
    }
    Segment &s = m_segments.back();
    s.events.push_back({ns, s.payload.size(), count, address, cause});
    for (int i = 0; i < count; ++i)
        s.payload.push_back(m_memory[quint16(address + i)]);
    for (int i = 0; i < count; ++i) {
        s.payload.push_back(bytes[i]);
        m_memory[quint16(address + i)] = bytes[i];
    }
    ++m_kept;
    ++m_recorded;
}

MemoryHistory::TimePoint MemoryHistory::knownFrom() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_segments.empty() ? TimePoint::max() : timePoint(m_segments.front().fromNs);
}

quint64 MemoryHistory::recorded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorded;
}

quint64 MemoryHistory::trimmed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trimmed;
}

// The segment to start from for the state at `ns`: the first whose last
// event is later (all before it are then wholly at or before `ns`), else the
// newest. Only the newest segment can be empty.
std::size_t MemoryHistory::segmentFor(qint64 ns) const
{
    std::size_t lo = 0;
    std::size_t hi = m_segments.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (m_segments[mid].events.back().ns > ns)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Calls f(segment, index) for every event from there on, until f says stop.
template <typename F>
void MemoryHistory::eachEvent(std::size_t segment, std::size_t first, F &&f) const
{
    for (std::size_t k = segment; k < m_segments.size(); ++k) {
        const Segment &s = m_segments[k];
        for (std::size_t i = k == segment ? first : 0; i < s.events.size(); ++i) {
            if (!f(s, i))
                return;
        }
    }
}

MemoryHistory::Change MemoryHistory::changeOf(const Segment &s, std::size_t i) const
{
    const Event &e = s.events[i];
    Change c;
    c.at = timePoint(e.ns);
    c.number = s.firstNumber + i;
    c.cause = e.cause;
    c.address = e.address;
    c.before = QByteArray(reinterpret_cast<const char *>(s.payload.data() + e.offset), e.count);
    c.after = QByteArray(reinterpret_cast<const char *>(s.payload.data() + e.offset + e.count), e.count);
    return c;
}

std::optional<std::vector<QByteArray>> MemoryHistory::valuesDuring(quint16 address, int count, TimePoint from,
                                                                   TimePoint to) const
{
    if (count <= 0 || count > MemorySize)
        return std::nullopt;
    const qint64 fromNs = nanoseconds(from);
    const qint64 toNs = nanoseconds(to);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_segments.empty() || toNs < fromNs || fromNs < m_segments.front().fromNs)
        return std::nullopt;

    const std::size_t k = segmentFor(fromNs);
    QByteArray region = bytesAt(m_segments[k].memory, address, count);
    std::vector<QByteArray> values;
    eachEvent(k, 0, [&](const Segment &s, std::size_t i) {
        const Event &e = s.events[i];
        if (e.ns > toNs)
            return false;
        if (e.ns > fromNs && values.empty())
            values.push_back(region);  // the value at `from`
        if (!overlaps(e.address, e.count, address, count))
            return true;
        const quint8 *after = s.payload.data() + e.offset + e.count;
        for (int j = 0; j < e.count; ++j) {
            const quint16 at = quint16(e.address + j - address);
            if (at < count)
                region[at] = char(after[j]);
        }
        if (!values.empty() && values.back() != region)
            values.push_back(region);
        return true;
    });
    if (values.empty())
        values.push_back(region);
    return values;
}

std::optional<QByteArray> MemoryHistory::valueAt(quint16 address, int count, TimePoint at) const
{
    const auto values = valuesDuring(address, count, at, at);
    if (!values)
        return std::nullopt;
    return values->front();
}

MemoryHistory::Verdict MemoryHistory::held(quint16 address, const QByteArray &bytes, TimePoint from,
                                           TimePoint to) const
{
    const auto values = valuesDuring(address, int(bytes.size()), from, to);
    if (!values)
        return Verdict::Unknown;
    return std::find(values->begin(), values->end(), bytes) != values->end() ? Verdict::Held
                                                                             : Verdict::NeverHeld;
}

std::vector<MemoryHistory::Change> MemoryHistory::changes(quint16 address, int count, TimePoint from,
                                                          TimePoint to) const
{
    std::vector<Change> out;
    const qint64 fromNs = nanoseconds(from);
    const qint64 toNs = nanoseconds(to);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_segments.empty() || count <= 0 || toNs < fromNs)
        return out;
    eachEvent(segmentFor(fromNs - 1), 0, [&](const Segment &s, std::size_t i) {
        const Event &e = s.events[i];
        if (e.ns > toNs)
            return false;
        if (e.ns >= fromNs && overlaps(e.address, e.count, address, std::min(count, MemorySize)))
            out.push_back(changeOf(s, i));
        return true;
    });
    return out;
}

std::optional<MemoryHistory::Change> MemoryHistory::writeTookEffect(quint16 address, const QByteArray &bytes,
                                                                    TimePoint from) const
{
    const int size = int(bytes.size());
    const qint64 fromNs = nanoseconds(from);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_segments.empty() || size <= 0)
        return std::nullopt;
    std::optional<Change> found;
    eachEvent(segmentFor(fromNs - 1), 0, [&](const Segment &s, std::size_t i) {
        const Event &e = s.events[i];
        const int at = quint16(address - e.address);
        if (e.ns < fromNs || e.cause != Cause::Write || at + size > e.count)
            return true;
        if (std::memcmp(s.payload.data() + e.offset + e.count + at, bytes.constData(), std::size_t(size)) != 0)
            return true;
        found = changeOf(s, i);
        return false;
    });
    return found;
}

std::optional<MemoryHistory::Change> MemoryHistory::bitWriteTookEffect(quint32 bitAddress, bool on,
                                                                       TimePoint from) const
{
    const quint16 byte = quint16(bitAddress / 8);
    const int bit = int(bitAddress % 8);
    const qint64 fromNs = nanoseconds(from);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_segments.empty())
        return std::nullopt;
    std::optional<Change> found;
    eachEvent(segmentFor(fromNs - 1), 0, [&](const Segment &s, std::size_t i) {
        const Event &e = s.events[i];
        const int at = quint16(byte - e.address);
        if (e.ns < fromNs || e.cause != Cause::Write || at >= e.count)
            return true;
        if (bool((s.payload[e.offset + std::size_t(e.count + at)] >> bit) & 1) != on)
            return true;
        found = changeOf(s, i);
        return false;
    });
    return found;
}

MemoryHistory::Dump MemoryHistory::dump() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Dump d;
    if (m_segments.empty())
        return d;
    d.from = timePoint(m_segments.front().fromNs);
    d.memory = m_segments.front().memory;
    d.trimmed = m_trimmed;
    d.changes.reserve(m_kept);
    eachEvent(0, 0, [&](const Segment &s, std::size_t i) {
        d.changes.push_back(changeOf(s, i));
        return true;
    });
    return d;
}

QString MemoryHistory::timeText(TimePoint at)
{
    const qint64 us = qint64(std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
    const qint64 seconds = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
    const std::time_t t = std::time_t(seconds);
    std::tm parts{};
    char text[64] = "?";
    if (::gmtime_r(&t, &parts))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return QStringLiteral("%1.%2Z").arg(QString::fromLatin1(text)).arg(us - seconds * 1000000, 6, 10, QLatin1Char('0'));
}

QString MemoryHistory::causeName(Cause cause)
{
    switch (cause) {
    case Cause::Set:
        return QStringLiteral("set");
    case Cause::Write:
        return QStringLiteral("write");
    case Cause::Animate:
        return QStringLiteral("animate");
    case Cause::Counter:
        return QStringLiteral("counter");
    }
    return QStringLiteral("?");
}

bool writeHistoryFile(const MemoryHistory &history, const QString &path, QString *error)
{
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!f) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const MemoryHistory::Dump d = history.dump();
    const auto put = [f](const QString &line) {
        std::fputs(line.toLatin1().constData(), f);
        std::fputc('\n', f);
    };
    put(QStringLiteral("zentor-vplc-history 1"));
    put(QStringLiteral("from ") + MemoryHistory::timeText(d.from));
    put(QStringLiteral("trimmed %1").arg(d.trimmed));
    // The image at "from": runs of bytes that are not zero, 32 a line.
    for (int a = 0; a < int(d.memory.size());) {
        if (d.memory[std::size_t(a)] == 0) {
            ++a;
            continue;
        }
        int end = a;
        while (end < int(d.memory.size()) && end - a < 32 && d.memory[std::size_t(end)] != 0)
            ++end;
        put(QStringLiteral("memory %1 %2")
                .arg(hex4(a), QString::fromLatin1(bytesAt(d.memory, quint16(a), end - a).toHex().toUpper())));
        a = end;
    }
    for (const MemoryHistory::Change &c : d.changes) {
        put(QStringLiteral("change %1 %2 %3 %4 %5 %6")
                .arg(MemoryHistory::timeText(c.at))
                .arg(c.number)
                .arg(MemoryHistory::causeName(c.cause))
                .arg(hex4(c.address))
                .arg(QString::fromLatin1(c.before.toHex().toUpper()))
                .arg(QString::fromLatin1(c.after.toHex().toUpper())));
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
