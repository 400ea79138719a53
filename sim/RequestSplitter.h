// SPDX-License-Identifier: MIT
// Finds request frames in the byte stream that arrives on the line.
//
// A request is STX, two station digits, two command characters and then a
// length fixed by the command, "61"'s by its byte count too (FrameLayout.h).
#ifndef SIM_REQUEST_SPLITTER_H
#define SIM_REQUEST_SPLITTER_H

#include <QByteArray>
#include <QtGlobal>

constexpr int RequestNeedMore = 0;  // the head is too short to tell
constexpr int RequestUnknown = -1;  // not a command we know, or "61" with a non-hex count

// Length of the whole request whose first bytes are `head` (head[0] is the
// STX), or RequestNeedMore / RequestUnknown.
int requestLength(const QByteArray &head);

// Collects bytes as they come and hands out one chunk at a time for the PLC
// to answer.
//
// Bytes before an STX are line noise and are dropped. No byte of a sound
// request after its first is an STX (the rest is hex text and ETX), so an STX
// inside a frame that has not yet completed means the sender gave up on it:
// the broken part is dropped and the new frame is taken from that STX. When
// the command is unknown the five head bytes (STX, station, command) are
// handed out on their own, so the PLC can refuse them at once rather than
// leave the sender waiting, and what follows is dropped up to the next STX.
class RequestSplitter
{
public:
    void append(const QByteArray &bytes);
    void append(const char *bytes, int size);

    // Takes the next chunk to answer; false when no complete one is held.
    bool next(QByteArray *chunk);

    qint64 discarded() const { return m_discarded; }
    int buffered() const { return m_buffer.size(); }

private:
    void drop(int count);

    QByteArray m_buffer;
    qint64 m_discarded = 0;
};

#endif
