// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

namespace {

class Writes : public DriverTest
{
protected:
    // Hands back a reference into the driver's own list, so it holds only until that list is next
    // cleared or changed. The size check is not fatal and first() needs a non-empty list, so
    // records without a frame must go straight to WriteRegister.
    const Protocol &Frame(const RW_VAR &v)
    {
        PLC_driver.protocolList.clear();
        WriteRegister(&v);
        EXPECT_EQ(PLC_driver.protocolList.size(), 1);
        return PLC_driver.protocolList.first();
    }
    QByteArray Get(const char *kind, int start, int count, int station = 1)
    {
        QByteArray out;
        GetRegisterData(QString::fromLatin1(kind), start, station, &out, count);
        return out;
    }
    // Works on a copy and returns it, so a test can tell whether the driver wrote into the host's
    // array; the call's return value is left in last.
    QByteArray Set(const char *kind, int start, const QByteArray &values, int count, int station = 1)
    {
        QByteArray v = values;
        last = SetRegisterData(QString::fromLatin1(kind), start, station, &v, count);
        return v;
    }
    int last = 0;
};

}  // namespace

// WriteBool frames the writable bit kinds and WriteAnalog the word kinds,
// as WriteRegister does, and neither stores the value locally: that is
// WriteRegister's part. Each builds nothing for the other class or for "X".
TEST_F(Writes, BoolAndAnalogBuildersKeepToTheirKinds)
{
    const RW_VAR records[] = {WriteVar("Y", 8, 1, Bytes({1})), WriteVar("M", 100, 1, Bytes({0})),
                              WriteVar("X", 3, 1, Bytes({1})), WriteVar("D", 7, 1, Bytes({0x34, 0x12})),
                              WriteVar("32CV", 1, 2, Bytes({4, 3, 2, 1}))};
    for (const RW_VAR &v : records) {
        SCOPED_TRACE(v.regType.toStdString());
        const RegisterKind *kind = FindKind(v.regType);
        PLC_driver.protocolList.clear();
        WriteRegister(&v);
        const QList<Protocol> expected = PLC_driver.protocolList;
        FreshDriver();
        SetComInfo(&info);
        for (void (*builder)(const RW_VAR *) : {&WriteBool, &WriteAnalog}) {
            PLC_driver.protocolList.clear();
            builder(&v);
            const bool own = kind->writable && (builder == &WriteBool) == kind->isBit();
            ASSERT_EQ(PLC_driver.protocolList.size(), own ? 1 : 0);
            if (own)
                EXPECT_EQ(PLC_driver.protocolList.first().frame, expected.first().frame);
        }
        QByteArray image;
        GetRegisterData(v.regType, v.startAddr, 1, &image, v.count);
        EXPECT_EQ(image, QByteArray(image.size(), '\0')) << "stored by a builder";
    }
}

TEST_F(Writes, WorkedWriteFramesByteForByte)
{
    struct Case
    {
        const char *name;
        RW_VAR var;
        QByteArray frame;
    };
    // The first frame reads 02, "01", "70", "0208", 03, "95". The last pair is the low byte of the
    // sum of all bytes after 02 up to and including 03: 0x195 here. The third case has a count of
    // 5, yet its frame names M 100 alone. Word frames put the number of data bytes before the
    // data: "02", then "3412" for D0, low byte first.
    const Case cases[] = {
        {"set Y 10 (octal)", WriteVar("Y", 8, 1, Bytes({1})),
         Bytes({0x02, 0x30, 0x31, 0x37, 0x30, 0x30, 0x32, 0x30, 0x38, 0x03, 0x39, 0x35})},
        {"reset M 100", WriteVar("M", 100, 1, Bytes({0})),
         Bytes({0x02, 0x30, 0x31, 0x37, 0x31, 0x30, 0x34, 0x36, 0x34, 0x03, 0x39, 0x41})},
        {"set M 100, three value bytes", WriteVar("M", 100, 5, Bytes({1, 0, 1})),
         Bytes({0x02, 0x30, 0x31, 0x37, 0x30, 0x30, 0x34, 0x36, 0x34, 0x03, 0x39, 0x39})},
        {"D0 = 0x1234", WriteVar("D", 0, 1, Bytes({0x34, 0x12})),
         Bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x43, 0x30, 0x30, 0x30, 0x32, 0x33, 0x34, 0x31, 0x32, 0x03, 0x43,
                0x42})},
        {"32CV 200 = 0x01020304", WriteVar("32CV", 0, 2, Bytes({4, 3, 2, 1})),
         Bytes({0x02, 0x30, 0x31, 0x36, 0x31, 0x31, 0x41, 0x30, 0x30, 0x30, 0x34, 0x30, 0x34, 0x30, 0x33, 0x30, 0x32,
                0x30, 0x31, 0x03, 0x38, 0x42})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Protocol &p = Frame(c.var);
        EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.frameLen, c.frame.size());
        EXPECT_EQ(p.replyLen, 10);
        EXPECT_EQ(p.dataPos, 0);
        EXPECT_EQ(p.dataLen, 0);
        EXPECT_EQ(p.var.rwFlag, 1);
        EXPECT_EQ(p.var.data, c.var.data);
        EXPECT_EQ(info.frameTotal, 1);
        EXPECT_EQ(info.frameDone, 0);
    }
}

