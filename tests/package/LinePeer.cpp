// SPDX-License-Identifier: MIT
// A line for testing a host's polling loop: the virtual PLC behind a
// pseudo-terminal that misbehaves as real lines do, by a script of one
// behaviour per request:
//   good   the reply, in two pieces
//   echo   the request's own bytes first (a two-wire RS-485 adapter), then the reply
//   noise  three bytes of noise, then the reply
//   nak    a lone NAK
//   late   the reply only after the host's time-out
// Requests after the script are answered well. It judges the host's side:
// after a lone NAK the host must send again without waiting for its time-out,
// and after a late reply no other frame whose reply has the late one's length
// may come before a frame of another length has been answered (else the late
// reply could be taken for that frame's: the host must first get back in step).
//
//   zentor-line-peer --link PATH --timeout-ms T --script LIST [--baud B] [--duration S]
//
// At exit (SIGTERM, SIGINT or the duration) it prints
//   peer: R requests, S scripted, V violations
// and each violation on stderr; exit status 0, or 2 for a bad command line.
#include "RequestSplitter.h"
#include "VirtualPlc.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

struct Peer
{
    int master = -1;
    double timeoutMs = 500;
    double byteMs = 10000.0 / 9600;
    double lastSent = 0;
    long violations = 0;

    void send(const QByteArray &bytes)
    {
        if (::write(master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            std::perror("peer: write");
        lastSent = nowMs();
    }
    // In two pieces, a few milliseconds apart: the host must collect them.
    void sendInPieces(const QByteArray &bytes)
    {
        send(bytes.left(bytes.size() / 2));
        sleepMs(3);
        send(bytes.mid(bytes.size() / 2));
    }
    void violation(const char *what, double ms)
    {
        ++violations;
        std::fprintf(stderr, "peer: violation: %s (%.0f ms)\n", what, ms);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    std::string link;
    QList<QByteArray> script;
    double durationS = 60;
    Peer peer;
    bool bad = argc % 2 == 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--link")
            link = argv[i + 1];
        else if (opt == "--timeout-ms")
            peer.timeoutMs = std::atof(argv[i + 1]);
        else if (opt == "--script")
            script = QByteArray(argv[i + 1]).split(',');
        else if (opt == "--baud")
            peer.byteMs = 10000.0 / std::atof(argv[i + 1]);
        else if (opt == "--duration")
            durationS = std::atof(argv[i + 1]);
        else
            bad = true;
    }
    for (const QByteArray &s : script)
        bad = bad || (s != "good" && s != "echo" && s != "noise" && s != "nak" && s != "late");
    if (bad || link.empty()) {
        std::fprintf(stderr, "usage: %s --link PATH --timeout-ms T --script good,echo,noise,nak,late "
                             "[--baud B] [--duration S]\n", argv[0]);
        return 2;
    }

    peer.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (peer.master < 0 || ::grantpt(peer.master) != 0 || ::unlockpt(peer.master) != 0) {
        std::perror("peer: pty");
        return 1;
    }
    const std::string slavePath = ::ptsname(peer.master);
    // A slave of our own, raw, keeps the pty usable while hosts come and go.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
        std::perror("peer: slave");
        return 1;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::unlink(link.c_str());
    if (::symlink(slavePath.c_str(), link.c_str()) != 0) {
        std::perror("peer: symlink");
        return 1;
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    VirtualPlc plc(1);
    RequestSplitter splitter;
    long requests = 0, scripted = 0;
    bool afterNak = false, afterLate = false, inStep = true;
    double nakAt = 0;
    QByteArray lateFrame;
    int lateReplySize = 0;
    const double end = nowMs() + 1000.0 * durationS;
    while (!stopRequested && nowMs() < end) {
        pollfd p{peer.master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(peer.master, buf, sizeof buf);
        if (n <= 0)
            continue;
        splitter.append(buf, int(n));
        QByteArray request;
        while (splitter.next(&request)) {
            const double at = nowMs();
            ++requests;
            if (afterNak && at - nakAt > peer.timeoutMs / 2)
                peer.violation("the host waited after a lone NAK before sending again", at - nakAt);
            afterNak = false;
            const QByteArray reply = plc.answer(request);
            if (afterLate && request != lateFrame) {
                if (reply.size() != lateReplySize)
                    inStep = true;  // its answer cannot be the late one's: a probe
                else if (!inStep)
                    peer.violation("a frame whose reply has the late reply's length came before the host got back "
                                   "in step", at - peer.lastSent);
                if (inStep && reply.size() == lateReplySize)
                    afterLate = false;
            }
            const QByteArray what = scripted < script.size() ? script.at(int(scripted++)) : QByteArray("good");
            if (what == "nak") {
                peer.send(QByteArray(1, '\x15'));
                nakAt = peer.lastSent;
                afterNak = true;
            } else if (what == "late") {
                sleepMs(peer.timeoutMs + peer.byteMs * (request.size() + reply.size()) + 150);
                peer.send(reply);
                afterLate = true;
                inStep = false;
                lateFrame = request;
                lateReplySize = reply.size();
            } else if (what == "echo") {
                peer.sendInPieces(request + reply);
            } else if (what == "noise") {
                peer.sendInPieces(QByteArray("\x00\x7FZ", 3) + reply);
            } else {
                peer.sendInPieces(reply);
            }
        }
    }
    ::unlink(link.c_str());
    std::printf("peer: %ld requests, %ld scripted, %ld violations\n", requests, scripted, peer.violations);
    return 0;
}
