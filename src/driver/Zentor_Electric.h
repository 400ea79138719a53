// SPDX-License-Identifier: MIT
// Chief header of the driver: the records shared with the host, the driver
// object and the entry points the host calls. Each entry point below says
// what goes in, what comes out and what it means, on which thread it may be
// called, which lock it takes, and who owns what it is given and gives back.
//
// Who can call it
//   A C++ host built against the same Qt major version as the library (the
//   Qt 5 build, or the Qt 6 flavour): the entry points have C names but take
//   and return Qt types (QString, QByteArray, QList) and the records hold
//   them, so a C program cannot call them, and a host of the other Qt major
//   version would hand over records of another layout. One QtCore in the
//   process. The function types for dlsym are at the end of this header.
//
// One driver per library copy
//   The library holds one driver object, PLC_driver, which every entry point
//   works on: one driver is one line. A second port needs a second copy of
//   the library: copy the file to a path of its own (a copy, not a link) and
//   dlopen each copy by its full path with RTLD_LOCAL; each handle then has
//   its own PLC_driver and its own entry points (dlsym on that handle).
//
// The host's records, the driver's copies
//   Records the host passes in (RW_VAR, Keyboard lists, reply and value
//   arrays) are read during the call and copied where kept; none is kept by
//   pointer, so the host may change or free them when the call returns. Two
//   exceptions: COM_INFO, which the driver keeps by pointer and writes in
//   place, and AddListOnceReadVar, which changes the record it is given. The
//   Protocol that ComCommunication returns is the driver's. Texts and arrays
//   the driver gives back are the host's own (counted Qt copies): they stay
//   valid after the library is unloaded.
//
// Calling order
//   1. SetComInfo(&info), then RegistCallBackFuncIntf(callback, 0), before
//      polling (the address services and GetDriverReturnValue need neither).
//      Registration that needs the record's words (ReCreatReadVarList,
//      AddListOnceReadVar, SetRegisterData's queueing) does nothing before
//      SetComInfo; AddListReadVar and AddListWriteVar need no word and queue
//      their record even before it.
//   2. Registration, at any time and from any thread: ReCreatReadVarList
//      (the cyclic list), AddListReadVar, AddListOnceReadVar, AddListWriteVar.
//   3. The polling loop, on one communication thread: p = ComCommunication();
//      when p is not null, send p->frame, collect the reply and call
//      DataCom(&reply) exactly once; when it is null, ask again a little later.
//   4. Data access, at any time and from any thread: GetRegisterData,
//      SetRegisterData.
//   5. Shutting down: stop the polling loop and join its thread, stop the
//      screens' data access and join their threads, and only then unload the
//      library or return from main (or call exit). The driver object is
//      destroyed when the library is unloaded or the process exits; a thread
//      still inside an entry point then works on a destroyed object.
//
// Threads and locks
//   The driver has no thread, no timer and no I/O: no entry point touches the
//   line, sleeps or waits for the PLC. Two non-recursive mutexes, held only
//   for a call's own work: the list lock (PLC_driver.listMutex: the cyclic,
//   write and one-shot lists) and the data lock (PLC_driver.dataMutex: the
//   register image and the per-station blocks). Where both are held, the list
//   lock is taken first. The pending frames belong to the communication
//   thread and are touched without a lock; a second thread that enters
//   ComCommunication or DataCom while one is inside is refused (null, 0),
//   but two threads that poll at once still answer each other's frames: poll
//   from one thread.
//   The completion callback runs on the communication thread with the list
//   lock held. Calls it makes into the driver on that thread work under that
//   hold: registration and SetRegisterData queue (what they queue is sent
//   like anything else), GetRegisterData reads; ComCommunication and DataCom
//   refuse it (null, 0). A callback that waits for another thread which
//   calls the driver waits for ever: that thread waits for the list lock.
//
// Register numbers are indexes within a kind, as AddrStringToInt makes them
// from the address text: "X"/"Y" octal ("17" is 15), "SM"/"SD" from 9000,
// "32CV" from 200, the address itself otherwise.
// Host value bytes (GetRegisterData, SetRegisterData, RW_VAR::data): one byte
// 0 or 1 per bit; two bytes per 16-bit register, least significant first;
// "32CV": four bytes per 32-bit register, least significant first, with counts
// in 16-bit halves (two per register).
//
// The register image holds the last value the driver saw of each register:
// from a good read reply, or from a write, whose value it takes when the
// write's frame is built (at once while the line is failing), before the PLC
// has acknowledged it, and keeps when the write is given up. A host that must
// not show an unconfirmed value marks the registers stale until they are
// read again.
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

