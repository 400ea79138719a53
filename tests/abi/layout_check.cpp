// SPDX-License-Identifier: MIT
// Compile-only check of the records the host shares with the driver.
//
// The host was built against fixed layouts of RW_VAR, Protocol, EXTENDVAR,
// Keyboard and COM_INFO: members in a fixed order and type. This file states
// that layout independently of Zentor_Electric.h and fails to compile when
// the header drifts from it.
//
// Every record size and member offset is pinned for three layouts, by data
// model and Qt major version (a Qt 6 QString is three words, a Qt 5 one one
// pointer, so the same SONAME carries records of other sizes per flavour):
//
//   ILP32, Qt 5   i386 (g++ -m32), armhf          RW_VAR  60, Protocol  92, EXTENDVAR 16, Keyboard  32
//   LP64,  Qt 5   x86-64, arm64                   RW_VAR  72, Protocol 112, EXTENDVAR 32, Keyboard  56
//   LP64,  Qt 6   x86-64, arm64                   RW_VAR 120, Protocol 176, EXTENDVAR 64, Keyboard 120
//
// On LP64 the records have padding the 32-bit ones do not (after
// EXTENDVAR::station, Keyboard::flag4, Protocol's end): the offsets below
// are the ones the compilers give, pinned so that they cannot move.
// Member types, member order and the COM_INFO word positions are checked on
// every target.
//
// ZENTOR_LAYOUT_EXPECT_ILP32 / ZENTOR_LAYOUT_EXPECT_LP64   the build wants
//                                 that data model; compiling for another is
//                                 then an error, not a silent skip
// ZENTOR_LAYOUT_EXPECT_QT=5|6     the Qt major version the build wants
// ZENTOR_LAYOUT_NEGATIVE_CONTROL  adds a wrong RW_VAR size (the other Qt's on
//                                 LP64, 64 on ILP32) and one wrong word
//                                 position, stated through the same macros:
//                                 the build proves with it that a wrong
//                                 layout stops the compile.

#include "Zentor_Electric.h"

#include <cstddef>
#include <type_traits>

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4 && defined(__SIZEOF_INT__) && __SIZEOF_INT__ == 4
#define LAYOUT_ILP32 1
#define LAYOUT_LP64 0
#elif defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8 && __SIZEOF_INT__ == 4 && __SIZEOF_LONG__ == 8
#define LAYOUT_ILP32 0
#define LAYOUT_LP64 1
#else
#error "no pinned record layout for this data model"
#endif

#if defined(ZENTOR_LAYOUT_EXPECT_ILP32) && !LAYOUT_ILP32
#error "32-bit layout check compiled for a target that is not ILP32"
#endif
#if defined(ZENTOR_LAYOUT_EXPECT_LP64) && !LAYOUT_LP64
#error "64-bit layout check compiled for a target that is not LP64"
#endif
#if defined(ZENTOR_LAYOUT_EXPECT_QT) && ZENTOR_LAYOUT_EXPECT_QT != QT_VERSION_MAJOR
#error "layout check compiled against the headers of another Qt major version"
#endif
#if LAYOUT_ILP32 && QT_VERSION_MAJOR != 5
#error "no pinned record layout for Qt 6 on a 32-bit target"
#endif

// The pinned figure of the layout being compiled: ILP32 Qt 5, LP64 Qt 5, LP64 Qt 6.
#if LAYOUT_ILP32
#define LAYOUT_PICK(ilp32, lp64qt5, lp64qt6) ilp32
#define LAYOUT_NAME "a 32-bit target"
#elif QT_VERSION_MAJOR == 5
#define LAYOUT_PICK(ilp32, lp64qt5, lp64qt6) lp64qt5
#define LAYOUT_NAME "a 64-bit target with Qt 5"
#else
#define LAYOUT_PICK(ilp32, lp64qt5, lp64qt6) lp64qt6
#define LAYOUT_NAME "a 64-bit target with Qt 6"
#endif
#define LAYOUT_STR2(x) #x
#define LAYOUT_STR(x) LAYOUT_STR2(x)

