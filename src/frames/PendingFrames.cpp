// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

// The record of a finished frame, its buffer included, is written over by
// the next frame instead of being freed and made again.
Protocol &AppendPendingFrame()
{
    Zentor_Electric &d = PLC_driver;
    QList<Protocol> &pending = d.protocolList;
    if (pending.isEmpty() && !d.finishedFrames.isEmpty()) {
        pending.swap(d.finishedFrames);
        return pending.first();
    }
    pending.append(Protocol());
    return pending.last();
}

void RemovePendingHead()
{
    Zentor_Electric &d = PLC_driver;
    QList<Protocol> &pending = d.protocolList;
    if (pending.size() == 1 && d.finishedFrames.isEmpty())
        pending.swap(d.finishedFrames);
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
