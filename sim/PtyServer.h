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
// The line may carry several stations (PlcLine): each request is heard by
// all, answered by the one it names, and by none for a number no station
// has.
//
// With a framing of its own (setLineFraming) the PLC's port is set as a real
// one is: the server reads the host's settings off the slave side (termios)
// at every burst and, where they differ, carries the bytes both ways through
// the UART model (UartModel.h), so the PLC takes what a real one would of a
// host set otherwise (mostly nothing it can answer) and the host gets what
// its port would make of the PLC's answer. Answers are then paced at the
// PLC's baud rate and bits. A pty carries the host's baud rate and stop bits
// but not its data bits and parity (Linux keeps every pty at 8 bits without
// parity, whatever a host asks): a host in the same program tells them with
// setHostDataFormat(); otherwise they are taken as the pty holds them.
//
// unplug() and plug(), or an UnplugPlan, pull the adapter out and put it back:
// out, the pty is closed (a host that has it open gets a hang-up and errors,
// as from a vanished USB device) and the link path is removed; in again, a
// new pty takes its place and the link points at it. Requests in flight and
// answers held are lost with the old pty; the PLCs' memory stays.
//
// The line, the statistics and the pty's path are shared with the embedding
// program under one mutex: use withPlc() or withStation() to look at or
// change a memory while the server runs.
#ifndef SIM_PTY_SERVER_H
#define SIM_PTY_SERVER_H

#include "FaultPlan.h"
#include "LinePace.h"
#include "PlcLine.h"
#include "ReplayPlan.h"
#include "RequestSplitter.h"
#include "UartModel.h"
#include "UnplugPlan.h"
#include "VirtualPlc.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// One station's share of the line's transactions and faults.
struct StationStats {
    int station = 0;
    quint64 transactions = 0;
    std::array<quint64, FaultTypeCount> faults{};
};

struct PtyStats {
    quint64 requests = 0;     // chunks handed to the PLC (sound or not)
    quint64 replies = 0;      // replies put on the line, faulted or not
    quint64 discarded = 0;    // bytes dropped as noise or broken frames
    quint64 busyDropped = 0;  // requests dropped unanswered while an answer was held
    quint64 transactions = 0; // requests a PLC would answer (all went through its fault plan)
    quint64 unanswered = 0;   // requests no station took as its own
    std::array<quint64, FaultTypeCount> faults{};  // over all stations
    std::vector<StationStats> stations;            // in the line's order
    quint64 unplugs = 0;      // times the adapter was pulled out
    quint64 plugs = 0;        // and put back
    bool replaying = false;
    quint64 replayAsRecorded = 0;  // requests the capture holds as they came
    quint64 replayDiffered = 0;    // requests other than the recorded ones
    quint64 replayPastTheEnd = 0;  // requests not answered once the replay ended
    QString replayEnded;           // why it ended (ReplayPlan::ended()); empty while it goes on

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
    // Several stations on the line (an empty line gets one VirtualPlc()).
    explicit PtyServer(PlcLine line, int paceBaud = 0, LineQuirks quirks = LineQuirks());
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
    // The PLC's own port settings; none (the default): it takes the host's
    // bytes whatever the host's settings are. Before start().
    void setLineFraming(std::optional<LineFraming> framing) { m_framing = framing; }
    // The data bits and parity the host set on its port, which the pty does
    // not keep; any time, from any thread. Cleared: as the pty holds them.
    void setHostDataFormat(int dataBits, char parity);
    void clearHostDataFormat();
    // When the adapter is pulled out and put back, from start() on. Before
    // start().
    void setUnplugPlan(UnplugPlan plan) { m_unplugPlan = std::move(plan); }

    // Opens the pty and starts serving; false with a reason on failure.
    bool start(QString *error = nullptr);
    // Stops the thread, removes the symlink and closes the pty. Idempotent.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // The slave device now: set by start() and each plug-in (a new path),
    // empty while unplugged.
    QString slavePath() const;

    // Makes `linkPath` a symlink to the slave; an existing symlink there is
    // replaced, anything else is left alone and refused. The link is removed
    // again by stop() and unplug() if it still points at this pty, and made
    // again to the new pty by a plug-in.
    bool makeLink(const QString &linkPath, QString *error = nullptr);

    // Pulls the adapter out / puts it back (a new pty), done by the server
    // thread before they return; false with a reason if the server is not
    // running, the adapter is already out / in, or the new pty or its link
    // cannot be made (it stays out then).
    bool unplug(QString *error = nullptr);
    bool plug(QString *error = nullptr);
    bool isPlugged() const;

    // Runs f(VirtualPlc &) on the line's first station, locked against the
    // server thread.
    template <typename F>
    decltype(auto) withPlc(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::forward<F>(f)(m_line.stations().front().plc);
    }
    // The same for station `number`; false (f not run) if the line has none.
    template <typename F>
    bool withStation(int number, F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PlcLine::Station *s = m_line.find(number);
        if (s)
            std::forward<F>(f)(s->plc);
        return s != nullptr;
    }
    // Runs f(PlcLine &) with the whole line locked.
    template <typename F>
    decltype(auto) withLine(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::forward<F>(f)(m_line);
    }

    PtyStats stats() const;

private:
    enum class Command { None, Plug, Unplug };

    void run();
    void serveLine();
    bool openPty(QString *error);
    bool runCommand(Command command, QString *error);
    void doUnplug();
    bool doPlug(QString *error);
    bool relink(QString *error);
    void handleCommand();
    void applyDueChanges();
    std::optional<std::chrono::steady_clock::time_point> nextDue() const;
    int pollTimeout(std::chrono::milliseconds cap) const;
    bool interrupted() const;
    void drainWake();
    bool hostFraming(LineFraming *framing, ErrorChars *rule) const;
    void serve(const QByteArray &request);
    void replay(const QByteArray &request);
    bool sendAnswer(const FaultPlan::Outcome &out);
    bool send(const QByteArray &bytes);
    bool writeAll(const char *data, int size);
    bool pause(std::chrono::milliseconds time);
    bool take(const char *bytes, int size);
    bool wait(std::chrono::milliseconds time, bool busy);
    void closeAll();

    mutable std::mutex m_mutex;  // guards m_line, m_stats, m_replay, the paths, the command and m_plugged
    PlcLine m_line;
    PtyStats m_stats;
    ReplayPlan m_replay;
    bool m_replaying = false;

    const int m_paceBaud;
    int m_paceBits = LineBitsPerByte;
    const LineQuirks m_quirks;
    bool m_dropWhileBusy = false;
    std::optional<LineFraming> m_framing;
    std::optional<std::pair<int, char>> m_hostFormat;  // under m_mutex
    UnplugPlan m_unplugPlan;
    RequestSplitter m_splitter;        // the server thread's
    quint64 m_discardedBefore = 0;     // by splitters of pulled-out ptys
    std::deque<QByteArray> m_waiting;  // requests come before the one served
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    QString m_slavePath;
    QString m_link;
    bool m_plugged = false;
    bool m_threadEnded = false;
    Command m_command = Command::None;
    bool m_commandOk = false;
    QString m_commandError;
    std::condition_variable m_commandDone;
    std::atomic<bool> m_commandPending{false};
    std::chrono::steady_clock::time_point m_started;
    std::chrono::milliseconds m_lastChange{-1};  // the plan's last change done, from m_started
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

#endif
