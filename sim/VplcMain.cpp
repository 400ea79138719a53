// SPDX-License-Identifier: MIT
// zentor-vplc: a virtual PLC on a pseudo-terminal.
#include "PtyServer.h"
#include "ServerSetup.h"
#include "VplcOptions.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds AnimatePeriod(100);

void printLine(std::FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Waits for SIGINT or SIGTERM until `deadline`; true if one came.
bool waitForStopSignal(const sigset_t &wanted, Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max())
        return ::sigwaitinfo(&wanted, nullptr) > 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    timespec ts{};
    ts.tv_sec = time_t(left.count() / 1000000000);
    ts.tv_nsec = long(left.count() % 1000000000);
    return ::sigtimedwait(&wanted, nullptr, &ts) > 0;
}

QString statsLine(const PtyStats &s)
{
    QString line = QStringLiteral("requests %1 replies %2 discarded %3 busy-dropped %4 transactions %5 faults")
                       .arg(s.requests).arg(s.replies).arg(s.discarded).arg(s.busyDropped).arg(s.transactions);
    for (FaultType type : everyFault())
        line += QStringLiteral(" %1=%2").arg(faultName(type)).arg(s.faultsOf(type));
    if (s.replaying) {
        line += QStringLiteral(" replay as-recorded=%1 differed=%2 past-the-end=%3")
                    .arg(s.replayAsRecorded).arg(s.replayDiffered).arg(s.replayPastTheEnd);
    }
    return line;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentor-vplc"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTOR_VERSION));

    VplcOptions options;
    QString text;
    switch (parseVplcOptions(QCoreApplication::arguments(), &options, &text)) {
    case VplcParse::Help:
    case VplcParse::Version:
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    case VplcParse::Error:
        printLine(stderr, QStringLiteral("zentor-vplc: %1 (see --help)").arg(text));
        return 2;
    case VplcParse::Run:
        break;
    }

    // Blocked before the server thread exists, so the thread inherits the mask
    // and the signals wait for sigtimedwait here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const ServerSetup &setup = options.setup;
    const auto history = setup.history.isEmpty() ? nullptr : std::make_shared<MemoryHistory>();
    QString error;
    const std::unique_ptr<PtyServer> made = makeServer(setup, history, &error);
    if (!made) {
        printLine(stderr, QStringLiteral("zentor-vplc: %1").arg(error));
        return 2;
    }
    PtyServer &server = *made;
    if (!server.start(&error)
        || (!options.link.isEmpty() && !server.makeLink(options.link, &error))) {
        printLine(stderr, QStringLiteral("zentor-vplc: %1").arg(error));
        return 1;
    }
    printLine(stdout, server.slavePath());

    const auto started = Clock::now();
    const auto end = options.durationSec > 0
        ? started + std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(options.durationSec))
        : Clock::time_point::max();
    auto nextStep = started + AnimatePeriod;
    for (;;) {
        const auto wake = setup.animate ? std::min(nextStep, end) : end;
        if (waitForStopSignal(stopSignals, wake) || Clock::now() >= end)
            break;
        if (setup.animate && Clock::now() >= nextStep) {
            server.withPlc([](VirtualPlc &plc) { plc.animate(); });
            nextStep += AnimatePeriod;
        }
    }
    server.stop();
    printLine(stderr, statsLine(server.stats()));
    if ((history && !writeHistoryFile(*history, setup.history, &error))
        || !writeStationHistories(server, setup.stationHistories, &error)) {
        printLine(stderr, QStringLiteral("zentor-vplc: %1").arg(error));
        return 1;
    }
    return 0;
}
