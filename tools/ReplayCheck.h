// SPDX-License-Identifier: MIT
// Whether a capture can stand for a run replayed from it. A capture keeps
// the command and the settings of the run that made it; a replay of another
// command or with other settings would send other frames (or the same
// frames at other times) and have them answered with what the line said to
// the recorded ones. Such a replay is refused before anything is sent; what
// the settings cannot show (a project file changed since) the replay itself
// finds at the first frame that differs (sim/ReplayPlan.h).
#ifndef TOOLS_REPLAY_CHECK_H
#define TOOLS_REPLAY_CHECK_H

#include "CaptureFile.h"
#include "HostOptions.h"

#include <QList>
#include <QPair>
#include <QString>

using CaptureSettings = QList<QPair<QString, QString>>;

// The settings a capture keeps, in the order written: the line's and the
// driver's as the run holds them.
CaptureSettings captureSettings(const HostOptions &options, const LineSettings &line);

// The host's command in a capture's command line ("read"), or empty.
QString capturedCommand(const Capture &capture);

// Why the capture cannot stand for a run of `command` with `run` settings:
// "it is of 'read', this run is 'watch'", "it was made with --baud 19200,
// this run has --baud 9600"; empty when it can. The device and what only a
// real port carries (flow control, RS-485) are not compared: a replay has
// the built-in virtual PLC's pty.
QString replayMismatch(const Capture &capture, const QString &command, const CaptureSettings &run);

#endif