TEST_F(Writes, AddressesAndLengthsOfEveryWritableKind)
{
    struct Case
    {
        const char *kind;
        int start, count;
        const char *command;
        int address, length;
    };
    // Bit kinds add the register number to a base, 16-bit kinds twice the number, 32CV four times:
    // M 8999 is 0x0400 + 8999 = 0x2727, CV 199 is 0x1800 + 398 = 0x198E, 32CV 55 is 0x1A00 + 220 =
    // 0x1ADC. A word frame takes 14 characters plus 4 per unit, so a count of 0 still gives one of
    // 14.
    const Case cases[] = {
        {"Y", 0, 1, "70", 0x0200, 12},     {"M", 8999, 1, "70", 0x2727, 12}, {"SM", 9, 1, "70", 0x1F09, 12},
        {"S", 1, 1, "70", 0x1801, 12},     {"T", 255, 1, "70", 0x1CFF, 12},  {"C", 8, 1, "70", 0x1D08, 12},
        {"D", 3, 3, "61", 0x1C06, 26},     {"SD", 1, 1, "61", 0x1602, 18},   {"TV", 2, 1, "61", 0x1404, 18},
        {"CV", 199, 1, "61", 0x198E, 18},  {"32CV", 55, 2, "61", 0x1ADC, 22}, {"D", 0, 0, "61", 0x1C00, 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.start));
        const QByteArray data = c.command[1] == '0' ? Bytes({1}) : QByteArray(2 * c.count, '\x11');
        const Protocol &p = Frame(WriteVar(c.kind, c.start, c.count, data));
        EXPECT_EQ(p.frame.mid(3, 2), QByteArray(c.command));
        EXPECT_EQ(p.frame.mid(5, 4).toInt(nullptr, 16), c.address);
        EXPECT_EQ(p.frame.size(), c.length);
        EXPECT_EQ(p.frameLen, c.length);
        if (c.command[1] == '1')
            EXPECT_EQ(p.frame.mid(9, 2).toInt(nullptr, 16), 2 * c.count);
    }
}

TEST_F(Writes, InputsAndOtherTextsHaveNoFrameButStoreLocally)
{
    for (const char *kind : {"X", "Q", "x", "D_bit"}) {
        SCOPED_TRACE(kind);
        FreshDriver();
        SetComInfo(&info);
        info.frameTotal = 4;
        info.frameDone = 3;
        RW_VAR v = WriteVar(kind, 8, 1, Bytes({1}));
        WriteRegister(&v);
        EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
        EXPECT_EQ(info.frameTotal, 4);
        EXPECT_EQ(info.frameDone, 3);
        EXPECT_EQ(PLC_driver.xArea[1], std::string(kind) == "X" ? 0x01 : 0x00);
    }
}

TEST_F(Writes, FramingStoresTheValueUnlessTheLineHasFailed)
{
    RW_VAR m = WriteVar("M", 100, 5, Bytes({1, 0, 1}));
    Frame(m);
    EXPECT_EQ(Get("M", 100, 3), Bytes({1, 0, 1}));
    PLC_driver.comFailed = true;
    RW_VAR d = WriteVar("D", 7, 1, Bytes({0x34, 0x12}));
    Frame(d);
    EXPECT_EQ(PLC_driver.dArea[7], 0);
}

