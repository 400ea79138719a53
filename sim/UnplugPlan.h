// SPDX-License-Identifier: MIT
// When the adapter is pulled out and put back: windows of time, counted from
// the server's start, during which the pty is gone (its link path with it)
// and after which a new pty takes its place behind the same link.
//
// Windows do not overlap or touch (each plug-in is a new device, so a gap of
// no time would be none) and each lasts more than no time. The plan only says
// when; PtyServer does it. No clock: times are asked for.
#ifndef SIM_UNPLUG_PLAN_H
#define SIM_UNPLUG_PLAN_H

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class UnplugPlan
{
public:
    using Ms = std::chrono::milliseconds;
    struct Window {
        Ms at{0};        // unplugged this long after the start
        Ms duration{0};  // and plugged in again this long after that
        Ms end() const { return at + duration; }
    };
    // A change of state at a time.
    struct Change {
        Ms at{0};
        bool plugged = false;  // true: plugged in at `at`; false: pulled out
    };

    // Adds a window, kept in time order; false with the reason if it lasts
    // no time or overlaps or touches another.
    bool add(Window window, QString *error);

    bool empty() const { return m_windows.empty(); }
    const std::vector<Window> &windows() const { return m_windows; }

    // Whether the adapter is in at `elapsed`: out from a window's start up
    // to (not including) its end.
    bool pluggedAt(Ms elapsed) const;
    // The first change after `elapsed` (strictly), if any is left.
    std::optional<Change> nextChange(Ms elapsed) const;

private:
    std::vector<Window> m_windows;
};

// "SECONDS:DURATION", both in seconds (decimals allowed, to the millisecond):
// "2:1.5" pulls the adapter out 2 s after the start and puts it back 1.5 s
// later. At most a day each.
bool parseUnplugWindow(const QString &text, UnplugPlan::Window *out, QString *error);

#endif
