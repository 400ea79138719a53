// SPDX-License-Identifier: MIT
// A tty's serial settings in the UART model's terms: the host sets its port
// on the pty's slave side (baud rate, CSIZE, PARENB/PARODD, CSTOPB), and the
// server reads them back to know how the host frames its bytes and what its
// tty does with characters received in error (INPCK, IGNPAR, PARMRK).
// A rate termios names by no standard constant reads as 0: nothing the host
// sends is taken and nothing reaches it.
#ifndef SIM_TTY_FRAMING_H
#define SIM_TTY_FRAMING_H

#include "UartModel.h"

#include <termios.h>

LineFraming framingOf(const termios &tty);
ErrorChars errorCharsOf(const termios &tty);

// The termios speed constant for a rate (B9600 for 9600); B0 for none.
speed_t speedOf(int baud);

#endif
