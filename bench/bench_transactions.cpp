// SPDX-License-Identifier: MIT
// One polling transaction in the library alone, and the peer library's
// transaction beside it.
#include "DriverScenario.h"
#include "ModbusPeer.h"

#include <benchmark/benchmark.h>

namespace {

void Fail(benchmark::State &state, const char *what)
{
    state.SkipWithError(what);
}

// ComCommunication, then DataCom with the good 74-byte reply of a read of 16
// "D" registers: the frame is built, the reply checked and its 64 data
// characters decoded into the register image. The argument is the number of
// blocks in the cyclic read list.
void BM_Driver_ReadD16(benchmark::State &state)
{
    QByteArray reply = bench::SetUpReadD16(int(state.range(0)));
    for (auto _ : state) {
        if (!bench::ReadTransaction(&reply))
            return Fail(state, "transaction refused");
    }
    benchmark::DoNotOptimize(PLC_driver.dArea[100]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Driver_ReadD16)->Arg(10)->Arg(1000);

// The whole job of that read as a screen pays for it: the transaction, then
// GetRegisterData of the 16 values just stored (10-block read list).
void BM_Driver_ReadD16Job(benchmark::State &state)
{
    QByteArray reply = bench::SetUpReadD16();
    const QString d = QStringLiteral("D");
    QByteArray out;
    for (auto _ : state) {
        Protocol *p = ComCommunication();
        if (!p)
            return Fail(state, "nothing to send");
        const qint32 start = p->var.startAddr;
        if (DataCom(&reply) != 1 || GetRegisterData(d, start, 1, &out, 16) != 1)
            return Fail(state, "transaction refused");
    }
    benchmark::DoNotOptimize(out.constData());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Driver_ReadD16Job);

// The same for a read of 16 bytes (128 bits) of "M"; 42-byte reply.
void BM_Driver_ReadM16Bytes(benchmark::State &state)
{
    QByteArray reply = bench::SetUpReadM16();
    for (auto _ : state) {
        if (!bench::ReadTransaction(&reply))
            return Fail(state, "transaction refused");
    }
    benchmark::DoNotOptimize(PLC_driver.mArea[0]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Driver_ReadM16Bytes);

// A write of one "D" register: AddListWriteVar, the "61" frame with its local
// store, the acknowledgement and the completion notice.
void BM_Driver_WriteD1(benchmark::State &state)
{
    bench::WriteD1 w;
    for (auto _ : state) {
        if (!bench::WriteTransaction(w))
            return Fail(state, "transaction refused");
    }
    benchmark::DoNotOptimize(PLC_driver.dArea[200]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Driver_WriteD1);

// libmodbus: modbus_read_registers of 16 registers against a reply laid in a
// socketpair beforehand. The time includes the kernel's socketpair work; the
// library's own is timed on an in-memory line by zentor_bench_peer.
void BM_Modbus_Read16_Socketpair(benchmark::State &state)
{
    bench::ModbusInMemory m;
    for (auto _ : state) {
        if (!m.transaction())
            return Fail(state, "modbus transaction failed");
    }
    benchmark::DoNotOptimize(m.regs[0]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Modbus_Read16_Socketpair);

// The socketpair system calls of the transaction above, without libmodbus:
// what the kernel's part of it costs.
void BM_SocketpairIo_Only(benchmark::State &state)
{
    bench::SocketpairIo io;
    for (auto _ : state) {
        if (!io.transaction())
            return Fail(state, "socketpair I/O failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketpairIo_Only);

}  // namespace
