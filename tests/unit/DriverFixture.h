// SPDX-License-Identifier: MIT
// Puts PLC_driver back into its state right after loading, with a fresh
// COM_INFO record, before every test.
#ifndef DRIVER_FIXTURE_H
#define DRIVER_FIXTURE_H

#include "ReplyFrames.h"
#include "driver/DriverInternal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

// The four arguments of one driver callback, comparable so that tests can check a whole list of
// notices at once.
struct Notice
{
    int port, reqType, reqId, status;
    bool operator==(const Notice &o) const
    {
        return port == o.port && reqType == o.reqType && reqId == o.reqId && status == o.status;
    }
};

// The static inside an inline function gives all test sources one shared list.
inline std::vector<Notice> &Notices()
{
    static std::vector<Notice> notices;
    return notices;
}

inline void RecordNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
{
    Notices().push_back({port, reqType, reqId, status});
}

// The driver as loading left it, and no notices seen.
inline void FreshDriver()
{
    ResetDriver();
    Notices().clear();
}

// Bytes from a list of values, e.g. Bytes({0x02, 0x30}).
inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Stops at the first zero byte; use Bytes for data that contains one.
inline QByteArray Text(const char *s) { return QByteArray(s); }

// Replies are built by the shared test builder.
using support::Reply;

// A read request unless rwFlag says otherwise; data stays empty, and WriteVar fills it.
inline RW_VAR Var(const char *kind, int startAddr, int count, int station = 1, int rwFlag = 0)
{
    RW_VAR v;
    v.reqType = 0;
    v.reqId = -1;
    v.rwFlag = rwFlag;
    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
    v.regType = QString::fromLatin1(kind);
    v.startAddr = startAddr;
    v.station = station;
    v.count = count;
    v.bitOffset = v.bitCount = 0;
    return v;
}

inline RW_VAR WriteVar(const char *kind, int startAddr, int count, const QByteArray &data, int reqType = 1,
                       int reqId = 1, int station = 1)
{
    RW_VAR v = Var(kind, startAddr, count, station, 1);
    v.reqType = reqType;
    v.reqId = reqId;
    v.data = data;
    return v;
}

class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreshDriver();
        std::memset(&info, 0, sizeof info);
        info.maxUnits = 16;
        info.station = 1;
        info.retryLimit = 2;
        info.writeMode = 2;
        info.portId = 7;
        SetComInfo(&info);
        RegistCallBackFuncIntf(&RecordNotice, 0);
    }
    void TearDown() override { FreshDriver(); }

    COM_INFO info;
};

#endif
