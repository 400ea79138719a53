// SPDX-License-Identifier: MIT
// zentor-vplc: a virtual PLC on a pseudo-terminal.
#include "ServedPlc.h"
#include "VplcOptions.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

using Clock = ServedPlc::Clock;

// Flushed on every line: stdout into a pipe is block-buffered, and a reader waiting for the device
// path would otherwise not see it while the program runs.
void printLine(std::FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Waits for SIGINT or SIGTERM until `deadline`; true if one came.
bool waitForStopSignal(const sigset_t &wanted, Clock::time_point deadline)
{
    // The largest time point stands for no deadline, so this waits without a time-out.
    if (deadline == Clock::time_point::max())
        return ::sigwaitinfo(&wanted, nullptr) > 0;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    // A deadline already past returns without looking for a signal. A blocked signal stays pending
    // and is picked up by the next wait that does look.
    if (left.count() <= 0)
        return false;
    timespec ts{};
    // Whole seconds and the remainder go in separate fields: 1.25 s left becomes 1 and 250000000.
    ts.tv_sec = time_t(left.count() / 1000000000);
    ts.tv_nsec = long(left.count() % 1000000000);
    // A time-out and an interrupted wait both return -1 and count as no signal; the caller reads
    // the clock again to see what is due.
    return ::sigtimedwait(&wanted, nullptr, &ts) > 0;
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

    ServedPlc plc;
    QString error;
    if (!plc.prepare(options.setup, &error)) {
        printLine(stderr, QStringLiteral("zentor-vplc: %1").arg(error));
        return 2;
    }
    if (!plc.start(&error) || (!options.link.isEmpty() && !plc.server()->makeLink(options.link, &error))) {
        printLine(stderr, QStringLiteral("zentor-vplc: %1").arg(error));
        return 1;
    }
    printLine(stdout, plc.devicePath());

    const auto end = options.durationSec > 0
        ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(options.durationSec))
        : Clock::time_point::max();
    for (;;) {
        if (waitForStopSignal(stopSignals, std::min(plc.nextStep(), end)) || Clock::now() >= end)
            break;
        plc.tick();
    }
    const bool written = plc.finish(&error);
    printLine(stderr, servedStatsLine(plc.stats(), replayCounts(plc.stats())));
    if (!written) {
        printLine(stderr, QStringLiteral("zentor-vplc: %1").arg(error));
        return 1;
    }
    return 0;
}