// No frame with undefined bytes goes on the line; the local store happens
// as for every write record, and takes the whole units the record holds.
TEST_F(Writes, RecordsThatCannotBeFramedSoundlyAreStoredButNotSent)
{
    struct Case
    {
        const char *name;
        RW_VAR var;
        quint16 d3, d4;  // D3 and D4 after the call (both 0x7777 before)
        quint8 m0;       // byte 0 of the M area (0 before)
    };
    // Only whole units count: three bytes give D3 = 0x0201, and the odd byte leaves D4 at 0x7777.
    // In the last row the count is far too large for a frame, yet the four bytes present fill D3
    // and D4.
    const Case cases[] = {
        {"bit without a value", WriteVar("M", 3, 1, QByteArray()), 0x7777, 0x7777, 0},
        {"word record short of its units", WriteVar("D", 3, 2, Bytes({1, 2, 3})), 0x0201, 0x7777, 0},
        {"word record without data", WriteVar("D", 3, 2, QByteArray()), 0x7777, 0x7777, 0},
        {"word record with a negative count", WriteVar("D", 3, -1, Bytes({1, 2})), 0x7777, 0x7777, 0},
        {"word record beyond any PLC's memory", WriteVar("D", 3, 70000, Bytes({5, 6, 7, 8})), 0x0605, 0x0807, 0},
    };
    for (bool failing : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (failing ? ", line failing" : ""));
            PLC_driver.protocolList.clear();
            PLC_driver.dArea[3] = PLC_driver.dArea[4] = 0x7777;
            PLC_driver.mArea[0] = 0;
            PLC_driver.comFailed = failing;
            info.frameTotal = 9;
            WriteRegister(&c.var);
            EXPECT_TRUE(PLC_driver.protocolList.isEmpty());
            EXPECT_EQ(info.frameTotal, 9);
            // While the line is failing the host's write path stores instead.
            EXPECT_EQ(PLC_driver.dArea[3], failing ? 0x7777 : c.d3);
            EXPECT_EQ(PLC_driver.dArea[4], failing ? 0x7777 : c.d4);
            EXPECT_EQ(PLC_driver.mArea[0], failing ? 0 : c.m0);
        }
    }
}

TEST_F(Writes, BitValueOtherThanOneIsSentAsAReset)
{
    // The image clears a bit for any value other than 1; the line agrees.
    PLC_driver.mArea[12] = 0xFF;
    // M 100 is bit 4 of byte 12, set beforehand so that clearing it is visible; 2 must give
    // command "71" and a 0 in the image alike.
    const Protocol &p = Frame(WriteVar("M", 100, 1, Bytes({2})));
    EXPECT_EQ(p.frame.mid(3, 2), QByteArray("71"));
    EXPECT_EQ(Get("M", 100, 1), Bytes({0}));
}

TEST_F(Writes, WordWriteLargerThanTheFieldIsSplit)
{
    QByteArray data;
    for (int i = 0; i < 2 * 300; ++i)
        data.append(char(i));
    RW_VAR v = WriteVar("D", 10, 300, data);
    WriteRegister(&v);
    // The length field has two hex digits, and whole words keep it at 254 bytes or less, so 600
    // bytes need three frames.
    ASSERT_EQ(PLC_driver.protocolList.size(), 3);
    EXPECT_EQ(info.frameTotal, 3);
    QByteArray sent;
    int address = 0x1C00 + 20;
    for (const Protocol &p : PLC_driver.protocolList) {
        EXPECT_EQ(p.frame.mid(5, 4).toInt(nullptr, 16), address);
        const int bytes = p.frame.mid(9, 2).toInt(nullptr, 16);
        EXPECT_LE(bytes, 254);
        sent += QByteArray::fromHex(p.frame.mid(11, 2 * bytes));
        address += bytes;
        EXPECT_EQ(p.replyLen, 10);
    }
    EXPECT_EQ(sent, data);
    EXPECT_EQ(PLC_driver.dArea[10], 0x0100);
    EXPECT_EQ(PLC_driver.dArea[309], quint16((599 & 0xFF) << 8 | (598 & 0xFF)));

    // "32CV" pieces hold whole registers.
    PLC_driver.protocolList.clear();
    // A register takes 4 bytes, so the largest piece is 63 registers or 252 bytes. The 130 halves
    // are 65 registers: the second frame starts at 0x1A00 + 252 = 0x1AFC and carries the last 2
    // registers as 4 halves.
    RW_VAR cv = WriteVar("32CV", 0, 130, QByteArray(260, '\x01'));
    WriteRegister(&cv);
    ASSERT_EQ(PLC_driver.protocolList.size(), 2);
    EXPECT_EQ(PLC_driver.protocolList[1].frame.mid(5, 4), QByteArray("1AFC"));  // register 63
    EXPECT_EQ(PLC_driver.protocolList[1].var.startAddr, 63);
    EXPECT_EQ(PLC_driver.protocolList[1].var.count, 4);
}

