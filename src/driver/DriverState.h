// SPDX-License-Identifier: MIT
// What the driver keeps for itself beside PLC_driver: nothing here is in the
// installed header, so the host's view of the driver object never changes
// with it.
#ifndef DRIVER_STATE_H
#define DRIVER_STATE_H

#include "driver/Zentor_Electric.h"

#include <atomic>

struct RegisterKind;

struct DriverState
{
    // The request whose frames are in PLC_driver.protocolList, as it was
    // framed: the kind its replies are stored as (found once, when it was
    // framed) and the list whose head it finishes (comMode's values). The
    // communication thread's, like the pending frames.
    const RegisterKind *pendingKind = nullptr;
    qint32 pendingList = 100;  // kModeNone: none issued yet

    // The record of the last frame whose reply was taken, its list node and
    // frame buffer, written over by the next frame: a steady poll allocates
    // nothing. The communication thread's.
    QList<Protocol> spareFrame;

    // Number of the last SetRegisterData request (each call is one host
    // request, reqType 0, with a number of its own). Host threads.
    std::atomic<qint32> hostWriteSeq{0};
};

extern DriverState driverState;

// Puts PLC_driver and driverState back as loading the library left them.
// The tests and benchmarks, which run many drivers' lives in one process, use
// it; the library itself never does.
void ResetDriver();

#endif
