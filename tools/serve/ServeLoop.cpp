// SPDX-License-Identifier: MIT
#include "ServeLoop.h"

#include "LineReturn.h"
#include "Session.h"
#include "StationList.h"
#include "Summary.h"
#include "WatchParts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

constexpr qint64 PublishEveryMs = 200;   // at most this often while values move
constexpr qint64 QuietPublishMs = 1000;  // and this often when nothing does (ages)
constexpr std::size_t WritesShown = 20;
constexpr std::size_t GapsShown = 20;

// Whether a read frame's registers and a variable's overlap.
bool covers(const RW_VAR &v, const Address &a)
{
    if (v.regType != a.kind || !a.info)
        return false;
    const int first = v.startAddr;
    const int last = first + qMax(1, v.count / a.info->unitsPerRegister()) - 1;
    return first <= a.start + a.count - 1 && a.start <= last;
}

QString typeName(const Address &a)
{
    if (!a.format.name().isEmpty())
        return a.format.name();
    switch (a.info->unit) {
    case KindInfo::Bit: return QStringLiteral("bit");
    case KindInfo::Word16: return QStringLiteral("u16");
    case KindInfo::Word32: return QStringLiteral("u32");
    }
    return QString();
}

double number(const Value &v)
{
    switch (v.kind) {
    case Value::Integer: return double(v.integer);
    case Value::Unsigned: return double(v.unsignedValue);
    case Value::Float: return v.real;
    case Value::Text:
    case Value::Invalid: break;
    }
    return 0;
}

QString stateWord(int state)
{
    static const char *const words[] = {"pending", "confirmed", "unknown", "failed"};
    return QString::fromLatin1(words[state]);
}

std::string errorOnly(const QString &why)
{
    return why.toStdString();
}

}  // namespace

ServeLoop::ServeLoop(Session &session, const QList<Address> &variables, Hub &hub, bool writesAllowed)
    : m_s(session), m_list(variables), m_hub(hub), m_writesAllowed(writesAllowed), m_fresh(variables),
      m_freshAtMs(variables.size(), -1)
{
}

int ServeLoop::run(double durationSec, int periodMs)
{
    PassTracker pass(m_s.registerCyclic(m_list));
    PeriodGate gate(periodMs);
    const WatchEnd end(durationSec, 0);
    m_clock.start();
    // The page hears of a loss as the watch's notes say it, and is kept up
    // to date while the line is opened again.
    LineReturn lineReturn(m_s, m_list, m_fresh, nullptr, m_clock, [this](const QString &line) {
        complain(line);
        m_lineNote = line;
        m_changed = true;
    });
    int rc = exitcode::Ok;
    while (!end.over(m_clock.elapsed(), pass.passes(), false, stopRequested())) {
        m_passes = pass.passes();
        // Writes join once the first pass is done, as the watch's do.
        if (m_passes >= 1)
            takeWrites();
        // Between passes the line stays idle until the gate opens.
        if (!pass.open()) {
            qint64 wait = gate.waitMs(m_clock.elapsed());
            if (end.leftMs(m_clock.elapsed()) >= 0)
                wait = qMin(wait, end.leftMs(m_clock.elapsed()));
            if (wait > 0) {
                QThread::msleep(ulong(qMin(wait, qint64(20))));
                publish();
                continue;
            }
        }
        const qint64 stepStartedMs = m_clock.elapsed();
        const Poller::Step step = m_s.poller.step();
        if (step.outcome == Poller::Outcome::LineLost) {
            if (waitAfterLoss(lineReturn, step.lostReason, [&] {
                    return end.over(m_clock.elapsed(), m_passes, false, stopRequested());
                }))
                continue;
            complain(QStringLiteral("the line went away: %1").arg(step.lostReason));
            rc = exitcode::LineLost;
            break;
        }
        const bool cyclic = step.outcome != Poller::Outcome::Idle && isCyclicFrame(step.var);
        if (step.outcome == Poller::Outcome::Idle)
            QThread::msleep(10);
        else if (cyclic && pass.frameSent(stepStartedMs))
            gate.passStarted(stepStartedMs);
        if (step.outcome != Poller::Outcome::Idle)
            onStep(step);
        if (cyclic && step.outcome != Poller::Outcome::Retry && step.lastFrame && pass.blockEnded())
            gate.passEnded(m_clock.elapsed());
        for (const Notice &n : m_s.poller.takeNotices())
            onNotice(n);
        checkReadBacks();
        m_passes = pass.passes();
        publish();
    }
    // Writes still open when the run ends say how far they came.
    for (WebWrite &w : m_writes) {
        if (w.state == WebWrite::State::Pending && w.order >= m_noticed)
            w.text = outcomeText(m_s, w.assignment, writeOutcome(m_s, nullptr, w.order), nullptr);
    }
    m_changed = true;
    m_lastPublishMs = -100000;
    publish();
    if (m_somethingFailed)
        m_s.sayWhatTheLineDid();
    m_s.printSummary();
    return rc;
}

