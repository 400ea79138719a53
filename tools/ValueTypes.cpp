// SPDX-License-Identifier: MIT
#include "ValueTypes.h"

#include "Addresses.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct TypeName
{
    const char *name;
    ValueType type;
};

const TypeName TypeNames[] = {
    {"u16", ValueType::U16}, {"s16", ValueType::S16}, {"hex", ValueType::Hex},
    {"u32", ValueType::U32}, {"s32", ValueType::S32}, {"f32", ValueType::F32},
};

quint32 floatBits(float f)
{
    quint32 u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bitsFloat(quint32 u)
{
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The shortest text that reads back as the same float.
QString floatText(float f)
{
    if (std::isnan(f))
        return QStringLiteral("nan");
    if (std::isinf(f))
        return f > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    return QString::fromLatin1(text, int(end - text));
}

quint32 rawAt(const QByteArray &bytes, int at, int width)
{
    quint32 v = 0;
    for (int b = width - 1; b >= 0; --b)
        v = (v << 8) | (at + b < bytes.size() && at + b >= 0 ? quint8(bytes.at(at + b)) : 0u);
    return v;
}

bool parseInteger(const QString &text, bool hexOnly, qint64 *out)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        *out = t.mid(2).toLongLong(&ok, 16);
    else
        *out = t.toLongLong(&ok, hexOnly ? 16 : 10);
    return ok;
}

}  // namespace

QString ValueFormat::name() const
{
    for (const TypeName &t : TypeNames) {
        if (t.type == type)
            return QLatin1String(t.name) + (is32() && highWordFirst ? QStringLiteral("-hi") : QString());
    }
    return QString();
}

bool parseValueType(const QString &text, bool highFirstByDefault, ValueFormat *format)
{
    QString base = text;
    int order = 0;  // 0 the run's default, 1 low first, 2 high first
    if (text.endsWith(QLatin1String("-hi")) || text.endsWith(QLatin1String("-lo"))) {
        order = text.endsWith(QLatin1String("-hi")) ? 2 : 1;
        base.chop(3);
    }
    for (const TypeName &t : TypeNames) {
        if (base != QLatin1String(t.name))
            continue;
        ValueFormat f;
        f.type = t.type;
        if (order != 0 && !f.is32())
            return false;
        f.highWordFirst = f.is32() && (order == 2 || (order == 0 && highFirstByDefault));
        *format = f;
        return true;
    }
    return false;
}

bool typeFits(const KindInfo &kind, const ValueFormat &format, QString *error)
{
    if (format.type == ValueType::Default)
        return true;
    if (kind.isBit()) {
        *error = QStringLiteral("bits take no value type (%1 values are 0 or 1)").arg(QLatin1String(kind.text));
        return false;
    }
    if (kind.unit == KindInfo::Word32 && (format.type == ValueType::U16 || format.type == ValueType::S16)) {
        *error = QStringLiteral("%1 registers are 32-bit: u32, s32, hex or f32").arg(QLatin1String(kind.text));
        return false;
    }
    return true;
}

int registersPerValue(const KindInfo &kind, const ValueFormat &format)
{
    return kind.unit == KindInfo::Word16 && format.is32() ? 2 : 1;
}

int bytesPerValue(const KindInfo &kind, const ValueFormat &format)
{
    return kind.bytesPerRegister() * registersPerValue(kind, format);
}

Value decodeValue(const KindInfo &kind, const ValueFormat &format, const QByteArray &bytes, int i)
{
    const int at = i * bytesPerValue(kind, format);
    quint32 raw = 0;
    if (kind.unit == KindInfo::Word16 && format.is32()) {
        const quint32 first = rawAt(bytes, at, 2);
        const quint32 second = rawAt(bytes, at + 2, 2);
        raw = format.highWordFirst ? (first << 16) | second : (second << 16) | first;
    } else {
        raw = rawAt(bytes, at, kind.bytesPerRegister());
    }
    const bool wide = kind.unit == KindInfo::Word32 || format.is32();
    Value v;
    switch (format.type) {
    case ValueType::S16:
        v.kind = Value::Integer;
        v.integer = qint16(quint16(raw));
        break;
    case ValueType::S32:
        v.kind = Value::Integer;
        v.integer = wide ? qint64(qint32(raw)) : qint64(qint16(quint16(raw)));
        break;
    case ValueType::F32:
        v.kind = Value::Float;
        v.real = double(bitsFloat(raw));
        v.unsignedValue = raw;
        break;
    default:
        v.unsignedValue = raw;
        break;
    }
    return v;
}