TEST_F(Writes, SettersStoreWhatTheValueHolds)
{
    PLC_driver.mArea[1] = 0xF1;  // M8 and M12..M15 set
    // M9 is set, M10 cleared, and M11 cleared too, because 2 is not 1; the bits around them stay,
    // which turns 0xF1 into 0xF3.
    RW_VAR m = WriteVar("M", 9, 3, Bytes({1, 0, 2}));
    WriteDataToLocal(&m);
    EXPECT_EQ(PLC_driver.mArea[1], 0xF3);

    PLC_driver.dArea[6] = 1234;
    // 0x2C, 0x01 is 0x012C = 300 for D 5; the single byte left is no whole word, so D 6 keeps its
    // value.
    RW_VAR d = WriteVar("D", 5, 2, Bytes({0x2C, 0x01, 0xFF}));
    WriteDataToLocal(&d);
    EXPECT_EQ(PLC_driver.dArea[5], 300);
    EXPECT_EQ(PLC_driver.dArea[6], 1234);

    RW_VAR cv = WriteVar("32CV", 1, 2, Bytes({4, 3, 2, 1}));
    WriteDataToLocal(&cv);
    EXPECT_EQ(PLC_driver.cv32Area[1], 0x01020304u);
    // The count is in 16-bit halves, so 1 covers no whole register and nothing is stored although
    // four bytes are there.
    RW_VAR half = WriteVar("32CV", 2, 1, Bytes({4, 3, 2, 1}));
    WriteDataToLocal(&half);
    EXPECT_EQ(PLC_driver.cv32Area[2], 0u);

    RW_VAR x = WriteVar("X", 8, 1, Bytes({1}));
    WriteDataToLocal(&x);
    EXPECT_EQ(PLC_driver.xArea[1], 0x01);

    for (const char *kind : {"d", "Q"}) {
        RW_VAR other = WriteVar(kind, 0, 1, Bytes({1, 1}));
        WriteDataToLocal(&other);
    }
    EXPECT_EQ(PLC_driver.dArea[0], 0);
    EXPECT_TRUE(PLC_driver.extendList.isEmpty());
}

TEST_F(Writes, SettersSkipUnitsOutsideTheArea)
{
    const QByteArray ones(64, '\x01');
    for (auto c : {std::make_pair("Y", 510), std::make_pair("Y", -3), std::make_pair("C", 250),
                   std::make_pair("D", 8995), std::make_pair("SD", -2), std::make_pair("CV", 195),
                   std::make_pair("32CV", 53), std::make_pair("32CV", INT_MAX), std::make_pair("M", INT_MIN)}) {
        FreshDriver();
        SetComInfo(&info);
        RW_VAR v = WriteVar(c.first, c.second, 10, ones);
        WriteDataToLocal(&v);
        // Count changed bytes per area: only the written area, only in range.
        const RegisterKind *k = FindKind(QString::fromLatin1(c.first));
        const quint8 *base = reinterpret_cast<const quint8 *>(&PLC_driver);
        const quint8 *area = static_cast<const quint8 *>(k->area(PLC_driver));
        const quint8 *areasBegin = PLC_driver.xArea;
        const quint8 *areasEnd = reinterpret_cast<const quint8 *>(PLC_driver.cv32Area + 56);
        const int width = k->isBit() ? 1 : k->unit == Unit::Word16 ? 2 : 4;
        for (const quint8 *b = areasBegin; b < areasEnd; ++b) {
            if (*b != 0 && !(b >= area && b < area + width * k->elements))
                ADD_FAILURE() << c.first << " " << c.second << ": byte " << (b - base) << " outside the area";
        }
    }
}