// The host's list element for the cyclic read list (ReCreatReadVarList). Fill
// regType, startAddr and count; addrText is optional (an empty text is fine);
// the driver reads nothing else, the rest is the host's.
struct Keyboard
{
    QString name;
    quint8 flag1;
    quint8 flag2;
    quint8 flag3;
    quint8 flag4;
    QString text1;
    QString addrText;   // optional: copied into the regText of the block it
                        // starts, never interpreted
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
                          // nothing is queued); 0 after a failure or a rebuild.
                          // It stays 1 across later passes: it says a pass
                          // went well since the last failure, not that one
                          // just ended (to see a fresh pass, note the good
                          // DataCom of each cyclic block, p->var reqId -1)
    qint32 portId;        // 18: first argument of the completion callback
};

// Completion notice of a write or one-shot read request: portId (COM_INFO
// word 18), the request's reqType and reqId, and a status: 1 when every part
// of the request was answered well, 2 when any part was given up (after the
// retry limit, or for want of a frame) or refused at a list's cap, whichever
// part finished last. One notice per request, after its last queued part;
// none for cyclic reads, none for a request of which nothing was queued.
// Records with equal (reqType, reqId) in a list are one request.
// It runs on the communication thread, inside ComCommunication or DataCom,
// with the list lock held: return quickly. It may queue further requests
// (registration, SetRegisterData work from inside it, see "Threads and
// locks"); the polling pair refuses it. There is no context pointer.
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

// The one driver object of this copy of the library, built when the library
// is loaded and destroyed when it is unloaded. Every entry point works on it;
// the host needs none of its members (it may read them, README "Versions and
// the ABI"), takes its address from the library and never copies it. What the
// driver keeps for itself besides (the pending request's kind, a finished
// frame's record kept for the next frame, the host requests' numbers, the
// requests with a failed part) is not part of this header.
extern Zentor_Electric PLC_driver;

// Entry points exported with unmangled names. None throws; none touches the
// line; none waits for the PLC. Every pointer argument may be null (each
// says what that does). "Any thread" includes the completion callback's.

