// SPDX-License-Identifier: MIT
#include "LogQueue.h"

LogQueue::LogQueue(LogSink &sink, qint64 maxWaitingBytes)
    : m_sink(sink), m_maxWaiting(maxWaitingBytes), m_thread([this] { run(); })
{
}

LogQueue::~LogQueue()
{
    finish();
}

void LogQueue::push(const QByteArray &record, qint64 atMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
        ++m_lost;
        return;
    }
    // One record is always taken, however large, when nothing waits.
    if (!m_items.empty() && m_waitingBytes + record.size() > m_maxWaiting) {
        failed(QStringLiteral("the log does not keep up (%1 KiB wait to be written): records are dropped")
                   .arg(m_maxWaiting / 1024));
        return;
    }
    m_items.push_back(Item{record, atMs});
    m_waitingBytes += record.size();
    m_wake.notify_one();
}

void LogQueue::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
        if (m_items.empty())
            return;  // stopping, and everything is written
        const Item item = m_items.front();
        m_items.pop_front();
        m_waitingBytes -= item.record.size();
        lock.unlock();
        QString problem;
        const bool ok = m_sink.write(item.record, item.atMs, &problem);
        lock.lock();
        if (!ok) {
            failed(problem);
            continue;
        }
        ++m_written;
        if (!m_trouble.isEmpty()) {
            say(QStringLiteral("the log is written again; %1 record(s) were lost").arg(m_lostInTrouble));
            m_trouble.clear();
            m_lostInTrouble = 0;
        }
        if (!problem.isEmpty())
            say(problem);
    }
}

void LogQueue::failed(const QString &why)
{
    ++m_lost;
    ++m_lostInTrouble;
    if (why != m_trouble)
        say(why);
    m_trouble = why;
}

void LogQueue::say(const QString &problem)
{
    // The same trouble again (a rotation failing at each record) is said once.
    if (problem == m_lastProblem)
        return;
    m_lastProblem = problem;
    m_problems << problem;
}

QStringList LogQueue::takeProblems()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    out.swap(m_problems);
    return out;
}

void LogQueue::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

quint64 LogQueue::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

quint64 LogQueue::lost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lost;
}
