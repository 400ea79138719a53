// SPDX-License-Identifier: MIT
// Hands records to a sink on a thread of its own, so that a slow disk, a
// full one or a reader that does not keep up never holds up the polling
// loop: push() only queues. What goes wrong comes back as text for the loop
// to say, once per trouble rather than once per record: the first failure,
// a change of reason, and the recovery with the count of records lost.
//
// Records wait in order, up to a bound; past it new records are dropped
// (and counted), so memory stays bounded while a disk is stuck.
#ifndef TOOLS_LOG_QUEUE_H
#define TOOLS_LOG_QUEUE_H

#include "LogFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class LogQueue
{
public:
    explicit LogQueue(LogSink &sink, qint64 maxWaitingBytes = qint64(16) << 20);
    ~LogQueue();
    LogQueue(const LogQueue &) = delete;
    LogQueue &operator=(const LogQueue &) = delete;

    // Queues one record stamped `atMs`; never waits for the sink.
    void push(const QByteArray &record, qint64 atMs);
    // What went wrong since the last call.
    QStringList takeProblems();
    // Writes what is queued and stops the thread; later pushes are lost.
    void finish();

    quint64 written() const;
    quint64 lost() const;  // not written in full, or dropped

private:
    struct Item
    {
        QByteArray record;
        qint64 atMs;
    };
    void run();
    // Under m_mutex.
    void failed(const QString &why);
    void say(const QString &problem);

    LogSink &m_sink;
    const qint64 m_maxWaiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_items;
    qint64 m_waitingBytes = 0;
    bool m_stopping = false;
    quint64 m_written = 0;
    quint64 m_lost = 0;
    quint64 m_lostInTrouble = 0;  // since the trouble began
    QString m_trouble;            // why records are being lost; empty while all goes well
    QString m_lastProblem;
    QStringList m_problems;
    std::thread m_thread;
};

#endif
