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
