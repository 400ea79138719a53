// SPDX-License-Identifier: MIT
#include "PlcLine.h"
#include "RequestSplitter.h"
#include "TestFrames.h"
#include "TtyFraming.h"
#include "UartModel.h"

#include <gtest/gtest.h>

using testframes::hex;
using testframes::reply;
using testframes::request;

namespace {

LineFraming framing(int baud, const char *form)
{
    LineFraming f;
    f.baud = baud;
    f.dataBits = form[0] - '0';
    f.parity = form[1];
    f.stopBits = form[2] - '0';
    return f;
}

struct Taken {
    int value;
    bool error;
};

void expectChars(const std::vector<UartChar> &got, std::vector<Taken> want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].value, want[i].value) << what << " char " << i;
        EXPECT_EQ(got[i].error, want[i].error) << what << " char " << i;
    }
}

QByteArray everyByte()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

// What a PLC set to `plc` answers a host set to `host`, both ways through
// the model, as the server does it.
QByteArray exchange(PlcLine &line, const QByteArray &frame, const LineFraming &host, const LineFraming &plc)
{
    RequestSplitter splitter;
    splitter.append(plcReceives(uartCarry(frame, host, plc)));
    QByteArray answers;
    QByteArray chunk;
    while (splitter.next(&chunk)) {
        const PlcLine::Heard heard = line.hear(chunk);
        if (heard.answered())
            answers += ttyDelivers(uartCarry(heard.outcome.bytes, plc, host), ErrorChars::AsTaken);
    }
    return answers;
}

}  // namespace

// Ports set alike give back every byte, whatever the framing; so do ports
// that differ only in their stop bits, since a receiver checks one.
TEST(UartModel, AlikeSettingsCarryEveryByteUnchanged)
{
    const QByteArray all = everyByte();
    for (const char *form : {"8N1", "8E1", "8O1", "8N2", "8E2"}) {
        const LineFraming f = framing(9600, form);
        const std::vector<UartChar> got = uartCarry(all, f, f);
        EXPECT_EQ(plcReceives(got), all) << form;
    }
    // Seven data bits carry the seven low bits.
    const std::vector<UartChar> seven = uartCarry(all, framing(19200, "7E1"), framing(19200, "7E1"));
    ASSERT_EQ(seven.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(seven[std::size_t(i)].value, i & 0x7F);
        EXPECT_FALSE(seven[std::size_t(i)].error);
    }
    EXPECT_EQ(plcReceives(uartCarry(all, framing(9600, "8N2"), framing(9600, "8N1"))), all);
    EXPECT_EQ(plcReceives(uartCarry(all, framing(9600, "8N1"), framing(9600, "8N2"))), all);
}

// The bits worked out by hand for each pair of settings.
TEST(UartModel, MismatchedSettingsTakeWhatTheBitsSay)
{
    // 8N1 into 7E1: the eighth data bit is taken as the parity bit. STX
    // (one bit set) wants parity 1 and gets 0; '0' (two bits) fits; 0xB1 has
    // the eighth bit that '1' (three bits) wants.
    expectChars(uartCarry(QByteArray("\x02" "01\xB1", 4), framing(9600, "8N1"), framing(9600, "7E1")),
                {{0x02, true}, {0x30, false}, {0x31, true}, {0x31, false}}, "8N1 into 7E1");
    // 7E1 into 8N1: the parity bit is taken as the eighth data bit.
    expectChars(uartCarry(QByteArray("\x02" "01"), framing(9600, "7E1"), framing(9600, "8N1")),
                {{0x82, false}, {0x30, false}, {0xB1, false}}, "7E1 into 8N1");
    // 8E1 into 8N1: the parity bit is taken as the stop bit; where it is 0
    // the character has a framing error, and the receiver finds the next
    // start bit again.
    expectChars(uartCarry(QByteArray("\x02" "01"), framing(9600, "8E1"), framing(9600, "8N1")),
                {{0x02, false}, {0x30, true}, {0x31, false}}, "8E1 into 8N1");
    // 0x00 at half the receiver's rate: nine low bits last eighteen of the
    // receiver's; the first character's stop bit is low, and the second,
    // started in the middle of it, samples the end of the low run and then
    // the high stop bit: 0x80.
    expectChars(uartCarry(QByteArray(1, '\0'), framing(9600, "8N1"), framing(19200, "8N1")),
                {{0x00, true}, {0x80, false}}, "9600 into 19200");
    // At twice the receiver's rate: 0x00 (nine low bits, then high) is
    // sampled on every other sent bit, the start bit and three data bits
    // low, then the stop bit and the idle line: 0xF8. In 0x55 every low bit
    // is gone again when the receiver checks its start half a bit later: it
    // takes nothing.
    expectChars(uartCarry(QByteArray(1, '\0'), framing(19200, "8N1"), framing(9600, "8N1")),
                {{0xF8, false}}, "19200 into 9600");
    expectChars(uartCarry(QByteArray(1, '\x55'), framing(19200, "8N1"), framing(9600, "8N1")), {},
                "0x55 at 19200 into 9600");
    // A rate nobody can know receives nothing.
    EXPECT_TRUE(uartCarry(QByteArray("01"), framing(9600, "8N1"), LineFraming{0, 8, 'N', 1}).empty());
}

