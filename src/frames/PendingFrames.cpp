// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

Protocol &AppendPendingFrame(const RegisterKind &kind)
{
    QList<Protocol> &pending = PLC_driver.protocolList;
    QList<Protocol> &spare = driverState.spareFrame;
    driverState.pendingKind = &kind;
    driverState.pendingSlot = -1;
    if (pending.isEmpty() && !spare.isEmpty()) {
        pending.swap(spare);
        return pending.first();
    }
    pending.append(Protocol());
    return pending.last();
}

void RemovePendingHead()
{
    // The last frame's record goes back where it came from: its cyclic
    // entry's slot, or the spare.
    DriverState &s = driverState;
    QList<Protocol> &pending = PLC_driver.protocolList;
    if (pending.size() == 1) {
        QList<Protocol> &home = s.pendingSlot >= 0 && s.pendingSlot < s.cyclicFrames.size()
                                    ? s.cyclicFrames[s.pendingSlot].record
                                    : s.spareFrame;
        if (home.isEmpty()) {
            pending.swap(home);
            return;
        }
    }
    pending.removeFirst();
}

CyclicFrame &HeadCyclicFrame()
{
    DriverState &s = driverState;
    const int n = PLC_driver.readList.size();
    if (s.cyclicFrames.size() != n) {
        s.cyclicFrames.resize(n);
        if (s.cyclicHead >= n)
            s.cyclicHead = 0;
    }
    return s.cyclicFrames[s.cyclicHead];
}

void TakeCyclicRecord(CyclicFrame &slot, const RegisterKind &kind)
{
    DriverState &s = driverState;
    PLC_driver.protocolList.swap(slot.record);
    s.pendingKind = &kind;
    s.pendingSlot = s.cyclicHead;
    SetFrames(1);
}

void TurnReadList()
{
    QList<RW_VAR> &list = PLC_driver.readList;
    DriverState &s = driverState;
    if (list.isEmpty())
        return;
    list.move(0, list.size() - 1);
    if (++s.cyclicHead >= s.cyclicFrames.size())
        s.cyclicHead = 0;
}

void SetFrames(int frames)
{
    if (COM_INFO *ci = PLC_driver.comInfo) {
        ci->frameTotal = frames;
        ci->frameDone = 0;
    }
}
