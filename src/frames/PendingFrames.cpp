// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

Protocol &AppendPendingFrame(const RegisterKind &kind)
{
    QList<Protocol> &pending = PLC_driver.protocolList;
    QList<Protocol> &spare = driverState.spareFrame;
    driverState.pendingKind = &kind;
    if (pending.isEmpty() && !spare.isEmpty()) {
        pending.swap(spare);
        return pending.first();
    }
    pending.append(Protocol());
    return pending.last();
}

void RemovePendingHead()
{
    QList<Protocol> &pending = PLC_driver.protocolList;
    QList<Protocol> &spare = driverState.spareFrame;
    if (pending.size() == 1 && spare.isEmpty())
        pending.swap(spare);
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
