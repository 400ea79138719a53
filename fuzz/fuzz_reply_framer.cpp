// SPDX-License-Identifier: MIT
// The command-line host's reply framing (tools/ReplyFramer) fed what a line
// may bring after a frame: echo, noise, ACKs and NAKs anywhere, replies cut
// short or lengthened, in arbitrary pieces; then what follows, framed reply
// after reply as the wait for a quiet line frames late answers.
//
// What must hold:
//   - pieces change nothing: fed whole or in the input's pieces, the framer
//     ends in the same state (every observable);
//   - every byte it used is echo, noise or reply, and the noise it shows is
//     the start of the bytes between the echo and the reply; an echo is the
//     request's whole text at the very start; what it did not use follows a
//     whole reply;
//   - the reply is the used bytes' tail from their last ACK or NAK, holds no
//     other, and is whole exactly when a lone NAK, replyLen bytes (at most
//     MaxReplyBytes) or, for any length, the first ETX two bytes before its
//     end completes it;
//   - bytesStillNeeded: 0 once whole, else at least 1, and no reply grows
//     whole on fewer bytes than it said (unless an ACK, a NAK or the end of
//     a suspected echo came between).
#include "ReplyFramer.h"

#include "FuzzSupport.h"

#include <vector>

namespace {

using fuzz::Reader;

constexpr char kEtx = 0x03;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

bool StartsReply(char c) { return c == kAck || c == kNak; }

// A request as the driver sends one: STX, then characters that are never
// ACK or NAK; or none at all (the quiet-line wait frames without one).
QByteArray RequestFrom(Reader &in)
{
    const uint8_t how = in.u8();
    if (how < 32)
        return QByteArray();
    QByteArray r(1, 0x02);
    const int n = how % 24;
    for (int i = 0; i < n; ++i) {
        char c = char(in.u8());
        if (StartsReply(c))
            c = '0';
        r.append(c);
    }
    return r;
}

int ReplyLenFrom(Reader &in)
{
    static const int kLens[] = {-1, 0, 1, 4, 10, 12, 14, 18, 30, 264, 8191, 8192, 8193, 1 << 30};
    const uint8_t how = in.u8();
    if (how < 200)
        return kLens[how % (sizeof kLens / sizeof kLens[0])];
    return 10 + 2 * in.u8();
}

// Whether a reply of n bytes (from its ACK) is whole by its length rule.
bool WholeAt(const QByteArray &reply, int n, int replyLen)
{
    if (n >= ReplyFramer::MaxReplyBytes)
        return true;
    if (replyLen >= 0)
        return n >= replyLen;
    return n >= 4 && reply.at(n - 3) == kEtx;
}

struct Seen
{
    int at;          // bytes used so far
    int needed;      // bytesStillNeeded() there
    bool echoGuess;  // part of an echo matched, not yet all
};

void SameState(const ReplyFramer &a, const ReplyFramer &b)
{
    FUZZ_CHECK(a.complete() == b.complete() && a.nak() == b.nak() && a.reply() == b.reply() &&
                   a.echoBytes() == b.echoBytes() && a.noiseBytes() == b.noiseBytes() && a.noise() == b.noise() &&
                   a.bytesStillNeeded() == b.bytesStillNeeded(),
               "the framer ends differently fed in pieces");
}

// The framer after `used` bytes of `stream` checked against what the bytes
// say; `seen` are the states at the piece boundaries.
void CheckFramed(const ReplyFramer &f, const QByteArray &request, int replyLen, const QByteArray &stream, int used,
                 const std::vector<Seen> &seen)
{
    FUZZ_CHECK(used >= 0 && used <= stream.size(), "used %d of %d", used, int(stream.size()));
    FUZZ_CHECK(f.complete() || used == stream.size(), "bytes left unused before a whole reply");
    const QByteArray taken = stream.left(used);
    const QByteArray &reply = f.reply();

    // The echo: the request's whole text at the very start, or nothing.
    const int echo = f.echoBytes();
    FUZZ_CHECK(echo == 0 || (echo == request.size() && taken.startsWith(request)), "an echo of %d bytes", echo);
    if (!request.isEmpty() && taken.startsWith(request) && replyLen != 0)
        FUZZ_CHECK(echo == request.size(), "the request's echo at the start was not taken as one");

    // The reply: the tail from the last ACK or NAK.
    const int start = used - reply.size();
    FUZZ_CHECK(start >= echo && taken.mid(start) == reply, "the reply is not the tail of what was used");
    if (!reply.isEmpty()) {
        FUZZ_CHECK(StartsReply(reply.at(0)), "a reply starting with %02x", quint8(reply.at(0)));
        for (int i = 1; i < reply.size(); ++i)
            FUZZ_CHECK(!StartsReply(reply.at(i)), "ACK or NAK at %d inside the reply", i);
        FUZZ_CHECK(reply.at(0) != kNak || (reply.size() == 1 && f.complete() && f.nak()), "a NAK that is no lone NAK");
    }

    // Everything between the echo and the reply was noise.
    const int noise = f.noiseBytes();
    const int pendingEcho = used - echo - noise - reply.size();
    if (f.complete() || !reply.isEmpty() || noise > 0) {
        FUZZ_CHECK(pendingEcho == 0, "%d bytes used are neither echo, noise nor reply", pendingEcho);
    } else {
        // Still matching the start of an echo.
        FUZZ_CHECK(pendingEcho >= 0 && pendingEcho < qMax(1, int(request.size())) && request.startsWith(taken),
                   "%d bytes held as an echo", pendingEcho);
    }
    FUZZ_CHECK(f.noise() == taken.mid(echo, noise).left(64), "the noise shown is not the noise dropped");
    // An ACK or NAK is dropped as noise only as the start of a reply that a
    // later one restarted.
    if (reply.isEmpty()) {
        for (int i = echo; i < used; ++i)
            FUZZ_CHECK(!StartsReply(taken.at(i)), "an ACK or NAK at %d dropped as noise", i);
    }

    // Whole exactly when its rule first holds.
    const bool nak = !reply.isEmpty() && reply.at(0) == kNak;
    if (replyLen == 0) {
        FUZZ_CHECK(f.complete() && used == 0 && reply.isEmpty(), "a frame with no reply waits");
        return;
    }
    if (!reply.isEmpty() && !nak) {
        for (int n = 1; n < reply.size(); ++n)
            FUZZ_CHECK(!WholeAt(reply, n, replyLen), "the reply was whole at %d of %d bytes", n, int(reply.size()));
    }
    FUZZ_CHECK(f.complete() == (nak || (!reply.isEmpty() && WholeAt(reply, reply.size(), replyLen))),
               "complete %d for a reply of %d bytes", int(f.complete()), int(reply.size()));
    FUZZ_CHECK(f.nak() == (f.complete() && nak), "nak() %d", int(f.nak()));

    FUZZ_CHECK((f.bytesStillNeeded() == 0) == f.complete(), "still needed %d", f.bytesStillNeeded());
    // A reply that was on its way at a boundary needed at least what the
    // framer said there.
    if (f.complete() && !nak) {
        for (const Seen &s : seen) {
            if (s.echoGuess || s.at < start + 1)
                continue;
            FUZZ_CHECK(used - s.at >= s.needed, "whole after %d bytes, %d said needed", used - s.at, s.needed);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    const QByteArray request = RequestFrom(in);
    const int replyLen = ReplyLenFrom(in);
    // The pieces: sizes 1 to 32, drawn while they last, then the rest whole.
    std::vector<int> pieces(1 + in.u8() % 8);
    for (int &p : pieces)
        p = 1 + in.u8() % 32;
    // The stream: mostly the input's bytes, sometimes with the request (its
    // echo) in front, and now and then long runs for the size limit.
    QByteArray stream;
    const uint8_t shape = in.u8();
    if (shape & 1)
        stream += request;
    if ((shape & 0x0E) == 0x0E)
        stream += QByteArray(1, kAck) + QByteArray(ReplyFramer::MaxReplyBytes + in.u8(), '0');
    stream += in.bytes(in.left());

    ReplyFramer whole(request, replyLen);
    const int usedWhole = whole.feed(stream.constData(), stream.size());

    ReplyFramer cut(request, replyLen);
    std::vector<Seen> seen;
    int used = 0;
    for (size_t i = 0; used < stream.size() && !cut.complete(); ++i) {
        const int n = i < pieces.size() ? qMin(pieces[i], int(stream.size()) - used) : int(stream.size()) - used;
        const int got = cut.feed(stream.constData() + used, n);
        FUZZ_CHECK(got >= 0 && got <= n, "feed used %d of %d", got, n);
        FUZZ_CHECK(got == n || cut.complete(), "feed left bytes before a whole reply");
        used += got;
        const int matched = used - cut.echoBytes() - cut.noiseBytes() - int(cut.reply().size());
        seen.push_back({used, cut.bytesStillNeeded(), matched > 0});
    }
    FUZZ_CHECK(used == usedWhole, "%d bytes used in pieces, %d whole", used, usedWhole);
    SameState(whole, cut);
    if (cut.complete())
        FUZZ_CHECK(cut.feed(stream.constData(), stream.size()) == 0, "a whole reply took more bytes");
    CheckFramed(cut, request, replyLen, stream, used, seen);

    // What follows, framed reply after reply with no request, as the quiet
    // wait frames late answers; each framer gets what the last left.
    if (replyLen != 0 && cut.complete()) {
        int at = used;
        int framers = 0;
        while (at < stream.size()) {
            ReplyFramer late(QByteArray(), replyLen);
            const int got = late.feed(stream.constData() + at, stream.size() - at);
            FUZZ_CHECK(got >= 1, "a late framer used nothing");
            CheckFramed(late, QByteArray(), replyLen, stream.mid(at), got, {});
            at += got;
            ++framers;
            if (!late.complete())
                break;
        }
        FUZZ_CHECK(at == stream.size() && framers <= stream.size() - used, "late framing ended at %d of %d", at,
                   int(stream.size()));
    }
    return 0;
}
