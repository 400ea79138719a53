// SPDX-License-Identifier: MIT
// How the registers of a variable are read as values. The PLC keeps plain
// 16-bit words (32-bit for 32CV); its programs keep in them:
//   u16 s16 hex       one register, unsigned, signed, shown in hex;
//   u32 s32 f32       two 16-bit registers (one 32CV register);
//   u64 s64 f64       four 16-bit registers (two 32CV registers), f64 an
//                     IEEE double;
//   bcd               one register of decimal digits, a nibble each: 0x1234
//                     is 1234 (4 digits; 8 on 32CV); bcd32 is 8 digits over
//                     two 16-bit registers;
//   strN              N ASCII characters over (N+1)/2 16-bit registers;
//   D100.5            bit 5 of a word (0-15; 0-31 on 32CV), written by
//                     reading the word, changing the bit and writing the
//                     word back: not atomic (see Writes.h).
// A variable names its type after its address (D200:f32, D10:s16,
// D0:4:hex, D100:str16); type names may be in either case.
//
// Word order: a value over several registers is low word first (the first
// register holds the least significant part) unless its type ends in "-hi"
// (D300:u32-hi, D400:f64-hi) or the run's --word-order is high; "-lo" names
// low first whatever the run's order.
//
// Strings: each 16-bit register holds two characters, the first in its LOW
// byte (bits 0-7), the second in its high byte; "strN-hi" puts the first in
// the high byte. --word-order does not apply to strings. Read, a string ends
// at its first NUL byte or after N characters; bytes outside printable ASCII
// are shown as \xNN and a backslash as \\. Written, a text of at most N
// characters (within double quotes if it has leading or trailing blanks, or
// is empty; \xNN and \\ as when shown) is padded with NUL bytes to the end
// of its registers, so every register of the string is written.
//
// Scaling (from a project file): a number type's value is shown as
// raw * scale + offset with its unit; a written value is converted back,
// (value - offset) / scale rounded to the nearest whole raw value (halves
// away from zero), and refused when the raw value would not fit the type.
// u64 and s64 take a unit but no scale or offset: a double does not hold
// all their values.
#ifndef TOOLS_VALUE_TYPES_H
#define TOOLS_VALUE_TYPES_H

#include <QByteArray>
#include <QString>

struct KindInfo;

enum class ValueType { Default, U16, S16, Hex, U32, S32, F32, U64, S64, F64, Bcd, Bcd32, Text, WordBit };

struct ValueFormat
{
    ValueType type = ValueType::Default;
    bool highWordFirst = false;  // several registers: the first holds the most significant part
    bool highByteFirst = false;  // Text: the first character in a register's high byte
    int length = 0;              // Text: characters
    int bit = -1;                // WordBit: the bit of the word
    // Engineering value = raw * scale + offset, shown with `decimals` places.
    bool scaled = false;
    double scale = 1;
    double offset = 0;
    int decimals = 0;
    QString unit;

    // Bits of a value that spans registers (32 or 64); 0 for one register.
    int spanBits() const;
    bool isFloat() const { return type == ValueType::F32 || type == ValueType::F64; }
    // Whether it is a number that scaling applies to.
    bool isNumber() const;
    // "f32", "u32-hi", "str8", "bit" for a bit of a word, "" for the default.
    QString name() const;
};

// "u16", "s16", "hex", "u32", "s32", "f32", "u64", "s64", "f64", "bcd",
// "bcd32", "strN"; the multi-register ones and "strN" with "-lo" or "-hi";
// any case. False for anything else. `highFirstByDefault` is the run's word
// order.
bool parseValueType(const QString &text, bool highFirstByDefault, ValueFormat *format);

// Sets scale, offset and unit from their texts (empty: not given); false
// with the reason for a scale or offset that is no finite number, a scale
// of 0, or a type that is no number.
bool setScaling(ValueFormat *format, const QString &scale, const QString &offset, const QString &unit,
                QString *error);

// Whether the kind takes the type; the reason when not.
bool typeFits(const KindInfo &kind, const ValueFormat &format, QString *error);

// Registers of the kind one value spans: 2 for u32 on D, 4 for u64, 1 for
// u32 on 32CV, (N+1)/2 for strN.
int registersPerValue(const KindInfo &kind, const ValueFormat &format);

// Bytes one value takes in a GetRegisterData array.
int bytesPerValue(const KindInfo &kind, const ValueFormat &format);

struct Value
{
    enum Kind {
        Integer,
        Unsigned,
        Float,
        Text,     // a string, escaped as ValueTypes.h says
        Invalid,  // the registers hold no value of the type (BCD with a digit past 9)
    } kind = Unsigned;
    qint64 integer = 0;
    quint64 unsignedValue = 0;  // also the raw bits of floats and invalid values
    double real = 0;
    QString text;
};

// Value `i` of a GetRegisterData array (missing bytes read as 0).
Value decodeValue(const KindInfo &kind, const ValueFormat &format, const QByteArray &bytes, int i);

enum class ValueStyle {
    Table,  // as the table shows it: unsigned words with their hex beside, units, strings in quotes
    Plain,  // a number alone (hex types as 0x...), a string's text, for CSV
};
QString valueText(const KindInfo &kind, const ValueFormat &format, const Value &value, ValueStyle style);
// The value as a JSON number, or a JSON string for hex, strings, invalid
// values and non-finite floats.
QString valueJson(const KindInfo &kind, const ValueFormat &format, const Value &value);

// Parses a written value of the type and appends its bytes in the
// SetRegisterData layout; false with the reason. A bit of a word is refused
// here: it needs the word (setWordBit).
bool appendTypedValue(const KindInfo &kind, const ValueFormat &format, const QString &text, QByteArray *bytes,
                      QString *error);

// A bit's written value: 0 or 1.
bool parseBitValue(const QString &text, int *bit, QString *error);
// The word of `word` (a GetRegisterData array of one register) with the
// format's bit set to `value`.
QByteArray setWordBit(const KindInfo &kind, const ValueFormat &format, const QByteArray &word, int value);

#endif
