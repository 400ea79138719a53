// SPDX-License-Identifier: MIT
#include "Writes.h"

#include "Session.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

QString Assignment::valueText() const
{
    QStringList parts;
    for (int i = 0; i < address.values; ++i)
        parts << address.shown(bytes, i);
    return parts.join(QStringLiteral(", "));
}

int parseAssignments(Session &session, const QStringList &items, QList<Assignment> *out)
{
    for (const QString &item : items) {
        const int eq = item.indexOf(QLatin1Char('='));
        QString error;
        Assignment a;
        if (eq <= 0 || eq == item.size() - 1) {
            complain(QStringLiteral("'%1' is no assignment (write it like D100=1234 or M5=1)").arg(item));
            return exitcode::Usage;
        }
        const QString where = item.left(eq);
        static const QRegularExpression countGiven(QStringLiteral(":[0-9]"));
        if (countGiven.match(where).hasMatch()) {
            complain(QStringLiteral("%1: give one value per register instead of a count (D100=1,2,3)").arg(item));
            return exitcode::Usage;
        }
        if (!splitAddress(where, &a.address, &error, session.options.highWordFirst)) {
            complain(error);
            return exitcode::Usage;
        }
        const QStringList texts = item.mid(eq + 1).split(QLatin1Char(','));
        a.address.values = texts.size();
        if (const KindInfo *kind = findKind(a.address.kind))
            a.address.count = a.address.values * registersPerValue(*kind, a.address.format);
        QString message;
        if (!checkAddress(session.driver, &a.address, session.options.language, &message)) {
            complain(QStringLiteral("%1: %2").arg(where, message));
            return exitcode::Usage;
        }
        for (const QString &t : texts) {
            if (!appendTypedValue(*a.address.info, a.address.format, t, &a.bytes, &error)) {
                complain(QStringLiteral("%1: %2").arg(item, error));
                return exitcode::Usage;
            }
        }
        out->append(a);
    }
    return exitcode::Ok;
}

bool queueAssignment(Session &session, const Assignment &a)
{
    QByteArray bytes = a.bytes;
    const int queued = session.driver.SetRegisterData(a.address.kind, a.address.start, session.options.station,
                                                      &bytes, a.address.driverUnits());
    if (queued == 0) {
        complain(QStringLiteral("%1: the driver queued no write (kind %2 cannot be written)")
                     .arg(a.address.text, a.address.kind));
        return false;
    }
    return true;
}

QString noticeText(Session &session, const Assignment &a, const Notice &n, bool *ok)
{
    const QString what = QStringLiteral("write %1 = %2").arg(a.address.registerName(0), a.valueText());
    *ok = n.status == 1;
    if (*ok)
        return what + QStringLiteral(": confirmed by the PLC");
    const Poller::Failure f = session.poller.failure(n.reqType, n.reqId);
    return what + QStringLiteral(": abandoned, %1").arg(failureWords(session.driver, f.code, f.nak));
}

bool verifyWrites(Session &session, const QList<Assignment> &written, int *rc)
{
    QList<Address> list;
    for (const Assignment &a : written)
        list.append(a.address);
    QList<ReadResult> results;
    *rc = session.readOnce(list, &results);
    if (*rc != exitcode::Ok)
        return false;
    bool same = true;
    for (int i = 0; i < written.size(); ++i) {
        const Assignment &a = written.at(i);
        const ReadResult &r = results.at(i);
        if (!r.ok) {
            say(QStringLiteral("read back %1: failed, %2")
                    .arg(a.address.text, failureWords(session.driver, r.code, r.nak)));
            same = false;
            continue;
        }
        const int width = bytesPerValue(*a.address.info, a.address.format);
        for (int k = 0; k < a.address.values; ++k) {
            const bool equal = r.bytes.mid(k * width, width) == a.bytes.mid(k * width, width);
            say(QStringLiteral("read back %1 = %2: %3")
                    .arg(a.address.valueName(k), a.address.shown(r.bytes, k),
                         equal ? QStringLiteral("same") : QStringLiteral("DIFFERS from the value written")));
            same = same && equal;
        }
    }
    return same;
}
