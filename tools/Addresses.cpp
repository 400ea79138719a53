// SPDX-License-Identifier: MIT
#include "Addresses.h"

#include "DriverApi.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <climits>

namespace {

const KindInfo Kinds[] = {
    {"X", KindInfo::Bit, 8, 0, 511},        {"Y", KindInfo::Bit, 8, 0, 511},
    {"M", KindInfo::Bit, 10, 0, 8999},      {"SM", KindInfo::Bit, 10, 9000, 255},
    {"S", KindInfo::Bit, 10, 0, 999},       {"T", KindInfo::Bit, 10, 0, 255},
    {"C", KindInfo::Bit, 10, 0, 255},       {"D", KindInfo::Word16, 10, 0, 8999},
    {"SD", KindInfo::Word16, 10, 9000, 255}, {"TV", KindInfo::Word16, 10, 0, 255},
    {"CV", KindInfo::Word16, 10, 0, 199},   {"32CV", KindInfo::Word32, 10, 200, 55},
};
}  // namespace

const KindInfo *findKind(const QString &kind)
{
    for (const KindInfo &k : Kinds) {
        if (kind == QLatin1String(k.text))
            return &k;
    }
    return nullptr;
}

QString Address::registerName(int i) const
{
    const int address = start + i + info->addressOffset;
    const QString prefix = stationGiven ? QString::number(station) + QLatin1Char(':') : QString();
    return prefix + kind + QString::number(address, info->notation);
}

QString Address::valueName(int i) const
{
    if (format.type == ValueType::WordBit)
        return registerName(0) + QLatin1Char('.') + QString::number(format.bit);
    return registerName(i * registersPerValue(*info, format));
}

QString Address::columnName(int i) const
{
    if (name.isEmpty())
        return valueName(i);
    return values == 1 ? name : QStringLiteral("%1[%2]").arg(name).arg(i);
}

QString Address::shown(const QByteArray &bytes, int i, ValueStyle style) const
{
    return valueText(*info, format, value(bytes, i), style);
}

bool splitAddress(const QString &given, Address *address, QString *error, bool highFirst)
{
    // A station is the digits before a first colon ("3:D100"); the kind
    // is the leading digits-and-letters run after it ("32CV"), the address
    // the digits after that, then a bit after a dot, a count and a type,
    // each after a colon.
    static const QRegularExpression shape(QStringLiteral(
        "^(?:([0-9]+):)?([0-9]*[A-Za-z_]+)([^:.]*)(?:\\.([^:]*))?(?::([^:]*))?(?::([^:]*))?$"));
    const QRegularExpressionMatch m = shape.match(given);
    if (!m.hasMatch()) {
        *error = QStringLiteral("'%1' is no address (write it like D100, X17, M0:16, D200:f32, D100.5, 3:D100 "
                                "or 32CV200)").arg(given);
        return false;
    }
    Address a;
    a.kind = m.captured(2).toUpper();
    a.text = given.left(m.capturedStart(2)) + a.kind + given.mid(m.capturedEnd(2));
    const QString &text = a.text;
    if (m.capturedLength(1) > 0) {
        bool ok = false;
        a.station = m.captured(1).toInt(&ok);
        if (!ok || a.station > 255) {
            *error = QStringLiteral("%1: the station before ':' must be 0 to 255").arg(text);
            return false;
        }
        a.stationGiven = true;
    }
    a.digits = m.captured(3);
    const bool bitGiven = m.capturedStart(4) >= 0;
    const bool countGiven = m.capturedStart(5) >= 0;
    const bool twoFields = m.capturedStart(6) >= 0;
    QString countText = m.captured(5);
    QString typeText = twoFields ? m.captured(6) : QString();
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9+-]+$"));
    if (!twoFields && countGiven && !countText.isEmpty() && !digitsOnly.match(countText).hasMatch()) {
        typeText = countText;
        countText.clear();
    } else if (countGiven) {
        bool ok = false;
        a.values = countText.toInt(&ok);
        if (!ok || a.values < 1) {
            *error = QStringLiteral("%1: the count after ':' must be a whole number of 1 or more").arg(text);
            return false;
        }
    }
    if (countGiven && (twoFields || !typeText.isEmpty()) && !parseValueType(typeText, highFirst, &a.format)) {
        *error = QStringLiteral("%1: '%2' is no value type (u16, s16, hex, u32, s32, f32, u64, s64, f64, bcd, "
                                "bcd32, strN; -lo or -hi after a multi-register one for its word order)")
                     .arg(text, typeText);
        return false;
    }
    const KindInfo *info = findKind(a.kind);
    if (bitGiven) {
        static const QRegularExpression bitDigits(QStringLiteral("^[0-9]{1,2}$"));
        if (info && info->isBit()) {
            *error = QStringLiteral("%1: %2 is a bit kind already; a bit after '.' is for word registers "
                                    "(D100.5)").arg(text, a.kind);
            return false;
        }
        if (!bitDigits.match(m.captured(4)).hasMatch()) {
            *error = QStringLiteral("%1: the bit after '.' must be a number (D100.5)").arg(text);
            return false;
        }
        if (countGiven) {
            *error = QStringLiteral("%1: a bit of a word stands alone, with no count or type (D100.5 D100.6)")
                         .arg(text);
            return false;
        }
        a.format.type = ValueType::WordBit;
        a.format.bit = m.captured(4).toInt();
    }
    if (info) {
        if (!typeFits(*info, a.format, error)) {
            *error = QStringLiteral("%1: %2").arg(text, *error);
            return false;
        }
        // A count whose registers pass what an int holds lies past every
        // kind: kept so, it gets the driver's range message like any other
        // count past the end, instead of wrapping round to a small number.
        a.count = int(qMin<qint64>(qint64(a.values) * registersPerValue(*info, a.format), INT_MAX));
    } else {
        a.count = a.values;
    }
    *address = a;
    return true;
}

