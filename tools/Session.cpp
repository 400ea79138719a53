// SPDX-License-Identifier: MIT
#include "Session.h"

#include "CaptureFile.h"
#include "frames/FrameSizes.h"
#include "PortSetup.h"
#include "ProjectFile.h"
#include "ReplayCheck.h"
#include "Records.h"
#include "StationList.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

constexpr int ReadRequestClass = Session::OnceReadClass;
constexpr int PortId = 1;

// Shared between the signal handler and the polling loop; a handler may interrupt any instruction,
// so it does no more than store to this atomic.
std::atomic<bool> stopFlag{false};

void onStopSignal(int)
{
    stopFlag.store(true);
}

}  // namespace

bool stopRequested()
{
    return stopFlag.load();
}

void installStopHandler()
{
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

void complain(const QString &text)
{
    std::fprintf(stderr, "zentor-host: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The poller is built over driver, info, line and stats, so these must stay declared before it in
// the class. The options are held by reference and must outlive the session.
Session::Session(const HostOptions &o)
    : options(o), poller(driver, info, line, stats)
{
    info.maxUnits = o.maxUnits;
    info.station = o.station;
    info.retryLimit = o.retries;
    info.writeMode = 2;  // host writes go to the PLC
    info.portId = PortId;
}

// Defined here because the header only forward-declares CaptureWriter, and unique_ptr needs the
// complete type to delete it.
Session::~Session() = default;

namespace {

// The command as a shell takes it back.
QString commandLine()
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+@%-]+$"));
    QStringList words;
    for (const QString &a : QCoreApplication::arguments()) {
        QString w = a;
        // A word with other characters is put in single quotes: it's becomes 'it'\''s'. An empty
        // argument fails the pattern too and is kept as ''.
        if (!plain.match(w).hasMatch())
            w = QLatin1Char('\'') + w.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
        words << w;
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

int Session::startCapture()
{
    capture = std::make_unique<CaptureWriter>();
    QString error;
    if (!capture->open(options.capture, &error)) {
        complain(error);
        return exitcode::Unavailable;
    }
    const CaptureSettings settings = captureSettings(options, line.settings());
    capture->header(commandLine(), settings, RecordWriter::now());
    CaptureWriter *writer = capture.get();
    line.setRecorder([writer](char direction, qint64 atUs, const char *bytes, int size) {
        writer->event(direction, atUs, bytes, size);
    });
    return exitcode::Ok;
}

int Session::checkReplay()
{
    if (!options.vplc || options.vplc->replay.isEmpty())
        return exitcode::Ok;
    // A replay stands for this run only if it is of the same command with
    // the same settings; once it has nothing true left to answer, the line
    // ends there with the replay's reason.
    Capture capture;
    QString error;
    if (!readCaptureFile(options.vplc->replay, &capture, &error)) {
        complain(error);
        return exitcode::Usage;
    }
    const QString why = replayMismatch(capture, options.command, captureSettings(options, options.line));
    if (!why.isEmpty()) {
        complain(QStringLiteral("the capture %1 cannot be replayed for this run: %2").arg(options.vplc->replay, why));
        return exitcode::Usage;
    }
    line.setEndCheck([this] {
        const QString ended = vplc->replayEnded();
        return ended.isEmpty() ? ended
                               : QStringLiteral("the replay of %1 ends: %2").arg(options.vplc->replay, ended);
    });
    return exitcode::Ok;
}

int Session::loadDriver()
{
    QString error;
    if (!driver.load(options.library, &error)) {
        complain(QStringLiteral("cannot load the driver: %1").arg(error));
        return exitcode::Unavailable;
    }
    driver.SetComInfo(&info);
    poller.attach();
    return exitcode::Ok;
}

int Session::loadDriverAndVariables(QList<Address> *out)
{
    const int rc = loadDriver();
    return rc == exitcode::Ok ? addresses(options.items, out) : rc;
}

int Session::openLine()
{
    LineSettings settings = options.line;
    QString error;
    if (options.virtualPlc) {
        vplc = std::make_unique<VirtualDevice>();
        if (!vplc->start(options.vplc ? *options.vplc : VirtualPlcSettings(), &error)) {
            complain(QStringLiteral("cannot start the virtual PLC: %1").arg(error));
            return exitcode::Unavailable;
        }
        settings.device = vplc->devicePath();
        settings.paceWrites = true;
        settings.virtualLine = true;
        poller.beforeSend = [this] { vplc->tick(); };
        if (const int rc = checkReplay(); rc != exitcode::Ok)
            return rc;
    }
    if (!line.open(settings, &error)) {
        complain(error);
        return exitcode::Unavailable;
    }
    return options.capture.isEmpty() ? exitcode::Ok : startCapture();
}

int Session::addresses(const QStringList &items, QList<Address> *out)
{
    QList<Address> all;
    QString error;
    if (!options.project.isEmpty() && !readProjectFile(options.project, &all, &error, options.highWordFirst)) {
        complain(error);
        return exitcode::Usage;
    }
    for (const QString &item : items) {
        Address a;
        if (!splitAddress(item, &a, &error, options.highWordFirst)) {
            complain(error);
            return exitcode::Usage;
        }
        all.append(a);
    }
    for (Address &a : all) {
        QString message;
        if (!checkAddress(driver, &a, options.language, &message)) {
            complain(QStringLiteral("%1: %2").arg(a.text, message));
            return exitcode::Usage;
        }
        resolveStation(&a);
    }
    // Records name each value by a column, a key or a series: one name for
    // two values would mix them. A table shows each variable on its own.
    if (options.format != HostOptions::Format::Table && !checkNames(all, &error)) {
        complain(error);
        return exitcode::Usage;
    }
    *out = all;
    return exitcode::Ok;
}

void Session::resolveStation(Address *a)
{
    if (a->station < 0)
        a->station = options.station;
    if (!m_stations.contains(a->station))
        m_stations.append(a->station);
    // Read by the driver as it queues: a one-shot read or a write of
    // single-station mode is sent to COM_INFO's station, whatever it names.
    info.multiStation = severalStations() ? 1 : 0;
    info.station = m_stations.size() == 1 ? m_stations.first() : options.station;
}

int Session::registerCyclic(const QList<Address> &addresses)
{
    if (!severalStations()) {
        QList<Keyboard> keyboard = readListOf(addresses);
        return driver.ReCreatReadVarList(&keyboard);
    }
    // The driver's list is empty once it has grouped each station's blocks.
    const QList<RW_VAR> blocks = stationReadList(driver, &info, addresses);
    for (RW_VAR v : blocks)
        driver.AddListReadVar(&v);
    return blocks.size();
}

// Notices already in *got count towards pending. On an early return, those gathered so far stay in
// it.
int Session::pollForNotices(int pending, std::vector<Notice> *got)
{
    // The driver pauses a run of one-shot reads or writes with one empty
    // turn when no cyclic list is registered; two in a row mean it has
    // nothing more to send.
    int idleTurns = 0;
    while (int(got->size()) < pending) {
        if (stopRequested())
            return exitcode::Interrupted;
        const Poller::Step s = poller.step();
        if (s.outcome != Poller::Outcome::Idle)
            progress.frameDone(lineMs(s));
        // Collected before the outcome is judged, so notices from the step that lost the line are
        // not dropped.
        for (const Notice &n : poller.takeNotices())
            got->push_back(n);
        if (s.outcome == Poller::Outcome::LineLost) {
            lostReason = s.lostReason;
            complain(QStringLiteral("the line went away: %1").arg(s.lostReason));
            return exitcode::LineLost;
        }
        // Idle, frame, idle counts 1, 0, 1 and goes on; idle, idle reaches 2 and gives up, unless
        // that last turn brought the missing notices.
        idleTurns = s.outcome == Poller::Outcome::Idle ? idleTurns + 1 : 0;
        if (idleTurns >= 2 && int(got->size()) < pending) {
            // Nothing left to send although requests are unanswered.
            complain(QStringLiteral("the driver has nothing to send, %1 of %2 requests unanswered")
                         .arg(pending - int(got->size())).arg(pending));
            return exitcode::Failed;
        }
    }
    return exitcode::Ok;
}

namespace {

// Registers of one one-shot request: a whole number of values, so that the
// driver's cut at maxUnits never puts the halves of a 32-bit value in two
// frames (two frames are two moments: a counter stepping between them would
// show a value it never held).
int piecesRegisters(const Address &a, int maxUnits)
{
    const int perValue = qMax(1, a.count / qMax(1, a.values));
    if (perValue == 1 || a.info->isBit())
        return a.count;
    return qMax(perValue, maxUnits / a.info->unitsPerRegister() / perValue * perValue);
}

}  // namespace

int Session::queueOnceRead(const Address &a)
{
    RW_VAR v{};
    v.reqType = ReadRequestClass;
    v.reqId = m_nextReqId++;
    v.rwFlag = 0;
    v.regType = a.kind;
    v.regText = a.text;
    v.startAddr = a.start;
    v.station = a.station;
    v.count = a.driverUnits();
    driver.AddListOnceReadVar(&v);  // works on the record in place
    return v.reqId;
}

int Session::readOnce(const QList<Address> &list, QList<ReadResult> *results)
{
    struct Piece
    {
        int address;  // index into list
        int offset;   // first register within the address
        int count;
        int reqId = 0;
        bool done = false;
        ReadResult result;
    };
    std::vector<Piece> pieces;
    for (int i = 0; i < list.size(); ++i) {
        const Address &a = list.at(i);
        const int step = piecesRegisters(a, options.maxUnits);
        for (int at = 0; at < a.count; at += step)
            pieces.push_back({i, at, qMin(step, a.count - at)});
    }
    std::vector<Notice> got;
    double planMs = 0;
    const int frames = plannedFrames(list, &planMs);
    progress.start(QStringLiteral("read"), frames, frames ? planMs / frames : 0);
    // A read whose answer was withdrawn is read again: its value is not
    // known. A few rounds at most, on a line that keeps copying answers.
    constexpr int Rounds = 3;
    for (int round = 0; round < Rounds; ++round) {
        int queued = 0;
        for (Piece &piece : pieces) {
            if (piece.done)
                continue;
            const Address &a = list.at(piece.address);
            RW_VAR v{};
            v.reqType = ReadRequestClass;
            v.reqId = piece.reqId = m_nextReqId++;
            v.rwFlag = 0;
            v.regType = a.kind;
            v.regText = a.text;
            v.startAddr = a.start + piece.offset;
            v.station = a.station;
            v.count = piece.count * a.info->unitsPerRegister();
            driver.AddListOnceReadVar(&v);  // works on the record in place
            ++queued;
        }
        if (queued == 0)
            break;
        got.clear();
        int rc = pollForNotices(queued, &got);
        if (rc == exitcode::Ok)
            poller.settle();
        if (rc != exitcode::Ok) {
            progress.finish();
            return rc;
        }
        for (Piece &piece : pieces) {
            if (piece.done)
                continue;
            const Poller::Failure f = poller.failure(ReadRequestClass, piece.reqId);
            bool good = false;
            for (const Notice &n : got) {
                if (n.reqType == ReadRequestClass && n.reqId == piece.reqId)
                    good = n.status == 1 && !f.failed();
            }
            if (f.withdrawn && f.code == 0 && round + 1 < Rounds)
                continue;  // read again
            piece.done = true;
            piece.result.ok = good;
            piece.result.code = f.code;
            piece.result.nak = f.nak;
            piece.result.withdrawn = f.withdrawn;
            if (good) {
                const Address &a = list.at(piece.address);
                driver.GetRegisterData(a.kind, a.start + piece.offset, a.station, &piece.result.bytes,
                                       piece.count * a.info->unitsPerRegister());
            }
        }
    }
    progress.finish();

    results->clear();
    for (int i = 0; i < list.size(); ++i) {
        ReadResult r;
        r.ok = true;
        for (const Piece &piece : pieces) {
            if (piece.address != i)
                continue;
            if (!piece.result.ok && r.ok) {
                r.ok = false;
                r.code = piece.result.code;
                r.nak = piece.result.nak;
                r.withdrawn = piece.result.withdrawn;
            }
            r.bytes += piece.result.bytes;
        }
        if (!r.ok)
            r.bytes.clear();
        results->append(r);
    }
    return exitcode::Ok;
}

double Session::lineMs(const Poller::Step &step) const
{
    // replyLen can be -1 for a reply of any length, which must not shorten the time. At 9600 baud
    // and 10 bits a byte, 14 bytes each way take about 29.2 ms.
    return line.byteTimeMs() * (step.frameBytes + qMax(step.replyLen, 0));
}

int Session::plannedFrames(const QList<Address> &addresses, double *planMs) const
{
    // The frame sizes and what a one-shot read of bits reads are the
    // driver's (frames/FrameSizes.h); it splits a read at maxUnits.
    const int maxUnits = qMax(1, options.maxUnits);
    int frames = 0;
    double ms = 0;
    for (const Address &a : addresses) {
        const bool bits = a.info->isBit();
        const qint64 units = bits ? framesize::OnceReadBytes(a.start, a.count) : a.driverUnits();
        for (qint64 left = units; left > 0; left -= maxUnits) {
            const qint64 inFrame = qMin<qint64>(left, maxUnits);
            ++frames;
            ms += line.byteTimeMs() * (framesize::kReadRequest + framesize::ReadReply(bits, inFrame));
        }
    }
    *planMs = ms;
    return frames;
}

void Session::sayWhatTheLineDid()
{
    if (severalStations()) {
        // Each station's trouble is said when it first shows; the line's
        // own words once, with the first.
        const QString stationWords = stationDiagnosis(poller.stationTally(), m_saidStations);
        if (stationWords.isEmpty())
            return;
        m_saidStations = failedStations(poller.stationTally());
        QString words = stationWords;
        const QString lineWords = m_saidWhatTheLineDid ? QString() : line.discipline().diagnosis(station());
        if (!lineWords.isEmpty())
            words += QStringLiteral("; ") + lineWords;
        m_saidWhatTheLineDid = true;
        complain(QStringLiteral("what the line did: %1").arg(words));
        return;
    }
    if (m_saidWhatTheLineDid)
        return;
    const QString words = line.discipline().diagnosis(station());
    if (words.isEmpty())
        return;
    m_saidWhatTheLineDid = true;
    complain(QStringLiteral("what the line did: %1").arg(words));
}

QString Session::whatTheLineDid() const
{
    const QString lineWords = line.discipline().diagnosis(station());
    if (!severalStations())
        return lineWords;
    const QString stationWords = stationDiagnosis(poller.stationTally());
    if (stationWords.isEmpty() || lineWords.isEmpty())
        return stationWords.isEmpty() ? lineWords : stationWords;
    return stationWords + QStringLiteral("; ") + lineWords;
}

void Session::printSummary()
{
    std::fprintf(stderr, "%s\n", summaryText(driver, stats, line).toUtf8().constData());
    if (vplc)
        std::fprintf(stderr, "%s\n", vplc->statsLine().toUtf8().constData());
    std::fflush(stderr);
}
