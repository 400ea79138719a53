// SPDX-License-Identifier: MIT
// The virtual PLC's request splitter (sim/RequestSplitter) fed what a line
// may carry to a PLC: noise, STX bytes anywhere, unknown commands, requests
// cut short, and sound requests among them, in arbitrary pieces; each chunk
// it hands out is answered by a virtual PLC.
//
// What must hold:
//   - pieces change nothing: the chunks, the bytes dropped and the bytes
//     held are the same fed whole or in the input's pieces;
//   - no byte is lost or made up: dropped + handed out + held = fed;
//   - a chunk starts with its only STX and is as long as its command says
//     (the five head bytes for an unknown one);
//   - every sound request on the line is handed out whole, in order,
//     whatever noise is around it;
//   - the PLC answers a chunk with nothing, a lone NAK or a framed reply of
//     the command's length, and a sound request for its station never with
//     a NAK.
#include "FuzzSupport.h"

#include "HexText.h"
#include "RequestSplitter.h"
#include "VirtualPlc.h"

#include <vector>

namespace {

using fuzz::Reader;

constexpr char kStx = 0x02;
constexpr quint8 kPlcStation = 1;

// A sound request: station, command and fields as hex text, ETX, checksum.
QByteArray SoundRequest(Reader &in)
{
    QByteArray body;
    hextext::append(body, in.u8() % 4 == 0 ? in.u8() : kPlcStation, 2);
    switch (in.u8() % 4) {
    case 0:
        body += "51";
        hextext::append(body, in.u16(), 4);
        hextext::append(body, in.u8(), 2);
        break;
    case 1: {
        body += "61";
        hextext::append(body, in.u16(), 4);
        const int n = in.u8() % 24;
        hextext::append(body, unsigned(n), 2);
        for (int i = 0; i < n; ++i)
            hextext::append(body, in.u8(), 2);
        break;
    }
    default:
        body += in.flag() ? "70" : "71";
        hextext::append(body, in.u16(), 4);
        break;
    }
    body.append(char(0x03));
    QByteArray r(1, kStx);
    r += body;
    hextext::append(r, hextext::sum(r, 1, r.size() - 1), 2);
    return r;
}

// Runs the splitter over the stream in the given pieces (none: whole).
struct Split
{
    std::vector<QByteArray> chunks;
    qint64 discarded = 0;
    int buffered = 0;
};

Split RunSplitter(const QByteArray &stream, const std::vector<int> &pieces)
{
    Split out;
    RequestSplitter s;
    int at = 0;
    size_t i = 0;
    while (at < stream.size()) {
        const int n = i < pieces.size() ? qMin(pieces[i], int(stream.size()) - at) : int(stream.size()) - at;
        ++i;
        s.append(stream.constData() + at, n);
        at += n;
        QByteArray chunk;
        while (s.next(&chunk))
            out.chunks.push_back(chunk);
    }
    out.discarded = s.discarded();
    out.buffered = s.buffered();
    return out;
}

VirtualPlc &Plc()
{
    static VirtualPlc plc(kPlcStation);
    return plc;
}

void CheckAnswer(const QByteArray &chunk, bool sound)
{
    const QByteArray reply = Plc().answer(chunk);
    if (reply.isEmpty()) {
        FUZZ_CHECK(!sound || fuzz::HexField(chunk, 1, 2) != kPlcStation, "a sound request for the PLC unanswered");
        return;
    }
    if (reply.size() == 1) {
        FUZZ_CHECK(reply.at(0) == 0x15 && !sound, "a one-byte answer %02x to a %s chunk", quint8(reply.at(0)),
                   sound ? "sound" : "broken");
        return;
    }
    const QByteArray command = chunk.mid(3, 2);
    const int want = command == "51" ? 10 + 2 * int(fuzz::HexField(chunk, 9, 2)) : 10;
    FUZZ_CHECK(reply.size() == want && reply.at(0) == 0x06 && reply.at(want - 3) == 0x03 &&
                   support::WithChecksum(reply.left(want - 2)) == reply,
               "a reply of %d bytes to a %s request", int(reply.size()), command.constData());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    std::vector<int> pieces(1 + in.u8() % 8);
    for (int &p : pieces)
        p = 1 + in.u8() % 24;

    // Segments of noise (any bytes) and sound requests, as the input says.
    QByteArray stream;
    std::vector<QByteArray> sound;
    while (!in.empty()) {
        const uint8_t how = in.u8();
        if (how < 96) {
            sound.push_back(SoundRequest(in));
            stream += sound.back();
        } else {
            stream += in.bytes(how % 32);
        }
    }

    const Split whole = RunSplitter(stream, {});
    const Split cut = RunSplitter(stream, pieces);
    FUZZ_CHECK(whole.chunks == cut.chunks && whole.discarded == cut.discarded && whole.buffered == cut.buffered,
               "pieces gave %d chunks, whole %d", int(cut.chunks.size()), int(whole.chunks.size()));

    qint64 handed = 0;
    size_t next = 0;  // the next sound request to find among the chunks
    for (const QByteArray &c : cut.chunks) {
        handed += c.size();
        FUZZ_CHECK(!c.isEmpty() && c.at(0) == kStx && c.indexOf(kStx, 1) < 0, "a chunk with STX %d",
                   int(c.indexOf(kStx, 1)));
        const int length = requestLength(c);
        FUZZ_CHECK(length == c.size() || (c.size() == 5 && length <= 0), "a chunk of %d bytes, length %d",
                   int(c.size()), length);
        const bool isSound = next < sound.size() && c == sound[next];
        if (isSound)
            ++next;
        CheckAnswer(c, isSound);
    }
    FUZZ_CHECK(next == sound.size(), "sound request %d of %d not handed out whole", int(next), int(sound.size()));
    FUZZ_CHECK(cut.discarded + handed + cut.buffered == stream.size(), "%lld dropped + %lld handed + %d held != %d",
               (long long)cut.discarded, (long long)handed, cut.buffered, int(stream.size()));
    return 0;
}
