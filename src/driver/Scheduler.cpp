// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

thread_local bool inNotice = false;

namespace {

// DataCom's reply when the host gives none: at namespace scope, so a call
// does not test a local static's guard (a barrier on ARM).
const QByteArray kNoReply;

inline qint32 Increment(qint32 v) { return qint32(quint32(v) + 1u); }

// The callback, with the thread marked as inside it for the time of the call
// (a call it makes back into the driver works under the list lock held).
void Notify(qint32 reqType, qint32 reqId, qint32 status)
{
    Zentor_Electric &d = PLC_driver;
    if (!d.callBackFunc)
        return;
    const bool outer = inNotice;
    inNotice = true;
    d.callBackFunc(d.comInfo ? d.comInfo->portId : 0, reqType, reqId, status);
    inNotice = outer;
}

// Completion notice for the head of list, unless a later entry belongs to the
// same host request (same reqType and reqId). A part that did not finish well
// marks its request failed: the notice after the request's last part says 2,
// so a success notice means that every part was answered.
void NotifyIfLast(const QList<RW_VAR> &list, qint32 status)
{
    if (list.isEmpty())
        return;
    const RequestKey key{list.constFirst().reqType, list.constFirst().reqId};
    QVector<RequestKey> &failed = FailedParts(list);
    for (int i = 1; i < list.size(); ++i) {
        const RW_VAR &e = list.at(i);
        if (e.reqType == key.reqType && e.reqId == key.reqId) {
            if (status != kNoticeGood && !failed.contains(key))
                failed.append(key);
            return;
        }
    }
    const int at = failed.indexOf(key);
    if (at >= 0) {
        failed.remove(at);
        status = kNoticeAbandoned;
    }
    Notify(key.reqType, key.reqId, status);
}

// The finished head leaves its list; curVar keeps a copy.
void RemoveHead(QList<RW_VAR> &list)
{
    if (!list.isEmpty()) {
        PLC_driver.curVar = list.first();
        list.removeFirst();
    }
    ForgetIfEmpty(list);
}

// Inside ComCommunication or DataCom; a second thread that enters either
// while one is inside is refused (entered() false) and changes nothing.
class PollGuard
{
public:
    PollGuard() : m_entered(!driverState.polling.exchange(true, std::memory_order_acquire)) {}
    ~PollGuard()
    {
        if (m_entered)
            driverState.polling.store(false, std::memory_order_release);
    }
    bool entered() const { return m_entered; }

private:
    Q_DISABLE_COPY(PollGuard)
    bool m_entered;
};

// An entry that no frame can be built for leaves as abandoned.
void DropHead(QList<RW_VAR> &list)
{
    NotifyIfLast(list, kNoticeAbandoned);
    RemoveHead(list);
}

// Frames the head of the one-shot list. A "D_bit" entry already names the D
// registers that hold its bits, so it is read and stored as those registers.
void ReadOnceHead(const RW_VAR &head)
{
    if (!IsDBit(head.regType)) {
        ReadRegister(&head);
        return;
    }
    RW_VAR asRegisters = head;
    asRegisters.regType = QLatin1String(DKind().text);
    ReadRequest(asRegisters, DKind());
}

inline void RemovePendingHead()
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

// The read list's head goes to its end, and the slots turn with it.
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

// The list the request on the line came from: which head its last reply
// finishes, with its completion notice. Under the list lock.
void FinishRequest(qint32 list)
{
    Zentor_Electric &d = PLC_driver;
    switch (list) {
    case kModeWrite:
        quiryReadFinish(d.writeList);
        RemoveHead(d.writeList);
        break;
    case kModeOnceRead:
        quiryReadFinish(d.onceReadList);
        RemoveHead(d.onceReadList);
        break;
    case kModeCyclicRead:
        TurnReadList();
        break;
    default:
        break;
    }
}

}  // namespace

void quiryReadFinish(QList<RW_VAR> &list)
{
    NotifyIfLast(list, PLC_driver.comFailed.load() ? kNoticeAbandoned : kNoticeGood);
}

QVector<RequestKey> &FailedParts(const QList<RW_VAR> &list)
{
    return &list == &PLC_driver.writeList ? driverState.failedWrites : driverState.failedOnceReads;
}

void ForgetIfEmpty(const QList<RW_VAR> &list)
{
    if (list.isEmpty())
        FailedParts(list).clear();
}

