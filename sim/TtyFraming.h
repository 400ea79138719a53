// SPDX-License-Identifier: MIT
// A tty's serial settings in the UART model's terms: the host sets its port
// on the pty's slave side (baud rate, CSIZE, PARENB/PARODD, CSTOPB), and the
// server reads them back to know how the host frames its bytes and what its
// tty does with characters received in error (INPCK, IGNPAR, PARMRK).
// A rate termios names by no standard constant reads as 0: nothing the host
// sends is taken and nothing reaches it. On a pty, Linux keeps CS8 and
// clears PARENB whatever the host sets: there the data bits and parity read
// as 8 and none (PtyServer::setHostDataFormat tells the real ones).
#ifndef SIM_TTY_FRAMING_H
#define SIM_TTY_FRAMING_H

#include "UartModel.h"

#include <termios.h>

LineFraming framingOf(const termios &tty);
ErrorChars errorCharsOf(const termios &tty);

// The termios speed constant for a rate (B9600 for 9600); B0 for none.
speed_t speedOf(int baud);

#endif
