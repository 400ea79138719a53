// SPDX-License-Identifier: MIT
// ThreadSanitizer sees only code built with it. QMutex::lock and unlock are
// compiled into the system's QtCore, so without help TSan would not know
// that the driver's two mutexes order the accesses they guard, and would
// report every guarded access as a race. This file puts a definition of
// both functions into the test executable, which the driver's objects linked
// into it bind to: each calls the QtCore function it replaces and tells TSan
// what happened through the sanitizer's mutex annotations. With them TSan
// also checks the order in which the two mutexes are taken (lock-order
// inversions) and reports a mutex unlocked by a thread that does not hold it.
#include <QMutex>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using MutexFn = void (*)(QMutex *);

MutexFn QtCoreFunction(const char *mangled)
{
    void *f = dlsym(RTLD_NEXT, mangled);
    if (!f) {
        std::fprintf(stderr, "QtCore has no %s\n", mangled);
        std::abort();
    }
    return reinterpret_cast<MutexFn>(f);
}

}  // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const MutexFn qtLock = QtCoreFunction("_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(this, 0);
    qtLock(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

void QMutex::unlock() noexcept
{
    static const MutexFn qtUnlock = QtCoreFunction("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    qtUnlock(this);
    __tsan_mutex_post_unlock(this, 0);
}
