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
        // Without raw mode the terminal would hold input back until a newline, echo it and
        // translate control bytes, which breaks binary frames.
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

    // Sets the port as a host does: "19200", 8, 'E', 1.
    bool setFraming(speed_t speed, int dataBits, char parity, int stopBits)
    {
        termios tty{};
        if (::tcgetattr(m_fd, &tty) != 0)
            return false;
        ::cfsetospeed(&tty, speed);
        ::cfsetispeed(&tty, speed);
        tty.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
        tty.c_cflag |= dataBits == 7 ? CS7 : CS8;
        if (parity != 'N')
            tty.c_cflag |= parity == 'O' ? tcflag_t(PARENB | PARODD) : tcflag_t(PARENB);
        if (stopBits == 2)
            tty.c_cflag |= CSTOPB;
        return ::tcsetattr(m_fd, TCSANOW, &tty) == 0;
    }

    // The other side is gone: the pty hung up (as a pulled-out adapter).
    bool hungUp(std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        pollfd fd{m_fd, POLLIN, 0};
        return ::poll(&fd, 1, int(timeout.count())) > 0 && (fd.revents & (POLLHUP | POLLERR));
    }

    // A partial write counts as failure.
    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `count` bytes have come or `timeout` has passed.
    QByteArray receive(int count, std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        using Clock = std::chrono::steady_clock;
        // One deadline covers the whole reply, so bytes that trickle in don't extend it. On
        // timeout the caller gets what has come so far.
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
            // Never takes more than was asked for; surplus bytes stay in the terminal for the next
            // receive().
            const ssize_t n = ::read(m_fd, buffer, size_t(qMin<int>(count - got.size(), 1024)));
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }

    QByteArray exchange(const QByteArray &request, int replyLength,
                        std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        return send(request) ? receive(replyLength, timeout) : QByteArray();
    }

private:
    int m_fd;
};

#endif
