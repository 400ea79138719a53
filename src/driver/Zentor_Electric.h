// Chief header of the driver: the records shared with the host, the driver
// object and the entry points the host calls.
//
// The host fixes the layouts of RW_VAR, Protocol, EXTENDVAR, Keyboard and
// COM_INFO: members stay in this order and these types, without gaps.
#ifndef ZENTOR_ELECTRIC_H
#define ZENTOR_ELECTRIC_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>

// One register variable: a read or write request for one register or a run of
// consecutive registers of one kind at one station.
struct RW_VAR
{
    qint32 reqType;    // host request class, 1..11; cyclic blocks carry 0
    qint32 reqId;      // host request number; cyclic blocks carry -1
    qint32 rwFlag;     // 0 read, 1 write
    qint32 comParam1;  // copy of COM_INFO devParam1, carried
    qint32 comParam2;  // copy of COM_INFO devParam2, carried
    qint32 userData;   // carried
    QString regType;   // kind text, exact and case-sensitive
    QString regText;   // carried
    qint32 userData2;  // carried
    qint32 startAddr;  // first register number (bit number for bit kinds)
    qint32 station;    // PLC station
    qint32 count;      // units: bits, bytes of bits, or 16-bit units
    qint32 bitOffset;
    qint32 bitCount;
    QByteArray data;   // value bytes of a write, least significant first
};

// One request frame waiting for its reply.
struct Protocol
{
    QByteArray frame;
    qint32 frameLen;
    qint32 replyLen;  // -1 accepts any length
    qint32 dataPos;   // first data character in the reply
    qint32 dataLen;   // number of data characters in the reply
    RW_VAR var;       // copy of the variable the frame was built from
    qint32 spare1;
    qint32 spare2;
    qint32 spare3;
};

// The value of one byte of bits or one 16-bit register of one station.
struct EXTENDVAR
{
    qint32 station;
    QString regType;
    qint32 startAddr;  // bit kinds: first bit of the byte; words: register
    QByteArray data;
};

// The host's list element for the cyclic read list.
struct Keyboard
{
    QString name;
    quint8 flag1;
    quint8 flag2;
    quint8 flag3;
    quint8 flag4;
    QString text1;
    QString addrText;
    QString regType;
    qint32 count;
    qint32 spare;
    qint32 startAddr;
};

// The host's communication record: 32-bit words at fixed positions. Words the
// driver does not use are reserved; the host may append words after 18.
struct COM_INFO
{
    qint32 reserved0;
    qint32 reserved1;
    qint32 reserved2;
    qint32 reserved3;
    qint32 maxUnits;      // 4: largest units per request (bytes of bits, registers)
    qint32 reserved5;
    qint32 station;       // 6: default station
    qint32 retryLimit;    // 7
    qint32 retryCount;    // 8
    qint32 multiStation;  // 9: non-zero selects the per-station blocks
    qint32 statWord1;     // 10
    qint32 frameTotal;    // 11: frames of the current request
    qint32 frameDone;     // 12: frames of the current request answered well
    qint32 statWord2;     // 13
    qint32 devParam1;     // 14
    qint32 devParam2;     // 15
    qint32 writeMode;     // 16: 2 queues host writes for the PLC
    qint32 listDone;      // 17: the cyclic list was polled through
    qint32 portId;        // 18: first argument of the completion callback
};

// Completion notice: port, reqType, reqId, status (1 good, 2 abandoned).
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

    // Per kind (in the order of the register-kind table): the first index in
    // extendList of each (station, start) key. Kept in step with extendList
    // under dataMutex, so a lookup costs the same for any number of blocks.
    QHash<quint64, int> extendIndex[12];

    // Request number of the last SetRegisterData call: each call is one host
    // request (reqType 0) with a number of its own for the completion notice.
    std::atomic<qint32> hostWriteSeq;

private:
    Q_DISABLE_COPY(Zentor_Electric)
};

extern Zentor_Electric PLC_driver;

// Entry points exported with unmangled names.
extern "C" {
void SetComInfo(COM_INFO *info);
void FlashLocalRegister(void *area, qint32 param1, qint32 param2);
void RegistCallBackFuncIntf(ComCallBackFunc func, quint32 param);

Protocol *ComCommunication();
qint32 DataCom(QByteArray *reply);
qint32 GetDriverReturnValue(qint32 reqType, qint32 family);

qint32 AddListReadVar(RW_VAR *var);
qint32 AddListWriteVar(RW_VAR *var);
qint32 ReCreatReadVarList(QList<Keyboard> *list);
qint32 AddListOnceReadVar(RW_VAR *var);

qint32 GetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *out, qint32 count);
qint32 SetRegisterData(QString regType, qint32 startAddr, qint32 station, QByteArray *values, qint32 count);

QString CheckAddrCorrect(QString regType, QString addrText, qint32 *number, qint32 span, qint32 language,
                         qint32 addrType);
qint32 AddrStringToInt(QString regType, QString addrText);
QString AddrMutilCopy(QString regType, qint32 start, qint32 copies, qint32 step, QStringList &texts,
                      QVector<qint32> &numbers, qint32 language);
void SpecialRegisterSave(QByteArray *reply, quint16 *area);
}

#endif
