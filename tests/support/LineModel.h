// SPDX-License-Identifier: MIT
// A serial line and a PLC on a simulated clock, for testing the line
// discipline without a device: the PLC takes each frame when it has left the
// wire, answers one request at a time in order, and every answer carries a
// serial number of its own, so an answer given to the wrong frame shows.
// Faults are chosen per request by the test.
#ifndef TESTS_LINE_MODEL_H
#define TESTS_LINE_MODEL_H

#include "LineDiscipline.h"
#include "LineText.h"

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace linemodel {

using zentor::LineDiscipline;

struct Fault
{
    enum Kind { None, Drop, Silent, Late, Duplicate, Nak, BadSum, NonHex, Noise, Pieces, Truncate, StrayNak };
    Kind kind = None;
    // Late: how late; Duplicate: the gap before the copy; Noise: bytes;
    // StrayNak: how late the answer comes behind a NAK byte that noise made
    // as the frame left the wire.
    qint64 ns = 0;
};

inline QByteArray hex2(unsigned v)
{
    return QByteArray(1, zentor::line::hexDigit(v >> 4)) + zentor::line::hexDigit(v);
}

inline QByteArray withSum(QByteArray body)
{
    const quint8 sum = zentor::line::checksum(body.constData() + 1, body.size() - 1);
    return body + hex2(sum);
}

// A read ("51") of `count` bytes, or a one-unit word write ("61").
inline QByteArray readFrame(int station, int address, int count)
{
    QByteArray f(1, 0x02);
    f += hex2(unsigned(station)) + "51" + hex2(unsigned(address) >> 8) + hex2(unsigned(address)) + hex2(unsigned(count));
    f += char(0x03);
    return withSum(f);
}
inline QByteArray writeFrame(int station, int address, quint16 value)
{
    QByteArray f(1, 0x02);
    f += hex2(unsigned(station)) + "61" + hex2(unsigned(address) >> 8) + hex2(unsigned(address)) + "02";
    f += hex2(value & 0xFF) + hex2(value >> 8);
    f += char(0x03);
    return withSum(f);
}
inline int replyLenOf(const QByteArray &frame)
{
    if (frame.mid(3, 2) == "51")
        return 2 * frame.mid(9, 2).toInt(nullptr, 16) + 10;
    return 10;
}

class Model
{
public:
    explicit Model(LineDiscipline::Settings settings = {}) : d(settings) {}

    LineDiscipline d;
    qint64 now = 1000000000;
    qint64 turnaroundNs = 2000000;
    std::function<Fault(int request)> faultFor = [](int) { return Fault(); };

    // What the PLC answered to each frame it took, in order, with the frame.
    struct Answered { QByteArray frame; QByteArray answer; };
    std::vector<Answered> answered;
    std::vector<QByteArray> written;  // every frame the host wrote
    int taken = 0;                    // requests the PLC saw

    LineDiscipline::Outcome exchange(const QByteArray &frame, bool resend = false)
    {
        d.start(frame, replyLenOf(frame), resend, now);
        for (int guard = 0; guard < 1000000; ++guard) {
            deliverDue();
            const LineDiscipline::Action a = d.next(now);
            if (a.kind == LineDiscipline::Action::Done)
                return d.outcome();
            if (a.kind == LineDiscipline::Action::Send) {
                written.push_back(a.bytes);
                d.sent(now);
                const bool onWire = d.settings().wireTime && !d.settings().holdFrames;
                const qint64 wire = onWire ? a.bytes.size() * byteNs() : 0;
                plcTakes(a.bytes, now + wire);
                continue;
            }
            qint64 wake = std::max(now, a.sleepUntilNs);
            if (!m_arrivals.empty() && m_arrivals.begin()->first <= a.untilNs)
                wake = std::max(wake, m_arrivals.begin()->first);
            else
                wake = std::max(wake, a.untilNs);
            now = wake;
        }
        return d.outcome();
    }

    // Lets the line run for a while with nothing sent (what comes is read).
    void idle(qint64 ns)
    {
        const qint64 until = now + ns;
        while (!m_arrivals.empty() && m_arrivals.begin()->first <= until) {
            now = std::max(now, m_arrivals.begin()->first);
            deliverDue();
        }
        now = until;
        d.quiet(now);
    }

    // Lets the line run until the PLC has said all it was going to, and a
    // little longer.
    void drain()
    {
        while (!m_arrivals.empty())
            idle(m_arrivals.rbegin()->first - now + 1);
        idle(1000000000);
    }

    // The answers the PLC gave to frames equal to `frame`.
    std::vector<QByteArray> answersTo(const QByteArray &frame) const
    {
        std::vector<QByteArray> out;
        for (const Answered &a : answered) {
            if (a.frame == frame)
                out.push_back(a.answer);
        }
        return out;
    }

    qint64 byteNs() const { return d.settings().byteNs; }

private:
    void deliverDue()
    {
        while (!m_arrivals.empty() && m_arrivals.begin()->first <= now) {
            const QByteArray bytes = m_arrivals.begin()->second;
            m_arrivals.erase(m_arrivals.begin());
            d.received(bytes.constData(), bytes.size(), now);
        }
    }

    void arrive(qint64 at, const QByteArray &bytes)
    {
        m_arrivals.emplace(at, bytes);
    }

    // The bytes leave at line speed from `start`, in chunks as a UART's
    // reads bring them; the time the last one is in.
    qint64 send(qint64 start, const QByteArray &bytes, int chunk = 8)
    {
        for (int at = 0; at < bytes.size(); at += chunk) {
            const int n = std::min(chunk, int(bytes.size()) - at);
            arrive(start + (at + n) * byteNs(), bytes.mid(at, n));
        }
        return start + bytes.size() * byteNs();
    }

    QByteArray answerTo(const QByteArray &frame)
    {
        QByteArray a(1, 0x06);
        a += frame.mid(1, 4) + "00";
        if (frame.mid(3, 2) == "51") {
            const int count = frame.mid(9, 2).toInt(nullptr, 16);
            for (int i = 0; i < count; ++i)
                a += hex2((m_serial >> (8 * (i % 4))) & 0xFF);
            ++m_serial;
        }
        a += char(0x03);
        return withSum(a);
    }

    void plcTakes(const QByteArray &frame, qint64 wireDone)
    {
        const Fault f = faultFor(taken++);
        if (f.kind == Fault::Drop)
            return;
        QByteArray answer = answerTo(frame);
        answered.push_back({frame, answer});
        if (f.kind == Fault::Silent)
            return;
        qint64 start = std::max(wireDone, m_plcFree) + turnaroundNs;
        switch (f.kind) {
        case Fault::Late: start += f.ns; break;
        case Fault::StrayNak:
            arrive(wireDone + byteNs(), QByteArray(1, 0x15));
            start += f.ns;
            break;
        case Fault::Nak: answer = QByteArray(1, 0x15); break;
        case Fault::BadSum: answer[answer.size() - 1] = answer.at(answer.size() - 1) == '0' ? '1' : '0'; break;
        case Fault::NonHex: if (answer.size() > 10) { answer[7] = ':'; answer = withSum(answer.left(answer.size() - 2)); } break;
        case Fault::Noise: start = send(start, QByteArray(int(f.ns), char(0x00))); break;
        case Fault::Truncate: answer.chop(3); break;
        default: break;
        }
        if (f.kind == Fault::Pieces) {
            const int half = answer.size() / 2;
            const qint64 mid = send(start, answer.left(half));
            m_plcFree = send(mid + 20 * byteNs(), answer.mid(half));
        } else {
            m_plcFree = send(start, answer);
        }
        if (f.kind == Fault::Duplicate)
            m_plcFree = send(m_plcFree + f.ns, answer);
    }

    std::multimap<qint64, QByteArray> m_arrivals;
    qint64 m_plcFree = 0;
    quint32 m_serial = 0x1234;
};

}  // namespace linemodel

#endif
