// SPDX-License-Identifier: MIT
// A progress line for work that takes a while on the line: a big read at
// 9600 baud runs for a minute with nothing else to show. Shown on standard
// error only when it is a terminal, and only for work that will take more
// than about two seconds; a pipe or a log file never sees it.
#ifndef TOOLS_PROGRESS_H
#define TOOLS_PROGRESS_H

#include <QElapsedTimer>
#include <QString>

class Progress
{
public:
    // `what` names the work ("read", "pass 3"); `frameMs` is the line time
    // of one frame and its reply.
    Progress();

    void start(const QString &what, int framesPlanned, double frameMs);
    void frameDone(double frameMs);
    // Clears the line once the work is done.
    void finish();

    // Work of that many frames is worth a progress line.
    static bool worthShowing(int frames, double frameMs);

    bool enabled() const { return m_terminal; }

private:
    void draw(bool force);

    bool m_terminal;
    bool m_active = false;
    bool m_drawn = false;
    QString m_what;
    int m_planned = 0;
    int m_done = 0;
    double m_frameMs = 0;
    QElapsedTimer m_lastDraw;
};

#endif
