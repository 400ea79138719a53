// SPDX-License-Identifier: MIT
#include "Progress.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr double WorthShowingMs = 2000;
constexpr int RedrawMs = 200;

}  // namespace

Progress::Progress() : m_terminal(::isatty(STDERR_FILENO) == 1)
{
}

bool Progress::worthShowing(int frames, double frameMs)
{
    // Strictly more: 20 frames of 100 ms get no line, 21 do.
    return frames * frameMs > WorthShowingMs;
}

void Progress::start(const QString &what, int framesPlanned, double frameMs)
{
    m_what = what;
    m_planned = framesPlanned;
    m_done = 0;
    m_frameMs = frameMs;
    m_active = m_terminal && worthShowing(framesPlanned, frameMs);
    m_lastDraw.invalidate();
    draw(true);
}

void Progress::frameDone(double frameMs)
{
    if (!m_active)
        return;
    ++m_done;
    // A time of zero or less keeps the previous estimate.
    if (frameMs > 0)
        m_frameMs = frameMs;
    draw(false);
}

void Progress::draw(bool force)
{
    if (!m_active || (!force && m_lastDraw.isValid() && m_lastDraw.elapsed() < RedrawMs))
        return;
    m_lastDraw.start();
    const int left = qMax(0, m_planned - m_done);
    const int seconds = int(std::ceil(left * m_frameMs / 1000.0));
    std::fprintf(stderr, "\r\x1b[K%s: %d of %d frames, about %d s left", m_what.toUtf8().constData(), m_done,
                 m_planned, seconds);
    std::fflush(stderr);
    m_drawn = true;
}

void Progress::finish()
{
    if (m_drawn) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }
    m_drawn = false;
    m_active = false;
}
