// SPDX-License-Identifier: MIT
#include "ValueTypes.h"

#include "Addresses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct TypeName
{
    const char *name;
    ValueType type;
    int spanBits;  // 0: one register of the kind
};

const TypeName TypeNames[] = {
    {"u16", ValueType::U16, 0},   {"s16", ValueType::S16, 0}, {"hex", ValueType::Hex, 0},
    {"u32", ValueType::U32, 32},  {"s32", ValueType::S32, 32}, {"f32", ValueType::F32, 32},
    {"u64", ValueType::U64, 64},  {"s64", ValueType::S64, 64}, {"f64", ValueType::F64, 64},
    {"bcd", ValueType::Bcd, 0},   {"bcd32", ValueType::Bcd32, 32},
};

// Longest string a variable takes: far past what a screen shows, and well
// inside what a count can hold.
constexpr int MaxTextLength = 1024;

const TypeName *typeName(ValueType type)
{
    for (const TypeName &t : TypeNames) {
        if (t.type == type)
            return &t;
    }
    return nullptr;
}

template <typename To, typename From>
To bitsAs(From from)
{
    static_assert(sizeof(To) == sizeof(From), "same width");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// The shortest text that reads back as the same number.
template <typename F>
QString shortestText(F f)
{
    if (std::isnan(f))
        return QStringLiteral("nan");
    if (std::isinf(f))
        return f > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char text[48];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    return QString::fromLatin1(text, int(end - text));
}

// Bits of the register units one value spans.
int valueBits(const KindInfo &kind, const ValueFormat &format)
{
    return 8 * bytesPerValue(kind, format);
}

// The registers of value `i` as one number, the first register least
// significant unless the format is high word first.
quint64 rawAt(const KindInfo &kind, const ValueFormat &format, const QByteArray &bytes, int at)
{
    const int width = kind.bytesPerRegister();
    const int registers = registersPerValue(kind, format);
    quint64 raw = 0;
    for (int r = 0; r < registers; ++r) {
        const int reg = format.highWordFirst ? r : registers - 1 - r;  // most significant first
        for (int b = width - 1; b >= 0; --b) {
            const int k = at + reg * width + b;
            raw = (raw << 8) | (k >= 0 && k < bytes.size() ? quint8(bytes.at(k)) : 0u);
        }
    }
    return raw;
}

void appendRaw(const KindInfo &kind, const ValueFormat &format, quint64 raw, QByteArray *bytes)
{
    const int width = kind.bytesPerRegister();
    const int registers = registersPerValue(kind, format);
    for (int r = 0; r < registers; ++r) {
        const int reg = format.highWordFirst ? registers - 1 - r : r;  // its place from the least significant
        for (int b = 0; b < width; ++b)
            bytes->append(char((raw >> (8 * (reg * width + b))) & 0xFF));
    }
}

quint64 widthMask(int bits)
{
    return bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
}

qint64 signExtend(quint64 raw, int bits)
{
    if (bits >= 64)
        return qint64(raw);
    const quint64 sign = quint64(1) << (bits - 1);
    return qint64((raw & widthMask(bits)) ^ sign) - qint64(sign);
}

// Decimal digits of a BCD value of `bits`; false when a nibble is past 9.
bool bcdValue(quint64 raw, int bits, quint64 *value)
{
    quint64 v = 0;
    for (int shift = bits - 4; shift >= 0; shift -= 4) {
        const quint64 digit = (raw >> shift) & 0xF;
        if (digit > 9)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

quint64 bcdBits(quint64 value)
{
    quint64 raw = 0;
    for (int shift = 0; value != 0; shift += 4, value /= 10)
        raw |= (value % 10) << shift;
    return raw;
}

quint64 power10(int digits)
{
    quint64 p = 1;
    while (digits-- > 0)
        p *= 10;
    return p;
}

// The raw whole numbers a type holds, and the bits of a negative one.
struct Range
{
    qint64 low;
    quint64 high;
};

Range rangeOf(const KindInfo &kind, const ValueFormat &format)
{
    const int bits = valueBits(kind, format);
    switch (format.type) {
    case ValueType::Default:
        if (kind.isBit())
            return {0, 1};
        // A word takes its unsigned and its signed values alike.
        return {signExtend(quint64(1) << (bits - 1), bits), widthMask(bits)};
    case ValueType::S16:
    case ValueType::S32:
    case ValueType::S64:
        return {signExtend(quint64(1) << (bits - 1), bits), widthMask(bits) >> 1};
    case ValueType::Bcd:
    case ValueType::Bcd32:
        return {0, power10(bits / 4) - 1};
    default:
        return {0, widthMask(bits)};
    }
}

// A whole number as written: decimal, or hex after 0x (hex alone for the hex
// type). `negative` tells which of the two results holds it.
bool parseWhole(const QString &text, bool hexOnly, bool *negative, qint64 *signedValue, quint64 *unsignedValue)
{
    const QString t = text.trimmed();
    bool ok = false;
    *negative = t.startsWith(QLatin1Char('-'));
    if (*negative) {
        *signedValue = t.toLongLong(&ok, 10);
        return ok;
    }
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        *unsignedValue = t.mid(2).toULongLong(&ok, 16);
    else if (!t.startsWith(QLatin1Char('+')))
        *unsignedValue = t.toULongLong(&ok, hexOnly ? 16 : 10);
    return ok;
}

QString typeWords(const KindInfo &kind, const ValueFormat &format)
{
    return format.type == ValueType::Default ? QLatin1String(kind.text) : format.name();
}

QString fixedText(double v, int decimals)
{
    if (v == 0)
        v = 0;  // no "-0.0"
    return QString::number(v, 'f', decimals);
}

// A string's bytes as shown: printable ASCII as it is, a backslash doubled,
// any other byte as \xNN.
QString escapedText(const QByteArray &chars)
{
    QString out;
    for (char c : chars) {
        const uint u = quint8(c);
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u >= 0x20 && u <= 0x7E)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

// The bytes of a written string: the text within its quotes, if it has
// them, with \\ and \xNN read back into their bytes.
bool unescapedText(const QString &text, QByteArray *chars, QString *error)
{
    QString t = text;
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
        t = t.mid(1, t.size() - 2);
    for (int i = 0; i < t.size(); ++i) {
        const ushort c = t.at(i).unicode();
        if (c == '\\') {
            bool ok = false;
            const QString digits = t.mid(i + 2, 2);
            const int byte = digits.toInt(&ok, 16);
            if (t.mid(i + 1, 1) == QLatin1String("\\")) {
                chars->append('\\');
                i += 1;
            } else if (t.mid(i + 1, 1) == QLatin1String("x") && digits.size() == 2 && ok
                       && !digits.startsWith(QLatin1Char('+')) && !digits.startsWith(QLatin1Char('-'))) {
                chars->append(char(byte));
                i += 3;
            } else {
                *error = QStringLiteral("'%1': a backslash starts \\\\ or \\xNN only").arg(text);
                return false;
            }
            continue;
        }
        if (c < 0x20 || c > 0x7E) {
            *error = QStringLiteral("'%1' is not printable ASCII (write other bytes as \\xNN)").arg(text);
            return false;
        }
        chars->append(char(c));
    }
    return true;
}

// The smallest number of decimals that shows `v` exactly, up to 12.
int decimalsOf(double v)
{
    constexpr int Most = 12;
    for (int d = 0; d < Most; ++d) {
        const double scaled = v * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-12 * std::max(1.0, std::fabs(scaled)))
            return d;
    }
    return Most;
}

}  // namespace

int ValueFormat::spanBits() const
{
    const TypeName *t = typeName(type);
    return t ? t->spanBits : 0;
}

bool ValueFormat::isNumber() const
{
    return type != ValueType::Hex && type != ValueType::Text && type != ValueType::WordBit;
}

QString ValueFormat::name() const
{
    if (type == ValueType::WordBit)
        return QStringLiteral("bit");
    if (type == ValueType::Text)
        return QStringLiteral("str%1").arg(length) + (highByteFirst ? QStringLiteral("-hi") : QString());
    const TypeName *t = typeName(type);
    if (!t)
        return QString();
    return QLatin1String(t->name) + (t->spanBits && highWordFirst ? QStringLiteral("-hi") : QString());
}

bool parseValueType(const QString &text, bool highFirstByDefault, ValueFormat *format)
{
    QString base = text.toLower();
    int order = 0;  // 0 the run's default, 1 low first, 2 high first
    if (base.endsWith(QLatin1String("-hi")) || base.endsWith(QLatin1String("-lo"))) {
        order = base.endsWith(QLatin1String("-hi")) ? 2 : 1;
        base.chop(3);
    }
    ValueFormat f;
    if (base.startsWith(QLatin1String("str"))) {
        bool ok = false;
        const int length = base.mid(3).toInt(&ok);
        if (!ok || length < 1 || length > MaxTextLength || base.mid(3).startsWith(QLatin1Char('+')))
            return false;
        f.type = ValueType::Text;
        f.length = length;
        f.highByteFirst = order == 2;  // not the run's word order: strings have their own
        *format = f;
        return true;
    }
    for (const TypeName &t : TypeNames) {
        if (base != QLatin1String(t.name))
            continue;
        if (order != 0 && t.spanBits == 0)
            return false;
        f.type = t.type;
        f.highWordFirst = t.spanBits && (order == 2 || (order == 0 && highFirstByDefault));
        *format = f;
        return true;
    }
    return false;
}

bool setScaling(ValueFormat *format, const QString &scale, const QString &offset, const QString &unit,
                QString *error)
{
    if (scale.isEmpty() && offset.isEmpty() && unit.isEmpty())
        return true;
    const auto number = [error](const QString &what, const QString &text, double *out) {
        bool ok = text.isEmpty();
        if (!ok)
            *out = text.toDouble(&ok);
        if (!ok || !std::isfinite(*out)) {
            *error = QStringLiteral("%1 '%2' is no number").arg(what, text);
            return false;
        }
        return true;
    };
    ValueFormat f = *format;
    if (!number(QStringLiteral("scale"), scale, &f.scale) || !number(QStringLiteral("offset"), offset, &f.offset))
        return false;
    if (f.scale == 0) {
        *error = QStringLiteral("scale 0 would show every value as the offset");
        return false;
    }
    if (!f.isNumber()) {
        *error = QStringLiteral("scale, offset and unit are for numbers, not %1 values").arg(f.name());
        return false;
    }
    // Engineering values are doubles: whole numbers past 2^53 would not
    // come back as the raw value they were read from.
    if ((f.type == ValueType::U64 || f.type == ValueType::S64) && (!scale.isEmpty() || !offset.isEmpty())) {
        *error = QStringLiteral("%1 values are too wide to scale exactly (a double holds 53 bits)").arg(f.name());
        return false;
    }
    f.scaled = !scale.isEmpty() || !offset.isEmpty();
    f.decimals = std::max(decimalsOf(f.scale), decimalsOf(f.offset));
    f.unit = unit;
    *format = f;
    return true;
}

bool typeFits(const KindInfo &kind, const ValueFormat &format, QString *error)
{
    if (kind.isBit() && format.scaled) {
        *error = QStringLiteral("bits take no scale (%1 values are 0 or 1)").arg(QLatin1String(kind.text));
        return false;
    }
    if (format.type == ValueType::Default)
        return true;
    if (kind.isBit()) {
        *error = QStringLiteral("bits take no value type (%1 values are 0 or 1)").arg(QLatin1String(kind.text));
        return false;
    }
    if (kind.unit == KindInfo::Word32 && (format.type == ValueType::U16 || format.type == ValueType::S16)) {
        *error = QStringLiteral("%1 registers are 32-bit: u32, s32, hex or f32, or u64, s64, f64 over two, bcd")
                     .arg(QLatin1String(kind.text));
        return false;
    }
    if (kind.unit == KindInfo::Word32 && format.type == ValueType::Text) {
        *error = QStringLiteral("strings are kept in 16-bit registers (D, SD, TV, CV), not in %1")
                     .arg(QLatin1String(kind.text));
        return false;
    }
    if (format.type == ValueType::WordBit && (format.bit < 0 || format.bit >= 8 * kind.bytesPerRegister())) {
        *error = QStringLiteral("%1 registers have bits 0 to %2").arg(QLatin1String(kind.text))
                     .arg(8 * kind.bytesPerRegister() - 1);
        return false;
    }
    return true;
}

int registersPerValue(const KindInfo &kind, const ValueFormat &format)
{
    if (format.type == ValueType::Text)
        return (format.length + 1) / 2;
    const int registerBits = 8 * kind.bytesPerRegister();
    return std::max(1, format.spanBits() / registerBits);
}

int bytesPerValue(const KindInfo &kind, const ValueFormat &format)
{
    return kind.bytesPerRegister() * registersPerValue(kind, format);
}

Value decodeValue(const KindInfo &kind, const ValueFormat &format, const QByteArray &bytes, int i)
{
    const int at = i * bytesPerValue(kind, format);
    Value v;
    if (format.type == ValueType::Text) {
        QByteArray chars;
        for (int k = 0; k < format.length; ++k) {
            // Character k is in register k / 2, its low byte first.
            const bool low = (k % 2 == 0) != format.highByteFirst;
            const int pos = at + 2 * (k / 2) + (low ? 0 : 1);
            const char c = pos < bytes.size() ? bytes.at(pos) : '\0';
            if (c == '\0')
                break;
            chars.append(c);
        }
        v.kind = Value::Text;
        v.text = escapedText(chars);
        return v;
    }
    const quint64 raw = rawAt(kind, format, bytes, at);
    const int bits = valueBits(kind, format);
    v.unsignedValue = raw;
    double number = 0;
    switch (format.type) {
    case ValueType::WordBit:
        v.unsignedValue = (raw >> format.bit) & 1;
        return v;
    case ValueType::S16:
    case ValueType::S32:
    case ValueType::S64:
        v.kind = Value::Integer;
        v.integer = signExtend(raw, bits);
        number = double(v.integer);
        break;
    case ValueType::F32:
        v.kind = Value::Float;
        v.real = double(bitsAs<float>(quint32(raw)));
        number = v.real;
        break;
    case ValueType::F64:
        v.kind = Value::Float;
        v.real = bitsAs<double>(raw);
        number = v.real;
        break;
    case ValueType::Bcd:
    case ValueType::Bcd32:
        if (!bcdValue(raw, bits, &v.unsignedValue)) {
            v.kind = Value::Invalid;
            v.unsignedValue = raw;
            return v;
        }
        number = double(v.unsignedValue);
        break;
    default:
        number = double(raw);
        break;
    }
    if (format.scaled) {
        v.kind = Value::Float;
        v.real = number * format.scale + format.offset;
    }
    return v;
}

QString valueText(const KindInfo &kind, const ValueFormat &format, const Value &value, ValueStyle style)
{
    const bool table = style == ValueStyle::Table;
    const QString unit = table && !format.unit.isEmpty() ? QLatin1Char(' ') + format.unit : QString();
    const int hexDigits = 2 * bytesPerValue(kind, format);
    const QString hex = QStringLiteral("0x%1").arg(
        QString::number(value.unsignedValue, 16).toUpper().rightJustified(hexDigits, QLatin1Char('0')));
    switch (value.kind) {
    case Value::Text:
        return table ? QLatin1Char('"') + value.text + QLatin1Char('"') : value.text;
    case Value::Invalid:
        return QStringLiteral("not BCD %1").arg(hex);
    case Value::Integer:
        return QString::number(value.integer) + unit;
    case Value::Float:
        if (!format.scaled)
            return (format.type == ValueType::F64 ? shortestText(value.real) : shortestText(float(value.real))) + unit;
        if (!std::isfinite(value.real))
            return shortestText(value.real) + unit;
        // A scaled float shows the digits its raw type carries; a scaled
        // whole number the places its scale and offset have.
        if (format.type == ValueType::F32)
            return shortestText(float(value.real)) + unit;
        if (format.type == ValueType::F64)
            return shortestText(value.real) + unit;
        return fixedText(value.real, format.decimals) + unit;
    case Value::Unsigned:
        break;
    }
    if (format.type == ValueType::Hex)
        return hex;
    if (kind.isBit() || format.type != ValueType::Default || !table)
        return QString::number(value.unsignedValue) + unit;
    return QStringLiteral("%1 (%2)").arg(value.unsignedValue).arg(hex) + unit;
}

QString valueJson(const KindInfo &kind, const ValueFormat &format, const Value &value)
{
    const QString text = valueText(kind, format, value, ValueStyle::Plain);
    if (format.type == ValueType::Hex || value.kind == Value::Text || value.kind == Value::Invalid
        || (value.kind == Value::Float && !std::isfinite(value.real))) {
        QString quoted = text;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return text;
}

namespace {

bool appendText(const KindInfo &kind, const ValueFormat &format, const QString &text, QByteArray *bytes,
                QString *error)
{
    QByteArray chars;
    if (!unescapedText(text, &chars, error))
        return false;
    if (chars.size() > format.length) {
        *error = QStringLiteral("'%1' is %2 characters, %3 holds %4").arg(text).arg(chars.size())
                     .arg(format.name()).arg(format.length);
        return false;
    }
    chars.append(QByteArray(bytesPerValue(kind, format) - chars.size(), '\0'));
    for (int k = 0; k < chars.size(); k += 2) {
        const char first = chars.at(k);
        const char second = chars.at(k + 1);
        bytes->append(format.highByteFirst ? second : first);  // the register's low byte
        bytes->append(format.highByteFirst ? first : second);
    }
    return true;
}

bool appendFloat(const KindInfo &kind, const ValueFormat &format, double d, const QString &text, QByteArray *bytes,
                 QString *error)
{
    if (format.type == ValueType::F64) {
        if (!std::isfinite(d)) {
            *error = QStringLiteral("'%1' is no f64 value (a finite number such as 12.5 or -1e-3)").arg(text);
            return false;
        }
        appendRaw(kind, format, bitsAs<quint64>(d), bytes);
        return true;
    }
    // A text a little above the largest float, as the largest float is
    // shown (3.4028235e+38), rounds to it.
    const double largest = std::numeric_limits<float>::max();
    const double roundsUp = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (std::fabs(d) > largest && std::fabs(d) < roundsUp)
        d = d < 0 ? -largest : largest;
    const float f = float(d);
    if (!std::isfinite(d) || !std::isfinite(f)) {
        *error = QStringLiteral("'%1' is no f32 value (a finite number such as 12.5 or -1e-3)").arg(text);
        return false;
    }
    appendRaw(kind, format, bitsAs<quint32>(f), bytes);
    return true;
}

void appendWhole(const KindInfo &kind, const ValueFormat &format, bool negative, qint64 s, quint64 u,
                 QByteArray *bytes)
{
    const bool bcd = format.type == ValueType::Bcd || format.type == ValueType::Bcd32;
    // Negative values are written in two's complement of their width.
    const quint64 raw = negative ? quint64(s) & widthMask(valueBits(kind, format)) : bcd ? bcdBits(u) : u;
    appendRaw(kind, format, raw, bytes);
}

bool inRange(const Range &r, bool negative, qint64 s, quint64 u)
{
    return negative ? s >= r.low : u <= r.high;
}

// An engineering value: (value - offset) / scale, rounded for whole types.
bool appendScaled(const KindInfo &kind, const ValueFormat &format, const QString &text, QByteArray *bytes,
                  QString *error)
{
    bool ok = false;
    const double e = text.trimmed().toDouble(&ok);
    const double raw = (e - format.offset) / format.scale;
    if (ok && std::isfinite(e) && format.isFloat())
        return appendFloat(kind, format, raw, text, bytes, error);
    const Range r = rangeOf(kind, format);
    const double rounded = std::round(raw);
    // Doubles hold the bounds of 64-bit types only roughly: a value past
    // them by less than their spacing is refused by the strict comparison.
    ok = ok && std::isfinite(rounded) && rounded >= double(r.low) && rounded < double(r.high) + 1;
    if (ok) {
        const bool negative = rounded < 0;
        appendWhole(kind, format, negative, negative ? qint64(rounded) : 0, negative ? 0 : quint64(rounded), bytes);
        return true;
    }
    double low = double(r.low) * format.scale + format.offset;
    double high = double(r.high) * format.scale + format.offset;
    if (low > high)
        std::swap(low, high);
    const QString unit = format.unit.isEmpty() ? QString() : QLatin1Char(' ') + format.unit;
    *error = QStringLiteral("'%1' is no value for %2 scaled by %3 with offset %4 (%5 to %6%7)")
                 .arg(text, typeWords(kind, format), QString::number(format.scale), QString::number(format.offset),
                      fixedText(low, format.decimals), fixedText(high, format.decimals), unit);
    return false;
}

}  // namespace

bool appendTypedValue(const KindInfo &kind, const ValueFormat &format, const QString &text, QByteArray *bytes,
                      QString *error)
{
    if (format.type == ValueType::Text)
        return appendText(kind, format, text, bytes, error);
    if (format.type == ValueType::WordBit) {
        *error = QStringLiteral("a bit of a word is written only by the write command (it reads the word, "
                                "changes the bit and writes the word back)");
        return false;
    }
    if (format.scaled)
        return appendScaled(kind, format, text, bytes, error);
    if (format.isFloat()) {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok) {
            *error = QStringLiteral("'%1' is no %2 value (a finite number such as 12.5 or -1e-3)")
                         .arg(text, format.name().left(3));
            return false;
        }
        return appendFloat(kind, format, d, text, bytes, error);
    }
    const bool bcd = format.type == ValueType::Bcd || format.type == ValueType::Bcd32;
    if (bcd && text.trimmed().startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        *error = QStringLiteral("'%1': a %2 value is written in decimal digits (1234 is kept as 0x1234)")
                     .arg(text, format.name());
        return false;
    }
    const Range r = rangeOf(kind, format);
    bool negative = false;
    qint64 s = 0;
    quint64 u = 0;
    if (!parseWhole(text, format.type == ValueType::Hex, &negative, &s, &u) || !inRange(r, negative, s, u)) {
        if (kind.isBit()) {
            *error = QStringLiteral("'%1' is no bit value (0 or 1)").arg(text);
        } else {
            *error = QStringLiteral("'%1' is no value for %2 (%3 to %4%5)")
                         .arg(text, typeWords(kind, format)).arg(r.low).arg(r.high)
                         .arg(bcd ? QStringLiteral(", decimal digits") : QStringLiteral(", or 0x hex"));
        }
        return false;
    }
    appendWhole(kind, format, negative, s, u, bytes);
    return true;
}

bool parseBitValue(const QString &text, int *bit, QString *error)
{
    const QString t = text.trimmed();
    if (t != QLatin1String("0") && t != QLatin1String("1")) {
        *error = QStringLiteral("'%1' is no bit value (0 or 1)").arg(text);
        return false;
    }
    *bit = t == QLatin1String("1") ? 1 : 0;
    return true;
}

QByteArray setWordBit(const KindInfo &kind, const ValueFormat &format, const QByteArray &word, int value)
{
    ValueFormat whole;
    quint64 raw = rawAt(kind, whole, word, 0);
    const quint64 mask = quint64(1) << format.bit;
    raw = value ? raw | mask : raw & ~mask;
    QByteArray out;
    appendRaw(kind, whole, raw, &out);
    return out;
}
