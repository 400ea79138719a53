// SPDX-License-Identifier: MIT
#include "PtyServer.h"

#include "LinePace.h"
#include "TtyFraming.h"

#include <QFile>

#include <algorithm>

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

// Reads errno, so it must be called straight after the call that failed.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Keeps the descriptor out of programs the embedding process executes; a copy of the slave held
// there would keep the pty in use after stop().
void setCloseOnExec(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

PtyServer::PtyServer(VirtualPlc plc, FaultPlan faults, int paceBaud, LineQuirks quirks)
    : PtyServer(PlcLine(std::move(plc), std::move(faults)), paceBaud, quirks)
{
}

PtyServer::PtyServer(PlcLine line, int paceBaud, LineQuirks quirks)
    : m_line(std::move(line))
    , m_paceBaud(paceBaud)
    , m_quirks(quirks)
{
    if (m_line.empty())
        m_line.add(VirtualPlc());
}

PtyServer::~PtyServer()
{
    stop();
}

bool PtyServer::openPty(QString *error)
{
    QString failure;
    int master = -1;
    int slave = -1;
    QString path;
    if ((master = ::posix_openpt(O_RDWR | O_NOCTTY)) < 0) {
        failure = systemError("posix_openpt");
    } else if (::grantpt(master) != 0) {
        failure = systemError("grantpt");
    } else if (::unlockpt(master) != 0) {
        failure = systemError("unlockpt");
    } else {
        char name[128];
        if (::ptsname_r(master, name, sizeof name) != 0) {
            failure = systemError("ptsname_r");
        } else if ((slave = ::open(name, O_RDWR | O_NOCTTY)) < 0) {
            failure = systemError("open slave");
        } else {
            termios raw{};
            if (::tcgetattr(slave, &raw) != 0) {
                failure = systemError("tcgetattr");
            } else {
                ::cfmakeraw(&raw);
                if (::tcsetattr(slave, TCSANOW, &raw) != 0)
                    failure = systemError("tcsetattr");
            }
            path = QString::fromLocal8Bit(name);
        }
    }
    if (!failure.isEmpty()) {
        for (int fd : {master, slave}) {
            if (fd >= 0)
                ::close(fd);
        }
        if (error)
            *error = failure;
        return false;
    }
    setCloseOnExec(master);
    setCloseOnExec(slave);
    // Non-blocking, so a host that stops reading cannot wedge stop().
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    m_slavePath = path;
    m_plugged = true;
    return true;
}

bool PtyServer::start(QString *error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("already started");
        return false;
    }
    QString failure;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!openPty(&failure)) {
            m_slavePath.clear();
        } else if (::pipe(m_wake) != 0) {
            failure = systemError("pipe");
            closeAll();
            m_slavePath.clear();
            m_plugged = false;
        }
    }
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    setCloseOnExec(m_wake[0]);
    setCloseOnExec(m_wake[1]);
    ::fcntl(m_wake[0], F_SETFL, ::fcntl(m_wake[0], F_GETFL) | O_NONBLOCK);

    m_stopping = false;
    m_splitter = RequestSplitter();
    m_discardedBefore = 0;
    m_waiting.clear();
    m_started = std::chrono::steady_clock::now();
    m_lastChange = std::chrono::milliseconds(-1);
    m_threadEnded = false;
    m_thread = std::thread(&PtyServer::run, this);
    return true;
}

namespace {

void wakeUp(int fd)
{
    const char wake = 0;
    while (::write(fd, &wake, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

void PtyServer::stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        wakeUp(m_wake[1]);
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_plugged && !m_link.isEmpty() && QFile::symLinkTarget(m_link) == m_slavePath)
        ::unlink(QFile::encodeName(m_link).constData());
    m_link.clear();
    m_plugged = false;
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

QString PtyServer::slavePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slavePath;
}

bool PtyServer::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

bool PtyServer::makeLink(const QString &linkPath, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged) {
        if (error)
            *error = QStringLiteral("the server is not started or its adapter is out");
        return false;
    }
    const QString before = m_link;
    m_link = linkPath;
    if (relink(error))
        return true;
    m_link = before;
    return false;
}

// Points m_link at the slave, replacing a symlink there; m_mutex held.
bool PtyServer::relink(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray path = QFile::encodeName(m_link);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return fail(QStringLiteral("%1 exists and is not a symlink").arg(m_link));
        if (::unlink(path.constData()) != 0)
            return fail(systemError("unlink"));
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(), path.constData()) != 0)
        return fail(systemError("symlink"));
    return true;
}

bool PtyServer::unplug(QString *error)
{
    return runCommand(Command::Unplug, error);
}

bool PtyServer::plug(QString *error)
{
    return runCommand(Command::Plug, error);
}

