// SPDX-License-Identifier: MIT
#include "ServeCommand.h"

#include "ServeLoop.h"
#include "Session.h"
#include "WebServer.h"

#include <QFile>

#include <cstdio>

namespace {

// The page is built into the program (serve.qrc); the chart library is
// read from its package's folder on every request.
bool pageFiles(std::map<std::string, PageFile> *files, QString *error)
{
    const struct
    {
        const char *path, *resource, *type;
    } pages[] = {
        {"/", ":/serve/index.html", "text/html; charset=utf-8"},
        {"/serve.js", ":/serve/serve.js", "text/javascript; charset=utf-8"},
        {"/serve.css", ":/serve/serve.css", "text/css; charset=utf-8"},
    };
    for (const auto &p : pages) {
        QFile f(QString::fromLatin1(p.resource));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the page's file %1 is not built in").arg(QString::fromLatin1(p.resource));
            return false;
        }
        (*files)[p.path] = PageFile{p.type, f.readAll().toStdString()};
    }
    return true;
}

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int runServe(const HostOptions &options)
{
    Q_INIT_RESOURCE(serve);
    WebSettings web;
    std::string error;
    if (!parseListen(options.listen.toStdString(), &web.listen, &error)) {
        complain(QString::fromStdString(error));
        return exitcode::Usage;
    }
    web.allowWrites = options.allowWrites;
    QString pageError;
    if (!pageFiles(&web.files, &pageError)) {
        complain(pageError);
        return exitcode::Unavailable;
    }

    Session s(options);
    QList<Address> list;
    int rc = s.loadDriverAndVariables(&list);
    if (rc != exitcode::Ok)
        return rc;

    // The port first: one in use is refused before the virtual PLC starts
    // or the device is opened. Until the line is open the page has nothing
    // to show but answers.
    Hub hub;
    WebServer server(hub, web);
    if (!server.start(&error)) {
        complain(QString::fromStdString(error));
        return exitcode::Unavailable;
    }
    rc = s.openLine();
    if (rc != exitcode::Ok) {
        server.stop();
        return rc;
    }
    ListenAddress shown = web.listen;
    shown.port = server.port();
    const QString url = QStringLiteral("http://%1/").arg(QString::fromStdString(shown.text()));
    say(QStringLiteral("serve: the page is at %1").arg(url));
    if (options.allowWrites) {
        say(QStringLiteral("serve: writes allowed with the token %1 (or open %2#token=%1)")
                .arg(QString::fromStdString(server.token()), url));
    } else {
        say(QStringLiteral("serve: writes are off (--allow-writes turns them on)"));
    }
    if (!shown.loopback())
        say(QStringLiteral("serve: listening on %1, which other machines may reach: writes need the token, "
                           "and only this page's own origin is served").arg(QString::fromStdString(shown.text())));

    ServeLoop loop(s, list, hub, options.allowWrites);
    rc = loop.run(options.durationSec, options.periodMs);
    server.stop();
    return rc;
}
