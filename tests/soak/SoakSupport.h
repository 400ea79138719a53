// SPDX-License-Identifier: MIT
// Pieces of the fault soak: a watchdog against hangs, and the process's
// memory in use.
#ifndef SOAK_SUPPORT_H
#define SOAK_SUPPORT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#endif
#ifdef SOAK_ASAN
// The sanitizer allocator's own count; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

// Bytes of heap in use: the sanitizer's allocator count in an ASan build,
// malloc's own count otherwise.
inline long long HeapInUse()
{
#ifdef SOAK_ASAN
    return (long long)__sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return (long long)(mi.uordblks + mi.hblkhd);
#endif
}

// Resident set size in bytes.
inline long long ResidentBytes()
{
    long long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * (long long)sysconf(_SC_PAGESIZE);
}

// Ends the process when the watched loop stops making progress: a call that
// never returns is a hang, and a test that waits forever would hide it.
class Watchdog
{
public:
    Watchdog(const char *what, std::chrono::seconds stall) : m_what(what), m_stall(stall)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void tick() { m_progress.fetch_add(1, std::memory_order_relaxed); }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        unsigned long long seen = m_progress.load();
        while (!m_done) {
            if (m_wake.wait_for(lock, m_stall, [this] { return m_done; }))
                return;
            const unsigned long long now = m_progress.load();
            if (now == seen) {
                std::fprintf(stderr, "watchdog: %s made no progress for %lld s: hang\n", m_what,
                             (long long)m_stall.count());
                std::fflush(stderr);
                std::_Exit(3);
            }
            seen = now;
        }
    }

    const char *m_what;
    std::chrono::seconds m_stall;
    std::atomic<unsigned long long> m_progress{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace soak

#endif