extern "C" {

// --- Configuration: before polling, while no other thread calls the driver.

// Hands the driver the host's communication record and clears its words 10
// and 13. The record stays the host's: kept by pointer, read and written in
// place, never copied or freed; keep it alive while the driver is used. A
// later call switches all counting to the new record; lists and counters
// stay. Null is taken as no record: nothing new is framed, DataCom judges
// nothing (0), registration that needs the record's words queues nothing and
// host writes go into the image only. No lock, no result.
void SetComInfo(COM_INFO *info);
// Stores a pointer and two numbers in PLC_driver (localRegArea,
// localRegParam1, localRegParam2). Nothing in the driver reads them. No lock.
void FlashLocalRegister(void *area, qint32 param1, qint32 param2);
// Sets the completion callback (null: no notices). param is stored and never
// passed to it. No lock: set it before polling starts (the communication
// thread reads it without one).
void RegistCallBackFuncIntf(ComCallBackFunc func, quint32 param);

// --- Polling: the communication thread only, one call at a time.

// The frame to send next, or null when there is nothing to send now: nothing
// queued (COM_INFO listDone becomes 1); once after five writes or one-shot
// reads when the cyclic list is empty; an entry had no frame (below); before
// SetComInfo; another thread is inside ComCommunication or DataCom, or the
// completion callback asks. On null, ask again a little later and do not
// call DataCom. A frame still pending after DataCom returned 0 comes back at
// once without a lock. Otherwise it takes the list lock and picks up to five
// writes in a row, then up to five one-shot reads, then one cyclic block; a
// write's value goes into the image (data lock) when its frame is built,
// unless the last frame was abandoned. An entry no frame can be built for (a
// write of "X", an unknown kind, a write record with fewer data bytes than
// its count) leaves its list as given up: a failed part of its request,
// whose notice may come from inside this call.
// The Protocol is the driver's: the first pending frame, valid until the
// next DataCom (whichever thread calls it). Read it, send frame, and do not
// keep, change or free it; copy frame and replyLen first. A request too large
// for one frame comes as several frames, one after another (COM_INFO
// frameTotal, frameDone).
Protocol *ComCommunication();
// Judges the reply to the frame ComCommunication returned: call it exactly
// once per such frame, with every byte from the reply's ACK or NAK on (empty
// when nothing came before the time-out; short and long replies are fine).
// The reply stays the host's: read during the call, never kept or changed.
// Null counts as an empty reply (nothing came).
// Returns
//   1      good: the frame is finished (read data stored under the data lock)
//   0      one of two things, told apart by COM_INFO retryCount (word 8):
//          - the reply was refused and the same frame is to be sent again
//            (ComCommunication returns it next): retryCount went up by 1;
//          - nothing was judged: no frame is pending (DataCom without a frame
//            from ComCommunication), or another thread is inside the polling
//            pair, or the completion callback asks: nothing changed.
//          A host that keeps to the calling order sees only the first.
//   other  the frame was abandoned once retryCount passed retryLimit; its
//          result code: 11 + class bad reply data (ACK, end byte, checksum),
//          41 + class no reply, 71 + class wrong length (a lone NAK too);
//          class is the variable's reqType, 1..11, else 0 (11, 41, 71).
//          retryCount is back to 0; an abandoned write or one-shot part fails
//          its request, a cyclic block waits for its next turn.
// Takes the list lock to count, and to finish a variable and give its notice
// (the callback runs inside this call); the data lock to store read data.
qint32 DataCom(QByteArray *reply);
// The result code of a family for a request class: family 0 gives 1, 1 gives
// 11 + class, 2 41 + class, 3 71 + class, 4 100, 5 111 + class, 6 141 + class,
// 7 171 + class (a class outside 1..11 counts as 0); any other family 200.
// The driver itself returns only families 0 to 3. Any thread, no lock.
qint32 GetDriverReturnValue(qint32 reqType, qint32 family);

// --- Registration: any thread, the completion callback's too. Each takes the
// list lock for its own work (inside the callback it works under the hold
// the callback has); the host's records are copied, never kept.
// The write list and the one-shot list hold 1024 entries each. What they
// cannot take is refused with 0 and never looks queued; when other parts of
// the same request (reqType, reqId) are queued already, that request's one
// notice says 2.

// Appends a copy of var to the cyclic list as it is: not cut, not merged;
// for a bit kind count is a number of bytes read from the byte that holds bit
// startAddr. A negative count or a null var adds nothing. Needs no COM_INFO
// word: works before SetComInfo. Returns the cyclic list's entries.
qint32 AddListReadVar(RW_VAR *var);
// Queues a copy of a write record (rwFlag 1, regType, startAddr, station as
// given, count, data in the host value layout: one byte per bit, 2 x count
// bytes for words; reqType and reqId for its notice). Needs no COM_INFO word:
// works before SetComInfo. Returns the write list's entries after the call,
// 1..1024 (the record is queued), or 0: the list was full, nothing was
// queued, and the request's notice says 2 if other records of it are queued
// (none comes for a request of which nothing is queued). A negative count or
// a null var queues nothing and returns the entries as they are.
qint32 AddListWriteVar(RW_VAR *var);
// Replaces the cyclic list with block reads covering the host's variables
// (Keyboard: regType, startAddr, count; addrText optional): each cut into
// pieces of at most COM_INFO maxUnits, sorted per kind, and neighbours merged
// into blocks within maxUnits (bit kinds in whole bytes), the gaps read
// along. Unknown kinds and negative counts are skipped. Blocks carry reqType
// 0, reqId -1 and COM_INFO station; they give no notices. Sets COM_INFO
// listDone to 0. Returns the number of blocks (3: three frames a pass); 0 for
// a null or empty list or before SetComInfo (the cyclic list is emptied).
// The host's list is only read.
qint32 ReCreatReadVarList(QList<Keyboard> *list);
// Queues a one-shot read of var (reqType 1..11, reqId, regType, startAddr,
// count; "D_bit" reads bit startAddr = register x 16 + bit as its D
// registers). It is read in whole units (bit kinds: the bytes that hold the
// bits) and cut into pieces of at most maxUnits, all with var's (reqType,
// reqId): one notice after the last; then GetRegisterData has the values.
// Changes the host's record in place: bitOffset and bitCount 0, station
// COM_INFO station unless multiStation, startAddr and count those of the
// last piece (also when it is refused for want of room). A piece equal to
// one queued is not queued again. Returns the one-shot list's entries after
// the call (its pieces are queued, or were already), or 0: startAddr is
// negative or var null (the record is left as it is), or the list has no
// room for all of its new pieces (none is queued; the request's notice says
// 2 if pieces of it are queued already). A negative count or a call before
// SetComInfo queues nothing and leaves the record as it is; a count of 0
// units (word kinds) queues nothing; each returns the entries, and no notice
// comes for it.
qint32 AddListOnceReadVar(RW_VAR *var);

// --- Data access: any thread, at any time, the completion callback's too;
// never waits for the line.

// Copies count units (bits, registers, "32CV" halves: count / 2 registers)
// from register startAddr of the register image into *out from position 0
// (it grows when short; later bytes keep what they held), in the host value
// layout. *out is the host's, changed only there. With COM_INFO multiStation
// the values of that station are read (its blocks are made on first use).
// Units outside the kind's area read as 0; an unknown kind, a count of 0 or
// less or a null out writes nothing. As fresh as the last good reply or write
// (see "The register image" above). Data lock only. Returns 1.
qint32 GetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *out, qint32 count);
// Takes count units in the host value layout from *values (read during the
// call, never changed or kept; null counts as empty) for register startAddr.
// Missing bytes are queued as 0, or, where nothing is queued, not stored.
// station counts only with multiStation.
// COM_INFO writeMode 2: queued for the PLC as write records (one per bit;
// pieces of at most maxUnits registers, "32CV" in whole registers), all one
// request with reqType 0 and a request number of its own: one notice after
// its last record, with status 1 only when every record was acknowledged.
// Request numbers are 1, 2, 3, ... over the calls that queued, in the order
// they queued (a host that makes its calls one at a time, under a lock of its
// own, and counts those that returned more than 0 knows each call's number;
// "the next notice with reqType 0" is another thread's when two threads
// write); after 2147483646 they start again at 1.
// The write list holds 1024 records: a call queues all of its records or
// none. Returns the write list's entries after its last record, 1..1024 (all
// are queued: it is the queue's depth, which inside the callback still counts
// the record being finished), or 0 when nothing was queued: a count of 0 or
// less, "X" or an unknown kind, or not room for all of its records. A call
// that returns 0 stores nothing, takes no request number and gets no notice.
// The values go into the image when the frame is built (at once while the
// line is failing). Any other writeMode, or before SetComInfo: the values go
// into the image (or the station's blocks) at once, nothing is queued,
// returns 1. Holds the list lock while it queues a request's records, so a
// poll never sees part of one; the data lock to store (inside it while the
// line is failing).
qint32 SetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *values, qint32 count);

