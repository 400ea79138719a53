// SPDX-License-Identifier: MIT
#include "PortSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Unix 98 pseudo-terminal slaves.
constexpr unsigned PtyMajorFirst = 136;
constexpr unsigned PtyMajorLast = 143;

QString dataBitsText(int bits)
{
    return QStringLiteral("--data-bits %1").arg(bits);
}

QString stopBitsText(int bits)
{
    return QStringLiteral("--stop-bits %1").arg(bits);
}

QSerialPort::Parity portParity(Parity parity)
{
    switch (parity) {
    case Parity::None: break;
    case Parity::Even: return QSerialPort::EvenParity;
    case Parity::Odd: return QSerialPort::OddParity;
    case Parity::Mark: return QSerialPort::MarkParity;
    case Parity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl portFlow(FlowControl flow)
{
    switch (flow) {
    case FlowControl::None: break;
    case FlowControl::Hardware: return QSerialPort::HardwareControl;
    case FlowControl::Software: return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// What the device holds, in the host's terms.
struct Held
{
    Parity parity;
    int dataBits;
    int stopBits;
    FlowControl flow;
};

bool readHeld(int fd, Held *held)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    if (!(t.c_cflag & PARENB))
        held->parity = Parity::None;
    else if (t.c_cflag & CMSPAR)
        held->parity = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    else
        held->parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    switch (t.c_cflag & CSIZE) {
    case CS5: held->dataBits = 5; break;
    case CS6: held->dataBits = 6; break;
    case CS7: held->dataBits = 7; break;
    default: held->dataBits = 8; break;
    }
    held->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    if (t.c_cflag & CRTSCTS)
        held->flow = FlowControl::Hardware;
    else if (t.c_iflag & (IXON | IXOFF))
        held->flow = FlowControl::Software;
    else
        held->flow = FlowControl::None;
    return true;
}

// The wording in `what` appears for a pseudo-terminal alone; a real device gets the general
// sentence.
QString cause(bool pty, const char *what)
{
    if (pty)
        return QStringLiteral("a pseudo-terminal cannot carry %1").arg(QLatin1String(what));
    return QStringLiteral("the serial driver or the adapter does not support it");
}

bool setUpRs485(int fd, const QString &device, bool pty, const Rs485Settings &rs, QString *error)
{
    // Cleared first, so the fields not set here go to the kernel as zero.
    serial_rs485 conf{};
    conf.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    conf.delay_rts_before_send = __u32(rs.delayBeforeMs);
    conf.delay_rts_after_send = __u32(rs.delayAfterMs);
    if (::ioctl(fd, TIOCSRS485, &conf) != 0) {
        // Saved at once, because building the message could change errno.
        const int e = errno;
        *error = QStringLiteral("--rs485 was not taken by %1: %2; %3")
                     .arg(device, QString::fromLocal8Bit(std::strerror(e)),
                          pty ? QStringLiteral("a pseudo-terminal has no RS-485 mode")
                              : QStringLiteral("its serial driver has no RS-485 mode (an adapter that switches "
                                               "direction by itself needs no --rs485)"));
        return false;
    }
    // A driver may accept the request and drop what it cannot do, so a fresh, cleared record is
    // read back and both flags must still be set in it.
    serial_rs485 held{};
    if (::ioctl(fd, TIOCGRS485, &held) != 0 || !(held.flags & SER_RS485_ENABLED)
        || !(held.flags & SER_RS485_RTS_ON_SEND)) {
        *error = QStringLiteral("--rs485 was not taken by %1: the serial driver reports RS-485 mode off "
                                "or RTS not raised while sending").arg(device);
        return false;
    }
    // Drivers round the delays to what their hardware can time.
    if (held.delay_rts_before_send != conf.delay_rts_before_send
        || held.delay_rts_after_send != conf.delay_rts_after_send) {
        *error = QStringLiteral("--rs485-delay-before %1 / --rs485-delay-after %2 were not taken by %3: it holds "
                                "%4 / %5 ms; the serial driver cannot time those delays")
                     .arg(rs.delayBeforeMs).arg(rs.delayAfterMs).arg(device)
                     .arg(held.delay_rts_before_send).arg(held.delay_rts_after_send);
        return false;
    }
    return true;
}

}  // namespace

bool isPseudoTerminal(int fd)
{
    // Looks at st_rdev, the device the node stands for. A failed fstat or something other than a
    // character device gives false, which merely selects the general wording in messages.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= PtyMajorFirst && m <= PtyMajorLast;
}

bool setUpPort(QSerialPort &port, const QString &device, const PortSettings &wanted, QString *error)
{
    const int fd = int(port.handle());
    const bool pty = isPseudoTerminal(fd);
    // Each setting on its own, so that a refusal names the one refused.
    const auto refused = [&](bool ok, const QString &option, const char *what) {
        if (!ok)
            *error = QStringLiteral("%1 was not taken by %2: %3; %4")
                         .arg(option, device, port.errorString(), cause(pty, what));
        return !ok;
    };
    if (refused(port.setBaudRate(wanted.baud), QStringLiteral("--baud %1").arg(wanted.baud), "this baud rate")
        || refused(port.setDataBits(QSerialPort::DataBits(wanted.dataBits)), dataBitsText(wanted.dataBits),
                   "fewer than 8 data bits")
        || refused(port.setParity(portParity(wanted.parity)), parityText(wanted.parity), "parity")
        || refused(port.setStopBits(wanted.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop),
                   stopBitsText(wanted.stopBits), "two stop bits")
        || refused(port.setFlowControl(portFlow(wanted.flow)), flowText(wanted.flow), "flow control"))
        return false;

    Held held{};
    if (!readHeld(fd, &held)) {
        *error = QStringLiteral("cannot read the settings back from %1: %2")
                     .arg(device, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const auto notHeld = [&](const QString &option, const QString &holds, const char *what) {
        *error = QStringLiteral("%1 was not taken by %2: it holds %3; %4")
                     .arg(option, device, holds, cause(pty, what));
        return false;
    };
    const int baud = deviceBaud(fd);
    if (baud != 0 && baud != wanted.baud)
        return notHeld(QStringLiteral("--baud %1").arg(wanted.baud), QStringLiteral("%1 baud").arg(baud),
                       "this baud rate");
    if (held.dataBits != wanted.dataBits)
        return notHeld(dataBitsText(wanted.dataBits), QStringLiteral("%1 data bits").arg(held.dataBits),
                       "fewer than 8 data bits");
    if (held.parity != wanted.parity)
        return notHeld(parityText(wanted.parity), parityText(held.parity).mid(2), "parity");
    if (held.stopBits != wanted.stopBits)
        return notHeld(stopBitsText(wanted.stopBits), stopBitsText(held.stopBits).mid(2), "two stop bits");
    if (held.flow != wanted.flow)
        return notHeld(flowText(wanted.flow), flowText(held.flow).mid(2), "flow control");
    if (wanted.rs485.enabled && !setUpRs485(fd, device, pty, wanted.rs485, error))
        return false;
    return true;
}

QString lockFileName(const QString &device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    return QStringLiteral("LCK..") + QFileInfo(target.isEmpty() ? device : target).fileName();
}

QString openFailureText(const QSerialPort &port, const QString &device)
{
    const QString base = QStringLiteral("cannot open %1: ").arg(device);
    const QByteArray path = QFile::encodeName(device);
    if (port.error() == QSerialPort::DeviceNotFoundError || ::access(path.constData(), F_OK) != 0)
        return base + QStringLiteral("no such device (is the adapter plugged in? `ls /dev/tty*` lists the ports)");
    if (::access(path.constData(), R_OK | W_OK) != 0)
        return base + QStringLiteral("%1; the user needs read and write access to it (on Debian: membership of "
                                     "the group 'dialout')").arg(port.errorString());
    if (port.error() == QSerialPort::PermissionError || port.error() == QSerialPort::ResourceError) {
        // The device itself is open to us, so what refused is the lock another
        // program holds (a lock file, or the port opened for exclusive use).
        QString holder;
        const QString lockName = lockFileName(device);
        for (const QString &dir : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QDir::tempPath()}) {
            QLockFile lock(dir + QLatin1Char('/') + lockName);
            qint64 pid = 0;
            QString host, app;
            if (lock.getLockInfo(&pid, &host, &app)) {
                holder = QStringLiteral(" (process %1%2 holds its lock file %3)")
                             .arg(pid).arg(app.isEmpty() ? QString() : QStringLiteral(", ") + app)
                             .arg(dir + QLatin1Char('/') + lockName);
                break;
            }
        }
        return base + QStringLiteral("it is in use by another program%1; close that program first").arg(holder);
    }
    return base + port.errorString();
}
