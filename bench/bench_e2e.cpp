// SPDX-License-Identifier: MIT
// End to end over pseudo-terminals, in one run:
//
// - the command-line host's polling loop (its Poller, SerialLine and
//   VirtualDevice, compiled in from tools/ unchanged) against the virtual
//   PLC on a pty: the driver loaded with dlopen, QSerialPort on the slave
//   side, the PLC's server thread on the master side;
// - a libmodbus RTU client against a libmodbus RTU server on a pty pair, the
//   client on the pty's slave side (modbus_connect opens it as a serial
//   port), the server on its master side in a second thread.
//
// Each reads 16 registers per transaction. CPU per transaction is the whole
// process's user and system time (both threads, the kernel's pty work
// included) over the measured transactions; so the two are counted alike.
//
// With line pacing the host loop runs as the tool runs it against its
// built-in PLC: requests held for their line time before they are written,
// replies sent byte by byte at the byte time; the poll rate is compared with
// the line's limit, 1 / ((14 + 74) bytes x 10 bits / baud).
//
// Also here: a check of the virtual PLC's pacing itself, the arrival time of
// every byte of one paced reply.
#include "DriverApi.h"
#include "Poller.h"
#include "PtyServer.h"
#include "ReplyFrames.h"
#include "SerialLine.h"
#include "Summary.h"
#include "VirtualDevice.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequestBytes = 14;
constexpr int kReplyBytes = 74;

double CpuSeconds(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

rusage Usage(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return u;
}

// Wall time and CPU over the measured loop: the whole process's (both
// threads), and the polling thread's own, which is the one that calls it,
// with the times it gave up the CPU to wait (voluntary context switches:
// its wake-ups) and was taken off it.
struct Meter
{
    Clock::time_point wall0 = Clock::now();
    rusage process0 = Usage(RUSAGE_SELF);
    rusage thread0 = Usage(RUSAGE_THREAD);

    void report(benchmark::State &state, uint64_t transactions) const
    {
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        const rusage process = Usage(RUSAGE_SELF);
        const rusage thread = Usage(RUSAGE_THREAD);
        const double cpu = CpuSeconds(process) - CpuSeconds(process0);
        const double threadCpu = CpuSeconds(thread) - CpuSeconds(thread0);
        const double n = double(transactions);
        state.counters["tx_per_s"] = n / wall;
        state.counters["cpu_us_per_tx"] = 1e6 * cpu / n;
        state.counters["cpu_share"] = cpu / wall;
        state.counters["thread_cpu_us_per_tx"] = 1e6 * threadCpu / n;
        state.counters["thread_cpu_share"] = threadCpu / wall;
        state.counters["wakeups_per_tx"] = double(thread.ru_nvcsw - thread0.ru_nvcsw) / n;
        state.counters["preempted_per_tx"] = double(thread.ru_nivcsw - thread0.ru_nivcsw) / n;
    }
};

// ---------------------------------------------------------------------------
// The host loop against the virtual PLC.

struct HostLoop
{
    DriverApi driver;
    COM_INFO info{};
    VirtualDevice plc;
    SerialLine line;
    PollStats stats;
    Poller poller{driver, info, line, stats};
    QString error;

    bool start(int baud, bool paced)
    {
        if (!driver.load(QStringLiteral(ZB_DRIVER_LIBRARY), &error))
            return false;
        info.maxUnits = 16;
        info.station = 1;
        info.retryLimit = 2;
        info.portId = 1;
        driver.SetComInfo(&info);
        poller.attach();
        VirtualPlcSettings vs;
        vs.paceBaud = paced ? baud : 0;
        if (!plc.start(vs, &error))
            return false;
        LineSettings ls;
        ls.device = plc.devicePath();
        ls.baud = baud;
        ls.paceWrites = paced;
        if (!line.open(ls, &error))
            return false;
        Keyboard k{};
        k.regType = QStringLiteral("D");
        k.addrText = QStringLiteral("D100");
        k.startAddr = 100;
        k.count = 16;
        QList<Keyboard> keys{k};
        return driver.ReCreatReadVarList(&keys) == 1;
    }
};

void HostBenchmark(benchmark::State &state, int baud, bool paced)
{
    HostLoop h;
    if (!h.start(baud, paced)) {
        state.SkipWithError(h.error.toUtf8().constData());
        return;
    }
    for (int i = 0; i < 3; ++i)
        h.poller.step();  // the first exchanges open the pty's buffers
    uint64_t good = 0;
    Meter m;
    for (auto _ : state) {
        if (h.poller.step().outcome != Poller::Outcome::Good) {
            state.SkipWithError("a transaction failed");
            return;
        }
        ++good;
    }
    m.report(state, good);
    if (paced) {
        const double limit = double(baud) / (10.0 * (kRequestBytes + kReplyBytes));
        state.counters["line_limit_tx_per_s"] = limit;
        state.counters["of_line_limit"] = state.counters["tx_per_s"] / limit;
    }
}

void BM_E2E_Host_VirtualPlc_Unpaced(benchmark::State &state) { HostBenchmark(state, 115200, false); }
void BM_E2E_Host_VirtualPlc_Paced(benchmark::State &state) { HostBenchmark(state, int(state.range(0)), true); }

BENCHMARK(BM_E2E_Host_VirtualPlc_Unpaced)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_E2E_Host_VirtualPlc_Paced)->Arg(9600)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_E2E_Host_VirtualPlc_Paced)->Arg(115200)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// libmodbus RTU client and server on a pty pair.

