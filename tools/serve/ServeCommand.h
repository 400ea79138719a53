// SPDX-License-Identifier: MIT
// zentor-host serve: the watch's loop behind a live web page (--listen,
// --allow-writes; --duration and --period as watch takes them).
#ifndef TOOLS_SERVE_SERVE_COMMAND_H
#define TOOLS_SERVE_SERVE_COMMAND_H

struct HostOptions;

int runServe(const HostOptions &options);

#endif
