// SPDX-License-Identifier: MIT
#include "PlcKinds.h"

#include <iterator>

namespace {

// Longer names first, so that "32CV" is not read as a number and "SM" not
// as "S".
const PlcKind Kinds[] = {
    {"32CV", 4, 0x1A00, 10, 200, 255},
    {"SM", 0, 0x03E0, 10, 9000, 9255},
    {"SD", 2, 0x1600, 10, 9000, 9255},
    {"TV", 2, 0x1400, 10, 0, 255},
    {"CV", 2, 0x1800, 10, 0, 199},
    {"X", 0, 0x0000, 8, 0, 0777},
    {"Y", 0, 0x0040, 8, 0, 0777},
    {"M", 0, 0x0080, 10, 0, 8999},
    {"S", 0, 0x0300, 10, 0, 999},
    {"T", 0, 0x0380, 10, 0, 255},
    {"C", 0, 0x03A0, 10, 0, 255},
    {"D", 2, 0x1C00, 10, 0, 8999},
};

PlcRegister locate(const PlcKind *kind, int number)
{
    PlcRegister r;
    r.kind = kind;
    r.number = number;
    if (kind->unitBytes == 0) {
        r.byteAddress = quint16(kind->base + number / 8);
        r.bit = number % 8;
    } else {
        r.byteAddress = quint16(kind->base + kind->unitBytes * number);
    }
    return r;
}

}  // namespace

const PlcKind *plcKind(const QString &name)
{
    for (const PlcKind &k : Kinds) {
        if (name == QLatin1String(k.name))
            return &k;
    }
    return nullptr;
}

bool parsePlcRegister(const QString &text, PlcRegister *out, QString *error)
{
    for (const PlcKind &k : Kinds) {
        const QLatin1String name(k.name);
        if (!text.startsWith(name))
            continue;
        const QString digits = text.mid(name.size());
        bool ok = false;
        const int address = digits.toInt(&ok, k.radix);
        // toInt takes a sign and spaces; an address is digits only.
        for (const QChar c : digits)
            ok = ok && c.isDigit();
        if (!ok || digits.isEmpty()) {
            *error = QStringLiteral("'%1': the address after %2 must be %3 digits")
                         .arg(text, name, k.radix == 8 ? QStringLiteral("octal") : QStringLiteral("decimal"));
            return false;
        }
        if (address < k.first || address > k.last) {
            *error = QStringLiteral("'%1': %2 goes from %2%3 to %2%4")
                         .arg(text, name, QString::number(k.first, k.radix), QString::number(k.last, k.radix));
            return false;
        }
        *out = locate(&k, address - k.first);
        return true;
    }
    *error = QStringLiteral("'%1' is no register (D100, M5, X17, SM9000, 32CV200, ...)").arg(text);
    return false;
}

bool nextPlcRegister(const PlcRegister &reg, int offset, PlcRegister *out)
{
    const int number = reg.number + offset;
    if (!reg.kind || number < 0 || number > reg.kind->last - reg.kind->first)
        return false;
    *out = locate(reg.kind, number);
    return true;
}
