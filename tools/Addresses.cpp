#include "Addresses.h"

#include "DriverApi.h"

#include <QRegularExpression>

#include <limits>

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

bool splitAddress(const QString &text, Address *address, QString *error)
{
    // The kind is the leading digits-and-letters run ("32CV"), the address
    // the digits after it, the count after a colon.
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]*[A-Za-z_]+)([^:]*)(?::(.*))?$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) {
        *error = QStringLiteral("'%1' is no address (write it like D100, X17, M0:16 or 32CV200)").arg(text);
        return false;
    }
    Address a;
    a.text = text;
    a.kind = m.captured(1);
    a.digits = m.captured(2);
    if (m.capturedLength(3) > 0 || text.endsWith(QLatin1Char(':'))) {
        bool ok = false;
        a.count = m.captured(3).toInt(&ok);
        if (!ok || a.count < 1) {
            *error = QStringLiteral("%1: the count after ':' must be a whole number of 1 or more").arg(text);
            return false;
        }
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

quint32 valueAt(const KindInfo &kind, const QByteArray &bytes, int i)
{
    const int width = kind.bytesPerRegister();
    quint32 v = 0;
    for (int b = width - 1; b >= 0; --b) {
        const int at = i * width + b;
        v = (v << 8) | (at < bytes.size() ? quint8(bytes.at(at)) : 0u);
    }
    return v;
}

QString formatValue(const KindInfo &kind, quint32 value)
{
    if (kind.isBit())
        return QString::number(value);
    const int digits = kind.unit == KindInfo::Word16 ? 4 : 8;
    return QStringLiteral("%1 (0x%2)").arg(value).arg(QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0')));
}

bool appendValue(const KindInfo &kind, const QString &text, QByteArray *bytes, quint32 *value,
                 QString *error)
{
    const QString t = text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    qint64 low = 0;
    qint64 high = 1;
    if (kind.unit == KindInfo::Word16) {
        low = std::numeric_limits<qint16>::min();
        high = std::numeric_limits<quint16>::max();
    } else if (kind.unit == KindInfo::Word32) {
        low = std::numeric_limits<qint32>::min();
        high = std::numeric_limits<quint32>::max();
    }
    if (!ok || v < low || v > high) {
        *error = kind.isBit()
            ? QStringLiteral("'%1' is no bit value (0 or 1)").arg(text)
            : QStringLiteral("'%1' is no value for %2 (%3 to %4, or 0x hex)")
                  .arg(text, QLatin1String(kind.text)).arg(low).arg(high);
        return false;
    }
    // Negative values are written in two's complement of the register width.
    const quint32 u = quint32(quint64(v));
    for (int b = 0; b < kind.bytesPerRegister(); ++b)
        bytes->append(char((u >> (8 * b)) & 0xFF));
    *value = kind.unit == KindInfo::Word16 ? (u & 0xFFFF) : u;
    return true;
}
