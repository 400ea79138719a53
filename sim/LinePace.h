// SPDX-License-Identifier: MIT
// Time one byte takes on an asynchronous serial line: a start bit, the data
// bits, a parity bit if any and the stop bits; ten bit times for 8N1 (or
// seven data bits with parity).
#ifndef SIM_LINE_PACE_H
#define SIM_LINE_PACE_H

#include <chrono>

constexpr int LineBitsPerByte = 10;

inline std::chrono::nanoseconds lineByteTime(int baud, int bitsPerByte = LineBitsPerByte)
{
    return std::chrono::nanoseconds(bitsPerByte * 1000000000LL / baud);
}

#endif