// Hands a command to the server thread and waits until it is done.
bool PtyServer::runCommand(Command command, QString *error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_thread.joinable() || m_stopping || m_threadEnded)
        return fail(QStringLiteral("the server is not running"));
    const bool pluggingIn = command == Command::Plug;
    if (m_plugged != !pluggingIn)
        return fail(pluggingIn ? QStringLiteral("the adapter is already in")
                               : QStringLiteral("the adapter is already out"));
    m_command = command;
    m_commandPending = true;
    wakeUp(m_wake[1]);
    m_commandDone.wait(lock, [this] { return m_command == Command::None; });
    return m_commandOk || fail(m_commandError);
}

// The server thread: closes the pty; what was in flight is lost with it.
void PtyServer::doUnplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged)
        return;
    if (!m_link.isEmpty() && QFile::symLinkTarget(m_link) == m_slavePath)
        ::unlink(QFile::encodeName(m_link).constData());
    for (int *fd : {&m_master, &m_slave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_slavePath.clear();
    m_plugged = false;
    ++m_stats.unplugs;
    m_discardedBefore += quint64(m_splitter.discarded());
    m_splitter = RequestSplitter();
    m_waiting.clear();
}

// The server thread: a new pty, and the link to it.
bool PtyServer::doPlug(QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_plugged)
        return true;
    if (!openPty(error))
        return false;
    if (!m_link.isEmpty() && !relink(error)) {
        for (int *fd : {&m_master, &m_slave}) {
            ::close(*fd);
            *fd = -1;
        }
        m_slavePath.clear();
        m_plugged = false;
        return false;
    }
    ++m_stats.plugs;
    return true;
}

void PtyServer::handleCommand()
{
    Command command;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        command = m_command;
    }
    if (command == Command::None)
        return;
    bool ok = true;
    QString why;
    if (command == Command::Unplug)
        doUnplug();
    else
        ok = doPlug(&why);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commandOk = ok;
    m_commandError = why;
    m_command = Command::None;
    m_commandPending = false;
    m_commandDone.notify_all();
}

std::optional<std::chrono::steady_clock::time_point> PtyServer::nextDue() const
{
    const auto change = m_unplugPlan.nextChange(m_lastChange);
    if (!change)
        return std::nullopt;
    return m_started + change->at;
}

// The plan's changes whose time has come, in order. One that fails (no new
// pty to be had) leaves the adapter out until the next.
void PtyServer::applyDueChanges()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto change = m_unplugPlan.nextChange(m_lastChange); change && m_started + change->at <= now;
         change = m_unplugPlan.nextChange(m_lastChange)) {
        m_lastChange = change->at;
        if (change->plugged)
            doPlug(nullptr);
        else
            doUnplug();
    }
}

// Milliseconds to wait at most: `cap` (negative: none), shortened to the
// plan's next change.
int PtyServer::pollTimeout(std::chrono::milliseconds cap) const
{
    const auto due = nextDue();
    if (!due)
        return int(cap.count() < 0 ? -1 : cap.count());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    const qint64 ms = std::max<qint64>(0, left.count());
    return int(cap.count() < 0 ? ms : std::min<qint64>(ms, cap.count()));
}

// The answer being made is to be given up: a stop, a command, or a change
// of the plan due.
bool PtyServer::interrupted() const
{
    if (m_stopping || m_commandPending)
        return true;
    const auto due = nextDue();
    return due && *due <= std::chrono::steady_clock::now();
}

void PtyServer::drainWake()
{
    char buffer[64];
    while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
    }
}

PtyStats PtyServer::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PtyStats s = m_stats;
    s.transactions = 0;
    s.stations.clear();
    for (const PlcLine::Station &station : m_line.stations()) {
        StationStats one;
        one.station = station.plc.station();
        one.transactions = station.plan.transactions();
        s.transactions += one.transactions;
        for (int i = 0; i < FaultTypeCount; ++i) {
            one.faults[std::size_t(i)] = station.plan.injected(FaultType(i));
            s.faults[std::size_t(i)] += one.faults[std::size_t(i)];
        }
        s.stations.push_back(one);
    }
    s.replaying = m_replaying;
    s.replayAsRecorded = m_replay.asRecorded();
    s.replayDiffered = m_replay.differed();
    s.replayPastTheEnd = m_replay.pastTheEnd();
    s.replayEnded = m_replay.ended();
    return s;
}

void PtyServer::run()
{
    serveLine();
    // However it ended, a command waiting for the thread gets its answer.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadEnded = true;
    if (m_command != Command::None) {
        m_commandOk = false;
        m_commandError = QStringLiteral("the server has stopped");
        m_command = Command::None;
        m_commandPending = false;
        m_commandDone.notify_all();
    }
}

