// SPDX-License-Identifier: MIT
// The PLC's memory layout as its manual gives it, kept apart from the
// driver's own table so that a wrong base in the driver shows. Used by the
// fault soak and the fuzz targets to say what the PLC holds for a register.
#ifndef PLC_LAYOUT_H
#define PLC_LAYOUT_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace support {

enum class PlcUnit { Bit, Word, DWord };

struct PlcKind
{
    const char *text;
    quint16 base;  // byte address of register (or bit) 0
    PlcUnit unit;
    int units;     // registers (bits) the PLC has of the kind

    // Bytes of PLC memory one register takes: bit kinds count bytes of bits.
    int width() const { return unit == PlcUnit::Bit ? 1 : unit == PlcUnit::Word ? 2 : 4; }
};

inline const PlcKind *FindPlcKind(const QString &text)
{
    static const PlcKind kKinds[] = {
        {"X", 0x0000, PlcUnit::Bit, 512},    {"Y", 0x0040, PlcUnit::Bit, 512},    {"M", 0x0080, PlcUnit::Bit, 9000},
        {"S", 0x0300, PlcUnit::Bit, 1000},   {"T", 0x0380, PlcUnit::Bit, 256},    {"C", 0x03A0, PlcUnit::Bit, 256},
        {"SM", 0x03E0, PlcUnit::Bit, 256},   {"TV", 0x1400, PlcUnit::Word, 256},  {"SD", 0x1600, PlcUnit::Word, 256},
        {"CV", 0x1800, PlcUnit::Word, 200},  {"32CV", 0x1A00, PlcUnit::DWord, 56}, {"D", 0x1C00, PlcUnit::Word, 9000},
    };
    for (const PlcKind &k : kKinds) {
        if (text == QLatin1String(k.text))
            return &k;
    }
    return nullptr;
}

// The PLC's byte address of byte `i` of register (for bit kinds: byte of
// bits) `n`; the PLC's 64 KiB wrap.
inline quint16 PlcAddress(const PlcKind &k, qint64 n, int i = 0)
{
    return quint16(quint64(qint64(k.base) + qint64(k.width()) * n + i));
}

// The host value bytes (GetRegisterData's layout) of count units from
// start, taken from the PLC's memory: one byte per bit, two per 16-bit
// register, four per "32CV" register (count in halves).
template <typename Plc>
QByteArray PlcValue(const Plc &plc, const PlcKind &k, qint64 start, qint64 count)
{
    QByteArray out;
    switch (k.unit) {
    case PlcUnit::Bit:
        for (qint64 n = start; n < start + count; ++n) {
            const qint64 byte = n >= 0 ? n / 8 : (n - 7) / 8;
            out.append(char((plc.byteAt(PlcAddress(k, byte)) >> (n - 8 * byte)) & 1));
        }
        break;
    case PlcUnit::Word:
    case PlcUnit::DWord: {
        const qint64 registers = k.unit == PlcUnit::Word ? count : count / 2;
        for (qint64 r = start; r < start + registers; ++r) {
            for (int i = 0; i < k.width(); ++i)
                out.append(char(plc.byteAt(PlcAddress(k, r, i))));
        }
        break;
    }
    }
    return out;
}

}  // namespace support

#endif
