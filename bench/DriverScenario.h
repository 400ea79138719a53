// SPDX-License-Identifier: MIT
// Set-ups shared by the benchmark programs: the driver configured for one
// kind of polling transaction, and the good replies that complete it. Every
// program calls the library through its exported entry points, as a host does.
#ifndef BENCH_DRIVER_SCENARIO_H
#define BENCH_DRIVER_SCENARIO_H

#include "ReplyFrames.h"
#include "driver/DriverState.h"
#include "driver/Zentor_Electric.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace bench {

// The driver as right after loading, talking to a host record of its own.
inline COM_INFO &ResetDriver(int maxUnits = 16, int multiStation = 0)
{
    ::ResetDriver();
    static COM_INFO info;
    info = COM_INFO{};
    info.maxUnits = maxUnits;
    info.station = 1;
    info.retryLimit = 3;
    info.multiStation = multiStation;
    info.portId = 1;
    SetComInfo(&info);
    return info;
}

inline void IgnoreNotice(qint32, qint32, qint32, qint32) {}

using support::Reply;

// Data characters of `bytes` bytes with values that change from byte to
// byte, so every nibble of the decoder is exercised.
inline QByteArray DataChars(int bytes)
{
    QByteArray values;
    for (int i = 0; i < bytes; ++i)
        values.append(char(quint8(0x5A + 37 * i)));
    return support::HexChars(values);
}

inline Keyboard Key(const char *kind, int startAddr, int count)
{
    Keyboard k{};
    k.regType = QString::fromLatin1(kind);
    k.addrText = QString::number(startAddr);
    k.startAddr = startAddr;
    k.count = count;
    return k;
}

// A cyclic read list of `blocks` blocks of 16 "D" registers, far enough
// apart not to merge; every block is answered by the same 74-byte reply.
// Lists longer than the D area can hold apart are registered block by block
// (AddListReadVar does not merge), several blocks reading the same registers.
inline QByteArray SetUpReadD16(int blocks = 10, int multiStation = 0)
{
    ResetDriver(16, multiStation);
    if (blocks <= 80) {
        QList<Keyboard> keys;
        for (int b = 0; b < blocks; ++b)
            keys.append(Key("D", 100 * b, 16));
        ReCreatReadVarList(&keys);
    } else {
        RW_VAR v{};
        v.reqId = -1;
        v.regType = QStringLiteral("D");
        v.station = 1;
        v.count = 16;
        for (int b = 0; b < blocks; ++b) {
            v.startAddr = 16 * (b % 562);
            AddListReadVar(&v);
        }
    }
    return Reply(DataChars(32));
}

// The same with blocks of 16 bytes of "M" bits (128 bits each); 42-byte reply.
inline QByteArray SetUpReadM16(int blocks = 10)
{
    ResetDriver(16);
    QList<Keyboard> keys;
    for (int b = 0; b < blocks; ++b)
        keys.append(Key("M", 512 * b, 128));
    ReCreatReadVarList(&keys);
    return Reply(DataChars(16));
}

// A write of one "D" register, queued as the host's write road queues it;
// the PLC answers with the 10-byte acknowledgement.
struct WriteD1
{
    RW_VAR var;
    QByteArray ack;

    WriteD1()
    {
        ResetDriver(16);
        RegistCallBackFuncIntf(&IgnoreNotice, 0);
        var.reqType = 1;
        var.reqId = 1;
        var.rwFlag = 1;
        var.comParam1 = var.comParam2 = var.userData = var.userData2 = 0;
        var.regType = QStringLiteral("D");
        var.regText = QStringLiteral("D200");
        var.startAddr = 200;
        var.station = 1;
        var.count = 1;
        var.bitOffset = var.bitCount = 0;
        var.data = QByteArray("\x2C\x01", 2);
        ack = Reply(QByteArray());
    }
};

// One polling transaction: the frame to send, then its good reply. Returns
// false when the driver had nothing to send or refused the reply.
inline bool ReadTransaction(QByteArray *reply)
{
    Protocol *p = ComCommunication();
    return p && DataCom(reply) == 1;
}

// One write transaction: the host queues the value, the driver frames it and
// takes the acknowledgement. After five writes in a row the scheduler keeps
// an idle turn (nothing else is queued), which the next call passes.
inline bool WriteTransaction(WriteD1 &w)
{
    AddListWriteVar(&w.var);
    Protocol *p = ComCommunication();
    if (!p)
        p = ComCommunication();
    return p && DataCom(&w.ack) == 1;
}

// n variables of mixed kinds (the twelve kinds at random places of their
// areas, counts 1 to the kind's largest), in the haphazard order a screen
// editor hands them over; the same for every run.
inline QList<Keyboard> MixedVariables(int n)
{
    struct KindRange
    {
        const char *text;
        int units;     // units a variable may start in
        int maxCount;  // largest count of one variable, in the kind's input units
    };
    static const KindRange kinds[] = {
        {"X", 512, 16},  {"Y", 512, 16},  {"M", 9000, 32}, {"SM", 256, 8},  {"S", 1000, 16}, {"T", 256, 8},
        {"C", 256, 8},   {"D", 9000, 8},  {"SD", 256, 4},  {"TV", 256, 4},  {"CV", 200, 4},  {"32CV", 56, 2},
    };
    uint64_t s = uint64_t(n) * 7919u + 1u;
    const auto below = [&s](int m) {  // SplitMix64
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return int((z ^ (z >> 31)) % uint64_t(m));
    };
    QList<Keyboard> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        const KindRange &k = kinds[below(12)];
        int count = 1 + below(k.maxCount);
        if (QLatin1String(k.text) == QLatin1String("32CV"))
            count = 2;  // one whole 32-bit register
        keys.append(Key(k.text, below(k.units), count));
    }
    return keys;
}

// Puts `blocks` blocks of "D" registers of other stations into extendList,
// as a host may, all ahead of the blocks that the measured calls use and all
// of the same kind: every access reads them before it finds its own.
inline void FillBlocks(int blocks)
{
    EXTENDVAR b;
    b.regType = QStringLiteral("D");
    b.data = QByteArray(4, '\0');
    for (int i = 0; i < blocks; ++i) {
        b.station = 2 + i / 1000;
        b.startAddr = i % 1000;
        PLC_driver.extendList.append(b);
    }
}

}  // namespace bench

#endif
