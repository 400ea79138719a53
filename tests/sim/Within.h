// SPDX-License-Identifier: MIT
// Waiting in a test for something another thread does: the virtual PLC's
// server counting a request, a link taken away and put back.
#ifndef SIM_TEST_WITHIN_H
#define SIM_TEST_WITHIN_H

#include <chrono>
#include <thread>

// True once done() is, looking every 5 ms; false when `time` passed first.
template <typename F>
bool within(std::chrono::milliseconds time, F done)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

#endif
