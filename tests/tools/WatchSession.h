// SPDX-License-Identifier: MIT
// A watch's session on the built-in virtual PLC, made from a command line as
// the host makes it: the options parsed, the driver loaded, the addresses
// resolved and the line open, the polling left to the test.
#ifndef TESTS_TOOLS_WATCH_SESSION_H
#define TESTS_TOOLS_WATCH_SESSION_H

#include "HostOptions.h"
#include "Session.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

struct WatchSession
{
    HostOptions options;
    std::unique_ptr<Session> session;
    QList<Address> list;

    // `args`: what follows "zentor-host watch --library LIBRARY".
    explicit WatchSession(const QStringList &args)
    {
        QString text;
        const QStringList head{QStringLiteral("zentor-host"), QStringLiteral("watch"), QStringLiteral("--library"),
                               QStringLiteral(ZENTOR_LIBRARY_PATH)};
        const HostParse r = parseHostOptions(head + args, &options, &text);
        EXPECT_EQ(r, HostParse::Run) << text.toStdString();
        session = std::make_unique<Session>(options);
        EXPECT_EQ(session->loadDriver(), 0);
        EXPECT_EQ(session->addresses(options.items, &list), 0);
        EXPECT_EQ(session->openLine(), 0);
    }

    // Variable `i`'s values as the driver holds them.
    QByteArray bytes(int i) const
    {
        const Address &a = list.at(i);
        QByteArray out;
        session->driver.GetRegisterData(a.kind, a.start, a.station, &out, a.driverUnits());
        return out;
    }
};

#endif