void MarkFailedIfQueued(const QList<RW_VAR> &list, const RW_VAR &var)
{
    const RequestKey key{var.reqType, var.reqId};
    QVector<RequestKey> &failed = FailedParts(list);
    if (failed.contains(key))
        return;
    for (const RW_VAR &e : list) {
        if (e.reqType == key.reqType && e.reqId == key.reqId) {
            failed.append(key);
            return;
        }
    }
}

Protocol *ComCommunication()
{
    Zentor_Electric &d = PLC_driver;
    const PollGuard guard;
    if (!guard.entered())
        return nullptr;  // another thread is polling (or the callback asks)
    if (!d.protocolList.isEmpty())
        return &d.protocolList.first();
    if (!d.comInfo)
        return nullptr;  // nothing can be framed before the host's record is known

    {
        QMutexLocker lock(&d.listMutex);
        // An entry for which no frame can be built leaves its turn at once, so
        // it never blocks the entries behind it: writes and one-shot reads are
        // dropped as abandoned, a cyclic entry goes to the end of its list.
        if (!d.writeList.isEmpty() && d.writeCount < kTurnsInARow) {
            d.comMode = kModeWrite;
            WriteRegister(&d.writeList.first());
            d.writeCount += 1;
            if (d.protocolList.isEmpty())
                DropHead(d.writeList);
        } else if (!d.onceReadList.isEmpty() && d.onceReadCount < kTurnsInARow) {
            d.comMode = kModeOnceRead;
            ReadOnceHead(d.onceReadList.first());
            d.onceReadCount += 1;
            if (d.protocolList.isEmpty())
                DropHead(d.onceReadList);
        } else if (!d.readList.isEmpty()) {
            d.comMode = kModeCyclicRead;
            ReadCyclicEntry(d.readList.first());
            d.writeCount = 0;
            d.onceReadCount = 0;
            if (d.protocolList.isEmpty())
                TurnReadList();
        } else {
            d.writeCount = 0;
            d.onceReadCount = 0;
            d.comInfo->listDone = 1;
        }
        driverState.pendingList = d.comMode;
    }
    return d.protocolList.isEmpty() ? nullptr : &d.protocolList.first();
}

qint32 DataCom(QByteArray *reply)
{
    Zentor_Electric &d = PLC_driver;
    DriverState &s = driverState;
    COM_INFO *ci = d.comInfo;
    const PollGuard guard;
    if (!guard.entered() || d.protocolList.isEmpty() || !ci)
        return 0;  // another thread is polling, or no frame is on the line
    const QByteArray &r = reply ? *reply : kNoReply;

    // 1. The reply against the frame on the line; a good read reply's data
    //    goes into the image (or the station's blocks) under the data lock,
    //    as the kind the request was framed as.
    const Protocol &frame = d.protocolList.constFirst();
    ReplyBytes data;
    const ReplyVerdict verdict = ClassifyReply(r, r.size(), frame, &data);
    if (verdict.hasData && s.pendingKind) {
        QMutexLocker lock(&d.dataMutex);
        StoreReply(r, frame, *s.pendingKind, &data);
    }

    // 2. A good reply finishes its frame; the request is done when none of
    //    its frames is left (frames are built only while none is pending;
    //    frameTotal and frameDone only report). A bad one is sent again until
    //    the retry limit is used up, then the request is abandoned.
    if (verdict.code == kResultGood) {
        d.comFailed.store(false);
        RemovePendingHead();
        ci->frameDone = Increment(ci->frameDone);
        if (!d.protocolList.isEmpty())
            return kResultGood;
    } else {
        {
            // A host thread rebuilding the read list resets the same two
            // words under the list lock.
            QMutexLocker lock(&d.listMutex);
            d.readCount = 0;
            ci->listDone = 0;
        }
        ci->retryCount = Increment(ci->retryCount);
        if (ci->retryCount <= ci->retryLimit)
            return 0;
        ci->retryCount = 0;
        while (!d.protocolList.isEmpty())
            RemovePendingHead();  // the records are kept for the next frames
        d.comFailed.store(true);
    }

    // 3. Count the pass of the read list, finish the request's variable in
    //    its list and give its notice.
    QMutexLocker lock(&d.listMutex);
    if (verdict.code == kResultGood && ci->listDone == 0) {
        d.readCount += 1;
        if (d.readCount > d.readList.size()) {
            d.readCount = 0;
            ci->listDone = 1;
        }
    }
    FinishRequest(s.pendingList);
    s.pendingKind = nullptr;
    return verdict.code;
}
