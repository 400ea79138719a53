// SPDX-License-Identifier: MIT
// What a serial receiver makes of the bytes a sender puts on the line when
// the two ports are set alike or not: the model behind a virtual PLC that has
// serial settings of its own.
//
// The sender puts each byte on the line as a start bit (low), the data bits
// least significant first, a parity bit if any and its stop bits (high); the
// bytes of one burst follow back to back and the line idles high before and
// after. The receiver, at its own baud rate, waits for the line to go low,
// takes that as a start bit, checks it half a bit later, samples each of its
// data, parity and first stop bit in the middle of the bit time it expects,
// and then waits for the next low from the middle of that stop bit. A
// character whose stop bit is low has a framing error; one whose parity bit
// does not fit has a parity error. This is what a UART does, so the
// consequences of a mismatch come out as on a real line: at another baud rate
// the receiver sees other characters, often in error, and fewer or more of
// them; 8N1 sent to 7E1 arrives as seven bits with a parity error wherever
// the eighth bit is not the parity of the seven; settings alike give back the
// bytes sent (also when only the stop bits differ, as on a real line: a
// receiver checks one stop bit).
//
// No I/O and no clock: a burst goes in, the characters come out.
#ifndef SIM_UART_MODEL_H
#define SIM_UART_MODEL_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// How a port frames each byte.
struct LineFraming {
    int baud = 9600;     // above 0; a port whose rate cannot be known has 0 and receives nothing
    int dataBits = 8;    // 5 to 8
    char parity = 'N';   // 'N' none, 'E' even, 'O' odd
    int stopBits = 1;    // 1 or 2

    int bitsPerByte() const { return 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits; }
    bool operator==(const LineFraming &o) const
    {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits;
    }
    bool operator!=(const LineFraming &o) const { return !(*this == o); }
};

// "19200 8E1".
QString framingText(const LineFraming &framing);

// One character as the receiver took it.
struct UartChar {
    quint8 value = 0;    // its data bits (the receiver's width)
    bool error = false;  // framing or parity error
};

// The characters a receiver set to `to` takes from the burst `sent` made by
// a sender set to `from`.
std::vector<UartChar> uartCarry(const QByteArray &sent, const LineFraming &from, const LineFraming &to);

// What a program reading a tty gets of characters in error, as the tty's
// input flags say (INPCK, IGNPAR, PARMRK): without INPCK they come as they
// were taken; with it they are dropped (IGNPAR), marked 0xFF 0x00 c (PARMRK)
// or read as 0x00.
enum class ErrorChars { AsTaken, Dropped, Marked, Zero };

QByteArray ttyDelivers(const std::vector<UartChar> &chars, ErrorChars rule);

// What the PLC's firmware gets: a character in error stands as 0xFF, a byte
// no frame holds (not STX, ETX or a hex digit), so a frame with a reception
// error in it is refused like any other broken frame and never read as a
// sound one.
constexpr quint8 ReceiveErrorMark = 0xFF;
QByteArray plcReceives(const std::vector<UartChar> &chars);

#endif
