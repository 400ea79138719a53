// SPDX-License-Identifier: MIT
// Puts a serial port into the settings a run asks for, and proves that the
// device took them: a driver or a pseudo-terminal that quietly keeps its own
// parity or data bits would make every frame fail for no visible reason.
#ifndef TOOLS_PORT_SETUP_H
#define TOOLS_PORT_SETUP_H

#include "LineSettings.h"

#include <QSerialPort>
#include <QString>

// Applies every setting to the open port and reads back what the device
// holds. False with a message that names the setting, the device and the
// likely cause when one was not taken.
bool setUpPort(QSerialPort &port, const QString &device, const PortSettings &wanted, QString *error);

// Why QSerialPort::open failed, in words a user can act on: a port that
// another program holds says so.
QString openFailureText(const QSerialPort &port, const QString &device);

// "LCK..ttyUSB0": the lock file's name of the device a path leads to, links
// (/dev/serial/by-id/..., a symlink of one's own) followed.
QString lockFileName(const QString &device);

// Whether the device is a pseudo-terminal (which carries no parity, no
// fewer data bits and no RS-485 mode).
bool isPseudoTerminal(int fd);

// The output speed the device holds, in baud; 0 when it cannot be read.
int deviceBaud(int fd);

#endif
