// SPDX-License-Identifier: MIT
// Internal operations of the driver: free functions over PLC_driver. They are
// hidden from the host by the linker script; the unit tests call them.
#ifndef DRIVER_INTERNAL_H
#define DRIVER_INTERNAL_H

#include "driver/DriverState.h"
#include "driver/Zentor_Electric.h"
#include "image/RegisterKinds.h"

#include <QMutexLocker>

// The host's numbers, named; their values are the host's ABI.

// RW_VAR rwFlag.
constexpr qint32 kReadRequest = 0;
constexpr qint32 kWriteRequest = 1;
constexpr qint32 kSpecialStore = 2;  // marks a frame for SpecialRegisterSave

// The list the frame on the line came from (comMode).
constexpr qint32 kModeCyclicRead = 0;
constexpr qint32 kModeWrite = 1;
constexpr qint32 kModeOnceRead = 2;
constexpr qint32 kModeNone = 100;  // no request issued yet

// The write and one-shot lists take at most this many turns in a row.
constexpr qint32 kTurnsInARow = 5;
// Entries the write and one-shot lists hold at the most.
constexpr int kListLimit = 1024;

// Status of a completion notice.
constexpr qint32 kNoticeGood = 1;
constexpr qint32 kNoticeAbandoned = 2;

// COM_INFO writeMode that queues host writes for the PLC.
constexpr qint32 kWriteModeQueue = 2;

// CheckGetData's verdict on a reply.
constexpr qint32 kReplyRefused = 0;
constexpr qint32 kReplyHasData = 1;      // a good read reply
constexpr qint32 kReplyAcknowledges = 2;  // a good acknowledgement of a write

// Families of result codes (GetDriverReturnValue); the driver makes 0 to 3.
constexpr qint32 kFamilyGood = 0;
constexpr qint32 kFamilyBadData = 1;
constexpr qint32 kFamilyNoReply = 2;
constexpr qint32 kFamilyWrongLength = 3;
constexpr qint32 kResultGood = 1;

// The write and one-shot lists' cap. A write or read refused at the cap
// never reads as queued: the call that offered it returns 0, and a request
// of which other parts are queued already is marked failed, so that its one
// notice says 2 (MarkFailedIfQueued). SetRegisterData queues all the records
// of a call or none (WriteListHasRoom first).
// The caller of each holds the list lock.
inline bool WriteListHasRoom(qint64 records) { return PLC_driver.writeList.size() + records <= kListLimit; }
// Appends a copy of a write record when the list has room. Returns the write
// list's entries after it, or 0 when the list was full and nothing was
// appended. A negative count appends nothing and returns the entries.
qint32 AppendWriteRecord(const RW_VAR &var);
// Marks the request of var failed when the list holds other parts of it.
void MarkFailedIfQueued(const QList<RW_VAR> &list, const RW_VAR &var);
// The failed marks of the write list or of the one-shot list.
QVector<RequestKey> &FailedParts(const QList<RW_VAR> &list);
// A list about to take an entry, or just left by one, that is empty holds
// no part of a marked request: its marks go (a host may empty a list).
void ForgetIfEmpty(const QList<RW_VAR> &list);

// True on a thread while it runs the completion callback, which it does
// holding the list lock. A call the callback makes back into the driver
// then works under that hold (ListLock) instead of waiting for itself.
extern thread_local bool inNotice;

// The list lock as the host's entry points take it: taken and released
// around the call's own work, except on the thread that is inside the
// completion callback, which holds it already (the mutex is not recursive).
class ListLock
{
public:
    ListLock() : m_mutex(inNotice ? nullptr : &PLC_driver.listMutex)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~ListLock()
    {
        if (m_mutex)
            m_mutex->unlock();
    }

private:
    Q_DISABLE_COPY(ListLock)
    QMutex *m_mutex;
};

// Scheduler and reply classification.
void quiryReadFinish(QList<RW_VAR> &list);
qint32 DealDataOfLocalArea(const QByteArray *reply, qint32 length);

// A read reply's data bytes, decoded in the pass that adds them to the
// checksum (CheckReply) and stored from here: count 0 when the reply was
// not decoded so (a frame whose numbers the host changed, a reply longer
// than any frame asks for). At most a frame's byte count field of bytes.
struct ReplyBytes
{
    static constexpr int kMost = 255;
    quint8 at[kMost];
    int count = 0;
};

// The result code of a reply of `length` bytes to frame (1 good, else the
// family's code for the frame's reqType), and whether it carries read data
// to store; bytes, when given, receives that data decoded.
struct ReplyVerdict
{
    qint32 code;
    bool hasData;
};
ReplyVerdict ClassifyReply(const QByteArray &reply, qint32 length, const Protocol &frame,
                           ReplyBytes *bytes = nullptr);