bool checkAddress(DriverApi &driver, Address *address, int language, QString *message)
{
    const KindInfo *info = findKind(address->kind);
    // The editor asks for a bit address for bit kinds and a word address for
    // every other text, so the driver's answer is about the address itself.
    const int addressType = info && info->isBit() ? 0 : 1;
    qint32 number = -1;
    const QString verdict = driver.CheckAddrCorrect(address->kind, address->digits, &number,
                                                    address->count - 1, language, addressType);
    if (!verdict.isEmpty()) {
        *message = verdict;
        return false;
    }
    if (!info) {
        // Accepted by the driver but unknown here: the value layout is unknown.
        *message = QStringLiteral("no value layout known for kind %1").arg(address->kind);
        return false;
    }
    address->info = info;
    address->start = number;
    if (number + address->count - 1 > info->lastRegister) {
        *message = QStringLiteral("accepted by the driver, but past the last %1 address %2: refused here")
                       .arg(address->kind, address->registerName(info->lastRegister - number));
        return false;
    }
    return true;
}

bool checkNames(const QList<Address> &variables, QString *error)
{
    // Where each name was first given: the variable's text, or its name.
    QHash<QString, QString> seen;
    const auto given = [](const Address &a) {
        return a.name.isEmpty() ? a.text : QStringLiteral("%1 (%2)").arg(a.name, a.text);
    };
    for (const Address &a : variables) {
        QStringList names;
        for (int i = 0; i < a.values; ++i)
            names << a.columnName(i);
        // A JSON record's key is the name, or the text, of the whole variable.
        if (!a.name.isEmpty() && a.values > 1)
            names << a.name;
        for (const QString &n : names) {
            const auto it = seen.constFind(n);
            if (it == seen.constEnd()) {
                seen.insert(n, given(a));
                continue;
            }
            if (*it == given(a))
                *error = QStringLiteral("%1 is given twice: give each variable once").arg(given(a));
            else
                *error = QStringLiteral("%1 would be named twice, by %2 and by %3: give each register once, or "
                                        "name the variables in a project file").arg(n, *it, given(a));
            return false;
        }
    }
    return true;
}
