// SPDX-License-Identifier: MIT
// Chief header of the driver: the records shared with the host, the driver
// object and the entry points the host calls.
//
// The host fixes the layouts of RW_VAR, Protocol, EXTENDVAR, Keyboard and
// COM_INFO: members stay in this order and these types, without gaps.
//
// Calling order
//   1. SetComInfo(&info), then RegistCallBackFuncIntf(callback, 0), before
//      any other entry point (the address services and GetDriverReturnValue
//      need neither).
//   2. Registration, at any time and from any thread: ReCreatReadVarList
//      (the cyclic list), AddListReadVar, AddListOnceReadVar, AddListWriteVar.
//   3. The polling loop, on one communication thread: p = ComCommunication();
//      when p is not null, send p->frame, collect the reply and call
//      DataCom(&reply) exactly once; when it is null, ask again a little later.
//   4. Data access, at any time and from any thread: GetRegisterData,
//      SetRegisterData.
//   5. Stop polling and data access before the library is unloaded.
//
// Threads and locks
//   The driver has no thread, no timer and no I/O: no entry point touches the
//   line, sleeps or waits for the PLC. Two non-recursive mutexes, held only
//   for a call's own work: the list lock (PLC_driver.listMutex: the cyclic,
//   write and one-shot lists) and the data lock (PLC_driver.dataMutex: the
//   register image and the per-station blocks). Where both are held, the list
//   lock is taken first. The pending frames belong to the communication
//   thread and are touched without a lock.
//
// Register numbers are indexes within a kind, as AddrStringToInt makes them
// from the address text: "X"/"Y" octal ("17" is 15), "SM"/"SD" from 9000,
// "32CV" from 200, the address itself otherwise.
// Host value bytes (GetRegisterData, SetRegisterData, RW_VAR::data): one byte
// 0 or 1 per bit; two bytes per 16-bit register, least significant first;
// "32CV": four bytes per 32-bit register, least significant first, with counts
// in 16-bit halves (two per register).
#ifndef ZENTOR_ELECTRIC_H
#define ZENTOR_ELECTRIC_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>

// One register variable: a read or write request for one register or a run of
// consecutive registers of one kind at one station. The driver copies the
// record into its lists; it keeps no pointer to the host's. Members the
// driver does not name below are carried unchanged and never read.
struct RW_VAR
{
    qint32 reqType;    // host request class, 1..11: picks the result codes
                       // (11 + class, 41 + class, 71 + class); cyclic blocks
                       // and SetRegisterData's writes carry 0
    qint32 reqId;      // host request number; (reqType, reqId) names the
                       // request in its completion notice; cyclic blocks -1
    qint32 rwFlag;     // 0 read, 1 write (anything else: every reply refused)
    qint32 comParam1;  // copy of COM_INFO devParam1, carried
    qint32 comParam2;  // copy of COM_INFO devParam2, carried
    qint32 userData;   // carried
    QString regType;   // kind text, exact and case-sensitive: "X", "Y", "M",
                       // "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV"
    QString regText;   // carried
    qint32 userData2;  // carried
    qint32 startAddr;  // first register number (bit number for bit kinds)
    qint32 station;    // PLC station, 0..255, sent in every frame
    qint32 count;      // units: bits for bit kinds, 16-bit units for word
                       // kinds (two per "32CV" register)
    qint32 bitOffset;  // set to 0 by the driver
    qint32 bitCount;   // set to 0 by the driver
    QByteArray data;   // value bytes of a write (host value layout)
};

// One request frame waiting for its reply, as ComCommunication hands it out.
// The host reads frame and replyLen (and may look at var); the record stays
// the driver's and is valid only until the next DataCom.
struct Protocol
{
    QByteArray frame;  // the bytes to send: STX station command fields ETX checksum
    qint32 frameLen;   // bytes in frame
    qint32 replyLen;   // bytes of the whole reply from its ACK (10 for a write's
                       // acknowledgement, 10 + data for a read); -1: any length,
                       // the reply ends with ETX and two checksum characters
    qint32 dataPos;    // first data character in the reply
    qint32 dataLen;    // number of data characters in the reply
    RW_VAR var;        // copy of the variable the frame was built from
    qint32 spare1;
    qint32 spare2;
    qint32 spare3;
};

// The value of one byte of bits, one 16-bit register or one half of a "32CV"
// register of one station: where values live when COM_INFO multiStation is
// set (PLC_driver.extendList, under the data lock). The host reads values
// with GetRegisterData, not from these blocks.
struct EXTENDVAR
{
    qint32 station;
    QString regType;
    qint32 startAddr;  // bit kinds: first bit of the byte; 16-bit kinds: the
                       // register; "32CV": 2 x register + half, low half first
    QByteArray data;   // byte 0 the bits, or bytes 0 (low) and 1 (high) of the unit
};

