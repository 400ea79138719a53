// SPDX-License-Identifier: MIT
// The one description of the twelve register kinds. Every operation that
// depends on a kind (framing, storing, host access, list building, address
// services) looks the kind up here instead of comparing kind texts itself.
#ifndef REGISTER_KINDS_H
#define REGISTER_KINDS_H

#include "driver/Zentor_Electric.h"

enum class Unit { Bit, Word16, Word32 };

struct RegisterKind
{
    const char *text;      // exact, case-sensitive kind text
    int index;             // position in the table, 0..11
    Unit unit;
    quint16 plcBase;       // byte address of register 0 on the PLC
    bool writable;         // a write frame exists for the kind
    void *(*area)(Zentor_Electric &);  // the kind's image area
    int elements;          // elements of the area (bytes for bit kinds)
    int units;             // addressable units: bits or registers
    // Address notation as users write it.
    int notation;          // 8 or 10
    int addressOffset;     // address of register number 0
    int rangeLimit;        // an address passes when number + span <= rangeLimit
    const char *rangeMessageZh;
    const char *rangeMessageEn;
    bool copyByDecimalSeries;  // multi-copy series made by Dec_MultiCopy

    bool isBit() const { return unit == Unit::Bit; }
    int elementBytes() const { return unit == Unit::Bit ? 1 : unit == Unit::Word16 ? 2 : 4; }
    // Bytes one unit takes on the line for a word read or write: a "32CV"
    // register is two 16-bit units but four bytes of address space.
    int bytesPerRegister() const { return unit == Unit::Word32 ? 4 : 2; }
    int largestAddress() const { return units - 1 + addressOffset; }
    // A frame's byte count field is one byte: at most 255 bytes of bits, 127
    // 16-bit units, or 63 whole "32CV" registers (126 units) per frame.
    int unitsPerFrame() const { return unit == Unit::Bit ? 255 : unit == Unit::Word16 ? 127 : 126; }
    // How far startAddr moves over `units` units: bits for bit kinds,
    // registers for word kinds (a "32CV" register holds two units).
    qint64 startStep(qint64 units) const
    {
        return unit == Unit::Bit ? units * 8 : unit == Unit::Word16 ? units : units / 2;
    }
};

constexpr int kKindCount = 12;

// The table, in the order X, Y, M, SM, S, T, C, D, SD, TV, CV, 32CV.
extern const RegisterKind kKindTable[kKindCount];
inline const RegisterKind *KindTable() { return kKindTable; }

// The descriptor of a kind text, or null for any other text.
const RegisterKind *FindKind(const QString &text);

// "D_bit" names bit (number mod 16) of D register (number div 16). It is no
// kind of its own: only one-shot reads know it, and they read the D registers
// that hold the bits.
bool IsDBit(const QString &text);
const RegisterKind &DKind();

// Bounds-aware view of one image area: indexes outside read as 0 and are
// skipped on writes, whatever the number.
template <typename T>
struct Area
{
    T *data;
    int size;

    bool contains(qint64 i) const { return data && i >= 0 && i < size; }
    T get(qint64 i) const { return contains(i) ? data[i] : T(0); }
    void put(qint64 i, T v)
    {
        if (contains(i))
            data[i] = v;
    }
};

template <typename T>
Area<T> AreaOf(const RegisterKind &kind, Zentor_Electric &drv)
{
    return Area<T>{static_cast<T *>(kind.area(drv)), kind.elements};
}

// Bit n of a byte area (bit n mod 8 of byte n div 8).
inline int GetBit(const Area<quint8> &a, qint64 n)
{
    if (n < 0)
        return 0;
    return (a.get(n / 8) >> (n % 8)) & 1;
}

inline void PutBit(Area<quint8> &a, qint64 n, bool on)
{
    if (n < 0 || !a.contains(n / 8))
        return;
    const quint8 mask = quint8(1u << (n % 8));
    a.data[n / 8] = on ? quint8(a.data[n / 8] | mask) : quint8(a.data[n / 8] & ~mask);
}

#endif
