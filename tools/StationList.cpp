// SPDX-License-Identifier: MIT
#include "StationList.h"

#include <QStringList>

QList<int> stationsOf(const QList<Address> &addresses)
{
    QList<int> stations;
    for (const Address &a : addresses) {
        if (!stations.contains(a.station))
            stations.append(a.station);
    }
    return stations;
}

QString stationLabel(const Address &a, bool severalStations, const QString &text)
{
    const QString shown = text.isNull() ? a.text : text;
    const QString prefix = QString::number(a.station) + QLatin1Char(':');
    if (!severalStations || a.station < 0 || shown.startsWith(prefix))
        return shown;
    return prefix + shown;
}

QList<Keyboard> readListOf(const QList<Address> &addresses)
{
    QList<Keyboard> list;
    for (const Address &a : addresses) {
        Keyboard k{};
        k.name = a.name;
        k.addrText = a.text;
        k.regType = a.kind;
        k.count = a.driverUnits();
        k.startAddr = a.start;
        list.append(k);
    }
    return list;
}

QList<RW_VAR> stationReadList(const DriverApi &driver, COM_INFO *info, const QList<Address> &addresses)
{
    const qint32 runStation = info->station;
    QList<RW_VAR> blocks;
    for (int station : stationsOf(addresses)) {
        QList<Address> own;
        for (const Address &a : addresses) {
            if (a.station == station && a.info)
                own.append(a);
        }
        QList<Keyboard> keyboard = readListOf(own);
        info->station = station;
        driver.ReCreatReadVarList(&keyboard);
        blocks += driver.cyclicList();
    }
    info->station = runStation;
    QList<Keyboard> none;
    driver.ReCreatReadVarList(&none);
    return blocks;
}

QList<int> failedStations(const std::map<int, StationTally> &tally)
{
    QList<int> failed;
    for (const auto &entry : tally) {
        if (entry.second.abandoned > 0)
            failed << entry.first;
    }
    return failed;
}

QString stationDiagnosis(const std::map<int, StationTally> &tally, const QList<int> &said)
{
    QStringList failed, answered;
    for (const auto &entry : tally) {
        const int station = entry.first;
        const StationTally &t = entry.second;
        if (t.abandoned == 0) {
            if (t.good > 0)
                answered << QString::number(station);
            continue;
        }
        if (said.contains(station))
            continue;
        if (t.good == 0 && t.naks == 0 && t.noReply == t.abandoned)
            failed << QStringLiteral("station %1 gave no answer to any of its %2 frames: is it on the line, and is "
                                     "%1 its number?").arg(station).arg(t.frames);
        else if (t.good == 0 && t.naks > 0)
            failed << QStringLiteral("station %1 answered none of its %2 frames well (%3 NAK): are its serial "
                                     "settings the line's?").arg(station).arg(t.frames).arg(t.naks);
        else if (t.good == 0)
            failed << QStringLiteral("station %1 answered none of its %2 frames well").arg(station).arg(t.frames);
        else
            failed << QStringLiteral("station %1 had %2 given up, %3 frames answered")
                          .arg(station)
                          .arg(t.abandoned == 1 ? QStringLiteral("a request") : QStringLiteral("%1 requests").arg(t.abandoned))
                          .arg(t.good);
    }
    if (failed.isEmpty())
        return QString();
    if (!answered.isEmpty())
        failed << QStringLiteral("station%1 %2 answered every frame")
                      .arg(answered.size() > 1 ? QStringLiteral("s") : QString(), answered.join(QStringLiteral(", ")));
    return failed.join(QStringLiteral("; "));
}
