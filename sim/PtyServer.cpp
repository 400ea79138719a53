// SPDX-License-Identifier: MIT
#include "PtyServer.h"

#include "LinePace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

void setCloseOnExec(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

PtyServer::PtyServer(VirtualPlc plc, FaultPlan faults, int paceBaud, LineQuirks quirks)
    : m_plc(std::move(plc))
    , m_plan(std::move(faults))
    , m_paceBaud(paceBaud)
    , m_quirks(quirks)
{
}

PtyServer::~PtyServer()
{
    stop();
}

bool PtyServer::start(QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("already started");
        return false;
    }
    QString failure;
    if ((m_master = ::posix_openpt(O_RDWR | O_NOCTTY)) < 0) {
        failure = systemError("posix_openpt");
    } else if (::grantpt(m_master) != 0) {
        failure = systemError("grantpt");
    } else if (::unlockpt(m_master) != 0) {
        failure = systemError("unlockpt");
    } else {
        char name[128];
        if (::ptsname_r(m_master, name, sizeof name) != 0) {
            failure = systemError("ptsname_r");
        } else if ((m_slave = ::open(name, O_RDWR | O_NOCTTY)) < 0) {
            failure = systemError("open slave");
        } else {
            termios raw{};
            if (::tcgetattr(m_slave, &raw) != 0) {
                failure = systemError("tcgetattr");
            } else {
                ::cfmakeraw(&raw);
                if (::tcsetattr(m_slave, TCSANOW, &raw) != 0)
                    failure = systemError("tcsetattr");
            }
            m_slavePath = QString::fromLocal8Bit(name);
        }
    }
    if (failure.isEmpty() && ::pipe(m_wake) != 0)
        failure = systemError("pipe");
    if (!failure.isEmpty()) {
        closeAll();
        m_slavePath.clear();
        if (error)
            *error = failure;
        return false;
    }
    setCloseOnExec(m_master);
    setCloseOnExec(m_slave);
    setCloseOnExec(m_wake[0]);
    setCloseOnExec(m_wake[1]);
    // Non-blocking, so a host that stops reading cannot wedge stop().
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_stopping = false;
    m_splitter = RequestSplitter();
    m_waiting.clear();
    m_thread = std::thread(&PtyServer::run, this);
    return true;
}

void PtyServer::stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        const char wake = 0;
        while (::write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (!m_link.isEmpty() && QFile::symLinkTarget(m_link) == m_slavePath)
        ::unlink(QFile::encodeName(m_link).constData());
    m_link.clear();
    closeAll();
}

void PtyServer::closeAll()
{
    for (int *fd : {&m_master, &m_slave, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool PtyServer::makeLink(const QString &linkPath, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_master < 0)
        return fail(QStringLiteral("the server is not started"));
    const QByteArray path = QFile::encodeName(linkPath);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return fail(QStringLiteral("%1 exists and is not a symlink").arg(linkPath));
        if (::unlink(path.constData()) != 0)
            return fail(systemError("unlink"));
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(), path.constData()) != 0)
        return fail(systemError("symlink"));
    m_link = linkPath;
    return true;
}

PtyStats PtyServer::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PtyStats s = m_stats;
    s.transactions = m_plan.transactions();
    s.replaying = m_replaying;
    s.replayAsRecorded = m_replay.asRecorded();
    s.replayDiffered = m_replay.differed();
    s.replayPastTheEnd = m_replay.pastTheEnd();
    for (int i = 0; i < FaultTypeCount; ++i)
        s.faults[std::size_t(i)] = m_plan.injected(FaultType(i));
    return s;
}

void PtyServer::run()
{
#ifdef __linux__
    // A paced byte leaves when its line time is over; the kernel's default
    // 50 us of slack on every sleep would make the line slower than a real
    // one (at 115200 baud a byte takes 87 us).
    if (m_paceBaud > 0)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    char buffer[4096];
    while (!m_stopping) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0 && !take(buffer, int(got)))
                return;
        } else if (fds[0].revents != 0) {
            // A hang-up cannot last while our own slave descriptor is open;
            // back off instead of spinning on it.
            if (!pause(std::chrono::milliseconds(10)))
                return;
        }
        // What is whole now came before the first of them is answered: it
        // waits its turn even when the PLC drops requests while busy.
        QByteArray request;
        while (m_splitter.next(&request))
            m_waiting.push_back(request);
        while (!m_stopping && !m_waiting.empty()) {
            request = m_waiting.front();
            m_waiting.pop_front();
            serve(request);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stats.discarded = quint64(m_splitter.discarded());
    }
}

