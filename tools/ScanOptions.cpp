// SPDX-License-Identifier: MIT
#include "ScanOptions.h"

#include <QStringList>

#include <algorithm>

namespace {

// Rates a POSIX tty names by a standard constant and USB adapters offer.
const std::vector<int> &knownBauds()
{
    static const std::vector<int> rates = {300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200,
                                           230400, 460800, 921600};
    return rates;
}

bool number(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

template <typename T>
bool addOnce(std::vector<T> *list, T v)
{
    if (std::find(list->begin(), list->end(), v) != list->end())
        return false;
    list->push_back(v);
    return true;
}

}  // namespace

const std::vector<int> &scan::allBauds()
{
    static const std::vector<int> rates = {9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200};
    return rates;
}

bool parseScanStations(const QString &text, std::vector<int> *out, QString *error)
{
    std::vector<int> stations;
    const auto refuse = [&](const QString &why) {
        *error = QStringLiteral("'%1': %2").arg(text, why);
        return false;
    };
    if (text.trimmed().isEmpty())
        return refuse(QStringLiteral("names no station"));
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        int first = 0, last = 0;
        if (ends.size() > 2 || !number(ends.first(), scan::FirstStation, scan::LastStation, &first)
            || !number(ends.last(), scan::FirstStation, scan::LastStation, &last))
            return refuse(QStringLiteral("stations are numbers 0 to 255, or runs such as 1-31"));
        if (first > last)
            return refuse(QStringLiteral("a run goes up: %1-%2").arg(last).arg(first));
        for (int s = first; s <= last; ++s) {
            if (!addOnce(&stations, s))
                return refuse(QStringLiteral("station %1 is named twice").arg(s));
        }
    }
    *out = stations;
    return true;
}

bool parseScanBauds(const QString &text, std::vector<int> *out, QString *error)
{
    if (text.trimmed() == QLatin1String("all")) {
        *out = scan::allBauds();
        return true;
    }
    std::vector<int> bauds;
    for (const QString &part : text.split(QLatin1Char(','))) {
        int v = 0;
        const auto &known = knownBauds();
        if (!number(part, 1, 4000000, &v) || std::find(known.begin(), known.end(), v) == known.end()) {
            QStringList rates;
            for (int r : known)
                rates << QString::number(r);
            *error = QStringLiteral("'%1': not a rate a port can be set to (%2, or all)")
                         .arg(part.trimmed(), rates.join(QLatin1Char(',')));
            return false;
        }
        if (!addOnce(&bauds, v)) {
            *error = QStringLiteral("'%1': %2 is named twice").arg(text).arg(v);
            return false;
        }
    }
    *out = bauds;
    return true;
}

bool parseScanParities(const QString &text, std::vector<Parity> *out, QString *error)
{
    if (text.trimmed() == QLatin1String("all")) {
        *out = {Parity::None, Parity::Even, Parity::Odd};
        return true;
    }
    std::vector<Parity> parities;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString w = part.trimmed().toLower();
        Parity p;
        if (w == QLatin1String("n") || w == QLatin1String("none"))
            p = Parity::None;
        else if (w == QLatin1String("e") || w == QLatin1String("even"))
            p = Parity::Even;
        else if (w == QLatin1String("o") || w == QLatin1String("odd"))
            p = Parity::Odd;
        else {
            *error = QStringLiteral("'%1': a parity is N, E or O (none, even, odd), or all").arg(part.trimmed());
            return false;
        }
        if (!addOnce(&parities, p)) {
            *error = QStringLiteral("'%1': %2 is named twice").arg(text, parityWord(p));
            return false;
        }
    }
    *out = parities;
    return true;
}

QString stationsText(const std::vector<int> &stations)
{
    QStringList runs;
    for (std::size_t i = 0; i < stations.size();) {
        std::size_t j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        // A run of three or more is written as one; two stay two.
        if (j >= i + 2) {
            runs << QStringLiteral("%1-%2").arg(stations[i]).arg(stations[j]);
        } else {
            for (std::size_t k = i; k <= j; ++k)
                runs << QString::number(stations[k]);
        }
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}
