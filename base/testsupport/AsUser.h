// SPDX-License-Identifier: MIT
#pragma once
// Runs a piece of a test as an ordinary user. Tests run as root in CI, where permission bits and
// the terminal's exclusive flag do not apply; a forked child that drops to `nobody` sees what a
// normal user sees. Run by a normal user, the child simply keeps that user.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kvtest {

inline constexpr uid_t kNobody = 65534;

// The uid the child of runAsOrdinaryUser runs with.
inline uid_t ordinaryUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Forks, drops to ordinaryUser() in the child and returns the exit code of work() run there
// (work returns an int from 0 to 255); -1 when the child could not run or did not exit.
template <typename Work>
int runAsOrdinaryUser(Work work) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(255);
        }
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace kvtest
