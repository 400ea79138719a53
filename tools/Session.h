// SPDX-License-Identifier: MIT
// One run of the host: the loaded driver, its communication record, the line
// (a device or the built-in virtual PLC) and the polling loop over them.
#ifndef TOOLS_SESSION_H
#define TOOLS_SESSION_H

#include "Addresses.h"
#include "DriverApi.h"
#include "HostOptions.h"
#include "Poller.h"
#include "Progress.h"
#include "SerialLine.h"
#include "Summary.h"
#include "VirtualDevice.h"

#include <QList>
#include <QString>

#include <memory>

class CaptureWriter;

namespace exitcode {
constexpr int Ok = 0;
constexpr int Failed = 1;       // a request failed or a value differs
constexpr int Usage = 2;        // bad command line, address or value
constexpr int Unavailable = 3;  // the library or the device cannot be opened
constexpr int LineLost = 4;     // the device went away
constexpr int Interrupted = 130;
}  // namespace exitcode

// Set by SIGINT, SIGTERM and SIGHUP; loops stop at the next frame.
bool stopRequested();
void installStopHandler();

// Prints "zentor-host: text" on stderr.
void complain(const QString &text);

struct ReadResult
{
    bool ok = false;
    int code = 0;        // the result code when abandoned
    bool nak = false;    // and the PLC's last word was a NAK
    bool withdrawn = false;  // the answer could have been a copy, read after read
    QByteArray bytes;    // the values, as GetRegisterData gives them
};

class Session
{
public:
    explicit Session(const HostOptions &options);
    ~Session();

    // Loads the driver and hands it the communication record; an exit code.
    int loadDriver();
    // Opens the device, or starts the virtual PLC and opens its pty.
    int openLine();

    // The items (or the project file) as checked addresses; prints the
    // driver's message for the first it rejects. Each has its station.
    int addresses(const QStringList &items, QList<Address> *out);
    // The start of a command on the run's variables: loadDriver(), then
    // addresses() of its items; the first exit code that is not Ok.
    int loadDriverAndVariables(QList<Address> *out);

    // Gives an address that names no station the run's (--station), and
    // sets the driver's mode from the stations seen: one station is the
    // driver's single-station mode at that station; several are its
    // multi-station mode, in which every variable keeps its own. Every
    // address is resolved before anything is queued: the mode decides where
    // the driver keeps values.
    void resolveStation(Address *a);
    bool severalStations() const { return m_stations.size() > 1; }
    const QList<int> &stations() const { return m_stations; }
    // The station of a run's frames when they all go to one.
    int station() const { return info.station; }

    // Registers the cyclic list of the addresses: the driver's rebuilt list
    // at one station, blocks of each station's own at several. The number
    // of blocks a pass reads.
    int registerCyclic(const QList<Address> &addresses);

    // One-shot reads carry request class 1: their failures give the codes
    // 12, 42 and 72 that tell them apart from the cyclic blocks (class 0).
    static constexpr int OnceReadClass = 1;
    // Queues a one-shot read of the address (not cut: the caller's); its
    // request number, which the read's notice carries.
    int queueOnceRead(const Address &a);

    // Reads each address once; an exit code (Ok even if reads failed).
    int readOnce(const QList<Address> &addresses, QList<ReadResult> *results);

    // Polls until `pending` notices have come; an exit code.
    int pollForNotices(int pending, std::vector<Notice> *got);

    void printSummary();
    // Once a request has failed: what the line did, in words, with its
    // likely causes (nothing came; bytes that are no answer; NAK; answers
    // from another station; late answers). Said once a run; on a line of
    // several stations, which station failed, and again for each station
    // that fails later.
    void sayWhatTheLineDid();
    // The same words as a whole, as they stand now: on a line of several
    // stations each failed station's, then the line's own; empty while
    // nothing failed. For a page that shows them all the time.
    QString whatTheLineDid() const;

    // Time one frame and its reply take on the line.
    double lineMs(const Poller::Step &step) const;
    // Frames, and their line time, that reading the addresses once takes.
    int plannedFrames(const QList<Address> &addresses, double *lineMs) const;

    const HostOptions &options;
    DriverApi driver;
    COM_INFO info{};
    SerialLine line;
    PollStats stats;
    Poller poller;
    std::unique_ptr<VirtualDevice> vplc;
    QString lostReason;  // why the line went away, once it has
    Progress progress;
    std::unique_ptr<CaptureWriter> capture;

private:
    int startCapture();
    // Refuses a replay of another command or other settings, and ends the
    // line where the replay ends.
    int checkReplay();
    int m_nextReqId = 1;
    bool m_saidWhatTheLineDid = false;
    QList<int> m_stations;
    QList<int> m_saidStations;  // whose failures were said
};

#endif