TEST_F(Writes, MultiStationWritesGoIntoBlocks)
{
    info.multiStation = 1;
    // Y 10 falls into the block that starts at 8, as bit 2, hence 0x04. The block belongs to
    // station 3, and yArea stays clear.
    RW_VAR y = WriteVar("Y", 10, 1, Bytes({1}), 1, 1, 3);
    WriteDataToLocal(&y);
    ASSERT_EQ(PLC_driver.extendList.size(), 1);
    EXPECT_EQ(PLC_driver.extendList[0].station, 3);
    EXPECT_EQ(PLC_driver.extendList[0].startAddr, 8);
    EXPECT_EQ(PLC_driver.extendList[0].data, Bytes({0x04}));
    EXPECT_EQ(PLC_driver.yArea[1], 0);

    RW_VAR sd = WriteVar("SD", 7, 2, Bytes({0x34, 0x12, 0x78, 0x56}), 1, 1, 1);
    WriteDataToLocal(&sd);
    EXPECT_EQ(Get("SD", 7, 2, 1), Bytes({0x34, 0x12, 0x78, 0x56}));

    const int before = PLC_driver.extendList.size();
    RW_VAR d = WriteVar("D", 0, 3, Bytes({1, 2, 3, 4}), 1, 1, 1);
    WriteDataToLocal(&d);
    EXPECT_EQ(PLC_driver.extendList.size(), before + 2);

    // A bit write with fewer value bytes than bits still makes every block.
    RW_VAR m = WriteVar("M", 6, 4, Bytes({1}), 1, 1, 9);
    // M 6 to M 9 cross a byte boundary: 6 and 7 go to the block at 0, 8 and 9 to the one at 8,
    // which makes two new blocks. Bits without a value byte read back as 0.
    WriteDataToLocal(&m);
    EXPECT_EQ(PLC_driver.extendList.size(), before + 4);
    EXPECT_EQ(Get("M", 6, 4, 9), Bytes({1, 0, 0, 0}));

    for (const char *kind : {"d", "Q"}) {
        RW_VAR other = WriteVar(kind, 0, 1, Bytes({1, 1}), 1, 1, 1);
        WriteDataToLocal(&other);
    }
    EXPECT_EQ(PLC_driver.extendList.size(), before + 4);
}

TEST_F(Writes, HostWritesAreCutIntoRecords)
{
    // Bits are queued one per record, and the return value is the length of the queue.
    Set("M", 100, Bytes({1, 0, 1}), 3);
    EXPECT_EQ(last, 3);
    ASSERT_EQ(PLC_driver.writeList.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const RW_VAR &r = PLC_driver.writeList[i];
        EXPECT_EQ(r.startAddr, 100 + i);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.data, Bytes({i == 1 ? 0 : 1}));
        EXPECT_EQ(r.rwFlag, 1);
        EXPECT_EQ(r.station, 1);
    }
    // One host call is one request: its records share one (reqType, reqId).
    EXPECT_EQ(PLC_driver.writeList[0].reqId, PLC_driver.writeList[2].reqId);
    EXPECT_EQ(PLC_driver.writeList[0].reqType, 0);
    EXPECT_GT(PLC_driver.writeList[0].reqId, 0);
    const int firstRequest = PLC_driver.writeList[0].reqId;

    PLC_driver.writeList.clear();
    // Ten words in pieces of 4 give 4, 4 and 2, with starts 0, 4 and 8 and with 8, 8 and 4 bytes
    // of data.
    info.maxUnits = 4;
    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(char(i));
    Set("D", 0, twenty, 10);
    ASSERT_EQ(PLC_driver.writeList.size(), 3);
    EXPECT_EQ(PLC_driver.writeList[0].startAddr, 0);
    EXPECT_EQ(PLC_driver.writeList[0].data, twenty.mid(0, 8));
    EXPECT_EQ(PLC_driver.writeList[1].startAddr, 4);
    EXPECT_EQ(PLC_driver.writeList[1].data, twenty.mid(8, 8));
    EXPECT_EQ(PLC_driver.writeList[2].startAddr, 8);
    EXPECT_EQ(PLC_driver.writeList[2].count, 2);
    EXPECT_EQ(PLC_driver.writeList[2].data, twenty.mid(16, 4));
    // A second host call is a request of its own.
    EXPECT_NE(PLC_driver.writeList[0].reqId, firstRequest);

    PLC_driver.writeList.clear();
    // An exact multiple of maxUnits must not leave an empty third record.
    Set("D", 0, QByteArray(16, '\x01'), 8);
    ASSERT_EQ(PLC_driver.writeList.size(), 2);
    EXPECT_EQ(PLC_driver.writeList[1].count, 4);

    PLC_driver.writeList.clear();
    // Two words need 4 bytes; the missing one is filled with 0 so that the record holds whole
    // units.
    Set("D", 0, Bytes({1, 2, 3}), 2);
    ASSERT_EQ(PLC_driver.writeList.size(), 1);
    EXPECT_EQ(PLC_driver.writeList[0].data, Bytes({1, 2, 3, 0}));
    EXPECT_EQ(PLC_driver.dArea[0], 0);  // stored when framed, not before
}

