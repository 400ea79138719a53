// SPDX-License-Identifier: MIT
// One job of the driver or of the peer, repeated for counting instruction by
// instruction where the driver runs: a 32-bit ARM build under qemu-arm
// (scripts/bench.sh builds and runs it).
//
//   qemu-arm -singlestep -d exec,nochain -D LOG arm_count JOB N MAPS
//
// The N repetitions run between the calls of zb_begin and zb_end; with one
// instruction per translation block and every block logged, each line of
// the log is one instruction and its address (bench/arm_count.py counts
// them). MAPS receives /proc/self/maps, so an address names its library.
// The program's own code (the loop, the peer's line) is left out of the
// count: what remains is the driver's (with Qt's and libc's) or the peer's
// (libmodbus's with libc's).
//
// Jobs, as bench/txn_count.cpp has them on x86-64: d16 the polling
// transaction of a 16-register "D" read (10-block list), d16job the same and
// GetRegisterData of the 16 values; modbus libmodbus's modbus_read_registers
// of 16 registers as an RTU client on an in-memory line.
#include "ModbusPeer.h"
#include "ReplyFrames.h"
#include "driver/Zentor_Electric.h"

#include <QFile>

#include <fcntl.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

extern "C" {
__attribute__((noinline)) void zb_begin() { __asm__ volatile("" ::: "memory"); }
__attribute__((noinline)) void zb_end() { __asm__ volatile("" ::: "memory"); }
}

namespace {

// The in-memory line: a request written to it lays the slave's reply in,
// select answers "readable" while reply bytes are left, read hands them out.
// Its bytes are copied here, not by libc, so none of it counts as the peer's.
struct MemoryLine
{
    int fd = -1;
    std::vector<uint8_t> reply = bench::ModbusRead16Reply();
    size_t at = 0;
    size_t left = 0;
};
MemoryLine g_line;

}  // namespace

extern "C" {

ssize_t write(int fd, const void *bytes, size_t n)
{
    if (fd != g_line.fd || fd < 0)
        return ssize_t(syscall(SYS_write, fd, bytes, n));
    if (n == size_t(bench::kModbusRequestBytes)) {
        g_line.at = 0;
        g_line.left = g_line.reply.size();
    }
    return ssize_t(n);
}

ssize_t read(int fd, void *to, size_t n)
{
    if (fd != g_line.fd || fd < 0)
        return ssize_t(syscall(SYS_read, fd, to, n));
    const size_t k = n < g_line.left ? n : g_line.left;
    uint8_t *out = static_cast<uint8_t *>(to);
    for (size_t i = 0; i < k; ++i)
        out[i] = g_line.reply[g_line.at + i];
    g_line.at += k;
    g_line.left -= k;
    return ssize_t(k);
}

int select(int nfds, fd_set *r, fd_set *, fd_set *, struct timeval *)
{
    if (g_line.fd < 0 || !r || nfds != g_line.fd + 1)
        return -1;
    if (g_line.left > 0)
        return 1;
    FD_ZERO(r);
    return 0;
}

}  // extern "C"

namespace {

int g_failures = 0;

void Run(long n, const std::function<bool()> &job)
{
    for (int i = 0; i < 100; ++i)  // warm-up: lazy binding, first-use growth
        g_failures += !job();
    zb_begin();
    for (long i = 0; i < n; ++i)
        g_failures += !job();
    zb_end();
}

QByteArray SetUpRead(COM_INFO &info)
{
    std::memset(&info, 0, sizeof info);
    info.maxUnits = 16;
    info.station = 1;
    info.retryLimit = 3;
    info.portId = 1;
    SetComInfo(&info);
    QList<Keyboard> keys;
    for (int b = 0; b < 10; ++b) {
        Keyboard k{};
        k.regType = QStringLiteral("D");
        k.addrText = QString::number(100 * b);
        k.startAddr = 100 * b;
        k.count = 16;
        keys.append(k);
    }
    ReCreatReadVarList(&keys);
    QByteArray values;
    for (int i = 0; i < 32; ++i)
        values.append(char(quint8(0x5A + 37 * i)));
    return support::Reply(support::HexChars(values));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s {d16|d16job|modbus} N MAPS\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10);
    COM_INFO info;
    const QString d = QStringLiteral("D");
    QByteArray out;
    if (what == "d16") {
        QByteArray reply = SetUpRead(info);
        Run(n, [&] { return ComCommunication() && DataCom(&reply) == 1; });
    } else if (what == "d16job") {
        QByteArray reply = SetUpRead(info);
        Run(n, [&] {
            Protocol *p = ComCommunication();
            if (!p)
                return false;
            const qint32 start = p->var.startAddr;
            return DataCom(&reply) == 1 && GetRegisterData(d, start, 1, &out, 16) == 1 && out.size() == 32;
        });
    } else if (what == "modbus") {
        g_line.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        modbus_t *ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        modbus_set_socket(ctx, g_line.fd);
        modbus_set_response_timeout(ctx, 1, 0);
        uint16_t regs[16];
        Run(n, [&] { return modbus_read_registers(ctx, 100, 16, regs) == 16 && g_line.left == 0; });
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
    } else {
        std::fprintf(stderr, "unknown job %s\n", what.c_str());
        return 2;
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    QFile copy(QString::fromLocal8Bit(argv[3]));
    if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(maps.readAll());
    std::printf("%s jobs %ld failures %d\n", what.c_str(), n, g_failures);
    return g_failures == 0 ? 0 : 1;
}