void PtyServer::setReplay(ReplayPlan plan)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replay = std::move(plan);
    m_replaying = true;
}

void PtyServer::replay(const QByteArray &request)
{
    const auto came = std::chrono::steady_clock::now();
    std::vector<ReplayPlan::Answer> answers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stats.requests;
        if (const ReplayPlan::Exchange *e = m_replay.next(request))
            answers = e->answers;
    }
    // Each piece leaves when it came on the recorded line, as one write:
    // its timing is the line's own.
    for (const ReplayPlan::Answer &a : answers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            came + a.after - std::chrono::steady_clock::now());
        if (left.count() > 0 && !pause(left))
            return;
        if (!writeAll(a.bytes.constData(), a.bytes.size()))
            return;
    }
    if (!answers.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stats.replies;
    }
}

void PtyServer::serve(const QByteArray &request)
{
    if (m_replaying) {
        replay(request);
        return;
    }
    FaultPlan::Outcome out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stats.requests;
        const VirtualPlc::Intent intent = m_plc.intent(request);
        if (intent.kind == VirtualPlc::Intent::Silent) {
            m_plc.answer(request, intent);  // received all the same: the counters step
            return;
        }
        const FaultPlan::Decision decision = m_plan.decide(intent);
        out = m_plan.shape(decision, decision.executes() ? m_plc.answer(request, intent) : QByteArray());
    }
    if (out.echo && !send(request))
        return;
    if (out.delay.count() > 0 && !wait(out.delay, true))
        return;
    if (out.bytes.isEmpty() || !sendAnswer(out))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stats.replies;
    }
    // A second station or a repeater answering too: the PLC itself is free,
    // but the next request is taken after the copy, keeping the order.
    if (out.repeatAfter) {
        if (out.repeatAfter->count() > 0 && !wait(*out.repeatAfter, false))
            return;
        send(lineNoise(m_quirks.noiseBytes) + out.bytes);
    }
}

bool PtyServer::sendAnswer(const FaultPlan::Outcome &out)
{
    const QByteArray noise = lineNoise(m_quirks.noiseBytes);
    if (out.pieces.empty())
        return send(noise + out.bytes);
    int at = 0;
    for (const FaultPlan::Piece &p : out.pieces) {
        if (p.gapBefore.count() > 0 && !wait(p.gapBefore, true))
            return false;
        const QByteArray piece = out.bytes.mid(at, p.size);
        if (!send(at == 0 ? noise + piece : piece))
            return false;
        at += p.size;
    }
    return true;
}

bool PtyServer::send(const QByteArray &bytes)
{
    if (m_paceBaud <= 0)
        return writeAll(bytes.constData(), bytes.size());
    const auto byteTime = lineByteTime(m_paceBaud, m_paceBits);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(start + byteTime * (i + 1));
        if (m_stopping || !writeAll(bytes.constData() + i, 1))
            return false;
    }
    return true;
}

bool PtyServer::writeAll(const char *data, int size)
{
    while (size > 0) {
        const ssize_t put = ::write(m_master, data, std::size_t(size));
        if (put > 0) {
            data += put;
            size -= int(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
    }
    return true;
}

bool PtyServer::pause(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return !m_stopping;
        pollfd fd{m_wake[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left.count()));
        if (ready > 0 || m_stopping)
            return false;
    }
}

// Bytes the host sent: an echoing line sends them straight back, as they
// come, whatever the PLC is doing.
bool PtyServer::take(const char *bytes, int size)
{
    if (m_quirks.echo && !send(QByteArray::fromRawData(bytes, size)))
        return false;
    m_splitter.append(bytes, size);
    return true;
}

bool PtyServer::wait(std::chrono::milliseconds time, bool busy)
{
    const auto until = std::chrono::steady_clock::now() + time;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return !m_stopping;
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (fds[0].revents != 0 || m_stopping)
            return false;
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0 && !take(buffer, int(got)))
                return false;
        } else if (fds[1].revents != 0 && !pause(std::chrono::milliseconds(10))) {
            return false;
        }
        QByteArray request;
        while (m_splitter.next(&request)) {
            if (!busy || !m_dropWhileBusy) {
                m_waiting.push_back(request);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_stats.busyDropped;
        }
    }
}
