// SPDX-License-Identifier: MIT
// The register kinds as the virtual PLC lays them out in its memory, and
// register addresses as users write them ("D100", "X17", "32CV200").
//
// This is the PLC's side of the table and is kept apart from the driver's
// on purpose: a test that checks the driver against the virtual PLC must not
// share a mistake with it.
#ifndef SIM_PLC_KINDS_H
#define SIM_PLC_KINDS_H

#include <QString>
#include <QtGlobal>

struct PlcKind {
    const char *name;
    int unitBytes;   // 0 for a bit kind, 2 for 16-bit registers, 4 for 32-bit
    quint16 base;    // byte address of register 0
    int radix;       // of the address as written: 8 for X and Y, else 10
    int first;       // lowest address as written (9000 for SM and SD, 200 for 32CV)
    int last;        // highest address as written
};

// The kind whose name is exactly `name`, or null.
const PlcKind *plcKind(const QString &name);

// One register, found in the memory.
struct PlcRegister {
    const PlcKind *kind = nullptr;
    int number = 0;         // counted from 0 within the kind
    quint16 byteAddress = 0;  // of the register, or of the byte holding the bit
    int bit = 0;            // bit kinds: the bit in that byte, 0 least significant

    bool isBit() const { return kind && kind->unitBytes == 0; }
    // Bit address as the set and reset commands carry it.
    quint32 bitAddress() const { return 8u * byteAddress + unsigned(bit); }
};

// Parses "D100", "X17" (octal), "SM9000", "32CV200"; false with a reason for
// an unknown kind or an address out of the kind's range.
bool parsePlcRegister(const QString &text, PlcRegister *out, QString *error);

// The register `offset` places after `reg`, if that is still in its kind's
// range.
bool nextPlcRegister(const PlcRegister &reg, int offset, PlcRegister *out);

#endif
