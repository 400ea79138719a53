// SPDX-License-Identifier: MIT
// Compile-only check of the records the host shares with the driver.
//
// The host was built against fixed layouts of RW_VAR, Protocol, EXTENDVAR,
// Keyboard and COM_INFO: members in a fixed order and type, no gaps. This file
// states that layout independently of Zentor_Electric.h and fails to compile
// when the header drifts from it.
//
// On a 32-bit target (i386 with g++ -m32, armhf) every record size and every
// member offset is pinned. On a 64-bit target the pointer-sized members grow,
// so only what does not depend on the data model is checked there: member
// types, member order, and the COM_INFO word positions.
//
// ZENTOR_LAYOUT_EXPECT_ILP32      the build wants the 32-bit checks; compiling
//                                 for another data model is then an error, not
//                                 a silent skip.
// ZENTOR_LAYOUT_NEGATIVE_CONTROL  adds one wrong size (32-bit) and one wrong
//                                 word position, stated through the same
//                                 macros: the build proves with it that a wrong
//                                 layout stops the compile.

#include "Zentor_Electric.h"

#include <cstddef>
#include <type_traits>

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4 && defined(__SIZEOF_INT__) && __SIZEOF_INT__ == 4
#define LAYOUT_ILP32 1
#else
#define LAYOUT_ILP32 0
#endif

#if defined(ZENTOR_LAYOUT_EXPECT_ILP32) && !LAYOUT_ILP32
#error "32-bit layout check compiled for a target that is not ILP32"
#endif

namespace {

// Member type. Integer members are 32-bit signed words.
#define CHECK_TYPE(R, m, T) \
    static_assert(std::is_same<decltype(R::m), T>::value, #R "::" #m " has type " #T);

// Member order: each member starts at or after the end of the one before it.
#define CHECK_FOLLOWS(R, m, prev)                                        \
    static_assert(offsetof(R, m) >= offsetof(R, prev) + sizeof(R::prev), \
                  #R "::" #m " comes after " #prev);

#if LAYOUT_ILP32
#define CHECK_AT32(R, m, off) static_assert(offsetof(R, m) == (off), #R "::" #m " is at byte " #off);
#define CHECK_SIZE32(R, n) static_assert(sizeof(R) == (n), #R " is " #n " bytes on a 32-bit target");
#else
#define CHECK_AT32(R, m, off)
#define CHECK_SIZE32(R, n)
#endif

// First member of a record, then each later one with the member before it.
#define FIRST(R, m, T, off32) CHECK_TYPE(R, m, T) CHECK_AT32(R, m, off32)
#define NEXT(R, m, T, off32, prev) CHECK_TYPE(R, m, T) CHECK_AT32(R, m, off32) CHECK_FOLLOWS(R, m, prev)

static_assert(std::is_standard_layout<RW_VAR>::value, "RW_VAR has standard layout");
static_assert(std::is_standard_layout<Protocol>::value, "Protocol has standard layout");
static_assert(std::is_standard_layout<EXTENDVAR>::value, "EXTENDVAR has standard layout");
static_assert(std::is_standard_layout<Keyboard>::value, "Keyboard has standard layout");
static_assert(std::is_standard_layout<COM_INFO>::value, "COM_INFO has standard layout");

static_assert(sizeof(qint32) == 4, "qint32 is 4 bytes");
#if LAYOUT_ILP32
// The Qt value types are one pointer each; everything below rests on that.
static_assert(sizeof(QString) == 4, "QString is one pointer");
static_assert(sizeof(QByteArray) == 4, "QByteArray is one pointer");
static_assert(alignof(RW_VAR) == 4, "RW_VAR is 4-byte aligned");
#endif

// ---- RW_VAR: 60 bytes -------------------------------------------------------
FIRST(RW_VAR, reqType, qint32, 0)
NEXT(RW_VAR, reqId, qint32, 4, reqType)
NEXT(RW_VAR, rwFlag, qint32, 8, reqId)
NEXT(RW_VAR, comParam1, qint32, 12, rwFlag)
NEXT(RW_VAR, comParam2, qint32, 16, comParam1)
NEXT(RW_VAR, userData, qint32, 20, comParam2)
NEXT(RW_VAR, regType, QString, 24, userData)
NEXT(RW_VAR, regText, QString, 28, regType)
NEXT(RW_VAR, userData2, qint32, 32, regText)
NEXT(RW_VAR, startAddr, qint32, 36, userData2)
NEXT(RW_VAR, station, qint32, 40, startAddr)
NEXT(RW_VAR, count, qint32, 44, station)
NEXT(RW_VAR, bitOffset, qint32, 48, count)
NEXT(RW_VAR, bitCount, qint32, 52, bitOffset)
NEXT(RW_VAR, data, QByteArray, 56, bitCount)
CHECK_SIZE32(RW_VAR, 60)

// ---- Protocol: 92 bytes -----------------------------------------------------
FIRST(Protocol, frame, QByteArray, 0)
NEXT(Protocol, frameLen, qint32, 4, frame)
NEXT(Protocol, replyLen, qint32, 8, frameLen)
NEXT(Protocol, dataPos, qint32, 12, replyLen)
NEXT(Protocol, dataLen, qint32, 16, dataPos)
NEXT(Protocol, var, RW_VAR, 20, dataLen)
NEXT(Protocol, spare1, qint32, 80, var)
NEXT(Protocol, spare2, qint32, 84, spare1)
NEXT(Protocol, spare3, qint32, 88, spare2)
CHECK_SIZE32(Protocol, 92)

// ---- EXTENDVAR: 16 bytes ----------------------------------------------------
FIRST(EXTENDVAR, station, qint32, 0)
NEXT(EXTENDVAR, regType, QString, 4, station)
NEXT(EXTENDVAR, startAddr, qint32, 8, regType)
NEXT(EXTENDVAR, data, QByteArray, 12, startAddr)
CHECK_SIZE32(EXTENDVAR, 16)

// ---- Keyboard: 32 bytes -----------------------------------------------------
FIRST(Keyboard, name, QString, 0)
NEXT(Keyboard, flag1, quint8, 4, name)
NEXT(Keyboard, flag2, quint8, 5, flag1)
NEXT(Keyboard, flag3, quint8, 6, flag2)
NEXT(Keyboard, flag4, quint8, 7, flag3)
NEXT(Keyboard, text1, QString, 8, flag4)
NEXT(Keyboard, addrText, QString, 12, text1)
NEXT(Keyboard, regType, QString, 16, addrText)
NEXT(Keyboard, count, qint32, 20, regType)
NEXT(Keyboard, spare, qint32, 24, count)
NEXT(Keyboard, startAddr, qint32, 28, spare)
CHECK_SIZE32(Keyboard, 32)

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
// Wrong on purpose; the compile must stop here.
CHECK_SIZE32(RW_VAR, 64)
CHECK_WORD(maxUnits, 5)
#endif

}  // namespace