// A frame's copy of its variable. A record that holds the variable's texts
// already (a cyclic entry's own record) takes its numbers only; any other is
// copied, then moved into: QString's and QByteArray's copies and moves are
// inline reference counts and swaps, their assignments library calls.
inline void CopyVariable(RW_VAR &to, const RW_VAR &from)
{
    if (!to.regType.isSharedWith(from.regType) || !to.regText.isSharedWith(from.regText) ||
        !to.data.isSharedWith(from.data)) {
        to = RW_VAR(from);
        return;
    }
    static constexpr qint32 RW_VAR::*kNumbers[] = {
        &RW_VAR::reqType,   &RW_VAR::reqId,     &RW_VAR::rwFlag,    &RW_VAR::comParam1,
        &RW_VAR::comParam2, &RW_VAR::userData,  &RW_VAR::userData2, &RW_VAR::startAddr,
        &RW_VAR::station,   &RW_VAR::count,     &RW_VAR::bitOffset, &RW_VAR::bitCount};
    for (qint32 RW_VAR::*n : kNumbers)
        to.*n = from.*n;
}

// Frame builders. Each appends the frames of one request to protocolList
// (ReadRegister and WriteRegister look the kind up; ReadRequest and
// WriteRequest are given it). AppendPendingFrame gives the record of a new
// frame at the end of the list, which may be a finished one's (the caller
// sets every member), and keeps the request's kind for its replies; the
// scheduler takes the head's record off the list once its reply is taken.
// SetFrames reports the frames of the request just built in COM_INFO
// (frameTotal, frameDone 0).
Protocol &AppendPendingFrame(const RegisterKind &kind);
inline void SetFrames(int frames)
{
    if (COM_INFO *ci = PLC_driver.comInfo) {
        ci->frameTotal = frames;
        ci->frameDone = 0;
    }
}
// The cyclic read list's frames. ReadCyclicEntry frames the list's head
// through its slot in driverState.cyclicFrames: a read of one frame from the
// slot's frame and record, a longer one by ReadRequest (the scheduler turns
// the list and the slots with it). The list lock held.
void ReadCyclicEntry(const RW_VAR &entry);
void ReadRequest(const RW_VAR &var, const RegisterKind &kind);
void WriteRequest(const RW_VAR &var, const RegisterKind &kind);
void ReadRegister(const RW_VAR *var);
void ReadBool(const RW_VAR *var);
void ReadAnalog(const RW_VAR *var);
void WriteRegister(const RW_VAR *var);
void WriteBool(const RW_VAR *var);
void WriteAnalog(const RW_VAR *var);
// build(var, kind) when var is of a bit kind (bits true) or of a word kind
// (false): ReadBool, ReadAnalog, WriteBool and WriteAnalog.
void BuildIfUnit(const RW_VAR *var, bool bits, void (*build)(const RW_VAR &, const RegisterKind &));
// Writes value into a one-register "61" frame (its value digits and
// checksum), which is made 15 bytes long.
void PutWriteBackValue(QByteArray &frame, quint16 value);

// Reply validation and storing. CheckGetData and SaveToLocalDataErea work
// on the first pending frame, CheckReply and StoreReply on the frame given
// (with the data CheckReply decoded, where it did).
qint32 CheckReply(const QByteArray &reply, qint32 length, const Protocol &frame, ReplyBytes *bytes = nullptr);
qint32 CheckGetData(const QByteArray *reply, qint32 length);
void StoreReply(const QByteArray &reply, const Protocol &frame, const RegisterKind &kind,
                const ReplyBytes *bytes = nullptr);
void SaveToLocalDataErea(const QByteArray *reply);
void SaveBitToUC(const QByteArray *reply, Area<quint8> area);
void SaveWordToUS(const QByteArray *reply, Area<quint16> area);
void SaveWordToUI(const QByteArray *reply, Area<quint32> area);

// Writing values into the image (the data lock taken inside).
void StoreWrite(const RW_VAR &var, const RegisterKind &kind);
void WriteDataToLocal(const RW_VAR *var);
void SetBitToUC(qint32 start, Area<quint8> area, const QByteArray *value, qint32 count);
void SetBitToUS(qint32 start, Area<quint16> area, const QByteArray *value, qint32 count);
void SetWordToUS(qint32 start, Area<quint16> area, const QByteArray *value, qint32 count);
void SetWordToUI(qint32 start, Area<quint32> area, const QByteArray *value, qint32 count);

// Reading values for the host.
void GetBitFromUC(QByteArray &out, Area<quint8> area, qint32 start, qint32 count);
void GetBitFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count);
void GetWordFromUS(QByteArray &out, Area<quint16> area, qint32 start, qint32 count);
void GetWordFromUI(QByteArray &out, Area<quint32> area, qint32 start, qint32 count);

// Read-list building: cuts a variable of count units into pieces within
// the limit and appends them to the staging list.
struct PieceLimit;
void WhetherGroup(qint32 count, const PieceLimit &limit, RW_VAR &templ, QList<RW_VAR> &staging);

// Address services.
qint32 fn_checkAddrType(QString &message, QString regType, qint32 language, qint32 addrType);
// first: the kind's first address; entries before it are replaced by it.
qint32 Dec_MultiCopy(QStringList &texts, QVector<qint32> &numbers, qint32 base, qint32 entriesPlusOne,
                     qint32 step, qint32 largest, QString replacement, qint32 first = 0);

// The largest number of units one host access or request handles: the whole
// 64 KiB address space of the PLC. Larger counts are cut to it, so no
// argument can make the driver allocate without bound.
constexpr qint32 kMaxAccessUnits = 65536;

#endif
