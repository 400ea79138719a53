// SPDX-License-Identifier: MIT
// The peer library's transaction for comparison: libmodbus reading 16 holding
// registers as an RTU client. Its I/O goes to one end of a socketpair whose
// other end already holds the slave's reply, so no second thread and no line
// take part; what remains besides the library is the kernel's socketpair
// traffic, which SocketpairIo below repeats on its own. (bench_peer.cpp runs
// the same transaction on an in-memory line.)
#ifndef BENCH_MODBUS_PEER_H
#define BENCH_MODBUS_PEER_H

#include <modbus.h>

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// Modbus CRC-16 (polynomial 0xA001, initial 0xFFFF), low byte sent first.
inline uint16_t ModbusCrc(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The RTU reply of slave 1 to "read 16 holding registers": address, function
// 3, byte count 32, the registers high byte first, CRC: 37 bytes.
inline std::vector<uint8_t> ModbusRead16Reply()
{
    std::vector<uint8_t> r{1, 3, 32};
    for (int i = 0; i < 16; ++i) {
        const uint16_t v = uint16_t(0x5A5A + 997 * i);
        r.push_back(uint8_t(v >> 8));
        r.push_back(uint8_t(v));
    }
    const uint16_t crc = ModbusCrc(r.data(), r.size());
    r.push_back(uint8_t(crc));
    r.push_back(uint8_t(crc >> 8));
    return r;
}

constexpr int kModbusRequestBytes = 8;  // address, function, start, count, CRC

struct ModbusInMemory
{
    modbus_t *ctx = nullptr;
    int fds[2] = {-1, -1};  // fds[0]: the client's; fds[1]: the slave's side
    std::vector<uint8_t> reply = ModbusRead16Reply();
    uint16_t regs[16];

    ModbusInMemory()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        // No modbus_connect: the RTU context is given the socket as its line.
        ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        modbus_set_socket(ctx, fds[0]);
        modbus_set_response_timeout(ctx, 1, 0);
    }
    ~ModbusInMemory()
    {
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // Lays the reply on the line, has the library send its request and take
    // the reply, and clears the request from the slave's side again.
    bool transaction()
    {
        if (::write(fds[1], reply.data(), reply.size()) != ssize_t(reply.size()))
            return false;
        const int n = modbus_read_registers(ctx, 100, 16, regs);
        uint8_t request[kModbusRequestBytes];
        const bool drained = ::read(fds[1], request, sizeof request) == kModbusRequestBytes;
        return n == 16 && drained;
    }
};

// The system calls that ModbusInMemory::transaction makes, in the same order
// and sizes, without the library: the laid reply, the request written, the
// reply read in the three steps the RTU receiver takes (address and function,
// byte count, data and CRC), each after a select, and the request drained.
struct SocketpairIo
{
    int fds[2] = {-1, -1};
    std::vector<uint8_t> reply = ModbusRead16Reply();
    uint8_t request[kModbusRequestBytes] = {1, 3, 0, 100, 0, 16, 0, 0};

    SocketpairIo()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
    }
    ~SocketpairIo()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }

    bool readStep(uint8_t *to, int n)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fds[0], &set);
        timeval tv{1, 0};
        if (::select(fds[0] + 1, &set, nullptr, nullptr, &tv) != 1)
            return false;
        return ::read(fds[0], to, size_t(n)) == n;
    }

    bool transaction()
    {
        if (::write(fds[1], reply.data(), reply.size()) != ssize_t(reply.size()))
            return false;
        if (::write(fds[0], request, sizeof request) != ssize_t(sizeof request))
            return false;
        uint8_t in[64];
        const bool got = readStep(in, 2) && readStep(in + 2, 1) && readStep(in + 3, int(reply.size()) - 3);
        uint8_t drained[kModbusRequestBytes];
        return got && ::read(fds[1], drained, sizeof drained) == kModbusRequestBytes;
    }
};

}  // namespace bench

#endif
