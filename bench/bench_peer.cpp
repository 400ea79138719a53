// SPDX-License-Identifier: MIT
// The peer library's transaction on an in-memory line: libmodbus reading 16
// holding registers as an RTU client, its read, write and select on the
// line's descriptor answered from memory, so its time is measured directly,
// with no kernel and no second thread in it.
//
//   zentor_bench_peer [Google Benchmark options]   times it
//   zentor_bench_peer --count N                    N transactions inside
//                                                  zb_measured, for callgrind
//
// The line: a request written to it lays the slave's 37-byte reply in;
// select answers "readable" while reply bytes are left ("time-out" when
// none are), read hands them out. Every other descriptor goes to the system.
// The line's own functions are named here, so a count of the transaction
// can take exactly them off.
#include "ModbusPeer.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct MemoryLine
{
    int fd = -1;  // a descriptor of its own (/dev/null), so no other code uses the number
    std::vector<uint8_t> reply = bench::ModbusRead16Reply();
    size_t at = 0;
    size_t left = 0;
    long requests = 0;
};
MemoryLine g_line;

template <typename F>
F Next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((noinline)) ssize_t write(int fd, const void *bytes, size_t n)
{
    if (fd != g_line.fd || fd < 0) {
        static const auto next = Next<ssize_t (*)(int, const void *, size_t)>("write");
        return next(fd, bytes, n);
    }
    if (n == size_t(bench::kModbusRequestBytes)) {
        ++g_line.requests;
        g_line.at = 0;
        g_line.left = g_line.reply.size();
    }
    return ssize_t(n);
}

__attribute__((noinline)) ssize_t read(int fd, void *to, size_t n)
{
    if (fd != g_line.fd || fd < 0) {
        static const auto next = Next<ssize_t (*)(int, void *, size_t)>("read");
        return next(fd, to, n);
    }
    const size_t k = n < g_line.left ? n : g_line.left;
    std::memcpy(to, g_line.reply.data() + g_line.at, k);
    g_line.at += k;
    g_line.left -= k;
    return ssize_t(k);
}

__attribute__((noinline)) int select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *tv)
{
    if (g_line.fd < 0 || !r || nfds != g_line.fd + 1 || !FD_ISSET(g_line.fd, r)) {
        static const auto next = Next<int (*)(int, fd_set *, fd_set *, fd_set *, struct timeval *)>("select");
        return next(nfds, r, w, e, tv);
    }
    if (g_line.left > 0)
        return 1;
    FD_ZERO(r);
    return 0;
}

}  // extern "C"

namespace {

struct Peer
{
    modbus_t *ctx = nullptr;
    uint16_t regs[16];

    Peer()
    {
        g_line.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        modbus_set_socket(ctx, g_line.fd);
        modbus_set_response_timeout(ctx, 1, 0);
    }
    ~Peer()
    {
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
        ::close(g_line.fd);
        g_line.fd = -1;
    }

    bool transaction() { return modbus_read_registers(ctx, 100, 16, regs) == 16 && g_line.left == 0; }
};

// modbus_read_registers of 16 registers, the slave answering from memory.
void BM_Modbus_Read16_MemoryLine(benchmark::State &state)
{
    Peer peer;
    for (auto _ : state) {
        if (!peer.transaction())
            return state.SkipWithError("modbus transaction failed");
    }
    benchmark::DoNotOptimize(peer.regs[0]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Modbus_Read16_MemoryLine);

// The line's calls of one transaction without the library (the request
// written, then select and read for the reply's three steps), shown beside
// it, not taken off it.
void BM_MemoryLine_Only(benchmark::State &state)
{
    Peer peer;
    const uint8_t request[bench::kModbusRequestBytes] = {1, 3, 0, 100, 0, 16, 0, 0};
    uint8_t in[64];
    fd_set set;
    for (auto _ : state) {
        bool ok = ::write(g_line.fd, request, sizeof request) == ssize_t(sizeof request);
        for (int step : {2, 1, int(g_line.reply.size()) - 3}) {
            FD_ZERO(&set);
            FD_SET(g_line.fd, &set);
            timeval tv{1, 0};
            ok = ok && ::select(g_line.fd + 1, &set, nullptr, nullptr, &tv) == 1 && ::read(g_line.fd, in, size_t(step)) == step;
        }
        if (!ok)
            return state.SkipWithError("line failed");
        benchmark::DoNotOptimize(in[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryLine_Only);

int g_failures = 0;

}  // namespace

extern "C" __attribute__((noinline)) void zb_measured(long n, Peer *peer)
{
    for (long i = 0; i < n; ++i)
        g_failures += !peer->transaction();
}

int main(int argc, char **argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--count")) {
        const long n = std::strtol(argv[2], nullptr, 10);
        Peer peer;
        for (int i = 0; i < 1000; ++i)
            g_failures += !peer.transaction();  // warm-up, uncollected
        zb_measured(n, &peer);
        std::printf("modbusmem transactions %ld warmup 1000 failures %d requests %ld\n", n, g_failures,
                    g_line.requests);
        return g_failures == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