bool ServeLoop::waitAfterLoss(LineReturn &lineReturn, const QString &reason, const std::function<bool()> &over)
{
    m_gaps.push_back(Gap{QDateTime::currentMSecsSinceEpoch(), 0, reason});
    if (m_gaps.size() > GapsShown)
        m_gaps.pop_front();
    m_lineDown = true;
    m_changed = true;
    bool first = true;
    const bool back = lineReturn.waitAfterLoss(reason, m_passes, [&] {
        // Every value is stale by now. A trend point of none: the chart's
        // line breaks at the loss, on a page opened later too.
        if (first)
            m_passesInHistory = -1;
        publish(first);
        first = false;
        // Writes that come meanwhile are refused at once: nothing can be sent.
        for (auto &request : m_hub.takeWrites())
            request->answer.set_value({503, "the line was lost: nothing written (it is being opened again)"});
        return over();
    });
    m_lineDown = false;
    m_gaps.back().toMs = QDateTime::currentMSecsSinceEpoch();
    m_changed = true;
    publish();
    return back;
}

void ServeLoop::onStep(const Poller::Step &step)
{
    const RW_VAR &v = step.var;
    if (step.outcome == Poller::Outcome::Abandoned)
        m_somethingFailed = true;
    if (v.rwFlag == 1) {
        if (step.outcome == Poller::Outcome::Good)
            m_fresh.written(v);
        else if (step.outcome == Poller::Outcome::Retry)
            m_fresh.writing(v);
        else if (step.outcome == Poller::Outcome::Abandoned) {
            const Poller::Failure f = m_s.poller.failure(v.reqType, v.reqId);
            m_fresh.writeFailed(v, !f.certainlyNotWritten(), step.code, step.nak);
        }
    }
    for (const RW_VAR &w : step.withdrawn)
        m_fresh.withdrawn(w);
    if (!isCyclicFrame(v) || step.outcome == Poller::Outcome::Retry)
        return;
    if (!step.withdrawnIsThis)
        m_fresh.read(v, step.outcome == Poller::Outcome::Good, step.answerId, step.code, step.nak);
    if (step.outcome == Poller::Outcome::Good) {
        const quint64 atRisk = m_s.line.discipline().atRiskFrom();
        for (int i = 0; i < m_list.size(); ++i) {
            if (covers(v, m_list.at(i)) && m_fresh.why(i, atRisk) == Freshness::Why::Fresh)
                m_freshAtMs[i] = m_clock.elapsed();
        }
    }
}

Hub::Answer ServeLoop::judge(const std::string &variable, const std::string &value, WebWrite *out)
{
    const QString name = QString::fromStdString(variable).trimmed();
    int row = -1;
    for (int i = 0; i < m_list.size() && row < 0; ++i) {
        const Address &a = m_list.at(i);
        if ((!a.name.isEmpty() && a.name == name) || a.text.compare(name, Qt::CaseInsensitive) == 0
            || a.registerName(0).compare(name, Qt::CaseInsensitive) == 0)
            row = i;
    }
    if (row < 0)
        return {404, errorOnly(QStringLiteral("'%1' is not a variable of this table").arg(name))};
    const Address &a = m_list.at(row);
    const QStringList texts = QString::fromStdString(value).split(QLatin1Char(','));
    if (texts.size() > a.values)
        return {400, errorOnly(QStringLiteral("%1 holds %2 value(s), not %3").arg(a.text).arg(a.values)
                                   .arg(texts.size()))};
    Assignment w;
    w.address = a;
    w.address.values = texts.size();
    w.address.count = texts.size() * registersPerValue(*a.info, a.format);
    for (const QString &t : texts) {
        QString error;
        if (t.trimmed().isEmpty() || !appendTypedValue(*a.info, a.format, t.trimmed(), &w.bytes, &error))
            return {400, errorOnly(error.isEmpty() ? QStringLiteral("a value is missing") : error)};
    }
    if (!queueAssignment(m_s, w))
        return {400, errorOnly(QStringLiteral("%1: the driver queued no write (kind %2 cannot be written)")
                                   .arg(a.text, a.kind))};
    out->id = m_nextId++;
    out->order = m_queued++;
    out->row = row;
    out->assignment = w;
    out->text = QStringLiteral("write %1 = %2: pending").arg(w.address.registerName(0), w.valueText());
    QJsonObject o;
    o.insert(QStringLiteral("id"), out->id);
    o.insert(QStringLiteral("state"), QStringLiteral("pending"));
    o.insert(QStringLiteral("text"), out->text);
    return {202, QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString()};
}

