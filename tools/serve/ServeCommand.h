// SPDX-License-Identifier: MIT
// zentor-host serve: the watch's loop behind a live web page.
#ifndef TOOLS_SERVE_SERVE_COMMAND_H
#define TOOLS_SERVE_SERVE_COMMAND_H

#include <QString>

struct HostOptions;

struct ServeSettings
{
    QString listen = QStringLiteral("127.0.0.1:8026");  // ADDR:PORT; port 0: any free one
    bool allowWrites = false;
    double durationSec = 0;  // 0: until a stop signal
    int periodMs = 0;        // a pass starts at most this often; 0 continuous
};

int runServe(const HostOptions &options, const ServeSettings &serve);

#endif