struct Pty
{
    int master = -1;
    char slave[128] = {};

    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        return ::ptsname_r(master, slave, sizeof slave) == 0;
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

void BM_E2E_Modbus_Rtu_Pty(benchmark::State &state)
{
    Pty pty;
    if (!pty.open())
        return state.SkipWithError("no pty");

    std::atomic<bool> stop{false};
    std::thread server([&] {
        modbus_t *ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        modbus_set_socket(ctx, pty.master);
        modbus_set_indication_timeout(ctx, 0, 100000);
        modbus_mapping_t *map = modbus_mapping_new(0, 0, 1000, 0);
        for (int i = 0; i < 1000; ++i)
            map->tab_registers[i] = uint16_t(0x5A5A + 997 * i);
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop.load()) {
            const int n = modbus_receive(ctx, query);
            if (n > 0)
                modbus_reply(ctx, query, n, map);
        }
        modbus_mapping_free(map);
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
    });

    modbus_t *client = modbus_new_rtu(pty.slave, 115200, 'N', 8, 1);
    modbus_set_slave(client, 1);
    if (modbus_connect(client) != 0) {
        stop = true;
        server.join();
        modbus_free(client);
        return state.SkipWithError("modbus_connect failed");
    }
    uint16_t regs[16];
    for (int i = 0; i < 3; ++i)
        modbus_read_registers(client, 100, 16, regs);
    uint64_t good = 0;
    bool failed = false;
    Meter m;
    for (auto _ : state) {
        if (modbus_read_registers(client, 100, 16, regs) != 16) {
            failed = true;
            break;
        }
        ++good;
    }
    if (!failed)
        m.report(state, good);
    stop = true;
    server.join();
    modbus_close(client);
    modbus_free(client);
    if (failed)
        state.SkipWithError("modbus_read_registers failed");
}
BENCHMARK(BM_E2E_Modbus_Rtu_Pty)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The virtual PLC's pacing: every byte of one paced 74-byte reply, timed as
// it arrives on the slave side.

void BM_VirtualPlc_PaceByteTimes(benchmark::State &state)
{
    const int baud = int(state.range(0));
    PtyServer server(VirtualPlc(1), FaultPlan(), baud);
    QString error;
    if (!server.start(&error))
        return state.SkipWithError(error.toUtf8().constData());
    const QByteArray path = server.slavePath().toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    // "51" read of 32 bytes (16 D registers) at D100 of station 1.
    const QByteArray request = support::WithChecksum(QByteArray("\x02" "01511CC820\x03"));

    const double byteUs = 1e6 * 10.0 / baud;
    std::vector<double> gaps;
    double replyUs = 0;
    int reads = 0, replies = 0;
    for (auto _ : state) {
        std::vector<Clock::time_point> at;
        const auto sent = Clock::now();
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            return state.SkipWithError("write failed");
        while (at.size() < size_t(kReplyBytes)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) != 1)
                return state.SkipWithError("reply incomplete");
            char buf[128];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            const auto now = Clock::now();
            ++reads;
            for (ssize_t i = 0; i < got; ++i)
                at.push_back(now);
        }
        for (size_t i = 1; i < at.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::micro>(at[i] - at[i - 1]).count());
        replyUs += std::chrono::duration<double, std::micro>(at.back() - sent).count();
        ++replies;
    }
    ::close(fd);
    server.stop();
    std::sort(gaps.begin(), gaps.end());
    double mean = 0;
    for (double g : gaps)
        mean += g;
    mean /= double(gaps.size());
    state.counters["byte_time_us"] = byteUs;
    state.counters["gap_mean_us"] = mean;
    state.counters["gap_p1_us"] = gaps[gaps.size() / 100];
    state.counters["gap_p99_us"] = gaps[gaps.size() * 99 / 100];
    state.counters["reads_per_reply"] = double(reads) / replies;
    state.counters["reply_us"] = replyUs / replies;
    state.counters["reply_expected_us"] = kReplyBytes * byteUs;
}
BENCHMARK(BM_VirtualPlc_PaceByteTimes)->Arg(9600)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualPlc_PaceByteTimes)->Arg(115200)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);  // QSerialPort wants an application object
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
