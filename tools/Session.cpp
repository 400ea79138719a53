// SPDX-License-Identifier: MIT
#include "Session.h"

#include "CaptureFile.h"
#include "PortSetup.h"
#include "ProjectFile.h"
#include "Records.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// One-shot reads carry request class 1: their failures give the codes 12,
// 42 and 72 that tell them apart from the cyclic blocks (class 0).
constexpr int ReadRequestClass = 1;
constexpr int PortId = 1;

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
}

void complain(const QString &text)
{
    std::fprintf(stderr, "zentor-host: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QList<Keyboard> readListOf(const QList<Address> &addresses)
{
    QList<Keyboard> list;
    for (const Address &a : addresses) {
        Keyboard k{};
        k.name = a.name;
        k.addrText = a.text;
        k.regType = a.kind;
        k.count = a.driverUnits();
        k.startAddr = a.start;
        list.append(k);
    }
    return list;
}

Session::Session(const HostOptions &o)
    : options(o), poller(driver, info, line, stats)
{
    info.maxUnits = o.maxUnits;
    info.station = o.station;
    info.retryLimit = o.retries;
    info.writeMode = 2;  // host writes go to the PLC
    info.portId = PortId;
}

Session::~Session() = default;

namespace {

// The command as a shell takes it back.
QString commandLine()
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+@%-]+$"));
    QStringList words;
    for (const QString &a : QCoreApplication::arguments()) {
        QString w = a;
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
    const LineSettings &l = line.settings();
    const auto n = [](qint64 v) { return QString::number(v); };
    QList<QPair<QString, QString>> settings = {
        {QStringLiteral("device"), options.virtualPlc ? QStringLiteral("built-in virtual PLC") : l.device},
        {QStringLiteral("baud"), n(l.baud)},
        {QStringLiteral("data-bits"), n(int(l.dataBits))},
        {QStringLiteral("parity"), parityText(l.parity).mid(9)},
        {QStringLiteral("stop-bits"), n(l.stopBits == QSerialPort::TwoStop ? 2 : 1)},
        {QStringLiteral("flow"), flowText(l.flow).mid(7)},
        {QStringLiteral("rs485"), l.rs485.enabled ? QStringLiteral("on %1 %2").arg(l.rs485.delayBeforeMs)
                                                         .arg(l.rs485.delayAfterMs) : QStringLiteral("off")},
        {QStringLiteral("timeout"), n(l.timeoutMs)},
        {QStringLiteral("quiet-time"), n(line.quietTimeMs())},
        {QStringLiteral("retries"), n(options.retries)},
        {QStringLiteral("station"), n(options.station)},
        {QStringLiteral("max-units"), n(options.maxUnits)},
    };
    capture->header(commandLine(), settings, RecordWriter::now());
    CaptureWriter *writer = capture.get();
    line.setRecorder([writer](char direction, qint64 atUs, const char *bytes, int size) {
        writer->event(direction, atUs, bytes, size);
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

int Session::openLine()
{
    LineSettings settings = options.line;
    QString error;
    if (options.virtualPlc) {
        vplc = std::make_unique<VirtualDevice>();
        if (!vplc->start(options.vplc, &error)) {
            complain(QStringLiteral("cannot start the virtual PLC: %1").arg(error));
            return exitcode::Unavailable;
        }
        settings.device = vplc->devicePath();
        settings.paceWrites = true;
        settings.virtualLine = true;
        poller.beforeSend = [this] { vplc->tick(); };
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
    }
    *out = all;
    return exitcode::Ok;
}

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
        for (const Notice &n : poller.takeNotices())
            got->push_back(n);
        if (s.outcome == Poller::Outcome::LineLost) {
            lostReason = s.lostReason;
            complain(QStringLiteral("the line went away: %1").arg(s.lostReason));
            return exitcode::LineLost;
        }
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

int Session::readOnce(const QList<Address> &list, QList<ReadResult> *results)
{
    QList<int> ids;
    for (const Address &a : list) {
        RW_VAR v{};
        v.reqType = ReadRequestClass;
        v.reqId = m_nextReqId++;
        v.rwFlag = 0;
        v.regType = a.kind;
        v.regText = a.text;
        v.startAddr = a.start;
        v.station = options.station;
        v.count = a.driverUnits();
        ids.append(v.reqId);
        driver.AddListOnceReadVar(&v);  // works on the record in place
    }
    std::vector<Notice> got;
    double planMs = 0;
    const int frames = plannedFrames(list, &planMs);
    progress.start(QStringLiteral("read"), frames, frames ? planMs / frames : 0);
    const int rc = pollForNotices(list.size(), &got);
    progress.finish();
    if (rc != exitcode::Ok)
        return rc;

    results->clear();
    for (int i = 0; i < list.size(); ++i) {
        const Address &a = list.at(i);
        ReadResult r;
        for (const Notice &n : got) {
            if (n.reqType == ReadRequestClass && n.reqId == ids.at(i))
                r.ok = n.status == 1;
        }
        if (r.ok) {
            driver.GetRegisterData(a.kind, a.start, options.station, &r.bytes, a.driverUnits());
        } else {
            const Poller::Failure f = poller.failure(ReadRequestClass, ids.at(i));
            r.code = f.code;
            r.nak = f.nak;
        }
        results->append(r);
    }
    return exitcode::Ok;
}

double Session::lineMs(const Poller::Step &step) const
{
    return line.byteTimeMs() * (step.frameBytes + qMax(step.replyLen, 0));
}

int Session::plannedFrames(const QList<Address> &addresses, double *planMs) const
{
    // A read frame is 14 bytes; its reply 10 and four characters a 16-bit
    // unit or two a byte of bits. The driver splits a read at maxUnits.
    constexpr int FrameBytes = 14;
    constexpr int ReplyBytes = 10;
    const int maxUnits = qMax(1, options.maxUnits);
    int frames = 0;
    double ms = 0;
    for (const Address &a : addresses) {
        const bool bits = a.info->isBit();
        const int units = bits ? (a.count + 7) / 8 : a.driverUnits();
        for (int left = units; left > 0; left -= maxUnits) {
            const int inFrame = qMin(left, maxUnits);
            ++frames;
            ms += line.byteTimeMs() * (FrameBytes + ReplyBytes + inFrame * (bits ? 2 : 4));
        }
    }
    *planMs = ms;
    return frames;
}

void Session::printSummary()
{
    std::fprintf(stderr, "%s\n", summaryText(driver, stats, line).toUtf8().constData());
    if (vplc)
        std::fprintf(stderr, "%s\n", vplc->statsLine().toUtf8().constData());
    std::fflush(stderr);
}
