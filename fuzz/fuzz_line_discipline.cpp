// SPDX-License-Identifier: MIT
// The line discipline (line/LineDiscipline) driven over a simulated line and
// PLC (tests/support/LineModel.h) through exchanges and faults the input
// chooses: answers late by any time, dropped requests, requests taken and
// not answered, duplicated answers, NAKs (the PLC's, and ones noise made
// before the answer), broken checksums, data that is not
// hexadecimal, noise, answers in pieces or cut short; frames of several
// lengths, reads and writes, resends.
//
// What must hold: every answer the discipline hands over as a frame's own is
// an answer the PLC gave to that very frame (to one of its sends), or it is
// withdrawn by the time the line has brought everything it was going to. A duplicate followed at once by a dropped request
// is the one fault pair no host can see through (nothing ever comes that
// shows the copy for what it is), so the input never makes it.
#include "LineModel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

// Decisions from the front of the input; an exhausted input reads zeros.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    int Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

using linemodel::Fault;
using linemodel::Model;
using zentor::LineDiscipline;

constexpr qint64 Ms = 1000000;

QByteArray FrameFor(int choice)
{
    switch (choice % 7) {
    case 0: return linemodel::readFrame(1, 0x1C00, 2);
    case 1: return linemodel::readFrame(1, 0x1CC8, 2);  // the same length as 0
    case 2: return linemodel::readFrame(1, 0x0080, 1);  // a probe's length
    case 3: return linemodel::readFrame(1, 0x1D90, 8);
    case 4: return linemodel::writeFrame(1, 0x1C14, 1);
    case 5: return linemodel::writeFrame(1, 0x1CC8, 2);  // acks all alike
    default: return linemodel::readFrame(2, 0x1C00, 2);  // another station
    }
}

Fault FaultFrom(Reader &in)
{
    const int kind = in.Byte() % 14;
    const qint64 scale = in.Byte();
    switch (kind) {
    case 0: return {Fault::Late, scale * 40 * Ms};  // up to about 10 s
    case 1: return {Fault::Drop, 0};
    case 2: return {Fault::Silent, 0};
    case 3: return {Fault::Duplicate, (scale % 80) * Ms};
    case 4: return {Fault::Nak, 0};
    case 5: return {Fault::BadSum, 0};
    case 6: return {Fault::NonHex, 0};
    case 7: return {Fault::Noise, 1 + scale % 6};
    case 8: return {Fault::Pieces, 0};
    case 9: return {Fault::Truncate, 0};
    case 10: return {Fault::StrayNak, scale * Ms};  // a NAK that noise made, the answer behind it
    default: return {};
    }
}

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_line_discipline: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    LineDiscipline::Settings s;
    s.byteNs = 1041667;
    s.timeoutNs = (20 + in.Byte() % 200) * Ms;
    s.holdFrames = in.Byte() & 1;
    // The simulated PLC names station and command in its answers, as the
    // virtual PLC does: checked from the first answer on (two stations share
    // the line).
    s.headerCheck = LineDiscipline::HeaderCheck::On;
    Model m(s);
    // FUZZ_LINE_TRACE=1 shows what the discipline did, for reading a finding.
    static const bool traced = std::getenv("FUZZ_LINE_TRACE") != nullptr;
    if (traced) {
        m.d.setEventSink([&m](const LineDiscipline::Event &e) {
            std::fprintf(stderr, "%10.3f ms  %d %s  %s\n", m.now / 1e6, int(e.kind), e.bytes.toHex().constData(),
                         e.note.toUtf8().constData());
        });
    }
    m.turnaroundNs = (in.Byte() % 8) * Ms;
    std::map<int, Fault> faults;
    m.faultFor = [&faults](int i) {
        const auto it = faults.find(i);
        return it == faults.end() ? Fault() : it->second;
    };

    // Answers handed to a frame they were not the answer of, awaiting their
    // withdrawal; and those withdrawn.
    std::set<quint64> wrong;
    std::set<quint64> withdrawn;
    bool resend = false;
    bool copied = false;
    bool lateDrawn = false;
    QByteArray last;
    for (int step = 0; step < 40 && !in.Empty(); ++step) {
        const int plcNext = m.taken;
        for (int k = 0; k < 2; ++k) {
            Fault f = FaultFrom(in);
            if (faults.count(plcNext + k))
                continue;  // drawn at the step before
            if (f.kind == Fault::Duplicate && lateDrawn)
                f = Fault();
            if (f.kind == Fault::Late && f.ns >= s.timeoutNs && copied)
                f = Fault();
            if (copied && (f.kind == Fault::Drop || f.kind == Fault::Silent))
                f = Fault();
            // A line's first copy comes within the next frame's line time:
            // the discipline sees it for what it is, and from then on guards
            // every twin (a later first copy is recognised only by what
            // follows it).
            if (f.kind == Fault::Duplicate && !copied)
                f.ns = std::min<qint64>(f.ns, 3 * Ms);
            copied = copied || f.kind == Fault::Duplicate;
            lateDrawn = lateDrawn || (f.kind == Fault::Late && f.ns >= s.timeoutNs);
            faults[plcNext + k] = f;
        }
        const QByteArray frame = resend && (in.Byte() & 1) ? last : FrameFor(in.Byte());
        const bool same = resend && frame == last;
        if (traced)
            std::fprintf(stderr, "-- exchange %s%s\n", frame.toHex().constData(), same ? " (resend)" : "");
        const LineDiscipline::Outcome o = m.exchange(frame, same);
        if (traced)
            std::fprintf(stderr, "-- verdict %d %s %s\n", int(o.verdict), o.reply.toHex().constData(),
                         o.why.toUtf8().constData());
        for (quint64 id : m.d.takeWithdrawn())
            withdrawn.insert(id);
        if (o.verdict == LineDiscipline::Verdict::Answer) {
            const std::vector<QByteArray> answers = m.answersTo(frame);
            if (std::find(answers.begin(), answers.end(), o.reply) == answers.end()) {
                wrong.insert(o.answerId);
                if (traced)
                    std::fprintf(stderr, "-- WRONG: answer %llu\n", (unsigned long long)o.answerId);
            }
        }
        resend = o.verdict != LineDiscipline::Verdict::Answer;
        last = frame;
        if (in.Byte() % 4 == 0)
            m.idle(in.Byte() * 10 * Ms);
    }
    if (traced) {
        for (const auto &f : faults)
            std::fprintf(stderr, "fault at request %d: kind %d, %lld\n", f.first, int(f.second.kind), f.second.ns);
        for (std::size_t i = 0; i < m.answered.size(); ++i)
            std::fprintf(stderr, "answered %s -> %s\n", m.answered[i].frame.toHex().constData(),
                         m.answered[i].answer.toHex().constData());
    }
    m.drain();
    for (quint64 id : m.d.takeWithdrawn())
        withdrawn.insert(id);
    for (quint64 id : wrong)
        Check(withdrawn.count(id) == 1, "a wrong answer was handed over and never withdrawn");
    return 0;
}
