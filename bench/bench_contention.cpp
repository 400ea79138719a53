// SPDX-License-Identifier: MIT
// How long a screen thread's GetRegisterData takes while the communication
// thread polls without pause (the worst case: no line time between replies,
// so the thread stores a reply under dataMutex as often as it can). The same
// call on an idle driver is the baseline; what the busy figures add to it is
// the time spent waiting for dataMutex.
#include "DriverScenario.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Percentiles(benchmark::State &state, std::vector<int64_t> &ns)
{
    if (ns.empty())
        return;
    std::sort(ns.begin(), ns.end());
    const auto at = [&](double q) { return double(ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))]); };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p90_ns"] = at(0.90);
    state.counters["p99_ns"] = at(0.99);
    state.counters["p99.9_ns"] = at(0.999);
    state.counters["max_ns"] = double(ns.back());
}

void ScreenReads(benchmark::State &state, bool polling)
{
    QByteArray reply = bench::SetUpReadD16();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> transactions{0};
    std::thread comm;
    if (polling) {
        comm = std::thread([&] {
            QByteArray r = reply;
            while (!stop.load(std::memory_order_relaxed)) {
                bench::ReadTransaction(&r);
                transactions.fetch_add(1, std::memory_order_relaxed);
            }
        });
        while (transactions.load() < 1000)
            std::this_thread::yield();
    }

    const QString d = QStringLiteral("D");
    QByteArray out;
    std::vector<int64_t> ns;
    ns.reserve(1 << 20);
    const uint64_t before = transactions.load();
    const auto started = Clock::now();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        GetRegisterData(d, 100, 1, &out, 16);
        const auto t1 = Clock::now();
        if (ns.size() < ns.capacity())
            ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const uint64_t polled = transactions.load() - before;
    stop = true;
    if (comm.joinable())
        comm.join();
    Percentiles(state, ns);
    if (polling)
        state.counters["polls_per_s"] = double(polled) / seconds;
}

void BM_ScreenRead_Idle(benchmark::State &state) { ScreenReads(state, false); }
void BM_ScreenRead_WhilePolling(benchmark::State &state) { ScreenReads(state, true); }

BENCHMARK(BM_ScreenRead_Idle)->Iterations(1000000);
BENCHMARK(BM_ScreenRead_WhilePolling)->Iterations(1000000);

}  // namespace
