// SPDX-License-Identifier: MIT
// A minimal host of the Zentor_Electric driver: a communication thread polls
// the PLC on a serial line, a screen thread reads and writes values.
//
//   minimal_host DEVICE [BAUD [TIMEOUT_MS]]      (8 data bits, no parity, 1 stop bit)
//
// docs/INTEGRATION.md walks through it. Exit status 0 when the values were
// read, the write was confirmed by the PLC and read back the same.
#include <Zentor_Electric.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Completion notices. The driver calls the callback on the communication
// thread with its list lock held: it must not call the driver, only post.
struct Notice { qint32 reqType, reqId, status; };
std::mutex noticeMutex;
std::condition_variable noticeCame;
std::deque<Notice> notices;

void onNotice(qint32, qint32 reqType, qint32 reqId, qint32 status)
{
    std::lock_guard<std::mutex> lock(noticeMutex);
    notices.push_back({reqType, reqId, status});
    noticeCame.notify_all();
}

// The status of the first notice of the request (reqId < 0: any number);
// 0 when none came within ms.
qint32 awaitNotice(qint32 reqType, qint32 reqId, int ms)
{
    std::unique_lock<std::mutex> lock(noticeMutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto n = notices.begin(); n != notices.end(); ++n) {
            if (n->reqType == reqType && (reqId < 0 || n->reqId == reqId)) {
                const qint32 status = n->status;
                notices.erase(n);
                return status;
            }
        }
        if (noticeCame.wait_until(lock, until) == std::cv_status::timeout)
            return 0;
    }
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepMs(double ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// The serial line, 8N1, with the rules of a real line.
struct Line
{
    int fd = -1;
    double byteMs = 0;      // 10 bits a byte
    int timeoutMs = 500;    // a reply's time-out beyond its line time
    int quietMs = 500;      // quiet owed after a time-out, before a different frame
    bool quietOwed = false;
    QByteArray last;        // the frame sent last
    long frames = 0, wakeups = 0, timeouts = 0;
};

bool openLine(Line &line, const char *device, int baud)
{
    static const struct { int baud; speed_t speed; } speeds[] = {
        {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    termios t{};
    line.fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.fd < 0 || ::tcgetattr(line.fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    for (const auto &s : speeds) {
        if (s.baud == baud && ::cfsetspeed(&t, s.speed) == 0) {
            line.byteMs = 10000.0 / baud;
            return ::tcsetattr(line.fd, TCSANOW, &t) == 0;
        }
    }
    return false;
}

// Appends what is waiting (at most 8 KiB are kept); false when the device is gone.
bool takeWaiting(Line &line, QByteArray &in)
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(line.fd, buf, sizeof buf);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;  // hung up
        if (in.size() < 8192)
            in.append(buf, int(n));
    }
}

// The reply in what came: an echo of the frame at the start (a two-wire
// RS-485 adapter hears itself) and noise before the first ACK or NAK are
// dropped. Complete: replyLen bytes from the ACK (for -1: up to ETX and the
// two checksum characters), or a lone NAK.
QByteArray replyIn(const QByteArray &in, const QByteArray &frame, int replyLen, bool *complete)
{
    int at = 0;
    while (at < in.size() && at < frame.size() && in.at(at) == frame.at(at))
        ++at;
    while (at < in.size() && in.at(at) != 0x06 && in.at(at) != 0x15)
        ++at;
    QByteArray reply = in.mid(at);
    if (reply.startsWith(char(0x15))) {
        reply.truncate(1);
        *complete = true;
    } else if (replyLen >= 0) {
        reply.truncate(replyLen);
        *complete = reply.size() == replyLen;
    } else {
        const int etx = reply.indexOf(char(0x03));
        *complete = etx >= 0 && reply.size() >= etx + 3;
        if (*complete)
            reply.truncate(etx + 3);
    }
    return reply;
}

// One frame and its reply (empty after a time-out with nothing usable);
// false when the device is gone.
bool exchange(Line &line, const QByteArray &frame, int replyLen, QByteArray *reply)
{
    // A late reply to an earlier frame must not be taken for this one's.
    if (line.quietOwed && frame != line.last) {
        const double giveUp = nowMs() + 10.0 * line.quietMs;  // a line that never stops
        QByteArray dropped;
        pollfd p{line.fd, POLLIN, 0};
        while (nowMs() < giveUp && ++line.wakeups && ::poll(&p, 1, line.quietMs) > 0) {
            if (!takeWaiting(line, dropped))
                return false;
            dropped.clear();
        }
        line.quietOwed = false;
    }
    ::tcflush(line.fd, TCIFLUSH);
    if (::write(line.fd, frame.constData(), size_t(frame.size())) != frame.size())
        return false;
    line.last = frame;
    ++line.frames;

    // Nothing complete can come before the frame and its reply have crossed
    // the line: sleep that long, then wait for the rest.
    const int expected = replyLen > 0 ? replyLen : 1;
    const double deadline = nowMs() + line.byteMs * (frame.size() + expected) + line.timeoutMs;
    sleepMs(line.byteMs * (frame.size() + expected));
    QByteArray in;
    for (;;) {
        ++line.wakeups;
        if (!takeWaiting(line, in))
            return false;
        bool complete = false;
        *reply = replyIn(in, frame, replyLen, &complete);
        const double left = deadline - nowMs();
        if (complete)
            return true;
        if (left <= 0)
            break;
        if (reply->isEmpty()) {
            pollfd p{line.fd, POLLIN, 0};  // wake at the reply's first byte
            if (::poll(&p, 1, int(left) + 1) > 0 && (p.revents & (POLLHUP | POLLERR)))
                return false;
        } else {
            const int missing = replyLen >= 0 ? replyLen - reply->size() : 3;
            sleepMs(std::min(left, line.byteMs * missing + 1));
        }
    }
    ++line.timeouts;
    line.quietOwed = true;
    if (!reply->startsWith(char(0x06)))
        reply->clear();  // nothing but noise: no reply
    return true;
}

std::atomic<bool> stopPolling{false};
long good = 0, refused = 0, abandoned = 0;

// The communication thread: the only one that calls ComCommunication and DataCom.
void communicate(Line &line)
{
    while (!stopPolling.load()) {
        const Protocol *p = ComCommunication();
        if (!p) {
            sleepMs(10);  // nothing to send now
            continue;
        }
        const QByteArray frame = p->frame;  // p is valid only until DataCom
        const int replyLen = p->replyLen;
        QByteArray reply;
        if (!exchange(line, frame, replyLen, &reply)) {
            std::fprintf(stderr, "the line went away\n");
            return;
        }
        const qint32 code = DataCom(&reply);  // exactly once per frame
        if (code == 1)
            ++good;
        else if (code == 0)
            refused += reply.isEmpty() ? 0 : 1;  // sent again at the next turn
        else
            ++abandoned;  // 11-22 bad data, 41-52 no reply, 71-82 wrong length
    }
}

quint32 word(const QByteArray &b, int i) { return quint8(b.at(2 * i)) | quint32(quint8(b.at(2 * i + 1))) << 8; }

Keyboard variable(const char *kind, qint32 start, qint32 count)
{
    Keyboard k{};
    k.regType = QLatin1String(kind);
    k.startAddr = start;
    k.count = count;
    return k;
}

// A one-shot read of count registers from D start; true when it came.
bool readOnce(qint32 start, qint32 count, qint32 reqId, QByteArray *values)
{
    RW_VAR v{};
    v.reqType = 1;  // request class 1: a failure gives codes 12, 42, 72
    v.reqId = reqId;
    v.regType = QStringLiteral("D");
    v.startAddr = start;
    v.count = count;
    AddListOnceReadVar(&v);  // changes v in place
    return awaitNotice(1, reqId, 5000) == 1 && GetRegisterData(QStringLiteral("D"), start, 0, values, count) == 1;
}

}  // namespace

int main(int argc, char **argv)
{
    Line line;
    if (argc < 2 || !openLine(line, argv[1], argc > 2 ? std::atoi(argv[2]) : 9600)) {
        std::fprintf(stderr, "usage: %s DEVICE [BAUD [TIMEOUT_MS]]: cannot open the line\n", argv[0]);
        return 2;
    }
    line.timeoutMs = line.quietMs = argc > 3 ? std::atoi(argv[3]) : 500;

    COM_INFO info{};  // lives as long as the driver polls
    info.maxUnits = 32;
    info.station = 1;
    info.retryLimit = 2;
    info.writeMode = 2;  // screen writes go to the PLC
    info.portId = 1;
    SetComInfo(&info);
    RegistCallBackFuncIntf(&onNotice, 0);
    QList<Keyboard> screen{variable("D", 0, 4), variable("M", 0, 8), variable("32CV", 0, 2)};
    std::printf("cyclic list: %d blocks\n", ReCreatReadVarList(&screen));
    std::thread comm(communicate, std::ref(line));

    // The screen thread: reads and writes never wait for the line.
    bool ok = false;
    QByteArray d;
    if (readOnce(0, 4, 1, &d)) {
        std::printf("read D0..D3: %u %u %u %u\n", word(d, 0), word(d, 1), word(d, 2), word(d, 3));
        QByteArray value;  // 1234, least significant byte first
        value.append(char(1234 & 0xFF)).append(char(1234 >> 8));
        const qint32 queued = SetRegisterData(QStringLiteral("D"), 100, 0, &value, 1);  // 0: nothing queued
        const qint32 status = queued > 0 ? awaitNotice(0, -1, 5000) : 0;  // reqType 0, in call order
        std::printf("write D100 = 1234: %s\n", status == 1 ? "confirmed by the PLC"
                                                : queued > 0 ? "not confirmed" : "refused by the driver");
        if (status == 1 && readOnce(100, 1, 2, &d)) {
            std::printf("read back D100 = %u\n", word(d, 0));
            ok = word(d, 0) == 1234;
        }
    }
    std::printf("D0 on the screen:");
    for (int i = 0; i < 5; ++i, sleepMs(200)) {
        GetRegisterData(QStringLiteral("D"), 0, 0, &d, 1);
        std::printf(" %u", word(d, 0));
    }
    std::printf("\n");
    stopPolling.store(true);
    comm.join();
    std::printf("line: %ld frames, %ld good, %ld refused, %ld timed out, %ld abandoned; %.1f wake-ups a frame\n",
                line.frames, good, refused, line.timeouts, abandoned,
                line.frames ? double(line.wakeups) / line.frames : 0.0);
    return ok ? 0 : 1;
}
