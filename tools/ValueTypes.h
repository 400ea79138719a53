// SPDX-License-Identifier: MIT
// How the registers of a variable are read as values: the PLC keeps plain
// 16-bit words, but its programs keep signed words, and 32-bit integers and
// IEEE floats in pairs of consecutive 16-bit registers. A variable names its
// type after its address (D200:f32, D10:s16, D0:4:hex); a pair of registers
// is low word first unless "-hi" says otherwise (D300:u32-hi), as most PLC
// programs and HMI editors store them.
#ifndef TOOLS_VALUE_TYPES_H
#define TOOLS_VALUE_TYPES_H

#include <QByteArray>
#include <QString>

struct KindInfo;

enum class ValueType { Default, U16, S16, Hex, U32, S32, F32 };

struct ValueFormat
{
    ValueType type = ValueType::Default;
    bool highWordFirst = false;

    bool is32() const { return type == ValueType::U32 || type == ValueType::S32 || type == ValueType::F32; }
    // "f32", "u32-hi", "" for the default.
    QString name() const;
};

// "u16", "s16", "hex", "u32", "s32", "f32", the 32-bit ones with "-lo" or
// "-hi"; false for anything else. `highFirstByDefault` is the run's word order.
bool parseValueType(const QString &text, bool highFirstByDefault, ValueFormat *format);

// Whether the kind takes the type; the reason when not.
bool typeFits(const KindInfo &kind, const ValueFormat &format, QString *error);

// 16-bit registers one value spans: 2 for a 32-bit type on a 16-bit kind.
int registersPerValue(const KindInfo &kind, const ValueFormat &format);

// Bytes one value takes in a GetRegisterData array.
int bytesPerValue(const KindInfo &kind, const ValueFormat &format);

struct Value
{
    enum Kind { Integer, Unsigned, Float } kind = Unsigned;
    qint64 integer = 0;
    quint64 unsignedValue = 0;
    double real = 0;
};

// Value `i` of a GetRegisterData array (missing bytes read as 0).
Value decodeValue(const KindInfo &kind, const ValueFormat &format, const QByteArray &bytes, int i);

enum class ValueStyle {
    Table,  // as the table shows it: unsigned words with their hex beside
    Plain,  // a number alone (hex types as 0x...), for CSV
};
QString valueText(const KindInfo &kind, const ValueFormat &format, const Value &value, ValueStyle style);
// The value as a JSON number, or a JSON string for hex and non-finite floats.
QString valueJson(const KindInfo &kind, const ValueFormat &format, const Value &value);

// Parses a written value of the type and appends its bytes in the
// SetRegisterData layout; false with the reason.
bool appendTypedValue(const KindInfo &kind, const ValueFormat &format, const QString &text, QByteArray *bytes,
                      QString *error);

#endif
