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
// Requests and answers are laid out in FrameLayout.h: "51" reads bytes,
// "61" writes bytes, "70" sets and "71" resets one bit; a read's answer
// carries the bytes, the others' answers acknowledge.
//
// What is not answered normally:
//   - a request whose station digits name another station gets no reply at
//     all, whether or not the rest of it is sound: on a multi-drop line only
//     the addressed station may talk;
//   - a request for this station that is not sound (no STX, a wrong checksum,
//     no ETX where it belongs, a character that is not an upper-case hex
//     digit, a length that does not fit its command, an unknown command) is
//     answered with the single byte NAK, so the sender learns at once
//     instead of waiting for its time-out.
//
// Memory history: with attachHistory() every store is recorded with its
// time (MemoryHistory.h); a 32-bit counter (addCounter32) steps by one each
// time a request is received, before it is answered.
#ifndef SIM_VIRTUAL_PLC_H
#define SIM_VIRTUAL_PLC_H

#include "MemoryHistory.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

class VirtualPlc
{
public:
    static constexpr int MemorySize = 0x10000;
    static constexpr quint16 CounterWord = 0x1C00;  // D0
    static constexpr quint16 ToggleBit = 0x0080 * 8;  // M0

    // What answer() will make of a request, found without doing it.
    struct Intent {
        enum Kind {
            Silent,  // another station's: no answer
            Nak,     // not sound: a NAK, nothing done
            Read,    // a sound "51": its data in the answer
            Write,   // a sound "61", "70" or "71": stored, then acknowledged
        } kind = Silent;
        int readBytes = 0;  // a read's byte count
    };

    explicit VirtualPlc(quint8 station = 1);

    quint8 station() const { return m_station; }
    void setStation(quint8 station) { m_station = station; }

    Intent intent(const QByteArray &request) const;

    // Takes one complete request frame: steps the 32-bit counters, then
    // answers; an empty result means no reply.
    QByteArray answer(const QByteArray &request);
    // The same with its intent already found (the request's own).
    QByteArray answer(const QByteArray &request, const Intent &intent);

    quint8 byteAt(quint16 address) const { return m_memory[address]; }
    void setByte(quint16 address, quint8 value);
    // Bytes from `address` on, wrapping within the 64 KiB, as one change.
    void setBytes(quint16 address, const QByteArray &bytes);

    // 16-bit values, least significant byte at the address.
    quint16 word(quint16 address) const;
    void setWord(quint16 address, quint16 value);

    // 32-bit values, least significant byte (of the low word) first.
    quint32 dword(quint16 address) const;
    void setDword(quint16 address, quint32 value);

    bool bit(quint16 bitAddress) const;
    void setBit(quint16 bitAddress, bool on);

    const std::vector<quint8> &memory() const { return m_memory; }

    // One step of the demo's moving values: D0 counts up, M0 toggles.
    void animate();

    // A 32-bit value at `address` (four bytes, least significant first: two
    // 16-bit registers low word first) that steps by one, wrapping, each time
    // answer() is called, before the answer is made: a read of it cut into
    // two frames sees it move between them.
    void addCounter32(quint16 address);
    const std::vector<quint16> &counters32() const { return m_counters; }

    // Records every store from now on into `history`, which starts from the
    // memory as it is (null: stop recording). One PLC per history: its image
    // of the memory follows this PLC's stores.
    void attachHistory(std::shared_ptr<MemoryHistory> history);
    const std::shared_ptr<MemoryHistory> &history() const { return m_history; }

private:
    QByteArray reply(const QByteArray &command, const QByteArray &data) const;
    QByteArray execute(const QByteArray &request);
    void store(quint16 address, const quint8 *bytes, int count, MemoryHistory::Cause cause);

    std::vector<quint8> m_memory;
    quint8 m_station;
    std::vector<quint16> m_counters;
    std::shared_ptr<MemoryHistory> m_history;
};

#endif
