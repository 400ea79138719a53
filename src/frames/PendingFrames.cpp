#include "driver/DriverInternal.h"

namespace {

// The record of the last frame whose reply was taken, buffer and all: the
// next frame is written into it, so a frame on the line costs no allocation
// of a record and a buffer, and no freeing of them afterwards. Like
// protocolList, it is touched by the communication thread only.
QList<Protocol> finished;

}  // namespace

Protocol &AppendPendingFrame()
{
    QList<Protocol> &pending = PLC_driver.protocolList;
    if (pending.isEmpty() && !finished.isEmpty()) {
        pending.swap(finished);
        return pending.first();
    }
    pending.append(Protocol());
    return pending.last();
}

void RemovePendingHead()
{
    QList<Protocol> &pending = PLC_driver.protocolList;
    if (pending.size() == 1 && finished.isEmpty())
        pending.swap(finished);
    else
        pending.removeFirst();
}

void SetFrames(int frames)
{
    if (COM_INFO *ci = PLC_driver.comInfo) {
        ci->frameTotal = frames;
        ci->frameDone = 0;
    }
}
