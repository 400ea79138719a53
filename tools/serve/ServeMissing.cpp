// SPDX-License-Identifier: MIT
// serve in a zentor-host built without cpp-httplib.
#include "Session.h"

#include "ServeCommand.h"

int runServe(const HostOptions &)
{
    complain(QStringLiteral("this zentor-host was built without serve: install cpp-httplib "
                            "(scripts/deps.sh serve) and build again"));
    return exitcode::Unavailable;
}
