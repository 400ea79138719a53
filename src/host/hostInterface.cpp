// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

#include <QObject>

#include <climits>

namespace {

// Language 0 is Chinese, 1 English; any other value gives no text. Every
// text goes through the translation lookup so a host's translator can
// replace it.
QString Message(qint32 language, const char *zh, const char *en)
{
    if (language == 0)
        return QObject::tr(zh);
    if (language == 1)
        return QObject::tr(en);
    return QString();
}

// Dec_MultiCopy's results: every entry its own address, or some replaced.
constexpr qint32 kSeriesWhole = 1;
constexpr qint32 kSeriesReplaced = 2;

QString AddressText(qint64 value, int notation)
{
    return QString::number(value, notation);
}

// The copies' addresses from base on, one entry per copy. An address past
// the kind's last one, or before its first one, is replaced by that end, and
// the series goes on; the result tells whether any entry was replaced.
qint32 Series(QStringList &texts, QVector<qint32> &numbers, qint64 base, qint64 copies, qint64 step, qint64 first,
              qint64 largest, const QString &replacement, int notation)
{
    qint32 status = kSeriesWhole;
    const qint64 n = qMin<qint64>(copies, kMaxAccessUnits);
    for (qint64 i = 1; i <= n; ++i) {
        const qint64 value = base + i * step;
        if (value > largest) {
            texts.append(replacement);
            numbers.append(qint32(largest));
            status = kSeriesReplaced;
        } else if (value < first) {
            texts.append(AddressText(first, notation));
            numbers.append(qint32(first));
            status = kSeriesReplaced;
        } else {
            texts.append(AddressText(value, notation));
            numbers.append(qint32(value));
        }
    }
    return status;
}

}  // namespace

qint32 AddrStringToInt(QString regType, QString addrText)
{
    const RegisterKind *kind = FindKind(regType);
    const int base = kind ? kind->notation : 10;
    const qint64 offset = kind ? kind->addressOffset : 0;
    bool ok = false;
    const qint64 v = addrText.toInt(&ok, base);
    // A number that cannot be shifted without leaving the int range does not
    // convert either.
    if (!ok || v - offset < INT_MIN)
        return qint32(-1 - offset);
    return qint32(v - offset);
}

qint32 fn_checkAddrType(QString &message, QString regType, qint32 language, qint32 addrType)
{
    const RegisterKind *kind = FindKind(regType);
    const bool bit = kind && kind->isBit();
    if ((bit && addrType == 0) || (!bit && addrType == 1))
        return 1;
    if (language == 0 || language == 1)
        message = Message(language, QT_TRANSLATE_NOOP("QObject", "寄存器和地址类型不匹配!"),
                       QT_TRANSLATE_NOOP("QObject", "The register and address type isn't match!"));
    return -2;
}

QString CheckAddrCorrect(QString regType, QString addrText, qint32 *number, qint32 span, qint32 language,
                         qint32 addrType)
{
    QString result;
    if (fn_checkAddrType(result, regType, language, addrType) < 0)
        return result;
    if (addrText.isEmpty())
        return Message(language, QT_TRANSLATE_NOOP("QObject", "寄存器地址不能为空!"),
                       QT_TRANSLATE_NOOP("QObject", "The register address can not be null!"));
    if (addrText.contains(QLatin1Char(' ')))
        return Message(language, QT_TRANSLATE_NOOP("QObject", "寄存器地址不能包含空格!"),
                       QT_TRANSLATE_NOOP("QObject", "The register address can not contain spaces!"));

    const qint32 n = AddrStringToInt(regType, addrText);
    if (number)
        *number = n;
    const RegisterKind *kind = FindKind(regType);
    if (!kind)
        return Message(language, QT_TRANSLATE_NOOP("QObject", "无此寄存器!"),
                       QT_TRANSLATE_NOOP("QObject", "Didn't have this register!"));
    if (n >= 0 && qint64(n) + span <= kind->rangeLimit)
        return QString();
    return Message(language, kind->rangeMessageZh, kind->rangeMessageEn);
}

qint32 Dec_MultiCopy(QStringList &texts, QVector<qint32> &numbers, qint32 base, qint32 entriesPlusOne, qint32 step,
                     qint32 largest, QString replacement, qint32 first)
{
    if (entriesPlusOne <= 1)
        return kSeriesWhole;
    return Series(texts, numbers, base, qint64(entriesPlusOne) - 1, step, first, largest, replacement, 10);
}

QString AddrMutilCopy(QString regType, qint32 start, qint32 copies, qint32 step, QStringList &texts,
                      QVector<qint32> &numbers, qint32 language)
{
    texts.clear();
    numbers.clear();
    const RegisterKind *kind = FindKind(regType);
    if (!kind || copies <= 0)
        return QString();

    // The series is made in addresses as users write them.
    const qint64 base = qint64(start) + kind->addressOffset;
    const qint32 first = kind->addressOffset;
    const qint32 largest = kind->largestAddress();
    const QString replacement = AddressText(largest, kind->notation);
    const qint32 entries = qMin(copies, kMaxAccessUnits);
    const qint32 status =
        kind->copyByDecimalSeries && base <= INT_MAX
            ? Dec_MultiCopy(texts, numbers, qint32(base), entries + 1, step, largest, replacement, first)
            : Series(texts, numbers, base, entries, step, first, largest, replacement, kind->notation);
    if (status != kSeriesReplaced)
        return QString();
    // The series runs straight, so it passes the last address at one of its
    // ends; a series cut only at the first address gets the kind's range.
    const qint64 ends[] = {base + step, base + qint64(entries) * step};
    if (qMax(ends[0], ends[1]) > largest)
        return Message(language, QT_TRANSLATE_NOOP("QObject", "复制已超出地址最大限制, 是否继续复制?"),
                       QT_TRANSLATE_NOOP("QObject", "Copy has exceeded the maximum limit of the address, and whether to continue copying?"));
    return Message(language, kind->rangeMessageZh, kind->rangeMessageEn);
}
