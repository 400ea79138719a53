// SPDX-License-Identifier: MIT
// A pseudo-terminal whose far end the test scripts: a VirtualPlc computes
// the right answer to each request and a script decides how it goes on the
// line (in pieces, after noise, never ending, not at all), or the line
// vanishes. This is line trouble the virtual PLC's own faults do not make.
#ifndef E2E_SCRIPTED_LINE_H
#define E2E_SCRIPTED_LINE_H

#include "RequestSplitter.h"
#include "VirtualPlc.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace e2e {

class ScriptedLine
{
public:
    // Called on the line's thread for each request, with the PLC's answer
    // and the request's number (0 first).
    using Script = std::function<void(ScriptedLine &line, const QByteArray &answer, int index)>;
    // The same, with the request that was answered.
    using RequestScript = std::function<void(ScriptedLine &line, const QByteArray &request,
                                             const QByteArray &answer, int index)>;

    explicit ScriptedLine(Script script)
        : ScriptedLine(RequestScript([script](ScriptedLine &l, const QByteArray &, const QByteArray &answer,
                                              int index) { script(l, answer, index); }))
    {
    }
    explicit ScriptedLine(RequestScript script) : m_script(std::move(script))
    {
        // Close-on-exec: a host started later must not inherit the master,
        // or closing it here would not hang the line up.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        char name[128];
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        m_path = QString::fromLocal8Bit(name);
        // Held open so the pty lives while the host opens and closes it.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedLine() { vanish(); }

    QString path() const { return m_path; }
    VirtualPlc &plc() { return m_plc; }  // set memory before the host starts
    int requests() const { return m_requests.load(); }

    // Script actions.
    void send(const QByteArray &bytes)
    {
        if (m_master >= 0)
            (void)!::write(m_master, bytes.constData(), size_t(bytes.size()));
    }
    void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool stopping() const { return m_stop.load(); }

    // The device goes away: the far end closes, as when a USB adapter is
    // pulled out.
    void vanish()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

private:
    void run()
    {
        RequestSplitter splitter;
        while (!m_stop.load()) {
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN))
                continue;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            splitter.append(QByteArray(buffer, int(n)));
            QByteArray request;
            while (splitter.next(&request)) {
                const int index = m_requests.fetch_add(1);
                m_script(*this, request, m_plc.answer(request), index);
            }
        }
    }

    RequestScript m_script;
    VirtualPlc m_plc{1};
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace e2e

#endif
