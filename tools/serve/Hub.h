// SPDX-License-Identifier: MIT
// Where the poll loop and the web clients meet, so that neither waits for the
// other and the line never runs for a browser:
//   - the loop publishes a snapshot of the table, the line's health and the
//     writes; every client takes the latest one when it is ready for it, so
//     a slow client skips snapshots and no queue grows for it;
//   - the loop appends a point to a bounded trend history that a client
//     fetches once when it opens the page;
//   - a client hands a write over and waits for the loop to judge it; the
//     mailbox is small and bounded, and a write the loop has not taken when
//     the client stops waiting is withdrawn, so it never goes out unseen.
// Plain C++ with no Qt: the web server's threads use it, the loop's thread
// owns the driver.
#ifndef TOOLS_SERVE_HUB_H
#define TOOLS_SERVE_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Hub
{
public:
    struct Snapshot
    {
        std::uint64_t seq = 0;  // 0: nothing published yet
        std::shared_ptr<const std::string> json;
    };

    // What the loop says to a write it was handed: an HTTP status, and the
    // reason in words when it is 400 or more, else a JSON body.
    struct Answer
    {
        int status = 0;
        std::string body;
    };

    // A write handed over; the loop answers it once through `answer`.
    struct WriteRequest
    {
        std::string variable;
        std::string value;
        std::promise<Answer> answer;
    };

    explicit Hub(std::size_t historyPoints = 3000, std::size_t mailbox = 16, int streams = 32);

    // The loop's side.
    void publish(std::string json);
    void appendHistory(std::string point);
    // Writes handed over since the last call, oldest first.
    std::vector<std::unique_ptr<WriteRequest>> takeWrites();
    // Wakes every waiting client and refuses new ones.
    void close();

    // The clients' side.
    Snapshot latest() const;
    // The latest snapshot once it is newer than `after`; the latest as it is
    // (perhaps no newer) at the time-out or when the hub closes.
    Snapshot waitNewer(std::uint64_t after, std::chrono::milliseconds timeout) const;
    // "[point,point,...]", oldest first.
    std::string history() const;
    bool closed() const;

    // A client's write: the loop's answer, or 503 when the mailbox is full,
    // the hub is closed or the loop did not take the write within `wait`
    // (then it is withdrawn and nothing is written).
    Answer submitWrite(std::string variable, std::string value, std::chrono::milliseconds wait);

    // An event stream holds a server thread while it is open; their number
    // is bounded so that the page and the writes always find a thread.
    bool openStream();
    void closeStream();
    int openStreams() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Snapshot m_latest;
    std::deque<std::string> m_history;
    std::list<std::unique_ptr<WriteRequest>> m_mailbox;
    const std::size_t m_historyPoints;
    const std::size_t m_mailboxSize;
    const int m_maxStreams;
    int m_streams = 0;
    bool m_closed = false;
};

#endif