namespace {

// Member type. Integer members are 32-bit signed words.
#define CHECK_TYPE(R, m, T) \
    static_assert(std::is_same<decltype(R::m), T>::value, #R "::" #m " has type " #T);

// Member order: each member starts at or after the end of the one before it.
#define CHECK_FOLLOWS(R, m, prev)                                        \
    static_assert(offsetof(R, m) >= offsetof(R, prev) + sizeof(R::prev), \
                  #R "::" #m " comes after " #prev);

#define CHECK_AT(R, m, o32, o64q5, o64q6)                                  \
    static_assert(offsetof(R, m) == LAYOUT_PICK(o32, o64q5, o64q6),          \
                  #R "::" #m " is at byte " LAYOUT_STR(LAYOUT_PICK(o32, o64q5, o64q6)) " on " LAYOUT_NAME);
#define CHECK_SIZE(R, n32, n64q5, n64q6)                                      \
    static_assert(sizeof(R) == LAYOUT_PICK(n32, n64q5, n64q6),                \
                  #R " is " LAYOUT_STR(LAYOUT_PICK(n32, n64q5, n64q6)) " bytes on " LAYOUT_NAME);

// First member of a record, then each later one with the member before it;
// the offsets on ILP32 with Qt 5, LP64 with Qt 5, LP64 with Qt 6.
#define FIRST(R, m, T, o32, o64q5, o64q6) CHECK_TYPE(R, m, T) CHECK_AT(R, m, o32, o64q5, o64q6)
#define NEXT(R, m, T, o32, o64q5, o64q6, prev) \
    CHECK_TYPE(R, m, T) CHECK_AT(R, m, o32, o64q5, o64q6) CHECK_FOLLOWS(R, m, prev)

static_assert(std::is_standard_layout<RW_VAR>::value, "RW_VAR has standard layout");
static_assert(std::is_standard_layout<Protocol>::value, "Protocol has standard layout");
static_assert(std::is_standard_layout<EXTENDVAR>::value, "EXTENDVAR has standard layout");
static_assert(std::is_standard_layout<Keyboard>::value, "Keyboard has standard layout");
static_assert(std::is_standard_layout<COM_INFO>::value, "COM_INFO has standard layout");

static_assert(sizeof(qint32) == 4, "qint32 is 4 bytes");
// The Qt value types: one pointer each in Qt 5, three words in Qt 6;
// everything below rests on that.
static_assert(sizeof(QString) == LAYOUT_PICK(4, 8, 24), "QString is " LAYOUT_STR(LAYOUT_PICK(4, 8, 24)) " bytes");
static_assert(sizeof(QByteArray) == LAYOUT_PICK(4, 8, 24), "QByteArray is " LAYOUT_STR(LAYOUT_PICK(4, 8, 24)) " bytes");
static_assert(alignof(RW_VAR) == LAYOUT_PICK(4, 8, 8), "RW_VAR is aligned to its pointers");

// ---- RW_VAR ------------------------------------------------------------------
FIRST(RW_VAR, reqType, qint32, 0, 0, 0)
NEXT(RW_VAR, reqId, qint32, 4, 4, 4, reqType)
NEXT(RW_VAR, rwFlag, qint32, 8, 8, 8, reqId)
NEXT(RW_VAR, comParam1, qint32, 12, 12, 12, rwFlag)
NEXT(RW_VAR, comParam2, qint32, 16, 16, 16, comParam1)
NEXT(RW_VAR, userData, qint32, 20, 20, 20, comParam2)
NEXT(RW_VAR, regType, QString, 24, 24, 24, userData)
NEXT(RW_VAR, regText, QString, 28, 32, 48, regType)
NEXT(RW_VAR, userData2, qint32, 32, 40, 72, regText)
NEXT(RW_VAR, startAddr, qint32, 36, 44, 76, userData2)
NEXT(RW_VAR, station, qint32, 40, 48, 80, startAddr)
NEXT(RW_VAR, count, qint32, 44, 52, 84, station)
NEXT(RW_VAR, bitOffset, qint32, 48, 56, 88, count)
NEXT(RW_VAR, bitCount, qint32, 52, 60, 92, bitOffset)
NEXT(RW_VAR, data, QByteArray, 56, 64, 96, bitCount)
CHECK_SIZE(RW_VAR, 60, 72, 120)

// ---- Protocol ----------------------------------------------------------------
FIRST(Protocol, frame, QByteArray, 0, 0, 0)
NEXT(Protocol, frameLen, qint32, 4, 8, 24, frame)
NEXT(Protocol, replyLen, qint32, 8, 12, 28, frameLen)
NEXT(Protocol, dataPos, qint32, 12, 16, 32, replyLen)
NEXT(Protocol, dataLen, qint32, 16, 20, 36, dataPos)
NEXT(Protocol, var, RW_VAR, 20, 24, 40, dataLen)
NEXT(Protocol, spare1, qint32, 80, 96, 160, var)
NEXT(Protocol, spare2, qint32, 84, 100, 164, spare1)
NEXT(Protocol, spare3, qint32, 88, 104, 168, spare2)
CHECK_SIZE(Protocol, 92, 112, 176)

// ---- EXTENDVAR ---------------------------------------------------------------
FIRST(EXTENDVAR, station, qint32, 0, 0, 0)
NEXT(EXTENDVAR, regType, QString, 4, 8, 8, station)
NEXT(EXTENDVAR, startAddr, qint32, 8, 16, 32, regType)
NEXT(EXTENDVAR, data, QByteArray, 12, 24, 40, startAddr)
CHECK_SIZE(EXTENDVAR, 16, 32, 64)

// ---- Keyboard ----------------------------------------------------------------
FIRST(Keyboard, name, QString, 0, 0, 0)
NEXT(Keyboard, flag1, quint8, 4, 8, 24, name)
NEXT(Keyboard, flag2, quint8, 5, 9, 25, flag1)
NEXT(Keyboard, flag3, quint8, 6, 10, 26, flag2)
NEXT(Keyboard, flag4, quint8, 7, 11, 27, flag3)
NEXT(Keyboard, text1, QString, 8, 16, 32, flag4)
NEXT(Keyboard, addrText, QString, 12, 24, 56, text1)
NEXT(Keyboard, regType, QString, 16, 32, 80, addrText)
NEXT(Keyboard, count, qint32, 20, 40, 104, regType)
NEXT(Keyboard, spare, qint32, 24, 44, 108, count)
NEXT(Keyboard, startAddr, qint32, 28, 48, 112, spare)
CHECK_SIZE(Keyboard, 32, 56, 120)

// ---- COM_INFO: 32-bit words at fixed positions, on every target ------------
#define CHECK_WORD(m, w)                                                                 \
    CHECK_TYPE(COM_INFO, m, qint32)                                                      \
    static_assert(offsetof(COM_INFO, m) == 4 * (w), "COM_INFO::" #m " is word " #w);

CHECK_WORD(reserved0, 0)
CHECK_WORD(reserved1, 1)
CHECK_WORD(reserved2, 2)
CHECK_WORD(reserved3, 3)
CHECK_WORD(maxUnits, 4)
CHECK_WORD(reserved5, 5)
CHECK_WORD(station, 6)
CHECK_WORD(retryLimit, 7)
CHECK_WORD(retryCount, 8)
CHECK_WORD(multiStation, 9)
CHECK_WORD(statWord1, 10)
CHECK_WORD(frameTotal, 11)
CHECK_WORD(frameDone, 12)
CHECK_WORD(statWord2, 13)
CHECK_WORD(devParam1, 14)
CHECK_WORD(devParam2, 15)
CHECK_WORD(writeMode, 16)
CHECK_WORD(listDone, 17)
CHECK_WORD(portId, 18)
static_assert(sizeof(COM_INFO) == 19 * 4, "COM_INFO is words 0 to 18");

// ---- The completion callback ------------------------------------------------
static_assert(std::is_same<ComCallBackFunc, void (*)(qint32, qint32, qint32, qint32)>::value,
              "the completion callback takes four 32-bit integers");

#ifdef ZENTOR_LAYOUT_NEGATIVE_CONTROL
// Wrong on purpose; the compile must stop here. On LP64 each Qt's build is
// told the other Qt's size.
CHECK_SIZE(RW_VAR, 64, 120, 72)
CHECK_WORD(maxUnits, 5)
#endif

}  // namespace
