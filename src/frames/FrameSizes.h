// SPDX-License-Identifier: MIT
// The sizes of the frames on the line, in bytes: the one description that the
// frame builders use and that a host planning or pacing its line can use too
// (this header needs nothing but Qt's integer types).
#ifndef FRAME_SIZES_H
#define FRAME_SIZES_H

#include <QtGlobal>

namespace framesize {

// STX, two station digits, the command "51", four address digits, two byte
// count digits, ETX, two checksum digits.
constexpr int kReadRequest = 14;
// STX, station, "70" or "71", four bit address digits, ETX, checksum.
constexpr int kBitWriteRequest = 12;
// STX, station, "61", address, byte count, four digits a 16-bit unit, ETX,
// checksum.
constexpr int WordWriteRequest(int units) { return 14 + 4 * units; }

// ACK, six header characters, ETX, two checksum digits: a write's whole
// acknowledgement, and a read reply around its data.
constexpr int kReplyFrame = 10;
// Where a read reply's data characters begin.
constexpr int kReplyDataPos = 7;
// Data characters of a read of `units` units: two a byte of bits, four a
// 16-bit unit (two units a "32CV" register).
constexpr qint64 ReadDataChars(bool bits, qint64 units) { return units * (bits ? 2 : 4); }
constexpr qint64 ReadReply(bool bits, qint64 units) { return kReplyFrame + ReadDataChars(bits, units); }

// What a one-shot read of `count` bits from bit `start` (0 or more) reads:
// the bytes from the one that holds `start` on, one more than the bits reach
// into (so 8 bits from bit 0 are two bytes). "D_bit" reads D registers the
// same way, 16 bits each.
constexpr qint64 OnceReadBytes(qint32 start, qint32 count) { return (start % 8 + qint64(count)) / 8 + 1; }
constexpr qint64 OnceReadDBitRegisters(qint32 start, qint32 count)
{
    return (start % 16 + qint64(count)) / 16 + 1;
}

}  // namespace framesize

#endif
