// SPDX-License-Identifier: MIT
// The line speed read back as a number. termios2 gives it for standard and
// custom rates alike; its header clashes with <termios.h>, so it has this
// file to itself.
#include <asm/termbits.h>
#include <sys/ioctl.h>

int deviceBaud(int fd)
{
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return int(t.c_ospeed);
}
