// SPDX-License-Identifier: MIT
#include "TtyFraming.h"

#include <utility>

namespace {

const std::pair<speed_t, int> Speeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},         {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
#ifdef B460800
    {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600},   {B1000000, 1000000},
    {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000},
    {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
#endif
};

}  // namespace

speed_t speedOf(int baud)
{
    for (const auto &s : Speeds) {
        if (s.second == baud)
            return s.first;
    }
    return B0;
}

LineFraming framingOf(const termios &tty)
{
    LineFraming f;
    f.baud = 0;
    const speed_t speed = ::cfgetospeed(&tty);
    for (const auto &s : Speeds) {
        if (s.first == speed)
            f.baud = s.second;
    }
    switch (tty.c_cflag & CSIZE) {
    case CS5: f.dataBits = 5; break;
    case CS6: f.dataBits = 6; break;
    case CS7: f.dataBits = 7; break;
    default: f.dataBits = 8; break;
    }
    f.parity = !(tty.c_cflag & PARENB) ? 'N' : (tty.c_cflag & PARODD) ? 'O' : 'E';
    f.stopBits = (tty.c_cflag & CSTOPB) ? 2 : 1;
    return f;
}

ErrorChars errorCharsOf(const termios &tty)
{
    if (!(tty.c_iflag & INPCK))
        return ErrorChars::AsTaken;
    if (tty.c_iflag & IGNPAR)
        return ErrorChars::Dropped;
    return (tty.c_iflag & PARMRK) ? ErrorChars::Marked : ErrorChars::Zero;
}