TEST_F(Writes, HostWritesThatQueueNothing)
{
    // A count below 1, the input kind X and an unknown kind are refused before the queue, and the
    // image is left alone as well.
    Set("D", 0, Bytes({1, 2}), 0);
    EXPECT_EQ(last, 0);
    Set("M", 0, Bytes({1}), 0);
    EXPECT_EQ(last, 0);
    Set("D", 0, Bytes({1, 2}), -5);
    EXPECT_EQ(last, 0);
    Set("X", 0, Bytes({1}), 1);
    EXPECT_EQ(last, 0);
    Set("Q", 0, Bytes({1}), 1);
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(PLC_driver.writeList.isEmpty());
    EXPECT_EQ(PLC_driver.xArea[0], 0);
    EXPECT_EQ(PLC_driver.dArea[0], 0);
}

TEST_F(Writes, LocalWriteModeStoresAtOnce)
{
    // With writeMode 0 the call skips the queue and stores directly, X included, and returns 1
    // although nothing is queued. A negative count stores nothing, yet gives 1 too.
    info.writeMode = 0;
    const QByteArray values = Set("X", 4, Bytes({1, 1, 0, 1}), 4);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(values, Bytes({1, 1, 0, 1}));  // the host's array is not changed
    EXPECT_TRUE(PLC_driver.writeList.isEmpty());
    EXPECT_EQ(Get("X", 4, 4), Bytes({1, 1, 0, 1}));
    Set("D", 1, Bytes({0x34, 0x12}), -1);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(PLC_driver.dArea[1], 0);
}

TEST_F(Writes, StationOfHostWritesFollowsTheMode)
{
    // In single-station mode info.station replaces the 7 of the call; in multi-station mode the
    // call's own station is kept.
    info.station = 4;
    Set("D", 0, Bytes({1, 0}), 1, 7);
    EXPECT_EQ(PLC_driver.writeList.last().station, 4);
    info.multiStation = 1;
    Set("D", 0, Bytes({1, 0}), 1, 7);
    EXPECT_EQ(PLC_driver.writeList.last().station, 7);
}

TEST_F(Writes, FailingLineStoresHostWritesWhenQueued)
{
    PLC_driver.comFailed = true;
    // While the line is failing WriteRegister does not store, so the value goes into the image at
    // queueing time; the records still wait in the queue.
    Set("T", 3, Bytes({1, 1}), 2);
    EXPECT_EQ(Get("T", 3, 2), Bytes({1, 1}));
    EXPECT_EQ(PLC_driver.writeList.size(), 2);
}

// A write the full list cannot take is refused with 0, never with the
// depth an accepted 1024th write gets.
TEST_F(Writes, WriteListHoldsAtMost1024)
{
    for (int i = 1; i <= 1030; ++i) {
        RW_VAR w = WriteVar("D", i, 1, Bytes({0, 0}), 1, i);
        EXPECT_EQ(AddListWriteVar(&w), i <= 1024 ? i : 0) << i;
    }
    ASSERT_EQ(PLC_driver.writeList.size(), 1024);
    EXPECT_EQ(PLC_driver.writeList.first().reqId, 1);
    EXPECT_EQ(PLC_driver.writeList.last().reqId, 1024);
    // Refused requests of which nothing is queued are not marked.
    EXPECT_TRUE(driverState.failedWrites.isEmpty());
    // A refused part of a request already queued marks it failed.
    RW_VAR part = WriteVar("D", 0, 1, Bytes({0, 0}), 1, 1024);
    EXPECT_EQ(AddListWriteVar(&part), 0);
    EXPECT_EQ(driverState.failedWrites, (QVector<RequestKey>{{1, 1024}}));
}

