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

namespace {

// A word as hex: "0x0030".
QString wordHex(const Address &a, const QByteArray &bytes)
{
    ValueFormat hex;
    hex.type = ValueType::Hex;
    return valueText(*a.info, hex, decodeValue(*a.info, hex, bytes, 0), ValueStyle::Plain);
}

QString wordName(const Address &a)
{
    return a.registerName(0);
}

const Address *namedVariable(const QList<Address> *named, const QString &name)
{
    if (!named)
        return nullptr;
    for (const Address &a : *named) {
        if (!a.name.isEmpty() && a.name == name)
            return &a;
    }
    return nullptr;
}

// One assignment checked and its value put into bytes; false with the reason.
bool parseOne(Session &session, const QString &item, const AssignmentRules &rules, Assignment *out,
              QString *error)
{
    const int eq = item.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        *error = QStringLiteral("'%1' is no assignment (write it like D100=1234 or M5=1)").arg(item);
        return false;
    }
    const QString where = item.left(eq);
    const QString value = item.mid(eq + 1);
    Assignment a;
    const Address *variable = namedVariable(rules.named, where);
    if (variable) {
        a.address = *variable;
    } else {
        static const QRegularExpression countGiven(QStringLiteral(":[0-9]+(:|$)"));
        static const QRegularExpression station(QStringLiteral("^[0-9]+:"));
        if (countGiven.match(QString(where).remove(station)).hasMatch()) {
            *error = QStringLiteral("%1: give one value per register instead of a count (D100=1,2,3)").arg(item);
            return false;
        }
        if (!splitAddress(where, &a.address, error, session.options.highWordFirst))
            return false;
    }
    const ValueFormat &format = a.address.format;
    if (value.isEmpty() && format.type != ValueType::Text) {
        *error = QStringLiteral("'%1' is no assignment (write it like D100=1234 or M5=1)").arg(item);
        return false;
    }
    // A string is one value, commas and all.
    const QStringList texts = format.type == ValueType::Text ? QStringList(value) : value.split(QLatin1Char(','));
    if (variable && texts.size() > variable->values) {
        *error = QStringLiteral("%1: %2 holds %3 value(s), not %4").arg(item, variable->text).arg(variable->values)
                     .arg(texts.size());
        return false;
    }
    if (format.type == ValueType::WordBit) {
        if (!rules.wordBits) {
            *error = QStringLiteral("%1: a bit of a word is written by the write command (zentor-host write "
                                    "%1), which reads the word, changes the bit and writes the word back").arg(item);
            return false;
        }
        if (!parseBitValue(value, &a.bit, error)) {
            *error = QStringLiteral("%1: %2").arg(item, *error);
            return false;
        }
    }
    a.address.values = texts.size();
    if (const KindInfo *kind = findKind(a.address.kind))
        a.address.count = a.address.values * registersPerValue(*kind, format);
    QString message;
    if (!checkAddress(session.driver, &a.address, session.options.language, &message)) {
        *error = QStringLiteral("%1: %2").arg(where, message);
        return false;
    }
    if (format.type != ValueType::WordBit) {
        for (const QString &t : texts) {
            if (!appendTypedValue(*a.address.info, format, t, &a.bytes, error)) {
                *error = QStringLiteral("%1: %2").arg(item, *error);
                return false;
            }
        }
    }
    // A write at a station the run does not poll yet makes the run one of
    // several stations (every item is parsed before anything is queued).
    session.resolveStation(&a.address);
    *out = a;
    return true;
}

}  // namespace

QString Assignment::valueText() const
{
    if (isWordBit())
        return QStringLiteral("%1 (%2 = %3)").arg(bit).arg(wordName(address), wordHex(address, bytes));
    QStringList parts;
    for (int i = 0; i < address.values; ++i)
        parts << address.shown(bytes, i);
    return parts.join(QStringLiteral(", "));
}

bool Assignment::heldIn(const QByteArray &read, int k) const
{
    if (isWordBit())
        return address.value(read, 0).unsignedValue == quint64(bit);
    const int width = bytesPerValue(*address.info, address.format);
    return read.mid(k * width, width) == bytes.mid(k * width, width);
}

void applyWordBit(Assignment *a, const QByteArray &word)
{
    a->bytes = setWordBit(*a->address.info, a->address.format, word, a->bit);
}

int parseAssignments(Session &session, const QStringList &items, QList<Assignment> *out,
                     const AssignmentRules &rules)
{
    QList<Assignment> list;
    for (const QString &item : items) {
        Assignment a;
        QString error;
        if (!parseOne(session, item, rules, &a, &error)) {
            complain(error);
            return exitcode::Usage;
        }
        list.append(a);
    }
    *out += list;
    return exitcode::Ok;
}

bool queueAssignment(Session &session, const Assignment &a)
{
    QByteArray bytes = a.bytes;
    const int queued = session.driver.SetRegisterData(a.address.kind, a.address.start,
                                                      a.address.stationOr(session.info.station), &bytes,
                                                      a.address.driverUnits());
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
    // Its notice came and was held back while its answer could still be
    // withdrawn: the run ended with it as it stands.
    if (const Notice *held = session.poller.heldNotice(seen[size_t(index)].first, seen[size_t(index)].second))
        return writeOutcome(session, held, index);
    f = session.poller.failure(seen[size_t(index)].first, seen[size_t(index)].second);
    return f.sent > 0 ? WriteOutcome::Pending : WriteOutcome::NotSent;
}

QString outcomeText(Session &session, const Assignment &a, WriteOutcome outcome, const Notice *n)
{
    const QString what = QStringLiteral("write %1 = %2").arg(a.address.valueName(0), a.valueText());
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
    session.driver.GetRegisterData(a.address.kind, a.address.start, a.address.station, &bytes,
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
        for (int k = 0; k < a.address.values; ++k) {
            const bool equal = a.heldIn(r.bytes, k);
            const QString verdict = unknown ? (equal ? QStringLiteral("the PLC holds the value written")
                                                     : QStringLiteral("the PLC does NOT hold the value written"))
                                            : (equal ? QStringLiteral("same")
                                                     : QStringLiteral("DIFFERS from the value written"));
            // The word of a bit written whole: other bits the PLC changed
            // between the read and the write, or since, are said.
            QString word;
            if (a.isWordBit() && r.bytes != a.bytes) {
                word = QStringLiteral(" (%1 = %2, not the %3 written: the PLC changed its other bits)")
                           .arg(wordName(a.address), wordHex(a.address, r.bytes), wordHex(a.address, a.bytes));
            }
            say(QStringLiteral("read back %1 = %2: %3%4")
                    .arg(a.address.valueName(k), a.address.shown(r.bytes, k), verdict, word));
            same = same && equal;
        }
    }
    return same;
}
