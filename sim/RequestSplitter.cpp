// SPDX-License-Identifier: MIT
#include "RequestSplitter.h"

#include "FrameLayout.h"
#include "HexText.h"

namespace {

using plcframe::HeadSize;
constexpr int WriteCountEnd = plcframe::WriteDataPos;  // "61" needs its byte count to know its length

// The bytes it took to tell that a frame is unknown: for a write with a
// count that is no hex, the count too. An STX among them means the sender
// gave up on the frame, whether the bytes came at once or one by one.
int unknownAfter(const QByteArray &head)
{
    return plcframe::isCommand(head.constData(), plcframe::WriteWords) ? WriteCountEnd : HeadSize;
}

}  // namespace

int requestLength(const QByteArray &head)
{
    if (head.size() < HeadSize)
        return RequestNeedMore;
    const char *h = head.constData();
    if (plcframe::isCommand(h, plcframe::Read))
        return plcframe::ReadRequestSize;
    if (plcframe::isCommand(h, plcframe::SetBit) || plcframe::isCommand(h, plcframe::ResetBit))
        return plcframe::BitRequestSize;
    if (plcframe::isCommand(h, plcframe::WriteWords)) {
        if (head.size() < WriteCountEnd)
            return RequestNeedMore;
        unsigned count = 0;
        if (!hextext::read(head, plcframe::CountPos, plcframe::CountDigits, &count))
            return RequestUnknown;
        return plcframe::WordWriteRequestSize(int(count));
    }
    return RequestUnknown;
}

void RequestSplitter::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

void RequestSplitter::append(const char *bytes, int size)
{
    m_buffer.append(bytes, size);
}

void RequestSplitter::drop(int count)
{
    m_buffer.remove(0, count);
    m_discarded += count;
}

bool RequestSplitter::next(QByteArray *chunk)
{
    for (;;) {
        const int start = m_buffer.indexOf(plcframe::Stx);
        if (start < 0) {
            drop(m_buffer.size());
            return false;
        }
        drop(start);

        const int length = requestLength(m_buffer);
        int span = m_buffer.size();
        if (length > 0)
            span = qMin(length, span);
        else if (length == RequestUnknown)
            span = unknownAfter(m_buffer);
        const int restart = m_buffer.indexOf(plcframe::Stx, 1);
        if (restart > 0 && restart < span) {
            drop(restart);
            continue;
        }
        if (length == RequestUnknown) {
            *chunk = m_buffer.left(HeadSize);
            // The rest of the refused frame is dropped as noise before the
            // next STX.
            m_buffer.remove(0, HeadSize);
            return true;
        }
        if (length == RequestNeedMore || m_buffer.size() < length)
            return false;
        *chunk = m_buffer.left(length);
        m_buffer.remove(0, length);
        return true;
    }
}
