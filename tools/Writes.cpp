#include "Writes.h"

#include "Session.h"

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
    for (quint32 v : values)
        parts << formatValue(*address.info, v);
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
        if (where.contains(QLatin1Char(':'))) {
            complain(QStringLiteral("%1: give one value per register instead of a count (D100=1,2,3)").arg(item));
            return exitcode::Usage;
        }
        if (!splitAddress(where, &a.address, &error)) {
            complain(error);
            return exitcode::Usage;
        }
        const QStringList texts = item.mid(eq + 1).split(QLatin1Char(','));
        a.address.count = texts.size();
        QString message;
        if (!checkAddress(session.driver, &a.address, session.options.language, &message)) {
            complain(QStringLiteral("%1: %2").arg(where, message));
            return exitcode::Usage;
        }
        for (const QString &t : texts) {
            quint32 v = 0;
            if (!appendValue(*a.address.info, t, &a.bytes, &v, &error)) {
                complain(QStringLiteral("%1: %2").arg(item, error));
                return exitcode::Usage;
            }
            a.values.append(v);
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
        for (int k = 0; k < a.values.size(); ++k) {
            const quint32 got = valueAt(*a.address.info, r.bytes, k);
            const bool equal = got == a.values.at(k);
            say(QStringLiteral("read back %1 = %2: %3")
                    .arg(a.address.registerName(k), formatValue(*a.address.info, got),
                         equal ? QStringLiteral("same") : QStringLiteral("DIFFERS from the value written")));
            same = same && equal;
        }
    }
    return same;
}
