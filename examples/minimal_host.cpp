// SPDX-License-Identifier: MIT
// A minimal host of the Zentor_Electric driver: a communication thread polls
// the PLC on a serial line, a screen thread reads and writes values.
//
//   minimal_host DEVICE [BAUD [TIMEOUT_MS]]      (8 data bits, no parity, 1 stop bit)
//
// docs/INTEGRATION.md walks through it. Exit status 0 when the values were
// read, the write was confirmed by the PLC and read back the same.
#include <LineDiscipline.h>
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
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Completion notices. The driver calls the callback on the communication
// thread with its list lock held: it may queue more (registration and
// SetRegisterData work there), but must not wait; this one only posts.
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

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepMs(double ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// The serial line, 8N1, and the line discipline that tells which answer is
// whose (LineDiscipline.h): this file only moves bytes and keeps time.
struct Line
{
    int fd = -1;
    zentor::LineDiscipline discipline;
    long frames = 0, wakeups = 0;
};

// A pseudo-terminal (a virtual PLC) carries a frame at once: no line time.
bool isPseudoTerminal(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

bool openLine(Line &line, const char *device, int baud, int timeoutMs)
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
            zentor::LineDiscipline::Settings settings;
            settings.byteNs = 10000000000LL / baud;  // 10 bits a byte
            settings.timeoutNs = qint64(timeoutMs) * 1000000;
            settings.wireTime = !isPseudoTerminal(line.fd);
            line.discipline.setSettings(settings);
            return ::tcsetattr(line.fd, TCSANOW, &t) == 0;
        }
    }
    return false;
}

// Gives the discipline what is waiting; false when the device is gone.
bool takeWaiting(Line &line)
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(line.fd, buf, sizeof buf);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;  // hung up
        line.discipline.received(buf, int(n), nowNs());
    }
}

// One exchange of the driver's frame: the discipline says what to send and
// how long to wait, and decides what the reply is (empty when nothing came
// that is certainly the frame's answer). `resend`: DataCom asked for a retry
// of this frame. False when the device is gone.
bool exchange(Line &line, const QByteArray &frame, int replyLen, bool resend, QByteArray *reply)
{
    zentor::LineDiscipline &d = line.discipline;
    d.start(frame, replyLen, resend, nowNs());
    for (;;) {
        if (!takeWaiting(line))
            return false;
        const zentor::LineDiscipline::Action a = d.next(nowNs());
        if (a.kind == zentor::LineDiscipline::Action::Done)
            break;
        if (a.kind == zentor::LineDiscipline::Action::Send) {
            const qint64 started = nowNs();
            if (::write(line.fd, a.bytes.constData(), size_t(a.bytes.size())) != a.bytes.size())
                return false;
            d.sent(started);
            ++line.frames;
            continue;
        }
        // Nothing can be decided before sleepUntilNs: no need to wake.
        sleepMs((a.sleepUntilNs - nowNs()) / 1e6);
        const qint64 left = a.untilNs - nowNs();
        if (left > 0) {
            pollfd p{line.fd, POLLIN, 0};
            ++line.wakeups;
            if (::poll(&p, 1, int((left + 999999) / 1000000)) > 0 && (p.revents & (POLLHUP | POLLERR)))
                return false;
        }
    }
    *reply = d.outcome().reply;
    return true;
}

std::atomic<bool> stopPolling{false};
long good = 0, refused = 0, abandoned = 0;
// Answers the line showed afterwards may have been copies: a screen must not
// trust a read whose answer was withdrawn (readOnce below checks).
std::atomic<long> withdrawn{0};

// The communication thread: the only one that calls ComCommunication and DataCom.
void communicate(Line &line)
{
    bool retry = false;
    while (!stopPolling.load()) {
        const Protocol *p = ComCommunication();
        if (!p) {
            sleepMs(10);  // nothing to send now
            continue;
        }
        const QByteArray frame = p->frame;  // p is valid only until DataCom
        const int replyLen = p->replyLen;
        QByteArray reply;
        if (!exchange(line, frame, replyLen, retry, &reply)) {
            std::fprintf(stderr, "the line went away\n");
            return;
        }
        const qint32 code = DataCom(&reply);  // exactly once per frame
        retry = code == 0;  // the driver sends the same frame again
        withdrawn += long(line.discipline.takeWithdrawn().size());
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
    const long before = withdrawn.load();
    AddListOnceReadVar(&v);  // changes v in place
    return awaitNotice(1, reqId, 5000) == 1 && withdrawn.load() == before
           && GetRegisterData(QStringLiteral("D"), start, 0, values, count) == 1;
}

}  // namespace

int main(int argc, char **argv)
{
    Line line;
    if (argc < 2 || !openLine(line, argv[1], argc > 2 ? std::atoi(argv[2]) : 9600, argc > 3 ? std::atoi(argv[3]) : 500)) {
        std::fprintf(stderr, "usage: %s DEVICE [BAUD [TIMEOUT_MS]]: cannot open the line\n", argv[0]);
        return 2;
    }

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
    const zentor::LineDiscipline::Counters &c = line.discipline.counters();
    std::printf("line: %ld frames, %ld good, %ld refused, %llu timed out, %ld abandoned, %llu probes, %ld withdrawn; "
                "%.1f wake-ups a frame\n",
                line.frames, good, refused, (unsigned long long)c.noAnswer, abandoned, (unsigned long long)c.probes,
                withdrawn.load(), line.frames ? double(line.wakeups) / line.frames : 0.0);
    return ok ? 0 : 1;
}