void PtyServer::serveLine()
{
#ifdef __linux__
    // A paced byte leaves when its line time is over; the kernel's default
    // 50 us of slack on every sleep would make the line slower than a real
    // one (at 115200 baud a byte takes 87 us).
    if (m_paceBaud > 0 || m_framing)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    char buffer[4096];
    while (!m_stopping) {
        handleCommand();
        applyDueChanges();
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        const nfds_t count = m_master >= 0 ? 2 : 1;
        if (::poll(fds, count, pollTimeout(std::chrono::milliseconds(-1))) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0) {
            drainWake();
            continue;
        }
        if (count < 2)
            continue;
        if (fds[1].revents & POLLIN) {
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got > 0 && !take(buffer, int(got)) && !interrupted())
                return;
        } else if (fds[1].revents != 0) {
            // A hang-up cannot last while our own slave descriptor is open;
            // back off instead of spinning on it.
            pause(std::chrono::milliseconds(10));
            continue;
        }
        // What is whole now came before the first of them is answered: it
        // waits its turn even when the PLC drops requests while busy.
        QByteArray request;
        while (m_splitter.next(&request))
            m_waiting.push_back(request);
        while (!interrupted() && !m_waiting.empty()) {
            request = m_waiting.front();
            m_waiting.pop_front();
            serve(request);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stats.discarded = m_discardedBefore + quint64(m_splitter.discarded());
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
    // Taken before the lock so that the recorded delays count from the request's arrival.
    const auto came = std::chrono::steady_clock::now();
    std::vector<ReplayPlan::Answer> answers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stats.requests;
        // The answers are copied so that the lock is free during the waits below.
        if (const ReplayPlan::Exchange *e = m_replay.next(request))
            answers = e->answers;
    }
    // Each piece leaves when it came on the recorded line, as one write:
    // its timing is the line's own.
    for (const ReplayPlan::Answer &a : answers) {
        // Each wait is worked out from `came`, so time spent on one piece does not delay the next.
        // The cast drops part milliseconds: 29.871 ms left waits 29, and less than 1 ms sends at
        // once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            came + a.after - std::chrono::steady_clock::now());
        if (left.count() > 0 && !pause(left))
            return;
        if (!writeAll(a.bytes.constData(), a.bytes.size()))
            return;
    }
    // Counts one reply however many pieces it came in.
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
        PlcLine::Heard heard = m_line.hear(request);
        if (!heard.answered()) {
            ++m_stats.unanswered;
            return;
        }
        out = std::move(heard.outcome);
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

// How the host has set its port (the slave side's termios); false if the
// server has no framing of its own or the settings cannot be read.
bool PtyServer::hostFraming(LineFraming *framing, ErrorChars *rule) const
{
    termios tty{};
    if (!m_framing || m_slave < 0 || ::tcgetattr(m_slave, &tty) != 0)
        return false;
    *framing = framingOf(tty);
    *rule = errorCharsOf(tty);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hostFormat) {
        framing->dataBits = m_hostFormat->first;
        framing->parity = m_hostFormat->second;
    }
    return true;
}

void PtyServer::setHostDataFormat(int dataBits, char parity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hostFormat = std::make_pair(dataBits >= 5 && dataBits <= 8 ? dataBits : 8,
                                  parity == 'E' || parity == 'O' ? parity : 'N');
}

void PtyServer::clearHostDataFormat()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hostFormat.reset();
}

// Bytes the PLC puts on the line: as the host's port takes them, each
// leaving when its line time at the PLC's settings is over.
bool PtyServer::send(const QByteArray &bytes)
{
    QByteArray out = bytes;
    LineFraming host;
    ErrorChars rule = ErrorChars::AsTaken;
    if (hostFraming(&host, &rule) && host != *m_framing)
        out = ttyDelivers(uartCarry(bytes, *m_framing, host), rule);
    const int baud = m_framing ? m_framing->baud : m_paceBaud;
    if (baud <= 0)
        return writeAll(out.constData(), out.size());
    const auto lineTime = lineByteTime(baud, m_framing ? m_framing->bitsPerByte() : m_paceBits) * bytes.size();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < out.size(); ++i) {
        std::this_thread::sleep_until(start + lineTime * (i + 1) / out.size());
        if (interrupted() || !writeAll(out.constData() + i, 1))
            return false;
    }
    std::this_thread::sleep_until(start + lineTime);
    return !interrupted();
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
        if (::poll(fds, 2, pollTimeout(std::chrono::milliseconds(-1))) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0 || interrupted())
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
            return !interrupted();
        pollfd fd{m_wake[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, pollTimeout(left));
        if (ready > 0 || interrupted())
            return false;
    }
}

// Bytes the host sent: an echoing line sends them straight back, as they
// come, whatever the PLC is doing; the PLC takes them as its port does.
bool PtyServer::take(const char *bytes, int size)
{
    if (m_quirks.echo && !send(QByteArray::fromRawData(bytes, size)))
        return false;
    LineFraming host;
    ErrorChars rule = ErrorChars::AsTaken;
    if (hostFraming(&host, &rule) && host != *m_framing)
        m_splitter.append(plcReceives(uartCarry(QByteArray::fromRawData(bytes, size), host, *m_framing)));
    else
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
            return !interrupted();
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollTimeout(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (fds[0].revents != 0 || interrupted())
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
