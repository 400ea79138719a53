// SPDX-License-Identifier: MIT
// A PLC of this family reduced to its memory and its line protocol.
//
// The memory is 64 KiB addressed by byte; every register kind lives at its
// fixed base in it (X 0x0000, Y 0x0040, M 0x0080, S 0x0300, T 0x0380,
// C 0x03A0, SM 0x03E0, TV 0x1400, SD 0x1600, CV 0x1800, 32CV 0x1A00,
// D 0x1C00). Bit addresses number the bits of the byte space consecutively:
// bit address = 8 x byte address + bit, bit 0 the least significant.
// Addresses wrap within the 64 KiB.
//
// Requests and replies:
//   "51" read  STX st "51" AAAA NN ETX cc  -> ACK hdr data ETX cc (10 + 2N bytes)
//   "61" write STX st "61" AAAA NN d..d ETX cc -> ACK hdr ETX cc (10 bytes)
//   "70" set / "71" reset one bit: STX st "7x" BBBB ETX cc -> 10-byte ack
// The six header characters of a reply are the station's two digits, the
// request's two command characters and "00". The checksum is the sum of every
// byte after the first up to and including the ETX, modulo 256, as two
// upper-case hex digits.
//
// What is not answered normally:
//   - a request whose station digits name another station gets no reply at
//     all, whether or not the rest of it is sound: on a multi-drop line only
//     the addressed station may talk;
//   - a request for this station that is not sound (no STX, a wrong checksum,
//     no ETX where it belongs, a character that is not an upper-case hex
//     digit, a length that does not fit its command, an unknown command) is
//     answered with the single byte NAK (0x15), so the sender learns at once
//     instead of waiting for its time-out.
#ifndef SIM_VIRTUAL_PLC_H
#define SIM_VIRTUAL_PLC_H

#include <QByteArray>
#include <QtGlobal>

#include <vector>

class VirtualPlc
{
public:
    static constexpr int MemorySize = 0x10000;
    static constexpr quint16 CounterWord = 0x1C00;  // D0
    static constexpr quint16 ToggleBit = 0x0080 * 8;  // M0

    explicit VirtualPlc(quint8 station = 1);

    quint8 station() const { return m_station; }
    void setStation(quint8 station) { m_station = station; }

    // Answers one complete request frame; an empty result means no reply.
    QByteArray answer(const QByteArray &request);

    quint8 byteAt(quint16 address) const { return m_memory[address]; }
    void setByte(quint16 address, quint8 value) { m_memory[address] = value; }

    // 16-bit values, least significant byte at the address.
    quint16 word(quint16 address) const;
    void setWord(quint16 address, quint16 value);

    bool bit(quint16 bitAddress) const;
    void setBit(quint16 bitAddress, bool on);

    const std::vector<quint8> &memory() const { return m_memory; }

    // One step of the demo's moving values: D0 counts up, M0 toggles.
    void animate();

private:
    QByteArray reply(const QByteArray &command, const QByteArray &data) const;
    QByteArray execute(const QByteArray &request);

    std::vector<quint8> m_memory;
    quint8 m_station;
};

#endif