// The host's list element for the cyclic read list (ReCreatReadVarList). The
// driver reads addrText, regType, count and startAddr; the rest is the host's.
struct Keyboard
{
    QString name;
    quint8 flag1;
    quint8 flag2;
    quint8 flag3;
    quint8 flag4;
    QString text1;
    QString addrText;   // carried into the block's regText
    QString regType;    // kind text; an unknown text is skipped
    qint32 count;       // bits, or 16-bit units (two per "32CV" register)
    qint32 spare;
    qint32 startAddr;   // first register number (bit number for bit kinds)
};

// The host's communication record: 32-bit words at fixed positions. Words the
// driver does not use are reserved; the host may append words after 18. The
// host owns it and keeps it alive as long as the driver polls; the driver
// keeps only its pointer and reads and writes the words in place, words
// 8, 11, 12 and 17 on the communication thread: a host thread that looks at
// them races with it.
struct COM_INFO
{
    qint32 reserved0;
    qint32 reserved1;
    qint32 reserved2;
    qint32 reserved3;
    qint32 maxUnits;      // 4: largest units per request (bytes of bits,
                          // registers); below 1 counts as 1
    qint32 reserved5;
    qint32 station;       // 6: station of every variable unless multiStation
    qint32 retryLimit;    // 7: a frame is abandoned when retryCount passes it
    qint32 retryCount;    // 8: failures counted by the driver, across frames;
                          // only abandoning resets it to 0
    qint32 multiStation;  // 9: non-zero: each variable keeps its own station,
                          // values live per station (EXTENDVAR)
    qint32 statWord1;     // 10: cleared by SetComInfo
    qint32 frameTotal;    // 11: frames of the current request
    qint32 frameDone;     // 12: frames of the current request answered well
    qint32 statWord2;     // 13: cleared by SetComInfo
    qint32 devParam1;     // 14: copied into comParam1 of the records the driver makes
    qint32 devParam2;     // 15: copied into comParam2 likewise
    qint32 writeMode;     // 16: 2: SetRegisterData queues writes for the PLC;
                          // any other value: values go into the image only
    qint32 listDone;      // 17: 1 when the cyclic list was polled through (or
                          // nothing is queued); 0 after a failure or a rebuild
    qint32 portId;        // 18: first argument of the completion callback
};

// Completion notice of a write or one-shot read request: portId (COM_INFO
// word 18), the request's reqType and reqId, status 1 when its last part was
// answered well, 2 when that part was abandoned (the status of the last part
// only). One notice per request, after its last part; none for cyclic reads.
// It runs on the communication thread, inside ComCommunication or DataCom,
// with the list lock held: return quickly, call nothing that takes the list
// lock (registration, SetRegisterData: deadlock) nor the polling pair; post
// the notice to a queue of your own. There is no context pointer.
typedef void (*ComCallBackFunc)(qint32 portId, qint32 reqType, qint32 reqId, qint32 status);

class Zentor_Electric
{
public:
    Zentor_Electric();
    ~Zentor_Electric();

    void *localRegArea;
    qint32 localRegParam1;
    qint32 localRegParam2;
    COM_INFO *comInfo;
    QList<RW_VAR> readList;
    QList<RW_VAR> writeList;
    QList<RW_VAR> onceReadList;
    QList<RW_VAR> spareList;
    QList<Protocol> protocolList;
    QList<EXTENDVAR> extendList;
    QMutex listMutex;
    QMutex dataMutex;
    RW_VAR curVar;
    qint32 comMode;
    qint32 writeCount;
    qint32 onceReadCount;
    qint32 readCount;
    std::atomic<bool> comFailed;  // written by the communication thread, read by host threads
    ComCallBackFunc callBackFunc;
    quint32 callBackParam;

    // The register image: one area per register kind.
    quint8 xArea[64];
    quint8 yArea[64];
    quint8 mArea[1125];
    quint8 smArea[32];
    quint8 sArea[125];
    quint8 tArea[32];
    quint8 cArea[32];
    quint16 dArea[9000];
    quint16 sdArea[256];
    quint16 tvArea[256];
    quint16 cvArea[200];
    quint32 cv32Area[56];

private:
    Q_DISABLE_COPY(Zentor_Electric)
};

