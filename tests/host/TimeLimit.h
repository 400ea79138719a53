// SPDX-License-Identifier: MIT
// A test body that may deadlock runs in a child process with a time limit:
// a hang fails the test instead of stopping the run.
#ifndef TIME_LIMIT_H
#define TIME_LIMIT_H

#include <csignal>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace host {

// Runs body in a forked child, which is killed when it has not finished
// after `seconds`. body returns what went wrong, or an empty text. Returns
// the same, or what ended the child.
inline std::string RunWithin(unsigned seconds, const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::string what = body();
        if (!what.empty() && write(fds[1], what.data(), what.size()) < 0)
            _exit(2);
        _exit(what.empty() ? 0 : 1);
    }
    close(fds[1]);
    std::string what;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        what.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "hung: still running after " + std::to_string(seconds) + " s"
                                          : "killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0 && what.empty())
        return "exited with " + std::to_string(WEXITSTATUS(status));
    return what;
}

}  // namespace host

#endif
