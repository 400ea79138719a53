// SPDX-License-Identifier: MIT
// Repeats one job of the driver or of the peer, for counting rather than
// timing:
//
//   zentor_txn_instr KIND N
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=zb_measured zentor_txn_instr KIND N
//
// Each KIND is set up, run a number of times uncollected (the warm-up: lazy
// symbol binding, first-use growth of lists), then N times inside
// zb_measured, the only function callgrind collects in. The instructions of a
// job are the inclusive cost of the entry points it calls within that
// function, divided by N: neither the loop nor the set-up is in them.
//
//   zentor_txn_allocs KIND N
//
// is the same program with counting wrappers over glibc's allocator: it
// prints the heap allocations per job (every malloc, calloc, realloc and
// aligned allocation of the process, the library's and Qt's included) over
// the N measured jobs. The memory kinds print heap bytes instead.
#include "DriverScenario.h"
#include "ModbusPeer.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

#ifdef ZB_COUNT_ALLOCATIONS
namespace {
std::atomic<unsigned long> g_allocations{0};
std::atomic<unsigned long> g_frees{0};
// Bytes handed out and not yet freed (usable sizes), and their peak since
// the last reset: what the process asks of the heap, without the
// allocator's own headers.
std::atomic<long> g_live{0};
std::atomic<long> g_peak{0};

void Took(void *p)
{
    if (!p)
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const long now = g_live.fetch_add(long(malloc_usable_size(p)), std::memory_order_relaxed)
                     + long(malloc_usable_size(p));
    long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Gives(void *p)
{
    if (!p)
        return;
    g_frees.fetch_add(1, std::memory_order_relaxed);
    g_live.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

// Counting wrappers over glibc's allocator, which keeps doing the work.
extern "C" void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    Took(p);
    return p;
}
extern "C" void *calloc(size_t n, size_t size)
{
    void *p = __libc_calloc(n, size);
    Took(p);
    return p;
}
extern "C" void *realloc(void *old, size_t n)
{
    Gives(old);
    void *p = __libc_realloc(old, n);
    Took(p);
    return p;
}
extern "C" void *memalign(size_t alignment, size_t n)
{
    void *p = __libc_memalign(alignment, n);
    Took(p);
    return p;
}
extern "C" void *aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
extern "C" int posix_memalign(void **to, size_t alignment, size_t n)
{
    *to = memalign(alignment, n);
    return *to ? 0 : ENOMEM;
}
extern "C" void free(void *p)
{
    Gives(p);
    __libc_free(p);
}
#define ZB_ALLOCATIONS() g_allocations.load()
#define ZB_FREES() g_frees.load()
#else
#define ZB_ALLOCATIONS() 0ul
#define ZB_FREES() 0ul
#endif

namespace {

int g_failures = 0;

// One job, as the host or the peer's user does it.
using Job = std::function<bool()>;

}  // namespace

extern "C" {

// The measured repetitions: callgrind collects inside this function only.
__attribute__((noinline)) void zb_measured(long n, const Job *job)
{
    for (long i = 0; i < n; ++i)
        g_failures += !(*job)();
}

__attribute__((noinline)) void zb_warm_up(long n, const Job *job)
{
    for (long i = 0; i < n; ++i)
        g_failures += !(*job)();
}

}  // extern "C"

namespace {

void Run(const std::string &what, long n, long warmUp, const Job &job)
{
    zb_warm_up(warmUp, &job);
    const unsigned long a0 = ZB_ALLOCATIONS(), f0 = ZB_FREES();
    zb_measured(n, &job);
    const unsigned long a = ZB_ALLOCATIONS() - a0, f = ZB_FREES() - f0;
#ifdef ZB_COUNT_ALLOCATIONS
    std::printf("%s transactions %ld allocations_per_transaction %.3f frees_per_transaction %.3f failures %d\n",
                what.c_str(), n, double(a) / double(n), double(f) / double(n), g_failures);
#else
    (void)a;
    (void)f;
    std::printf("%s transactions %ld warmup %ld failures %d\n", what.c_str(), n, warmUp, g_failures);
#endif
}

#ifdef ZB_COUNT_ALLOCATIONS
// Heap in use as the allocator counts it: its chunks, headers included, and
// the large blocks it maps apart.
long HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return long(m.uordblks + m.hblkhd);
}

// Registering n variables one by one: the heap the cyclic list takes.
void MemoryOfRegistered(long n)
{
    bench::ResetDriver(16);
    RW_VAR v{};
    v.reqId = -1;
    v.regType = QStringLiteral("D");
    v.regText = QStringLiteral("D100");
    v.station = 1;
    v.count = 1;
    malloc_trim(0);
    const long heap0 = HeapInUse(), live0 = g_live.load();
    for (long i = 0; i < n; ++i) {
        v.startAddr = int(i % 9000);
        AddListReadVar(&v);
    }
    const long heap = HeapInUse() - heap0, live = g_live.load() - live0;
    std::printf("memory-addlist variables %ld heap_bytes_per_variable %.2f allocated_bytes_per_variable %.2f "
                "record_bytes %zu list_entries %d\n",
                n, double(heap) / double(n), double(live) / double(n), sizeof(RW_VAR), PLC_driver.readList.size());
}

// Rebuilding the cyclic list from n variables: the peak of the heap during
// the call above what the host's list and the driver held before it.
void MemoryOfRebuild(long n)
{
    bench::ResetDriver(16);
    QList<Keyboard> keys = bench::MixedVariables(int(n));
    const long live0 = g_live.load();
    g_peak.store(live0);
    const qint32 blocks = ReCreatReadVarList(&keys);
    const long peak = g_peak.load() - live0, kept = g_live.load() - live0;
    std::printf("memory-rebuild variables %ld peak_bytes %ld peak_bytes_per_variable %.2f kept_bytes %ld blocks %d "
                "record_bytes %zu\n",
                n, peak, double(peak) / double(n), kept, blocks, sizeof(RW_VAR));
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s {d16|d16long|m16|w1|d16job|getd16|modbus|io|rebuild10k|rebuild100k|"
                     "msread10|msread100k|msstore10|msstore100k|memory-addlist|memory-rebuild} N\n",
                     argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n <= 0) {
        std::fprintf(stderr, "N must be positive\n");
        return 2;
    }
    constexpr long kWarmUp = 1000;
    const QString d = QStringLiteral("D");
    QByteArray out;

    if (what == "d16" || what == "d16long" || what == "m16") {
        QByteArray reply =
            what == "m16" ? bench::SetUpReadM16() : bench::SetUpReadD16(what == "d16long" ? 1000 : 10);
        Run(what, n, kWarmUp, [&] { return bench::ReadTransaction(&reply); });
    } else if (what == "d16job") {
        // The whole job of one read as a screen pays for it: the frame, the
        // reply stored, and the 16 values in the screen's hands.
        QByteArray reply = bench::SetUpReadD16();
        Run(what, n, kWarmUp, [&] {
            Protocol *p = ComCommunication();
            if (!p)
                return false;
            const qint32 start = p->var.startAddr;
            return DataCom(&reply) == 1 && GetRegisterData(d, start, 1, &out, 16) == 1 && out.size() == 32;
        });
    } else if (what == "getd16") {
        bench::SetUpReadD16();
        Run(what, n, kWarmUp, [&] { return GetRegisterData(d, 100, 1, &out, 16) == 1; });
    } else if (what == "w1") {
        bench::WriteD1 w;
        Run(what, n, kWarmUp, [&] { return bench::WriteTransaction(w); });
    } else if (what == "modbus") {
        bench::ModbusInMemory m;
        Run(what, n, kWarmUp, [&] { return m.transaction(); });
    } else if (what == "io") {
        bench::SocketpairIo io;
        Run(what, n, kWarmUp, [&] { return io.transaction(); });
    } else if (what == "rebuild10k" || what == "rebuild100k") {
        bench::ResetDriver(16);
        QList<Keyboard> keys = bench::MixedVariables(what == "rebuild10k" ? 10000 : 100000);
        Run(what, n, 1, [&] { return ReCreatReadVarList(&keys) > 0; });
    } else if (what == "msread10" || what == "msread100k") {
        // Behind 100,000 blocks every access reads them all: a short warm-up.
        const bool many = what == "msread100k";
        bench::ResetDriver(16, 1);
        bench::FillBlocks(many ? 100000 : 10);
        // The first call makes station 1's 16 blocks; a screen keeps its array.
        Run(what, n, many ? 10 : kWarmUp, [&] { return GetRegisterData(d, 100, 1, &out, 16) == 1; });
    } else if (what == "msstore10" || what == "msstore100k") {
        const bool many = what == "msstore100k";
        QByteArray reply = bench::SetUpReadD16(1, 1);
        bench::FillBlocks(many ? 100000 : 10);
        Run(what, n, many ? 10 : kWarmUp, [&] { return bench::ReadTransaction(&reply); });
#ifdef ZB_COUNT_ALLOCATIONS
    } else if (what == "memory-addlist") {
        MemoryOfRegistered(n);
    } else if (what == "memory-rebuild") {
        MemoryOfRebuild(n);
#endif
    } else {
        std::fprintf(stderr, "unknown job %s\n", what.c_str());
        return 2;
    }
    return g_failures == 0 ? 0 : 1;
}
