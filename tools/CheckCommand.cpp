// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "Session.h"

#include <cstdio>

int runCheck(const HostOptions &options)
{
    Session s(options);
    int rc = s.loadDriver();
    if (rc != exitcode::Ok)
        return rc;
    int rejected = 0;
    for (const QString &item : options.items) {
        Address a;
        QString message;
        QString line;
        // The order matters: checkAddress needs the kind, digits and count that splitAddress fills
        // in, and whichever fails leaves its reason in message.
        if (!splitAddress(item, &a, &message) || !checkAddress(s.driver, &a, options.language, &message)) {
            line = QStringLiteral("%1: %2").arg(item, message);
            ++rejected;
        } else if (a.count == 1) {
            line = QStringLiteral("%1: accepted, register number %2").arg(item).arg(a.start);
        } else {
            line = QStringLiteral("%1: accepted, register numbers %2 to %3 (%4 to %5)")
                       .arg(item).arg(a.start).arg(a.start + a.count - 1)
                       .arg(a.registerName(0), a.registerName(a.count - 1));
        }
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::printf("checked %d, rejected %d\n", int(options.items.size()), rejected);
    return rejected ? exitcode::Usage : exitcode::Ok;
}
