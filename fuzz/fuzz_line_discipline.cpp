// SPDX-License-Identifier: MIT
// The line discipline (line/LineDiscipline) driven over a simulated line and
// PLC (tests/support/LineModel.h) through exchanges and faults the input
// chooses: answers late by any time, dropped requests, requests taken and
// not answered, duplicated answers, NAKs, broken checksums, data that is not
// hexadecimal, noise, answers in pieces or cut short; frames of several
// lengths, reads and writes, resends.
//
// What must hold: every answer the discipline hands over as a frame's own is
// an answer the PLC gave to that very frame (to one of its sends), unless it
// is withdrawn before the next exchange is decided or the line has been
// listened to for a while. A duplicate followed at once by a dropped request
// is the one fault pair no host can see through (nothing ever comes that
// shows the copy for what it is), so the input never makes it.
#include "LineModel.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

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
    Model m(s);
    m.turnaroundNs = (in.Byte() % 8) * Ms;
    std::map<int, Fault> faults;
    m.faultFor = [&faults](int i) {
        const auto it = faults.find(i);
        return it == faults.end() ? Fault() : it->second;
    };

    // The answer handed over last that was not the frame's, awaiting its
    // withdrawal.
    quint64 wrongId = 0;
    bool resend = false;
    QByteArray last;
    for (int step = 0; step < 40 && !in.Empty(); ++step) {
        const int plcNext = m.taken;
        for (int k = 0; k < 2; ++k) {
            Fault f = FaultFrom(in);
            const auto before = faults.find(plcNext + k - 1);
            const bool afterCopy = before != faults.end() && before->second.kind == Fault::Duplicate;
            if (afterCopy && (f.kind == Fault::Drop || f.kind == Fault::Silent))
                f = Fault();
            if (!faults.count(plcNext + k))
                faults[plcNext + k] = f;
        }
        const QByteArray frame = resend && (in.Byte() & 1) ? last : FrameFor(in.Byte());
        const bool same = resend && frame == last;
        const LineDiscipline::Outcome o = m.exchange(frame, same);
        const quint64 withdrawn = m.d.takeWithdrawn();
        if (wrongId)
            Check(withdrawn == wrongId, "a wrong answer was handed over and not withdrawn");
        wrongId = 0;
        if (o.verdict == LineDiscipline::Verdict::Answer) {
            const std::vector<QByteArray> answers = m.answersTo(frame);
            const bool own = std::find(answers.begin(), answers.end(), o.reply) != answers.end();
            if (!own && withdrawn != o.answerId)
                wrongId = o.answerId;
        }
        resend = o.verdict != LineDiscipline::Verdict::Answer;
        last = frame;
        if (in.Byte() % 4 == 0)
            m.idle(in.Byte() * 10 * Ms);
    }
    if (wrongId) {
        m.idle(2000 * Ms);
        Check(m.d.takeWithdrawn() == wrongId, "the last wrong answer was never withdrawn");
    }
    return 0;
}
