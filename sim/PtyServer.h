// SPDX-License-Identifier: MIT
// Serves a VirtualPlc on a pseudo-terminal from a background thread.
//
// The slave side is what a host opens as its serial port (a path such as
// /dev/pts/7, or a symlink made with makeLink). The thread reads the master
// side, cuts the stream into requests, has the PLC answer them, passes every
// reply through the fault plan and writes it back, paced at the line's byte
// time when a baud rate is given (each byte leaves when it would have
// finished arriving on a real line). LineQuirks add an adapter's echo and
// bus noise; the echo comes as the bytes arrive, whatever the PLC is doing.
//
// Like a real PLC it takes one request at a time and answers in order: while
// an answer is held back (a delay fault, the gaps between pieces), later
// requests wait behind it, or, with setDropWhileBusy(true), are taken off
// the line and neither executed nor answered.
//
// The server keeps a slave descriptor of its own open, set to raw mode, so
// the pty survives hosts closing and reopening it.
//
// The PLC, the fault plan and the statistics are shared with the embedding
// program under one mutex: use withPlc() to look at or change the memory
// while the server runs.
#ifndef SIM_PTY_SERVER_H
#define SIM_PTY_SERVER_H

#include "FaultPlan.h"
#include "LinePace.h"
#include "ReplayPlan.h"
#include "RequestSplitter.h"
#include "VirtualPlc.h"

#include <QString>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

struct PtyStats {
    quint64 requests = 0;     // chunks handed to the PLC (sound or not)
    quint64 replies = 0;      // replies put on the line, faulted or not
    quint64 discarded = 0;    // bytes dropped as noise or broken frames
    quint64 busyDropped = 0;  // requests dropped unanswered while an answer was held
    quint64 transactions = 0; // requests the PLC would answer (all went through the fault plan)
    std::array<quint64, FaultTypeCount> faults{};
    bool replaying = false;
    quint64 replayAsRecorded = 0;  // requests the capture holds as they came
    quint64 replayDiffered = 0;    // requests other than the recorded ones
    quint64 replayPastTheEnd = 0;  // requests after the capture's last

    quint64 faultsOf(FaultType type) const { return faults[std::size_t(type)]; }
};

// What the line between the host and the PLC does to every exchange, as
// real adapters do: a two-wire RS-485 adapter echoes each request back to
// its sender; switching the bus direction can leave a byte of noise (0x00
// first, then other values that are never ACK or NAK) before each reply.
struct LineQuirks {
    bool echo = false;
    int noiseBytes = 0;
};

class PtyServer
{
public:
    explicit PtyServer(VirtualPlc plc = VirtualPlc(), FaultPlan faults = FaultPlan(),
                       int paceBaud = 0, LineQuirks quirks = LineQuirks());
    ~PtyServer();

    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Answers from a capture instead of the PLC's memory and the fault plan.
    // Set before start().
    void setReplay(ReplayPlan plan);

    // Requests that come while an answer is held back (a delay fault, the
    // gaps between pieces) are dropped: neither executed nor answered (an
    // echoing line still echoes them). Set before start().
    void setDropWhileBusy(bool on) { m_dropWhileBusy = on; }
    // Bits a byte takes on the paced line (start, data, parity, stop); 10 by
    // default. Before start().
    void setPaceBitsPerByte(int bits) { m_paceBits = bits > 0 ? bits : LineBitsPerByte; }

    // Opens the pty and starts serving; false with a reason on failure.
    bool start(QString *error = nullptr);
    // Stops the thread, removes the symlink and closes the pty. Idempotent.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // Valid after a successful start().
    QString slavePath() const { return m_slavePath; }

    // Makes `linkPath` a symlink to the slave; an existing symlink there is
    // replaced, anything else is left alone and refused. The link is removed
    // again by stop() if it still points at this pty.
    bool makeLink(const QString &linkPath, QString *error = nullptr);

    // Runs f(VirtualPlc &) with the PLC locked against the server thread.
    template <typename F>
    decltype(auto) withPlc(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::forward<F>(f)(m_plc);
    }

    PtyStats stats() const;

private:
    void run();
    void serve(const QByteArray &request);
    void replay(const QByteArray &request);
    bool sendAnswer(const FaultPlan::Outcome &out);
    bool send(const QByteArray &bytes);
    bool writeAll(const char *data, int size);
    bool pause(std::chrono::milliseconds time);
    bool take(const char *bytes, int size);
    bool wait(std::chrono::milliseconds time, bool busy);
    void closeAll();

    mutable std::mutex m_mutex;  // guards m_plc, m_plan, m_stats, m_replay
    VirtualPlc m_plc;
    FaultPlan m_plan;
    PtyStats m_stats;
    ReplayPlan m_replay;
    bool m_replaying = false;

    const int m_paceBaud;
    int m_paceBits = LineBitsPerByte;
    const LineQuirks m_quirks;
    bool m_dropWhileBusy = false;
    RequestSplitter m_splitter;        // the server thread's
    std::deque<QByteArray> m_waiting;  // requests come before the one served
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    QString m_slavePath;
    QString m_link;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

#endif
