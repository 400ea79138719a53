// SPDX-License-Identifier: MIT
// What a host knows of the driver: the records as the host lays them out,
// and the entry points it finds in the loaded library. Nothing here comes
// from the library's own headers.
#ifndef HOST_API_H
#define HOST_API_H

#include "ReplyFrames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace host {

// The library is built on its own, so nothing checks this record against the driver's. The order
// and type of each member form the shared binary layout, and moving or retyping one makes both
// sides read the wrong words.
struct RW_VAR
{
    qint32 reqType = 0;
    qint32 reqId = 0;
    qint32 rwFlag = 0;
    qint32 comParam1 = 0;
    qint32 comParam2 = 0;
    qint32 userData = 0;
    QString regType;
    QString regText;
    qint32 userData2 = 0;
    qint32 startAddr = 0;
    qint32 station = 0;
    qint32 count = 0;
    qint32 bitOffset = 0;
    qint32 bitCount = 0;
    QByteArray data;
};

// ComCommunication hands out a pointer to one of these. A host may change var before it passes the
// reply to DataCom, as the special-register test does with rwFlag.
struct Protocol
{
    QByteArray frame;
    qint32 frameLen;
    qint32 replyLen;
    qint32 dataPos;
    // Counted in reply characters, not registers: a register takes four hex digits, so a read of
    // two D registers has 8 here.
    qint32 dataLen;
    RW_VAR var;
    qint32 spare1, spare2, spare3;
};

struct Keyboard
{
    QString name;
    quint8 flags[4] = {0, 0, 0, 0};
    QString text1;
    QString addrText;
    QString regType;
    qint32 count = 0;
    qint32 spare = 0;
    qint32 startAddr = 0;
};

struct EXTENDVAR
{
    qint32 station = 0;
    QString regType;
    qint32 startAddr = 0;
    QByteArray data;
};

// The host's communication record: 32-bit words; the host keeps more words
// than the driver uses.
struct ComInfo
{
    // Each value is an index into w, so renumbering a name makes the host fill a different word
    // than the driver reads.
    enum Word {
        MaxUnits = 4, Station = 6, RetryLimit = 7, RetryCount = 8, MultiStation = 9, StatWord1 = 10,
        FrameTotal = 11, FrameDone = 12, StatWord2 = 13, DevParam1 = 14, DevParam2 = 15, WriteMode = 16,
        ListDone = 17, PortId = 18
    };
    // Has no initial values, so the owner must zero it before handing it over.
    qint32 w[32];
    qint32 &operator[](Word i) { return w[i]; }
};

// The exported driver object as a host sees it: its members in their fixed
// order, the mutexes as the opaque pointer each is, the register image last.
struct DriverObject
{
    void *localRegArea;
    qint32 localRegParam1;
    qint32 localRegParam2;
    ComInfo *comInfo;
    QList<RW_VAR> readList;
    QList<RW_VAR> writeList;
    QList<RW_VAR> onceReadList;
    QList<RW_VAR> spareList;
    QList<Protocol> protocolList;
    QList<EXTENDVAR> extendList;
    void *listMutex;
    void *dataMutex;
    RW_VAR curVar;
    qint32 comMode;
    qint32 writeCount;
    qint32 onceReadCount;
    qint32 readCount;
    bool comFailed;
    void (*callBackFunc)(qint32, qint32, qint32, qint32);
    quint32 callBackParam;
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
};

typedef void (*Callback)(qint32, qint32, qint32, qint32);

struct Notice
{
    int port, reqType, reqId, status;
    bool operator==(const Notice &o) const
    {
        return port == o.port && reqType == o.reqType && reqId == o.reqId && status == o.status;
    }
};

// The callback carries no context pointer, so notices from every loaded copy land in this one
// list.
inline std::vector<Notice> &Notices()
{
    static std::vector<Notice> n;
    return n;
}

inline void OnNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
{
    Notices().push_back({port, reqType, reqId, status});
}

// The library the tests load: the built one, or the file that
// ZENTOR_TEST_LIBRARY names (an older build, to see which tests it fails).
inline QString LibraryUnderTest()
{
    const QByteArray other = qgetenv("ZENTOR_TEST_LIBRARY");
    return other.isEmpty() ? QStringLiteral(ZENTOR_LIBRARY_PATH) : QFile::decodeName(other);
}

// Loads a private copy of the library, so every test starts with a freshly
// constructed driver object.
class Driver
{
public:
    explicit Driver(const QString &library = LibraryUnderTest())
    {
        const QString copy = dir.filePath(QStringLiteral("libZentor_Electric.so.1"));
        if (!QFile::copy(library, copy))
            ADD_FAILURE() << "cannot copy " << library.toStdString();
        path = QFile::encodeName(copy);
        handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        bind(SetComInfo, "SetComInfo");
        bind(FlashLocalRegister, "FlashLocalRegister");
        bind(RegistCallBackFuncIntf, "RegistCallBackFuncIntf");
        bind(ComCommunication, "ComCommunication");
        bind(DataCom, "DataCom");
        bind(AddListReadVar, "AddListReadVar");
        bind(AddListWriteVar, "AddListWriteVar");
        bind(ReCreatReadVarList, "ReCreatReadVarList");
        bind(AddListOnceReadVar, "AddListOnceReadVar");
        bind(GetRegisterData, "GetRegisterData");
        bind(SetRegisterData, "SetRegisterData");
        bind(CheckAddrCorrect, "CheckAddrCorrect");
        bind(AddrStringToInt, "AddrStringToInt");
        bind(AddrMutilCopy, "AddrMutilCopy");
        bind(SpecialRegisterSave, "SpecialRegisterSave");
        bind(GetDriverReturnValue, "GetDriverReturnValue");
        driverObject = dlsym(handle, "PLC_driver");
        if (!driverObject)
            ADD_FAILURE() << "PLC_driver not exported";
        Notices().clear();
    }
    ~Driver() { unload(); }

    // Unloads the library as a host that switches projects does; true when
    // it is gone from the process (its destructors ran, its pages unmapped).
    bool unload()
    {
        if (handle)
            dlclose(handle);
        handle = nullptr;
        driverObject = nullptr;
        return dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) == nullptr;
    }

    // Without the null check, dlsym would take a null handle as RTLD_DEFAULT and search the whole
    // process.
    void *symbol(const char *name) const { return handle ? dlsym(handle, name) : nullptr; }

    void (*SetComInfo)(ComInfo *) = nullptr;
    void (*FlashLocalRegister)(void *, qint32, qint32) = nullptr;
    void (*RegistCallBackFuncIntf)(Callback, quint32) = nullptr;
    // Null means there is no frame to send.
    Protocol *(*ComCommunication)() = nullptr;
    qint32 (*DataCom)(QByteArray *) = nullptr;
    qint32 (*AddListReadVar)(RW_VAR *) = nullptr;
    qint32 (*AddListWriteVar)(RW_VAR *) = nullptr;
    qint32 (*ReCreatReadVarList)(QList<Keyboard> *) = nullptr;
    qint32 (*AddListOnceReadVar)(RW_VAR *) = nullptr;
    // Station comes before the buffer and count comes last, unlike in Var below. Both are plain
    // integers, so the compiler won't notice a swap.
    qint32 (*GetRegisterData)(QString, qint32, qint32, QByteArray *, qint32) = nullptr;
    qint32 (*SetRegisterData)(QString, qint32, qint32, QByteArray *, qint32) = nullptr;
    // An empty string means the address was accepted, with its number stored through the pointer:
    // X777 is octal and gives 511. X778 returns the format text and stores -1.
    QString (*CheckAddrCorrect)(QString, QString, qint32 *, qint32, qint32, qint32) = nullptr;
    qint32 (*AddrStringToInt)(QString, QString) = nullptr;
    // Replaces what both lists held. From X500, three copies in steps of 5 give 505, 510 and, held
    // at the limit, 511, shown in octal as 771, 776 and 777.
    QString (*AddrMutilCopy)(QString, qint32, qint32, qint32, QStringList &, QVector<qint32> &, qint32) = nullptr;
    void (*SpecialRegisterSave)(QByteArray *, quint16 *) = nullptr;
    qint32 (*GetDriverReturnValue)(qint32, qint32) = nullptr;
    void *driverObject = nullptr;
    // Valid only when PLC_driver was found; a null driverObject would be dereferenced.
    DriverObject &object() const { return *static_cast<DriverObject *>(driverObject); }

private:
    template <typename F>
    void bind(F &f, const char *name)
    {
        // The cast accepts whatever signature the member declares, so a wrong parameter list above
        // shows up only when the function is called.
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f)
            ADD_FAILURE() << "missing export " << name;
    }

    QTemporaryDir dir;
    QByteArray path;
    void *handle = nullptr;
};

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    // Keeps the low 8 bits of each value. Registers are given low byte first, so FFF0 is written
    // as 0xF0, 0xFF.
    for (int v : values)
        b.append(char(v));
    return b;
}

// Replies are built by the shared test builder.
using support::Ack;
using support::Reply;

// A host with its record filled in and its callback registered.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(&info, 0, sizeof info);
        info[ComInfo::MaxUnits] = 16;
        info[ComInfo::Station] = 1;
        info[ComInfo::RetryLimit] = 2;
        info[ComInfo::WriteMode] = 2;
        info[ComInfo::PortId] = 3;
        ASSERT_NE(drv.SetComInfo, nullptr);
        // The driver keeps this address and updates the record later, for example FrameTotal, so
        // info must stay in place for the whole test.
        drv.SetComInfo(&info);
        drv.RegistCallBackFuncIntf(&OnNotice, 0x55);
    }

    // Sets only the addressing members; a write also needs rwFlag and data from the caller.
    static RW_VAR Var(const char *kind, int start, int count, int station = 1)
    {
        RW_VAR v;
        v.regType = QString::fromLatin1(kind);
        v.startAddr = start;
        v.count = count;
        v.station = station;
        return v;
    }

    QByteArray read(const char *kind, int start, int count, int station = 1)
    {
        QByteArray out;
        // Takes the values from the driver's stored image, so a PLC reply must have gone through
        // DataCom first to show up here.
        EXPECT_EQ(drv.GetRegisterData(QString::fromLatin1(kind), start, station, &out, count), 1);
        return out;
    }

    // One polling cycle: the next frame, answered by reply(frame).
    template <typename F>
    qint32 poll(F reply)
    {
        Protocol *p = drv.ComCommunication();
        // A value of the fixture's own, telling an idle cycle apart from a DataCom result.
        if (!p)
            return -1000;
        QByteArray r = reply(*p);
        return drv.DataCom(&r);
    }

    Driver drv;
    ComInfo info;
};

}  // namespace host

#endif
