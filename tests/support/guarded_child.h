// Runs a piece of a test in a child process that an alarm ends, so that a call
// waiting for ever (a named pipe opened with no one at its other end) is a
// failed check instead of a test program that never ends.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// "" when `body` returned 0 within `seconds`; otherwise what happened.
inline std::string run_in_guarded_child(unsigned seconds, const std::function<int()>& body) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        int rc = body();
        fflush(stdout);
        fflush(stderr);
        _exit(rc);
    }
    if (child < 0) return "cannot start a child process";
    int status = 0;
    if (waitpid(child, &status, 0) != child) return "lost the child process";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "still waiting after " + std::to_string(seconds) + " s";
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "ended with status " + std::to_string(WEXITSTATUS(status));
    return "";
}
