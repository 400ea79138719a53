// SPDX-License-Identifier: MIT
#include "UnplugPlan.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double LargestSeconds = 86400;

bool seconds(const QString &text, UnplugPlan::Ms *out)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
    if (!number.match(text).hasMatch())
        return false;
    const double v = text.toDouble();
    if (v > LargestSeconds)
        return false;
    *out = UnplugPlan::Ms(std::llround(v * 1000));
    return true;
}

}  // namespace

bool UnplugPlan::add(Window window, QString *error)
{
    if (window.duration.count() <= 0 || window.at.count() < 0) {
        *error = QStringLiteral("an unplug must last more than no time");
        return false;
    }
    for (const Window &w : m_windows) {
        if (window.at <= w.end() && w.at <= window.end()) {
            *error = QStringLiteral("the unplug at %1 ms overlaps or touches the one at %2 ms")
                         .arg(window.at.count()).arg(w.at.count());
            return false;
        }
    }
    m_windows.push_back(window);
    std::sort(m_windows.begin(), m_windows.end(), [](const Window &a, const Window &b) { return a.at < b.at; });
    return true;
}

bool UnplugPlan::pluggedAt(Ms elapsed) const
{
    for (const Window &w : m_windows) {
        if (elapsed >= w.at && elapsed < w.end())
            return false;
    }
    return true;
}

std::optional<UnplugPlan::Change> UnplugPlan::nextChange(Ms elapsed) const
{
    for (const Window &w : m_windows) {
        if (w.at > elapsed)
            return Change{w.at, false};
        if (w.end() > elapsed)
            return Change{w.end(), true};
    }
    return std::nullopt;
}

bool parseUnplugWindow(const QString &text, UnplugPlan::Window *out, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    UnplugPlan::Window w;
    if (parts.size() != 2 || !seconds(parts.at(0), &w.at) || !seconds(parts.at(1), &w.duration)
        || w.duration.count() <= 0) {
        *error = QStringLiteral("'%1' is not SECONDS:DURATION (seconds to the millisecond, at most %2, the "
                                "duration above 0)").arg(text).arg(LargestSeconds);
        return false;
    }
    *out = w;
    return true;
}
