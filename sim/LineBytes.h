// SPDX-License-Identifier: MIT
// Control bytes of the PLC line protocol.
#ifndef SIM_LINE_BYTES_H
#define SIM_LINE_BYTES_H

namespace line {

constexpr char Stx = 0x02;
constexpr char Etx = 0x03;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

}  // namespace line

#endif