// SetRegisterData queues all records of a call or none: with room for one of
// two bits nothing is queued, nothing is stored (also while the line is
// failing), no request number is used, and the result is 0.
TEST_F(Writes, HostWriteThatDoesNotFitIsRefusedWhole)
{
    RW_VAR w = WriteVar("D", 0, 1, Bytes({0, 0}));
    for (int i = 0; i < 1023; ++i)
        AddListWriteVar(&w);
    PLC_driver.comFailed = true;
    Set("M", 0, Bytes({1, 1}), 2);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(PLC_driver.writeList.size(), 1023);
    EXPECT_EQ(Get("M", 0, 2), Bytes({0, 0}));
    EXPECT_EQ(driverState.hostWriteSeq.load(), 0);
    // Word writes count their pieces: 17 registers are two pieces of 16.
    Set("D", 100, QByteArray(34, '\x01'), 17);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(Get("D", 100, 1), Bytes({0, 0}));

    // What fits is queued as before, under the first request number.
    Set("M", 0, Bytes({1}), 1);
    EXPECT_EQ(last, 1024);
    EXPECT_EQ(PLC_driver.writeList.last().reqId, 1);
    EXPECT_EQ(Get("M", 0, 1), Bytes({1}));
    Set("M", 1, Bytes({1}), 1);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(driverState.hostWriteSeq.load(), 1);
}

TEST_F(Writes, QueuedCopyIsIndependentOfTheHostRecord)
{
    RW_VAR w = WriteVar("D", 1, 1, Bytes({5, 0}));
    AddListWriteVar(&w);
    w.data[0] = 9;
    w.regType = QStringLiteral("M");
    EXPECT_EQ(PLC_driver.writeList.first().data, Bytes({5, 0}));
    EXPECT_EQ(PLC_driver.writeList.first().regType, QStringLiteral("D"));
}

TEST_F(Writes, ThirtyTwoBitHostWritesCoverExactlyTheRegistersAsked)
{
    // 10 halves = 5 registers from 32CV 202 (register 2); maxUnits 3 (odd)
    // is taken as pieces of one whole register (2 halves).
    info.maxUnits = 3;
    QByteArray values;
    for (int i = 0; i < 20; ++i)
        values.append(char(0x10 + i));
    Set("32CV", 2, values, 10);
    ASSERT_EQ(PLC_driver.writeList.size(), 5);
    for (int p = 0; p < 5; ++p) {
        // Start addresses step by whole registers while the count is in halves, so each record
        // moves on by 1 with a count of 2.
        EXPECT_EQ(PLC_driver.writeList[p].startAddr, 2 + p);
        EXPECT_EQ(PLC_driver.writeList[p].count, 2);
        EXPECT_EQ(PLC_driver.writeList[p].data, values.mid(4 * p, 4));
    }
    // Framed and stored, they give back exactly the host's bytes.
    for (int p = 0; p < 5; ++p) {
        PLC_driver.protocolList.clear();
        WriteRegister(&PLC_driver.writeList[p]);
    }
    EXPECT_EQ(Get("32CV", 2, 10), values);
    EXPECT_EQ(PLC_driver.cv32Area[1], 0u);
    EXPECT_EQ(PLC_driver.cv32Area[7], 0u);

    PLC_driver.writeList.clear();
    info.maxUnits = 4;
    Set("32CV", 0, values, 10);
    ASSERT_EQ(PLC_driver.writeList.size(), 3);
    EXPECT_EQ(PLC_driver.writeList[1].startAddr, 2);
    EXPECT_EQ(PLC_driver.writeList[2].startAddr, 4);
    EXPECT_EQ(PLC_driver.writeList[2].count, 2);
}

TEST_F(Writes, MaxUnitsBelowOneIsTakenAsOne)
{
    for (int m : {0, -3}) {
        PLC_driver.writeList.clear();
        info.maxUnits = m;
        Set("D", 0, Bytes({1, 0, 2, 0}), 2);
        EXPECT_EQ(PLC_driver.writeList.size(), 2);
    }
}

TEST_F(Writes, SixteenBitBitSetter)
{
    quint16 area[2] = {0, 0xFFFF};
    const QByteArray v = Bytes({1, 0, 1});
    // Bit 15 is the top of word 0 and gets 1, bit 16 is the bottom of word 1 and gets 0, bit 17
    // gets 1: the run crosses the word boundary.
    SetBitToUS(15, Area<quint16>{area, 2}, &v, 3);
    EXPECT_EQ(area[0], 0x8000);
    EXPECT_EQ(area[1], 0xFFFE);
    area[1] = 0x7FFE;
    SetBitToUS(31, Area<quint16>{area, 2}, &v, 3);  // bits 32 and 33 lie outside
    EXPECT_EQ(area[1], 0xFFFE);
}