// The one driver object, built when the library is loaded. Every entry point
// works on it; the host needs none of its members. What the driver keeps for
// itself besides (the pending request's kind, a finished frame's record kept
// for the next frame, the host requests' numbers) is not part of this header.
extern Zentor_Electric PLC_driver;

// Entry points exported with unmangled names. None throws; none touches the
// line. "Any thread" excludes the completion callback wherever the call takes
// the list lock.
extern "C" {

// --- Configuration: before polling, while no other thread calls the driver.

// Hands the driver the host's communication record (kept by pointer, never
// copied or freed) and clears its words 10 and 13. Lists and counters stay.
// Call it first; a later call switches all counting to the new record.
// No lock.
void SetComInfo(COM_INFO *info);
// Stores a pointer and two numbers in PLC_driver (localRegArea,
// localRegParam1, localRegParam2). Nothing in the driver reads them. No lock.
void FlashLocalRegister(void *area, qint32 param1, qint32 param2);
// Sets the completion callback (null: no notices). param is stored and never
// passed to it. No lock.
void RegistCallBackFuncIntf(ComCallBackFunc func, quint32 param);

// --- Polling: the communication thread only, one call at a time.

// The frame to send next, or null when there is nothing to send now (nothing
// queued: COM_INFO listDone becomes 1; once after five writes or one-shot
// reads when the cyclic list is empty; before SetComInfo): ask again a little
// later and do not call DataCom. A frame still pending after DataCom
// returned 0 comes back at once without a lock. Otherwise it takes the list
// lock and picks up to five writes in a row, then up to five one-shot reads,
// then one cyclic block; a write's value goes into the image (data lock) when
// its frame is built, unless the last frame was abandoned. An entry no frame
// can be built for (a write of "X", an unknown kind, a write record with
// fewer data bytes than its count) leaves its list with notice status 2 from
// inside this call.
// The record is valid until the next DataCom: copy frame and replyLen first.
Protocol *ComCommunication();
// Judges the reply to the frame ComCommunication returned: call it exactly
// once per such frame, with every byte from the reply's ACK or NAK on (empty
// when nothing came before the time-out; short and long replies are fine).
// Returns
//   1      good: the frame is finished (read data stored under the data lock)
//   0      refused, and the same frame is sent again: ComCommunication
//          returns it next (counted in COM_INFO retryCount)
//   other  the frame was abandoned once retryCount passed retryLimit; its
//          result code: 11 + class bad reply data (ACK, end byte, checksum),
//          41 + class no reply, 71 + class wrong length (a lone NAK too);
//          class is the variable's reqType, 1..11, else 0 (11, 41, 71)
// Takes the list lock to count, and to finish a variable and give its notice.
// With no frame pending it returns 0 and changes nothing.
qint32 DataCom(QByteArray *reply);
// The result code of a family for a request class: family 0 gives 1, 1 gives
// 11 + class, 2 41 + class, 3 71 + class, 4 100, 5 111 + class, 6 141 + class,
// 7 171 + class (a class outside 1..11 counts as 0); any other family 200.
// The driver itself returns only families 0 to 3. Any thread, no lock.
qint32 GetDriverReturnValue(qint32 reqType, qint32 family);

// --- Registration: any thread, after SetComInfo. Each takes the list lock
// for its own work; the host's records are copied, never kept.

// Appends a copy of var to the cyclic list as it is: not cut, not merged;
// for a bit kind count is a number of bytes read from the byte that holds bit
// startAddr. A negative count adds nothing. Returns the cyclic list's entries.
qint32 AddListReadVar(RW_VAR *var);
// Queues a copy of a write record (rwFlag 1, regType, startAddr, station as
// given, count, data in the host value layout, reqType and reqId for its
// notice). The list holds 1024: a write offered to a full list is dropped
// without notice. A negative count queues nothing. Returns the write list's
// entries after the call (1024 for a dropped one too).
qint32 AddListWriteVar(RW_VAR *var);
// Replaces the cyclic list with block reads covering the host's variables:
// each cut into pieces of at most COM_INFO maxUnits, sorted per kind, and
// neighbours merged into blocks within maxUnits (bit kinds in whole bytes),
// the gaps read along. Unknown kinds and negative counts are skipped. Blocks
// carry reqType 0, reqId -1 and COM_INFO station; they give no notices.
// Sets COM_INFO listDone to 0. Returns the number of blocks (3: three frames
// a pass); 0 for an empty list or before SetComInfo (the list is emptied).
// The host's list is only read.
qint32 ReCreatReadVarList(QList<Keyboard> *list);
// Queues a one-shot read of var (reqType 1..11, reqId, regType, startAddr,
// count; "D_bit" reads bit startAddr = register x 16 + bit as its D
// registers). It is read in whole units (bit kinds: the bytes that hold the
// bits) and cut into pieces of at most maxUnits, all with var's (reqType,
// reqId): one notice after the last; then GetRegisterData has the values.
// Changes the host's record in place: bitOffset and bitCount 0, station
// COM_INFO station unless multiStation, startAddr and count those of the
// last piece. The list holds 1024; a piece equal to one queued is not queued
// again. Returns the one-shot list's entries after the call, 0 when startAddr
// is negative; before SetComInfo nothing is queued.
qint32 AddListOnceReadVar(RW_VAR *var);

// --- Data access: any thread, at any time; never waits for the line.

// Copies count units (bits, registers, "32CV" halves) from register startAddr
// of the register image into *out from position 0 (it grows when short; later
// bytes keep what they held), in the host value layout. With COM_INFO
// multiStation the values of that station are read (its blocks are made on
// first use). Units outside the kind's area read as 0; an unknown kind
// writes nothing. As fresh as the last good reply or write. Data lock only.
// Returns 1.
qint32 GetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *out, qint32 count);
// Takes count units in the host value layout from *values (read, never
// changed) for register startAddr. station counts only with multiStation.
// COM_INFO writeMode 2: queued for the PLC as write records (one per bit;
// pieces of at most maxUnits registers, "32CV" in whole registers), all one
// request with reqType 0 and a request number of its own (1, 2, 3, ... in
// call order): one notice after its last record, notices in call order. Returns the write list's entries after
// the last record (1, 2, 3... are all queued: it is the queue's depth), 0
// when nothing was queued (count 0 or less, "X" or an unknown kind). The
// values go into the image when the frame is built (at once while the line
// is failing). Any other writeMode: the values go into the image (or the
// station's blocks) at once, nothing is queued, returns 1. Holds the list
// lock while it queues a request's records, so a poll never sees part of
// one; the data lock to store (inside it while the line is failing).
qint32 SetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *values, qint32 count);

