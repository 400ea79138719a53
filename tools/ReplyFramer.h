// SPDX-License-Identifier: MIT
// Finds the PLC's reply in what a serial line brings back after a frame.
//
// A real line brings more than the reply: a two-wire RS-485 adapter echoes
// the request, direction switching leaves a noise byte or two, a late answer
// to an earlier frame may still be arriving. A reply starts with ACK (a good
// answer) or NAK (a lone byte: the PLC refused the frame), and neither byte
// occurs again inside a reply, so:
//   - an echo of the request's own bytes at the very start is dropped;
//   - every byte before the first ACK or NAK is noise and is dropped;
//   - an ACK or NAK inside a reply being collected means what came before it
//     was noise after all: collection starts again from it;
//   - the reply is whole with replyLen bytes from its ACK (replyLen -1: with
//     an ETX and two checksum characters), or with a lone NAK; a reply that
//     never ends is cut at MaxReplyBytes.
// What the framer hands over is still checked by the driver (checksum and
// length); it only decides where a reply starts and ends.
#ifndef TOOLS_REPLY_FRAMER_H
#define TOOLS_REPLY_FRAMER_H

#include <QByteArray>

class ReplyFramer
{
public:
    static constexpr int MaxReplyBytes = 8192;

    // replyLen as the driver's pending frame gives it; -1 for any length.
    ReplyFramer(const QByteArray &request, int replyLen);

    // Takes the next bytes from the line; returns how many it used. Bytes
    // after a whole reply are not used: they are the caller's to drop.
    int feed(const char *data, int size);

    bool complete() const { return m_state == State::Done; }
    bool nak() const { return m_nak; }
    // The reply from its first byte, whole or as far as it came.
    const QByteArray &reply() const { return m_reply; }
    int echoBytes() const { return m_echoBytes; }
    int noiseBytes() const { return m_noise; }
    // The noise bytes themselves, as far as a trace line shows them.
    const QByteArray &noise() const { return m_noiseSeen; }
    // At least this many more bytes are needed for a whole reply (0 once it
    // is whole); a caller may sleep their line time before looking again.
    int bytesStillNeeded() const;

private:
    enum class State { Echo, Hunt, Body, Done };
    void take(char byte);
    void startReply(char byte);
    void dropAsNoise(const char *bytes, int size);
    bool whole() const;

    QByteArray m_request;
    int m_replyLen;
    State m_state;
    int m_echoMatched = 0;
    int m_echoBytes = 0;
    int m_noise = 0;
    bool m_nak = false;
    QByteArray m_reply;
    QByteArray m_noiseSeen;
};

#endif
