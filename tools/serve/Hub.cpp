// SPDX-License-Identifier: MIT
#include "Hub.h"

#include <algorithm>

namespace {

// A request the loop dropped unanswered (it ended) breaks its promise.
Hub::Answer answerOf(std::future<Hub::Answer> &answer)
{
    try {
        return answer.get();
    } catch (const std::future_error &) {
        return {503, "the server stopped before the write was judged; nothing was written"};
    }
}

}  // namespace

Hub::Hub(std::size_t historyPoints, std::size_t mailbox, int streams)
    : m_historyPoints(std::max<std::size_t>(historyPoints, 1)), m_mailboxSize(mailbox), m_maxStreams(streams)
{
}

void Hub::publish(std::string json)
{
    auto shared = std::make_shared<const std::string>(std::move(json));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_latest.json = std::move(shared);
        ++m_latest.seq;
    }
    m_changed.notify_all();
}

void Hub::appendHistory(std::string point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_history.push_back(std::move(point));
    while (m_history.size() > m_historyPoints)
        m_history.pop_front();
}

std::vector<std::unique_ptr<Hub::WriteRequest>> Hub::takeWrites()
{
    std::vector<std::unique_ptr<WriteRequest>> taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &w : m_mailbox)
        taken.push_back(std::move(w));
    m_mailbox.clear();
    return taken;
}

void Hub::close()
{
    std::list<std::unique_ptr<WriteRequest>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        left.swap(m_mailbox);
    }
    for (auto &w : left)
        w->answer.set_value({503, "the server is stopping; nothing was written"});
    m_changed.notify_all();
}

Hub::Snapshot Hub::latest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}

Hub::Snapshot Hub::waitNewer(std::uint64_t after, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_closed || m_latest.seq > after; });
    return m_latest;
}

std::string Hub::history() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t size = 2;
    for (const std::string &p : m_history)
        size += p.size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (const std::string &p : m_history) {
        if (out.size() > 1)
            out += ',';
        out += p;
    }
    out += ']';
    return out;
}

bool Hub::closed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

Hub::Answer Hub::submitWrite(std::string variable, std::string value, std::chrono::milliseconds wait)
{
    auto request = std::make_unique<WriteRequest>();
    request->variable = std::move(variable);
    request->value = std::move(value);
    std::future<Answer> answer = request->answer.get_future();
    const WriteRequest *mine = request.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return {503, "the server is stopping; nothing was written"};
        if (m_mailbox.size() >= m_mailboxSize)
            return {503, "too many writes waiting; nothing was written, try again"};
        m_mailbox.push_back(std::move(request));
    }
    if (answer.wait_for(wait) == std::future_status::ready)
        return answerOf(answer);
    {
        // Still in the mailbox: the loop has not seen it, and now never will.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_mailbox.begin(), m_mailbox.end(),
                                     [mine](const auto &w) { return w.get() == mine; });
        if (it != m_mailbox.end()) {
            m_mailbox.erase(it);
            return {503, "the poll loop did not take the write in time; nothing was written"};
        }
    }
    // Taken: the loop answers as it judges it, at once.
    return answerOf(answer);
}

bool Hub::openStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || m_streams >= m_maxStreams)
        return false;
    ++m_streams;
    return true;
}

void Hub::closeStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_streams;
}

int Hub::openStreams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams;
}
