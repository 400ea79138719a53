// SPDX-License-Identifier: MIT
#include "ReplyFramer.h"

namespace {

constexpr char Etx = 0x03;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;
// ACK, ETX and the two checksum characters: the shortest reply of unknown
// length that can be whole.
constexpr int ShortestAnyLength = 4;
constexpr int NoiseShown = 64;

bool startsReply(char byte)
{
    return byte == Ack || byte == Nak;
}

}  // namespace

// With replyLen 0 there is nothing to wait for, and an empty request has no echo to match.
ReplyFramer::ReplyFramer(const QByteArray &request, int replyLen)
    : m_request(request)
    , m_replyLen(replyLen)
    , m_state(replyLen == 0 ? State::Done : request.isEmpty() ? State::Hunt : State::Echo)
{
    if (replyLen > 0)
        m_reply.reserve(qMin(replyLen, MaxReplyBytes));
}

// Counts every dropped byte but keeps only the first 64.
void ReplyFramer::dropAsNoise(const char *bytes, int size)
{
    m_noise += size;
    const int room = NoiseShown - m_noiseSeen.size();
    if (room > 0)
        m_noiseSeen.append(bytes, qMin(room, size));
}

int ReplyFramer::feed(const char *data, int size)
{
    int used = 0;
    while (used < size && m_state != State::Done)
        take(data[used++]);
    return used;
}

void ReplyFramer::take(char byte)
{
    switch (m_state) {
    case State::Echo:
        if (byte == m_request.at(m_echoMatched)) {
            if (++m_echoMatched == m_request.size()) {
                m_echoBytes = m_echoMatched;
                m_state = State::Hunt;
            }
            return;
        }
        // Not the echo after all: what matched was noise.
        dropAsNoise(m_request.constData(), m_echoMatched);
        m_state = State::Hunt;
        // The byte that broke the match may itself be the ACK or NAK, so it is looked at again as
        // in Hunt.
        take(byte);
        return;
    case State::Hunt:
        if (startsReply(byte))
            startReply(byte);
        else
            dropAsNoise(&byte, 1);
        return;
    case State::Body:
        if (startsReply(byte)) {
            // Must come before startReply(), which empties m_reply.
            dropAsNoise(m_reply.constData(), m_reply.size());
            startReply(byte);
            return;
        }
        m_reply.append(byte);
        if (whole())
            m_state = State::Done;
        return;
    case State::Done:
        return;
    }
}

void ReplyFramer::startReply(char byte)
{
    m_reply.clear();
    m_reply.append(byte);
    m_nak = byte == Nak;
    m_state = m_nak || whole() ? State::Done : State::Body;
}

bool ReplyFramer::whole() const
{
    const int n = m_reply.size();
    if (n >= MaxReplyBytes)
        return true;
    if (m_replyLen >= 0)
        return n >= m_replyLen;
    // ETX sits third from the end, before the two checksum characters: with 6 bytes in, it must be
    // at index 3.
    return n >= ShortestAnyLength && m_reply.at(n - 3) == Etx;
}

int ReplyFramer::bytesStillNeeded() const
{
    if (m_state == State::Done)
        return 0;
    const int wanted = m_replyLen >= 0 ? qMin(m_replyLen, MaxReplyBytes) : ShortestAnyLength;
    const int have = m_state == State::Body ? m_reply.size() : 0;
    // Until the first byte of an echo, the line may as well not echo.
    const int echoLeft = m_state == State::Echo && m_echoMatched > 0 ? m_request.size() - m_echoMatched : 0;
    // With replyLen 10, 4 bytes in Body leave 6; 3 bytes matched of an 8-byte echo leave 10 + 5 =
    // 15. A reply of unknown length can outgrow the shortest one, hence at least 1 until it is
    // whole.
    return qMax(1, wanted - have + echoLeft);
}