// --- Address services for the screen editor: any thread, no driver state,
// no lock. Messages: language 0 Chinese, 1 English, any other no text; each
// passes through QObject::tr, so a translator the host installs applies. The
// texts returned are the host's own copies.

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
// pending, holding the list lock and then the data lock. reply is read only;
// area is the host's and written in place.
void SpecialRegisterSave(QByteArray *reply, quint16 *area);
}

// The entry points' function types, for a host that finds them with dlsym:
//   auto poll = reinterpret_cast<ComCommunicationFunc>(dlsym(handle, "ComCommunication"));
// PLC_driver is a data symbol: dlsym(handle, "PLC_driver") is its address.
typedef void (*SetComInfoFunc)(COM_INFO *info);
typedef void (*FlashLocalRegisterFunc)(void *area, qint32 param1, qint32 param2);
typedef void (*RegistCallBackFuncIntfFunc)(ComCallBackFunc func, quint32 param);
typedef Protocol *(*ComCommunicationFunc)();
typedef qint32 (*DataComFunc)(QByteArray *reply);
typedef qint32 (*GetDriverReturnValueFunc)(qint32 reqType, qint32 family);
typedef qint32 (*AddListReadVarFunc)(RW_VAR *var);
typedef qint32 (*AddListWriteVarFunc)(RW_VAR *var);
typedef qint32 (*ReCreatReadVarListFunc)(QList<Keyboard> *list);
typedef qint32 (*AddListOnceReadVarFunc)(RW_VAR *var);
typedef qint32 (*GetRegisterDataFunc)(QString regType, qint32 startAddr, qint32 station, QByteArray *out,
                                      qint32 count);
typedef qint32 (*SetRegisterDataFunc)(QString regType, qint32 startAddr, qint32 station, QByteArray *values,
                                      qint32 count);
typedef QString (*CheckAddrCorrectFunc)(QString regType, QString addrText, qint32 *number, qint32 span,
                                        qint32 language, qint32 addrType);
typedef qint32 (*AddrStringToIntFunc)(QString regType, QString addrText);
typedef QString (*AddrMutilCopyFunc)(QString regType, qint32 start, qint32 copies, qint32 step, QStringList &texts,
                                     QVector<qint32> &numbers, qint32 language);
typedef void (*SpecialRegisterSaveFunc)(QByteArray *reply, quint16 *area);

#endif
