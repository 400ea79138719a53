// N transactions of one kind, for counting rather than timing:
//
//   zentor_txn_allocs {d16|d16long|m16|w1|modbus|io} N
//
// prints the heap allocations per transaction: every malloc, calloc and
// realloc of the process, the library's and Qt's included, is counted while
// the N transactions run.
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=zb_loop_* zentor_txn_instr KIND N
//
// counts only the loops; zentor_txn_instr is the same program without the
// counting allocator, so no instruction of the count is the benchmark's own
// bookkeeping. A warm-up of 1000 of the same transactions runs before the N,
// in the same loop function, so lazy symbol binding and first-use growth of
// the lists are paid before the N start: the collected instructions divided
// by N + 1000 are the instructions per transaction.
#include "DriverScenario.h"
#include "ModbusPeer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

#ifdef ZB_COUNT_ALLOCATIONS
namespace {
std::atomic<unsigned long> g_allocations{0};
std::atomic<unsigned long> g_frees{0};
}  // namespace

// Counting wrappers over glibc's allocator, which keeps doing the work.
extern "C" void *malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    if (p)
        g_frees.fetch_add(1, std::memory_order_relaxed);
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

}  // namespace

extern "C" {

__attribute__((noinline)) void zb_loop_d16(long n, QByteArray *reply)
{
    for (long i = 0; i < n; ++i)
        g_failures += !bench::ReadTransaction(reply);
}

__attribute__((noinline)) void zb_loop_m16(long n, QByteArray *reply)
{
    for (long i = 0; i < n; ++i)
        g_failures += !bench::ReadTransaction(reply);
}

__attribute__((noinline)) void zb_loop_w1(long n, bench::WriteD1 *w)
{
    for (long i = 0; i < n; ++i)
        g_failures += !bench::WriteTransaction(*w);
}

__attribute__((noinline)) void zb_loop_modbus(long n, bench::ModbusInMemory *m)
{
    for (long i = 0; i < n; ++i)
        g_failures += !m->transaction();
}

__attribute__((noinline)) void zb_loop_io(long n, bench::SocketpairIo *io)
{
    for (long i = 0; i < n; ++i)
        g_failures += !io->transaction();
}

}  // extern "C"

namespace {

constexpr long kWarmUp = 1000;

template <typename Loop, typename Arg>
void Run(const char *what, long n, Loop loop, Arg *arg)
{
    loop(kWarmUp, arg);
    const unsigned long a0 = ZB_ALLOCATIONS(), f0 = ZB_FREES();
    loop(n, arg);
    const unsigned long a = ZB_ALLOCATIONS() - a0, f = ZB_FREES() - f0;
#ifdef ZB_COUNT_ALLOCATIONS
    std::printf("%s transactions %ld allocations_per_transaction %.3f frees_per_transaction %.3f failures %d\n",
                what, n, double(a) / double(n), double(f) / double(n), g_failures);
#else
    (void)a;
    (void)f;
    std::printf("%s transactions %ld warmup %ld failures %d\n", what, n, kWarmUp, g_failures);
#endif
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s {d16|d16long|m16|w1|modbus|io} N\n", argv[0]);
        return 2;
    }
    const char *what = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n <= 0) {
        std::fprintf(stderr, "N must be positive\n");
        return 2;
    }
    if (!std::strcmp(what, "d16")) {
        QByteArray reply = bench::SetUpReadD16();
        Run(what, n, zb_loop_d16, &reply);
    } else if (!std::strcmp(what, "d16long")) {
        QByteArray reply = bench::SetUpReadD16(1000);
        Run(what, n, zb_loop_d16, &reply);
    } else if (!std::strcmp(what, "m16")) {
        QByteArray reply = bench::SetUpReadM16();
        Run(what, n, zb_loop_m16, &reply);
    } else if (!std::strcmp(what, "w1")) {
        bench::WriteD1 w;
        Run(what, n, zb_loop_w1, &w);
    } else if (!std::strcmp(what, "modbus")) {
        bench::ModbusInMemory m;
        Run(what, n, zb_loop_modbus, &m);
    } else if (!std::strcmp(what, "io")) {
        bench::SocketpairIo io;
        Run(what, n, zb_loop_io, &io);
    } else {
        std::fprintf(stderr, "unknown transaction %s\n", what);
        return 2;
    }
    return g_failures == 0 ? 0 : 1;
}
