// Costs that could grow with the size of a project: rebuilding the cyclic
// read list from many variables, and multi-station reads and stores with many
// per-station blocks in extendList.
#include "DriverScenario.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The twelve kinds with the number of units a variable may start in.
struct KindRange
{
    const char *text;
    int units;
    int maxCount;  // largest count of one variable, in the kind's input units
};

const KindRange kKinds[] = {
    {"X", 512, 16},  {"Y", 512, 16},  {"M", 9000, 32}, {"SM", 256, 8},  {"S", 1000, 16}, {"T", 256, 8},
    {"C", 256, 8},   {"D", 9000, 8},  {"SD", 256, 4},  {"TV", 256, 4},  {"CV", 200, 4},  {"32CV", 56, 2},
};

struct SplitMix
{
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % uint64_t(n)); }
};

// n variables of mixed kinds at random places of their areas, in the
// haphazard order a screen editor hands them over; the same for every run.
QList<Keyboard> MixedVariables(int n)
{
    SplitMix rng{uint64_t(n) * 7919u + 1u};
    QList<Keyboard> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        const KindRange &k = kKinds[rng.below(12)];
        int count = 1 + rng.below(k.maxCount);
        if (QLatin1String(k.text) == QLatin1String("32CV"))
            count = 2;  // one whole 32-bit register
        keys.append(bench::Key(k.text, rng.below(k.units), count));
    }
    return keys;
}

void BM_ReCreatReadVarList(benchmark::State &state)
{
    const int n = int(state.range(0));
    bench::ResetDriver(16);
    QList<Keyboard> keys = MixedVariables(n);
    qint32 blocks = 0;
    for (auto _ : state)
        blocks = ReCreatReadVarList(&keys);
    state.counters["blocks"] = blocks;
    state.counters["ns_per_variable"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(n);
}
BENCHMARK(BM_ReCreatReadVarList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Fills extendList with `blocks` blocks of "D" registers of other stations,
// the worst place for a search that walks the list: all ahead of the blocks
// that the measured calls use, all of the same kind.
void FillBlocks(int blocks)
{
    QByteArray out;
    for (int i = 0; i < blocks; ++i) {
        out.clear();
        GetRegisterData(QStringLiteral("D"), i % 1000, 2 + i / 1000, &out, 1);
    }
}

// GetRegisterData of 16 "D" registers of station 1 in multi-station mode,
// behind `blocks` other blocks.
void BM_MultiStation_GetRegisterData(benchmark::State &state)
{
    const int blocks = int(state.range(0));
    bench::ResetDriver(16, 1);
    FillBlocks(blocks);
    const QString d = QStringLiteral("D");
    QByteArray out;
    GetRegisterData(d, 100, 1, &out, 16);  // makes station 1's 16 blocks
    for (auto _ : state) {
        out.clear();
        GetRegisterData(d, 100, 1, &out, 16);
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["extendList"] = PLC_driver.extendList.size();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiStation_GetRegisterData)->Arg(10)->Arg(1000)->Arg(100000);

// A read transaction of 16 "D" registers of station 1 whose reply is stored
// into the per-station blocks, behind `blocks` other blocks.
void BM_MultiStation_StoreReply(benchmark::State &state)
{
    const int blocks = int(state.range(0));
    QByteArray reply = bench::SetUpReadD16(1, 1);
    FillBlocks(blocks);
    if (!bench::ReadTransaction(&reply))  // makes station 1's 16 blocks
        return state.SkipWithError("transaction refused");
    for (auto _ : state) {
        if (!bench::ReadTransaction(&reply))
            return state.SkipWithError("transaction refused");
    }
    state.counters["extendList"] = PLC_driver.extendList.size();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiStation_StoreReply)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace
