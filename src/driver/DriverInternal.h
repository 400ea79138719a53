// SPDX-License-Identifier: MIT
// Internal operations of the driver: free functions over PLC_driver. They are
// hidden from the host by the linker script; the unit tests call them.
#ifndef DRIVER_INTERNAL_H
#define DRIVER_INTERNAL_H

#include "driver/Zentor_Electric.h"
#include "image/RegisterKinds.h"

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

// Appends a copy of a write record unless the write list is full; the
// caller holds the list lock. Returns the write list's entries.
qint32 AppendWriteRecord(const RW_VAR &var);

// Scheduler.
void quiryReadFinish(QList<RW_VAR> &list);
qint32 DealDataOfLocalArea(const QByteArray *reply, qint32 length);

#if defined(__SANITIZE_THREAD__)
#define ZENTOR_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZENTOR_THREAD_SANITIZER 1
#endif
#endif

// Holds one of the driver's mutexes for a scope. They are not recursive, so
// QBasicMutex's inline lock and unlock do what QMutex's library calls do after
// asking whether they are (every transaction and screen read locks); a
// ThreadSanitizer build calls QMutex's, which its stress test annotates.
class ScopedLock
{
public:
    explicit ScopedLock(QMutex &mutex) : m_mutex(mutex)
    {
#ifdef ZENTOR_THREAD_SANITIZER
        m_mutex.lock();
#else
        m_mutex.QBasicMutex::lock();
#endif
    }
    ~ScopedLock()
    {
#ifdef ZENTOR_THREAD_SANITIZER
        m_mutex.unlock();
#else
        m_mutex.QBasicMutex::unlock();
#endif
    }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;

private:
    QMutex &m_mutex;
};

// `to` takes from's value by sharing it, inline (the assignments of QString
// and QByteArray are library calls), and not at all when it already has it.
template <typename T>
inline void Share(T &to, const T &from)
{
    if (!to.isSharedWith(from)) {
        T copy(from);
        to.swap(copy);
    }
}

// A variable's record as its assignment copies it; every frame carries one.
inline void CopyVariable(RW_VAR &to, const RW_VAR &from)
{
    to.reqType = from.reqType;
    to.reqId = from.reqId;
    to.rwFlag = from.rwFlag;
    to.comParam1 = from.comParam1;
    to.comParam2 = from.comParam2;
    to.userData = from.userData;
    Share(to.regType, from.regType);
    Share(to.regText, from.regText);
    to.userData2 = from.userData2;
    to.startAddr = from.startAddr;
    to.station = from.station;
    to.count = from.count;
    to.bitOffset = from.bitOffset;
    to.bitCount = from.bitCount;
    Share(to.data, from.data);
}

// Frame builders. Each appends the frames of one request to protocolList.
// AppendPendingFrame gives the record of a new frame at the end of the list,
// which may be a finished one's: the caller sets every member. The head's
// record leaves the list through RemovePendingHead once its reply is taken.
// SetFrames reports the frames of the request just built in COM_INFO
// (frameTotal, frameDone 0).
Protocol &AppendPendingFrame();
void RemovePendingHead();
void SetFrames(int frames);
void ReadRegister(const RW_VAR *var);
void ReadBool(const RW_VAR *var);
void ReadAnalog(const RW_VAR *var);
void WriteRegister(const RW_VAR *var);
void WriteBool(const RW_VAR *var);
void WriteAnalog(const RW_VAR *var);
// Writes value into a one-register "61" frame (its value digits and
// checksum), which is made 15 bytes long.
void PutWriteBackValue(QByteArray &frame, quint16 value);

// Reply validation and storing.
qint32 CheckGetData(const QByteArray *reply, qint32 length);
void SaveToLocalDataErea(const QByteArray *reply);
void SaveBitToUC(const QByteArray *reply, Area<quint8> area);
void SaveWordToUS(const QByteArray *reply, Area<quint16> area);
void SaveWordToUI(const QByteArray *reply, Area<quint32> area);

// Writing values into the image.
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
