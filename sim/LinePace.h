// SPDX-License-Identifier: MIT
// Time one byte takes on an asynchronous serial line: a start bit, eight data
// bits and a stop bit (or seven data bits with parity), ten bit times.
#ifndef SIM_LINE_PACE_H
#define SIM_LINE_PACE_H

#include <chrono>

constexpr int LineBitsPerByte = 10;

inline std::chrono::nanoseconds lineByteTime(int baud)
{
    return std::chrono::nanoseconds(LineBitsPerByte * 1000000000LL / baud);
}

#endif
