// SPDX-License-Identifier: MIT
// What the driver keeps for itself beside PLC_driver: nothing here is in the
// installed header, so the host's view of the driver object never changes
// with it.
#ifndef DRIVER_STATE_H
#define DRIVER_STATE_H

#include "driver/Zentor_Electric.h"

#include <QVector>

#include <atomic>

struct RegisterKind;

// The frame of one cyclic read-list entry, kept from one turn of the list to
// the next: the bytes of a read do not change while the entry does not. The
// key (kind, station, startAddr, count) is what the bytes were built from
// and is checked on every use, so an entry the host changed in place, or a
// list it rebuilt, gets its frame anew.
struct CyclicFrame
{
    QString kindText;  // the entry's kind text `kind` was found for, a counted copy
    const RegisterKind *kind = nullptr;
    const RegisterKind *frameKind = nullptr;
    qint32 station = 0;
    qint32 startAddr = 0;
    qint32 count = 0;
    QByteArray frame;  // the request; the record's frame is a counted copy of it
    // The entry's record while it is off the line (one node, or none before
    // the first turn): its texts are the entry's already, so taking it on the
    // line again copies numbers only.
    QList<Protocol> record;
};

// A host request as its completion notice names it.
struct RequestKey
{
    qint32 reqType;
    qint32 reqId;
    bool operator==(const RequestKey &o) const { return reqType == o.reqType && reqId == o.reqId; }
};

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

    // One frame for each read-list entry, turning with the list: slot
    // cyclicHead is the list head's. pendingSlot is the slot whose record is
    // on the line (-1: the frame came from elsewhere), where it goes back
    // once its reply is taken. The communication thread's.
    QVector<CyclicFrame> cyclicFrames;
    int cyclicHead = 0;
    int pendingSlot = -1;

    // Number of the last SetRegisterData request (each call is one host
    // request, reqType 0, with a number of its own). Host threads.
    std::atomic<qint32> hostWriteSeq{0};

    // Requests of the write list and of the one-shot list of which a part
    // was abandoned, or refused at the list's cap, while other parts of them
    // are still queued: their one notice says 2, whichever part finishes
    // last. Under the list lock; a list found empty forgets its marks (the
    // host may have emptied it itself).
    QVector<RequestKey> failedWrites;
    QVector<RequestKey> failedOnceReads;

    // Set while a thread is inside ComCommunication or DataCom: a second
    // thread entering either is refused, so the pending frames and the
    // scheduler's counters are never changed by two threads at once.
    std::atomic<bool> polling{false};
};

extern DriverState driverState;

// Puts PLC_driver and driverState back as loading the library left them.
// The tests and benchmarks, which run many drivers' lives in one process, use
// it; the library itself never does.
void ResetDriver();

#endif
