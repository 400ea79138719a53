// SPDX-License-Identifier: MIT
// zentor-host: the command-line host of the driver.
#include "Commands.h"
#include "HostOptions.h"
#include "ServeCommand.h"
#include "Session.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentor-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTOR_VERSION));

    HostOptions options;
    QString text;
    switch (parseHostOptions(QCoreApplication::arguments(), &options, &text)) {
    case HostParse::Help:
    case HostParse::Version:
        std::fputs(text.toUtf8().constData(), stdout);
        return exitcode::Ok;
    case HostParse::Error:
        complain(QStringLiteral("%1 (see --help)").arg(text));
        return exitcode::Usage;
    case HostParse::Run:
        break;
    }
    installStopHandler();

    if (options.command == QLatin1String("read"))
        return runRead(options);
    if (options.command == QLatin1String("write"))
        return runWrite(options);
    if (options.command == QLatin1String("watch"))
        return runWatch(options);
    if (options.command == QLatin1String("serve"))
        return runServe(options);
    if (options.command == QLatin1String("scan"))
        return runScan(options);
    if (options.command == QLatin1String("check"))
        return runCheck(options);
    return runPlan(options);
}