void ServeLoop::takeWrites()
{
    for (auto &request : m_hub.takeWrites()) {
        if (!m_writesAllowed) {
            request->answer.set_value({403, "writes are off: start serve with --allow-writes"});
            continue;
        }
        WebWrite w;
        const Hub::Answer a = judge(request->variable, request->value, &w);
        if (a.status < 400) {
            m_writes.push_back(w);
            m_changed = true;
        }
        request->answer.set_value(a);
    }
}

void ServeLoop::onNotice(const Notice &n)
{
    const auto back = m_readBacks.find(n.reqId);
    if (n.reqType == Session::OnceReadClass && back != m_readBacks.end()) {
        for (WebWrite &w : m_writes) {
            if (w.id == back->second)
                w.readBack = readBackText(m_s, w.assignment, n);
        }
        m_readBacks.erase(back);
        m_changed = true;
        return;
    }
    if (m_noticed >= m_queued)
        return;  // not one of ours
    for (WebWrite &w : m_writes) {
        if (w.order != m_noticed)
            continue;
        const WriteOutcome outcome = writeOutcome(m_s, &n, w.order);
        w.text = outcomeText(m_s, w.assignment, outcome, &n);
        w.state = outcome == WriteOutcome::Confirmed ? WebWrite::State::Confirmed
                  : outcome == WriteOutcome::Unknown ? WebWrite::State::Unknown
                                                     : WebWrite::State::Failed;
        if (outcome == WriteOutcome::Unknown)
            m_readBacks[m_s.queueOnceRead(w.assignment.address)] = w.id;
    }
    ++m_noticed;
    m_changed = true;
    while (m_writes.size() > WritesShown && m_writes.front().order < m_noticed)
        m_writes.pop_front();
}

void ServeLoop::checkReadBacks()
{
    // A confirmed write is read back by the table's own next read, which the
    // freshness rules make one that began after the acknowledgement.
    const quint64 atRisk = m_s.line.discipline().atRiskFrom();
    for (WebWrite &w : m_writes) {
        if (w.state != WebWrite::State::Confirmed || !w.readBack.isEmpty()
            || m_fresh.why(w.row, atRisk) != Freshness::Why::Fresh)
            continue;
        const Address &a = m_list.at(w.row);
        QByteArray bytes;
        m_s.driver.GetRegisterData(a.kind, a.start, a.station, &bytes, a.driverUnits());
        QStringList parts;
        for (int k = 0; k < w.assignment.address.values; ++k)
            parts << a.shown(bytes, k);
        const bool same = bytes.left(w.assignment.bytes.size()) == w.assignment.bytes;
        w.readBack = QStringLiteral("read back %1 = %2: %3").arg(a.valueName(0), parts.join(QStringLiteral(", ")),
            same ? QStringLiteral("the PLC holds the value written")
                 : QStringLiteral("the PLC holds another value now"));
        m_changed = true;
    }
}

