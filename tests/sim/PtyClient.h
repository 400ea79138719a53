// SPDX-License-Identifier: MIT
// The host's side of the pty, opened the plain POSIX way.
#ifndef SIM_PTY_CLIENT_H
#define SIM_PTY_CLIENT_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class PtyClient
{
public:
    explicit PtyClient(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY))
    {
        termios raw{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~PtyClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtyClient(const PtyClient &) = delete;
    PtyClient &operator=(const PtyClient &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` bytes have come or `timeout` has passed.
    QByteArray receive(int count, std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + timeout;
        QByteArray got;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, int(left.count())) <= 0)
                break;
            char buffer[1024];
            const ssize_t n = ::read(m_fd, buffer, size_t(qMin<int>(count - got.size(), 1024)));
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }

    QByteArray exchange(const QByteArray &request, int replyLength)
    {
        return send(request) ? receive(replyLength) : QByteArray();
    }

private:
    int m_fd;
};

#endif