QString valueText(const KindInfo &kind, const ValueFormat &format, const Value &value, ValueStyle style)
{
    const int hexDigits = kind.unit == KindInfo::Word16 && !format.is32() ? 4 : 8;
    const QString hex = QStringLiteral("0x%1").arg(
        QString::number(value.unsignedValue, 16).toUpper().rightJustified(hexDigits, QLatin1Char('0')));
    switch (value.kind) {
    case Value::Integer:
        return QString::number(value.integer);
    case Value::Float:
        return floatText(float(value.real));
    case Value::Unsigned:
        break;
    }
    if (format.type == ValueType::Hex)
        return hex;
    if (kind.isBit() || format.type != ValueType::Default || style == ValueStyle::Plain)
        return QString::number(value.unsignedValue);
    return QStringLiteral("%1 (%2)").arg(value.unsignedValue).arg(hex);
}

QString valueJson(const KindInfo &kind, const ValueFormat &format, const Value &value)
{
    if (format.type == ValueType::Hex
        || (value.kind == Value::Float && !std::isfinite(value.real)))
        return QLatin1Char('"') + valueText(kind, format, value, ValueStyle::Plain) + QLatin1Char('"');
    return valueText(kind, format, value, ValueStyle::Plain);
}

bool appendTypedValue(const KindInfo &kind, const ValueFormat &format, const QString &text, QByteArray *bytes,
                      QString *error)
{
    quint32 raw = 0;
    if (format.type == ValueType::F32) {
        bool ok = false;
        float f = text.trimmed().toFloat(&ok);
        if (!ok) {
            // Qt refuses a text a little above the largest float, as the
            // largest float is shown (3.4028235e+38); it rounds to it.
            const double d = text.trimmed().toDouble(&ok);
            const double largest = std::numeric_limits<float>::max();
            const double roundsUp = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
            ok = ok && std::fabs(d) > largest && std::fabs(d) < roundsUp;
            f = float(d < 0 ? -largest : largest);
        }
        if (!ok || !std::isfinite(f)) {
            *error = QStringLiteral("'%1' is no f32 value (a finite number such as 12.5 or -1e-3)").arg(text);
            return false;
        }
        raw = floatBits(f);
    } else {
        const bool wide = kind.unit == KindInfo::Word32 || format.is32();
        qint64 low = 0;
        qint64 high = 1;
        QString range;
        switch (format.type) {
        case ValueType::Default:
            if (!kind.isBit()) {
                low = wide ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint16>::min();
                high = wide ? std::numeric_limits<quint32>::max() : std::numeric_limits<quint16>::max();
            }
            break;
        case ValueType::U16: high = std::numeric_limits<quint16>::max(); break;
        case ValueType::S16:
            low = std::numeric_limits<qint16>::min();
            high = std::numeric_limits<qint16>::max();
            break;
        case ValueType::Hex: high = wide ? std::numeric_limits<quint32>::max() : 0xFFFF; break;
        case ValueType::U32: high = std::numeric_limits<quint32>::max(); break;
        case ValueType::S32:
            low = std::numeric_limits<qint32>::min();
            high = std::numeric_limits<qint32>::max();
            break;
        case ValueType::F32: break;
        }
        qint64 v = 0;
        if (!parseInteger(text, format.type == ValueType::Hex, &v) || v < low || v > high) {
            if (kind.isBit()) {
                *error = QStringLiteral("'%1' is no bit value (0 or 1)").arg(text);
            } else {
                const QString type = format.type == ValueType::Default ? QLatin1String(kind.text) : format.name();
                *error = QStringLiteral("'%1' is no value for %2 (%3 to %4, or 0x hex)")
                             .arg(text, type).arg(low).arg(high);
            }
            return false;
        }
        // Negative values are written in two's complement of their width.
        raw = quint32(quint64(v));
    }
    if (kind.unit == KindInfo::Word16 && format.is32()) {
        const quint32 low16 = raw & 0xFFFF;
        const quint32 high16 = raw >> 16;
        for (quint32 word : {format.highWordFirst ? high16 : low16, format.highWordFirst ? low16 : high16}) {
            bytes->append(char(word & 0xFF));
            bytes->append(char(word >> 8));
        }
        return true;
    }
    for (int b = 0; b < kind.bytesPerRegister(); ++b)
        bytes->append(char((raw >> (8 * b)) & 0xFF));
    return true;
}