void ServeLoop::publish(bool force)
{
    const qint64 now = m_clock.elapsed();
    const bool moved = m_s.stats.framesSent != m_framesPublished || m_changed;
    if (!force && now - m_lastPublishMs < (moved ? PublishEveryMs : QuietPublishMs))
        return;
    m_lastPublishMs = now;
    m_framesPublished = m_s.stats.framesSent;
    m_changed = false;

    const quint64 atRisk = m_s.line.discipline().atRiskFrom();
    const qint64 epochMs = QDateTime::currentMSecsSinceEpoch();
    const int passes = m_passes;
    QJsonArray rows;
    QJsonArray point{double(epochMs)};
    for (int i = 0; i < m_list.size(); ++i) {
        const Address &a = m_list.at(i);
        const VariableState st = m_fresh.state(i, atRisk);
        QJsonObject r;
        r.insert(QStringLiteral("name"), a.name);
        r.insert(QStringLiteral("address"), stationLabel(a, m_s.severalStations()));
        r.insert(QStringLiteral("type"), typeName(a));
        // The unit apart from the value: the page shows it once after all
        // of a variable's values, and on the trend's axis and legend.
        r.insert(QStringLiteral("unit"), a.format.unit);
        ValueFormat noUnit = a.format;
        noUnit.unit.clear();
        QJsonValue first;  // the trend's value: the first of the variable's (scaled), while fresh
        if (st.state != VariableState::NotRead) {
            QByteArray bytes;
            m_s.driver.GetRegisterData(a.kind, a.start, a.station, &bytes, a.driverUnits());
            QStringList shown;
            for (int k = 0; k < a.values; ++k)
                shown << valueText(*a.info, noUnit, a.value(bytes, k),
                                   a.values == 1 ? ValueStyle::Table : ValueStyle::Plain);
            r.insert(QStringLiteral("value"), shown.join(QLatin1Char(' ')));
            const Value v = a.value(bytes, 0);
            if (st.state == VariableState::Fresh && v.kind != Value::Text && v.kind != Value::Invalid)
                first = number(v);  // strings and registers that hold no number have no trend
        }
        r.insert(QStringLiteral("number"), first);
        r.insert(QStringLiteral("fresh"), st.state == VariableState::Fresh);
        QString reason = st.reason;
        const Freshness::Why why = m_fresh.why(i, atRisk);
        if (st.code)
            reason = failureWords(m_s.driver, st.code, st.nak);
        else if (why == Freshness::Why::NotRead || why == Freshness::Why::LineLost)
            reason = Freshness::words(why);  // the loss's own reason is the line's, on its panel
        r.insert(QStringLiteral("reason"), reason);
        if (m_freshAtMs.at(i) >= 0)
            r.insert(QStringLiteral("age"), (now - m_freshAtMs.at(i)) / 1000.0);
        rows.append(r);
        point.append(first);
    }

    const double seconds = m_s.stats.elapsedNs / 1e9;
    const double busy = lineBusyPercent(m_s.stats, m_s.line);
    QJsonObject line;
    line.insert(QStringLiteral("frames"), double(m_s.stats.framesSent));
    line.insert(QStringLiteral("good"), double(m_s.stats.goodReplies));
    line.insert(QStringLiteral("retries"), double(m_s.stats.retries));
    line.insert(QStringLiteral("abandoned"), double(m_s.stats.abandonedTotal()));
    line.insert(QStringLiteral("notSent"), double(m_s.stats.framesNotSent));
    line.insert(QStringLiteral("withdrawn"), double(m_s.stats.withdrawn));
    line.insert(QStringLiteral("lineUse"), qRound(busy * 10) / 10.0);
    line.insert(QStringLiteral("framesPerSecond"), seconds > 0 ? qRound(m_s.stats.framesSent / seconds * 10) / 10.0 : 0);
    line.insert(QStringLiteral("diagnosis"), m_somethingFailed ? m_s.whatTheLineDid() : QString());
    line.insert(QStringLiteral("lost"), m_lineDown);
    line.insert(QStringLiteral("note"), m_lineNote);
    QJsonArray gaps;
    for (const Gap &g : m_gaps) {
        QJsonObject o;
        o.insert(QStringLiteral("from"), double(g.fromMs));
        o.insert(QStringLiteral("to"), g.toMs ? QJsonValue(double(g.toMs)) : QJsonValue());
        o.insert(QStringLiteral("reason"), g.reason);
        gaps.append(o);
    }
    line.insert(QStringLiteral("gaps"), gaps);
    line.insert(QStringLiteral("device"), m_s.options.virtualPlc ? QStringLiteral("built-in virtual PLC")
                                                                 : m_s.line.settings().device);
    line.insert(QStringLiteral("baud"), m_s.line.settings().baud);
    line.insert(QStringLiteral("station"), m_s.station());

    QJsonArray writes;
    for (const WebWrite &w : m_writes) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), w.id);
        o.insert(QStringLiteral("variable"), m_list.at(w.row).name.isEmpty() ? m_list.at(w.row).text
                                                                             : m_list.at(w.row).name);
        o.insert(QStringLiteral("value"), w.assignment.valueText());
        o.insert(QStringLiteral("state"), stateWord(int(w.state)));
        o.insert(QStringLiteral("text"), w.text);
        o.insert(QStringLiteral("readBack"), w.readBack);
        writes.append(o);
    }

    QJsonObject snap;
    snap.insert(QStringLiteral("time"), double(epochMs));
    snap.insert(QStringLiteral("uptime"), now / 1000.0);
    snap.insert(QStringLiteral("passes"), passes);
    snap.insert(QStringLiteral("writesAllowed"), m_writesAllowed);
    snap.insert(QStringLiteral("rows"), rows);
    snap.insert(QStringLiteral("line"), line);
    snap.insert(QStringLiteral("writes"), writes);
    m_hub.publish(QJsonDocument(snap).toJson(QJsonDocument::Compact).toStdString());
    if (passes != m_passesInHistory) {
        m_passesInHistory = passes;
        m_hub.appendHistory(QJsonDocument(point).toJson(QJsonDocument::Compact).toStdString());
    }
}