TEST(UartModel, ATtyDeliversCharactersInErrorAsItsFlagsSay)
{
    const std::vector<UartChar> chars{{0x41, false}, {0x42, true}, {0x43, false}};
    EXPECT_EQ(ttyDelivers(chars, ErrorChars::AsTaken), QByteArray("ABC"));
    EXPECT_EQ(ttyDelivers(chars, ErrorChars::Dropped), QByteArray("AC"));
    EXPECT_EQ(ttyDelivers(chars, ErrorChars::Marked), QByteArray("A\xFF\0BC", 5));
    EXPECT_EQ(ttyDelivers(chars, ErrorChars::Zero), QByteArray("A\0C", 3));
    EXPECT_EQ(plcReceives(chars), QByteArray("A\xFF" "C"));
}

// A read of D0 from hosts set otherwise than the PLC (19200 7E1) is never
// answered with data: mostly nothing arrives that starts a frame; where the
// STX survives, the frame is broken and a lone PLC refuses it.
TEST(UartModel, APlcAnswersOnlyAHostSetAsItIs)
{
    const LineFraming plcSide = framing(19200, "7E1");
    PlcLine line(VirtualPlc(1), FaultPlan());
    line.stations().front().plc.setWord(0x1C00, 0x012C);
    const QByteArray frame = request("01511C0002");
    EXPECT_EQ(hex(exchange(line, frame, plcSide, plcSide)), hex(reply("0151002C01")));

    struct Case {
        int baud;
        const char *form;
        const char *answer;  // hex of what the host gets
    };
    const Case cases[] = {
        {9600, "7E1", ""},   {38400, "7E1", ""},  {4800, "7E1", ""},   {115200, "7E1", ""},
        {19200, "8N1", ""},  {19200, "7O1", ""},  {9600, "8N1", ""},   {57600, "8E1", ""},
    };
    for (const Case &c : cases) {
        const LineFraming host = framing(c.baud, c.form);
        EXPECT_EQ(hex(exchange(line, frame, host, plcSide)), c.answer) << c.baud << " " << c.form;
    }
    // 8E1 into 8N1 at one rate: the STX and the '1' come through, the '0'
    // with a framing error, so the station digits cannot be read: a lone PLC
    // answers NAK, which reaches the host whole (its parity bit lands on the
    // PLC's stop bit, and 0x15 has three bits set); on a line of several
    // stations nobody answers.
    EXPECT_EQ(hex(exchange(line, frame, framing(9600, "8E1"), framing(9600, "8N1"))), "15");
    PlcLine several;
    several.add(VirtualPlc(1));
    several.add(VirtualPlc(2));
    EXPECT_EQ(hex(exchange(several, frame, framing(9600, "8E1"), framing(9600, "8N1"))), "");
}

TEST(TtyFraming, ReadsTheSettingsAHostGaveItsPort)
{
    termios tty{};
    ::cfmakeraw(&tty);
    ::cfsetospeed(&tty, B19200);
    ::cfsetispeed(&tty, B19200);
    tty.c_cflag = (tty.c_cflag & ~CSIZE) | CS7 | PARENB;
    EXPECT_EQ(framingText(framingOf(tty)), QStringLiteral("19200 7E1"));
    tty.c_cflag |= PARODD | CSTOPB;
    EXPECT_EQ(framingText(framingOf(tty)), QStringLiteral("19200 7O2"));
    tty.c_cflag = (tty.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | CS8;
    ::cfsetospeed(&tty, B115200);
    EXPECT_EQ(framingText(framingOf(tty)), QStringLiteral("115200 8N1"));
    ::cfsetospeed(&tty, B0);
    EXPECT_EQ(framingOf(tty).baud, 0);

    EXPECT_EQ(errorCharsOf(tty), ErrorChars::AsTaken);
    tty.c_iflag |= INPCK;
    EXPECT_EQ(errorCharsOf(tty), ErrorChars::Zero);
    tty.c_iflag |= PARMRK;
    EXPECT_EQ(errorCharsOf(tty), ErrorChars::Marked);
    tty.c_iflag |= IGNPAR;
    EXPECT_EQ(errorCharsOf(tty), ErrorChars::Dropped);

    EXPECT_EQ(speedOf(9600), speed_t(B9600));
    EXPECT_EQ(speedOf(12345), speed_t(B0));
}
