// SPDX-License-Identifier: MIT
// Preloaded into a program it does not change, this reports what every
// thread of it cost when the thread ends (the main thread at exit): its
// voluntary context switches (the times it went to sleep and was woken),
// the involuntary ones, and its CPU time, user and system, as getrusage
// counts them for the thread itself.
//
//   ZB_THREAD_USAGE=FILE LD_PRELOAD=libzentor_thread_usage.so PROGRAM ...
//
// appends one line per thread to FILE:
//   thread TID main|started voluntary N involuntary N cpu_us N
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

void Report(const char *which)
{
    const char *path = std::getenv("ZB_THREAD_USAGE");
    rusage u{};
    if (!path || ::getrusage(RUSAGE_THREAD, &u) != 0)
        return;
    const long long cpuUs = (long long)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL
                            + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    if (std::FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "thread %ld %s voluntary %ld involuntary %ld cpu_us %lld\n", long(::syscall(SYS_gettid)),
                     which, u.ru_nvcsw, u.ru_nivcsw, cpuUs);
        std::fclose(f);
    }
}

struct Start
{
    void *(*routine)(void *);
    void *arg;
};

void *Run(void *p)
{
    const Start start = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    void *result = start.routine(start.arg);
    Report("started");
    return result;
}

__attribute__((destructor)) void AtExit() { Report("main"); }

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    Start *start = new (std::nothrow) Start{routine, arg};
    if (!start)
        return next(thread, attr, routine, arg);
    const int rc = next(thread, attr, Run, start);
    if (rc != 0)
        delete start;
    return rc;
}
