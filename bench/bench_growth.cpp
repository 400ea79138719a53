// SPDX-License-Identifier: MIT
// Costs that could grow with the size of a project: rebuilding the cyclic
// read list from many variables, and multi-station reads and stores with many
// per-station blocks in extendList.
#include "DriverScenario.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReCreatReadVarList(benchmark::State &state)
{
    const int n = int(state.range(0));
    bench::ResetDriver(16);
    QList<Keyboard> keys = bench::MixedVariables(n);
    qint32 blocks = 0;
    for (auto _ : state)
        blocks = ReCreatReadVarList(&keys);
    state.counters["blocks"] = blocks;
    state.counters["ns_per_variable"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetComplexityN(n);
}
BENCHMARK(BM_ReCreatReadVarList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// GetRegisterData of 16 "D" registers of station 1 in multi-station mode,
// behind `blocks` other blocks.
void BM_MultiStation_GetRegisterData(benchmark::State &state)
{
    const int blocks = int(state.range(0));
    bench::ResetDriver(16, 1);
    bench::FillBlocks(blocks);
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
    bench::FillBlocks(blocks);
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
