// SPDX-License-Identifier: MIT
// What a host of several stations on one line relies on in the driver, seen
// through the host's own dlopen layer (DriverApi) against virtual PLCs that
// share one line (PlcLine, no I/O): with COM_INFO multiStation set, every
// registered variable keeps its station in its frames, each station's values
// are kept apart, a write reaches the station it names and no other, and a
// silent station's frames are given up while the others' are answered.
//
// The library stays loaded for the whole test program, and its per-station
// blocks are never removed: each test uses registers of its own.
#include "DriverApi.h"
#include "PlcKinds.h"
#include "PlcLine.h"

#include <QByteArray>
#include <QMap>

#include <gtest/gtest.h>

#include <vector>

namespace {

quint16 byteAddress(const char *reg)
{
    PlcRegister r;
    QString error;
    EXPECT_TRUE(parsePlcRegister(QString::fromLatin1(reg), &r, &error)) << error.toStdString();
    return r.byteAddress;
}

quint32 bitAddress(const char *reg)
{
    PlcRegister r;
    QString error;
    EXPECT_TRUE(parsePlcRegister(QString::fromLatin1(reg), &r, &error)) << error.toStdString();
    return r.bitAddress();
}

QByteArray words(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    return b;
}

RW_VAR cyclic(const char *kind, int start, int station, int count)
{
    RW_VAR v{};
    v.reqType = 0;
    v.reqId = -1;
    v.rwFlag = 0;
    v.regType = QString::fromLatin1(kind);
    v.startAddr = start;
    v.station = station;
    v.count = count;
    return v;
}

class StationDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(api.load(QStringLiteral(ZENTOR_LIBRARY_PATH), &error)) << error.toStdString();
        info.maxUnits = 32;
        info.station = 1;
        info.retryLimit = 1;
        info.multiStation = 1;
        info.writeMode = 2;
        info.portId = 1;
        api.SetComInfo(&info);
        QList<Keyboard> none;
        api.ReCreatReadVarList(&none);  // an empty cyclic list
        for (int station : {1, 2})
            line.add(VirtualPlc{quint8(station)});
    }

    VirtualPlc &plc(int station) { return line.find(station)->plc; }

    // One exchange: the frame, the line's answer (nothing from a silent
    // station) and DataCom's code; false when the driver had nothing.
    bool exchange(int *code = nullptr)
    {
        // A run of one-shot reads or writes may be paused by an empty turn.
        const Protocol *p = api.ComCommunication();
        for (int turn = 0; !p && turn < 2; ++turn)
            p = api.ComCommunication();
        if (!p)
            return false;
        const QByteArray frame = p->frame;
        frameStations.append(frame.mid(1, 2).toInt(nullptr, 16));
        QByteArray reply = line.hear(frame).outcome.bytes;
        const int c = api.DataCom(&reply);
        codes[frameStations.last()].append(c);
        if (code)
            *code = c;
        return true;
    }

    QByteArray get(const char *kind, int start, int station, int count)
    {
        QByteArray out;
        EXPECT_EQ(api.GetRegisterData(QString::fromLatin1(kind), start, station, &out, count), 1);
        return out;
    }

    DriverApi api;
    COM_INFO info{};
    PlcLine line;
    QList<int> frameStations;
    QMap<int, QList<int>> codes;  // DataCom's codes by the frame's station
};

// A cyclic list of the same registers at two stations: each entry's frames
// name its station, and each station's values are read back apart, for words
// and bits alike.
TEST_F(StationDriver, CyclicEntriesKeepTheirStationAndTheirValuesApart)
{
    plc(1).setWord(byteAddress("D10"), 111);
    plc(1).setWord(byteAddress("D11"), 112);
    plc(2).setWord(byteAddress("D10"), 221);
    plc(2).setWord(byteAddress("D11"), 222);
    plc(2).setBit(quint16(bitAddress("M3")), true);
    const RW_VAR list[] = {cyclic("D", 10, 1, 2), cyclic("D", 10, 2, 2), cyclic("M", 0, 2, 1)};
    for (RW_VAR v : list)
        api.AddListReadVar(&v);

    for (int i = 0; i < 6; ++i)  // two passes
        ASSERT_TRUE(exchange());
    EXPECT_EQ(frameStations, (QList<int>{1, 2, 2, 1, 2, 2}));
    EXPECT_EQ(codes[1], (QList<int>{1, 1}));
    EXPECT_EQ(codes[2], (QList<int>{1, 1, 1, 1}));

    EXPECT_EQ(get("D", 10, 1, 2), words({111, 112}));
    EXPECT_EQ(get("D", 10, 2, 2), words({221, 222}));
    EXPECT_EQ(get("M", 3, 2, 1), QByteArray(1, '\1'));
    EXPECT_EQ(get("M", 3, 1, 1), QByteArray(1, '\0')) << "station 1's M3 was never read and is not station 2's";

    // The PLC's values move; the next pass brings each station's own.
    plc(2).setWord(byteAddress("D10"), 7);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(exchange());
    EXPECT_EQ(get("D", 10, 1, 1), words({111}));
    EXPECT_EQ(get("D", 10, 2, 1), words({7}));
}

// The rebuilt list's blocks carry COM_INFO's station even in multi-station
// mode (its records name no station), and in single-station mode a one-shot
// read is sent to COM_INFO's station whatever the record says: neither can
// reach a second station, so a host of several builds its cyclic list with
// AddListReadVar and sets multiStation before it queues anything.
TEST_F(StationDriver, OnlyOwnEntriesReachASecondStation)
{
    Keyboard k{};
    k.regType = QStringLiteral("D");
    k.startAddr = 20;
    k.count = 1;
    QList<Keyboard> keyboard{k};
    info.station = 2;
    ASSERT_EQ(api.ReCreatReadVarList(&keyboard), 1);
    ASSERT_TRUE(exchange());
    EXPECT_EQ(frameStations, QList<int>{2}) << "a rebuilt block carries COM_INFO's station";
    QList<Keyboard> none;
    api.ReCreatReadVarList(&none);

    plc(1).setWord(byteAddress("D21"), 0x1111);
    plc(2).setWord(byteAddress("D21"), 0x2222);
    struct Case { int multiStation; int sentTo; };
    for (const Case c : {Case{0, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.multiStation);
        info.multiStation = c.multiStation;
        frameStations.clear();
        RW_VAR v = cyclic("D", 21, 1, 1);
        v.reqType = 1;
        v.reqId = 100 + c.multiStation;
        ASSERT_GT(api.AddListOnceReadVar(&v), 0);
        int code = 0;
        ASSERT_TRUE(exchange(&code));
        EXPECT_EQ(frameStations, QList<int>{c.sentTo});
        EXPECT_EQ(code, 1);
    }
    // Where each answer went: the image in single-station mode, station 1's
    // blocks in multi-station mode.
    EXPECT_EQ(get("D", 21, 1, 1), words({0x1111}));
    EXPECT_EQ(get("D", 21, 2, 1), words({0})) << "station 2's D21 came into the image, not its block";
    info.multiStation = 0;
    EXPECT_EQ(get("D", 21, 1, 1), words({0x2222})) << "the image holds station 2's D21";
}

// A write names its station: it is framed for that station, reaches that
// PLC's memory and no other's, and shows at once in that station's values
// only.
TEST_F(StationDriver, AWriteReachesOnlyTheStationItNames)
{
    plc(1).setWord(byteAddress("D30"), 5);
    plc(2).setWord(byteAddress("D30"), 6);
    QByteArray value = words({4321});
    ASSERT_GT(api.SetRegisterData(QStringLiteral("D"), 30, 2, &value, 1), 0);
    int code = 0;
    ASSERT_TRUE(exchange(&code));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(frameStations, QList<int>{2});
    EXPECT_EQ(plc(2).word(byteAddress("D30")), 4321);
    EXPECT_EQ(plc(1).word(byteAddress("D30")), 5) << "station 1's memory is untouched";
    EXPECT_EQ(get("D", 30, 2, 1), words({4321}));
    EXPECT_EQ(get("D", 30, 1, 1), words({0})) << "station 1's D30 was neither read nor written";

    QByteArray bit(1, '\1');
    ASSERT_GT(api.SetRegisterData(QStringLiteral("M"), 40, 1, &bit, 1), 0);
    ASSERT_TRUE(exchange(&code));
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(plc(1).bit(quint16(bitAddress("M40"))));
    EXPECT_FALSE(plc(2).bit(quint16(bitAddress("M40"))));
}

// A station that never answers: its frames are given up with "no reply"
// (41) after the retry limit, and the answering station's values go on
// being read, pass after pass.
TEST_F(StationDriver, ASilentStationsFramesAreGivenUpWhileTheOthersAreRead)
{
    plc(1).setWord(byteAddress("D50"), 50);
    const RW_VAR list[] = {cyclic("D", 50, 1, 1), cyclic("D", 50, 9, 1)};  // no station 9 on the line
    for (RW_VAR v : list)
        api.AddListReadVar(&v);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(exchange());
    // Station 9's frame is sent twice (retry limit 1) and given up each pass.
    EXPECT_EQ(codes[1], (QList<int>{1, 1, 1, 1}));
    EXPECT_EQ(codes[9], (QList<int>{0, 41, 0, 41, 0, 41, 0, 41}));
    EXPECT_EQ(get("D", 50, 1, 1), words({50}));
    EXPECT_EQ(get("D", 50, 9, 1), words({0}));
}

}  // namespace