// --- Address services for the screen editor: any thread, no driver state,
// no lock. Messages: language 0 Chinese, 1 English, any other no text; each
// passes through QObject::tr, so a translator the host installs applies.

#ifdef __clang__
// C linkage with a QString result is the host's ABI: it is called from C++.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
// Checks an address the user typed (addrText: the digits after the kind) for
// an element of address type addrType (0 bit, 1 word) covering span registers
// after the first. Returns an empty text when it is accepted, else the
// message: kind and type do not fit, empty text, a space in it, no such kind,
// out of range (for a language other than 0 and 1 the text is always empty). *number receives AddrStringToInt's number once the text
// passed the empty and space checks. The range test lets the address one past
// the end of "S", "T", "C", "TV", "CV", "SM", "SD" and "32CV" pass (S1000):
// the PLC has no such register.
QString CheckAddrCorrect(QString regType, QString addrText, qint32 *number, qint32 span, qint32 language,
                         qint32 addrType);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
// The register number of an address text: "X"/"Y" octal, "SM"/"SD" minus
// 9000, "32CV" minus 200, else the decimal value. Not range-checked; a text
// that does not convert gives -1 ("SM"/"SD" -9001, "32CV" -201).
qint32 AddrStringToInt(QString regType, QString addrText);
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
// The addresses of copies of an element at register start: empties both
// lists, then one entry per copy: start + i x step as the address users write
// (texts in the kind's notation; numbers are addresses too: "SM" 9001, not
// 1). A copy past the kind's last address gets the last address, one before
// its first address the first. Returns the question whether to go on copying
// when a copy passed the last address, the kind's range message when copies
// were cut only at the first, else an empty text. An unknown kind or copies
// of 0 or less give empty lists. Do not use the lists from another thread
// during the call.
QString AddrMutilCopy(QString regType, qint32 start, qint32 copies, qint32 step, QStringList &texts,
                      QVector<qint32> &numbers, qint32 language);
#ifdef __clang__
#pragma clang diagnostic pop
#endif

// --- Special-register store; the driver's polling never calls it.

// Stores the 16-bit registers of the read reply to the first pending frame
// into area (the host answers for its size), like a reply store. When that
// frame's variable has rwFlag 2 and a second frame is pending, the second
// frame becomes the write-back of the last register with bit (startAddr mod
// 16) of the write list's head set or cleared (its first data byte 1 or 0).
// Takes no lock: call it on the communication thread, while a frame is
// pending, holding the list lock and then the data lock.
void SpecialRegisterSave(QByteArray *reply, quint16 *area);
}

#endif
