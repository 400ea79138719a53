// SPDX-License-Identifier: MIT
// The serial line's settings as a run asks for them, in the host's own terms
// (PortSetup puts them into a QSerialPort): settings headers stay free of the
// serial port library.
#ifndef TOOLS_LINE_SETTINGS_H
#define TOOLS_LINE_SETTINGS_H

#include "LineDiscipline.h"

#include <QString>

// Mark and space are only ever read back from a device, never asked for.
enum class Parity { None, Even, Odd, Mark, Space };
enum class FlowControl { None, Hardware, Software };

struct Rs485Settings
{
    bool enabled = false;
    int delayBeforeMs = 0;  // RTS raised this long before the first bit
    int delayAfterMs = 0;   // and held this long after the last
};

struct PortSettings
{
    int baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;  // 7 or 8 asked for; 5 to 8 read back
    int stopBits = 1;  // 1 or 2
    FlowControl flow = FlowControl::None;
    Rs485Settings rs485;
};

struct LineSettings : PortSettings
{
    QString device;
    int timeoutMs = 500;  // beyond the time the frame and its reply take on the line
    zentor::LineDiscipline::HeaderCheck headerCheck = zentor::LineDiscipline::HeaderCheck::Auto;
    bool trace = false;
    // A pty takes a frame at once; a UART needs its line time. Holding the
    // sender for that time makes a virtual line as fast as a real one.
    bool paceWrites = false;
    // The built-in virtual PLC's pty: parity, data and stop bits are its
    // line timing only; a pty cannot carry them.
    bool virtualLine = false;
};

// Bits one byte takes on the line: start, data, parity, stop.
int lineBitsPerByte(const PortSettings &settings);

// 'N', 'E' or 'O', as the virtual PLC's port takes a parity (mark and
// space, which no option asks for, as 'N').
char parityLetter(Parity parity);

// The words of the options: "none", "even", "hardware", "auto".
QString parityWord(Parity parity);
QString flowWord(FlowControl flow);
QString headerCheckText(zentor::LineDiscipline::HeaderCheck check);

// "--parity even" and the like: the option that asks for the setting.
QString parityText(Parity parity);
QString flowText(FlowControl flow);

#endif
