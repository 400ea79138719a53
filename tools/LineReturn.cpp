// SPDX-License-Identifier: MIT
#include "LineReturn.h"

#include <QThread>

namespace {

// The longest sleep of a wait: a stop request is seen this soon.
constexpr qint64 SleepSliceMs = 50;

}  // namespace

LineReturn::LineReturn(Session &session, const QList<Address> &list, Freshness &fresh, RecordLog *log,
                       const QElapsedTimer &clock, Say say, Reconnect::Policy policy)
    : m_s(session), m_list(list), m_fresh(fresh), m_log(log), m_clock(clock), m_say(std::move(say)),
      m_reconnect(policy)
{
}

void LineReturn::logRecord(int passes, const QString &reason)
{
    if (!m_log)
        return;
    QList<VariableState> states;
    for (int i = 0; i < m_list.size(); ++i) {
        VariableState st = m_fresh.state(i);
        st.reason = reason;
        states.append(st);
    }
    // The values as the image last held them, stale with the reason, as any
    // stale value is recorded.
    m_log->add(passes, states, [&](int i) {
        const Address &a = m_list.at(i);
        QByteArray bytes;
        m_s.driver.GetRegisterData(a.kind, a.start, a.station, &bytes, a.driverUnits());
        return bytes;
    });
}

bool LineReturn::waitAfterLoss(const QString &reason, int passes, const std::function<bool()> &over)
{
    if (m_s.line.ended())
        return false;
    const QString device = m_s.line.settings().device;
    const QString lostAt = RecordWriter::now();
    m_s.progress.finish();
    m_s.line.close();
    m_fresh.lineLost(reason);
    m_reconnect.lost(m_clock.elapsed(), reason);
    m_say(m_reconnect.takeWords(device));
    logRecord(passes, QStringLiteral("line lost: %1").arg(reason));
    while (m_reconnect.down()) {
        if (over())
            return false;
        const qint64 wait = m_reconnect.waitMs(m_clock.elapsed());
        if (wait > 0) {
            QThread::msleep(ulong(qMin(wait, SleepSliceMs)));
            continue;
        }
        // The built-in virtual PLC's new pty has a path of its own.
        const QString path = m_s.vplc ? m_s.vplc->devicePath() : QString();
        QString error;
        const bool opened = (!m_s.vplc || !path.isEmpty()) && m_s.line.reopen(path, &error);
        if (m_s.vplc && path.isEmpty())
            error = QStringLiteral("the virtual PLC is unplugged");
        m_reconnect.tried(m_clock.elapsed(), opened, error);
        const QString words = m_reconnect.takeWords(m_s.line.settings().device);
        if (!words.isEmpty())
            m_say(words);
    }
    ++m_gaps;
    logRecord(passes, QStringLiteral("line lost from %1 to %2: %3").arg(lostAt, RecordWriter::now(), reason));
    return true;
}
