// SPDX-License-Identifier: MIT
#include "Addresses.h"

#include "DriverApi.h"

#include <QRegularExpression>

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
    return kind + QString::number(address, info->notation);
}

QString Address::valueName(int i) const
{
    return registerName(i * registersPerValue(*info, format));
}

QString Address::shown(const QByteArray &bytes, int i, ValueStyle style) const
{
    return valueText(*info, format, value(bytes, i), style);
}

bool splitAddress(const QString &text, Address *address, QString *error, bool highFirst)
{
    // The kind is the leading digits-and-letters run ("32CV"), the address
    // the digits after it, then a count and a type, each after a colon.
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]*[A-Za-z_]+)([^:]*)(?::([^:]*))?(?::([^:]*))?$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) {
        *error = QStringLiteral("'%1' is no address (write it like D100, X17, M0:16, D200:f32 or 32CV200)")
                     .arg(text);
        return false;
    }
    Address a;
    a.text = text;
    a.kind = m.captured(1);
    a.digits = m.captured(2);
    const bool twoFields = m.lastCapturedIndex() >= 4;
    QString countText = m.captured(3);
    QString typeText = twoFields ? m.captured(4) : QString();
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9+-]+$"));
    if (!twoFields && m.lastCapturedIndex() >= 3 && !countText.isEmpty() && !digitsOnly.match(countText).hasMatch()) {
        typeText = countText;
        countText.clear();
    } else if (m.lastCapturedIndex() >= 3) {
        bool ok = false;
        a.values = countText.toInt(&ok);
        if (!ok || a.values < 1) {
            *error = QStringLiteral("%1: the count after ':' must be a whole number of 1 or more").arg(text);
            return false;
        }
    }
    if (m.lastCapturedIndex() >= 3 && (twoFields || !typeText.isEmpty())
        && !parseValueType(typeText, highFirst, &a.format)) {
        *error = QStringLiteral("%1: '%2' is no value type (u16, s16, hex, u32, s32, f32; -lo or -hi after a "
                                "32-bit one for its word order)").arg(text, typeText);
        return false;
    }
    if (const KindInfo *info = findKind(a.kind)) {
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
