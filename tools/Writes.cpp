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

WriteOutcome writeOutcome(Session &session, const Notice *n, int index)
{
    Poller::Failure f;
    if (n) {
        f = session.poller.failure(n->reqType, n->reqId);
        if (n->status == 1 && !f.failed())
            return WriteOutcome::Confirmed;
        return f.certainlyNotWritten() ? WriteOutcome::Refused : WriteOutcome::Unknown;
    }
    const auto &seen = session.poller.writeRequests();
    if (index >= int(seen.size()))
        return WriteOutcome::NotSent;
    f = session.poller.failure(seen[size_t(index)].first, seen[size_t(index)].second);
    return f.sent > 0 ? WriteOutcome::Pending : WriteOutcome::NotSent;
}

QString outcomeText(Session &session, const Assignment &a, WriteOutcome outcome, const Notice *n)
{
    const QString what = QStringLiteral("write %1 = %2").arg(a.address.registerName(0), a.valueText());
    const Poller::Failure f = n ? session.poller.failure(n->reqType, n->reqId) : Poller::Failure();
    const QString code = f.code ? QStringLiteral(" (%1)").arg(failureWords(session.driver, f.code, f.nak))
                                : QString();
    switch (outcome) {
    case WriteOutcome::Confirmed:
        return what + QStringLiteral(": confirmed by the PLC");
    case WriteOutcome::Refused:
        if (f.notSent && f.sent == 0)
            return what + QStringLiteral(": not sent, the line was out of step%1").arg(code);
        return what + QStringLiteral(": refused by the PLC%1").arg(code);
    case WriteOutcome::Unknown:
        if (f.withdrawn && !f.code)
            return what + QStringLiteral(": outcome unknown, its acknowledgement may have been another frame's");
        return what + QStringLiteral(": outcome unknown, sent without an acknowledgement of its own%1").arg(code);
    case WriteOutcome::Pending:
        return what + QStringLiteral(": sent, no answer yet (outcome unknown)");
    case WriteOutcome::NotSent:
        break;
    }
    return what + QStringLiteral(": not sent");
}

QString readBackText(Session &session, const Assignment &a, const Notice &n)
{
    const Poller::Failure f = session.poller.failure(n.reqType, n.reqId);
    if (n.status != 1 || f.failed()) {
        return QStringLiteral("read back %1: failed, %2").arg(a.address.text,
            f.code ? failureWords(session.driver, f.code, f.nak) : QStringLiteral("its answer may have been a copy"));
    }
    QByteArray bytes;
    session.driver.GetRegisterData(a.address.kind, a.address.start, session.options.station, &bytes,
                                   a.address.driverUnits());
    const int width = bytesPerValue(*a.address.info, a.address.format);
    QStringList parts;
    bool same = true;
    for (int k = 0; k < a.address.values; ++k) {
        parts << a.address.shown(bytes, k);
        same = same && bytes.mid(k * width, width) == a.bytes.mid(k * width, width);
    }
    return QStringLiteral("read back %1 = %2: %3").arg(a.address.valueName(0), parts.join(QStringLiteral(", ")),
        same ? QStringLiteral("the PLC holds the value written") : QStringLiteral("the PLC does NOT hold the value written"));
}

bool verifyWrites(Session &session, const QList<Assignment> &written, int *rc, bool unknown)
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
            const QString verdict = unknown ? (equal ? QStringLiteral("the PLC holds the value written")
                                                     : QStringLiteral("the PLC does NOT hold the value written"))
                                            : (equal ? QStringLiteral("same")
                                                     : QStringLiteral("DIFFERS from the value written"));
            say(QStringLiteral("read back %1 = %2: %3")
                    .arg(a.address.valueName(k), a.address.shown(r.bytes, k), verdict));
            same = same && equal;
        }
    }
    return same;
}
