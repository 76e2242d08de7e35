// SPDX-License-Identifier: MIT
#pragma once
// Runs a piece of a test as an ordinary user. Tests run as root in CI, where permission bits and
// the terminal's exclusive flag do not apply; a forked child that drops to `nobody` sees what a
// normal user sees. Run by a normal user, the child simply keeps that user.

#include "base/Process.h"

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {

inline constexpr uid_t kNobody = 65534;

// The uid the child of runAsOrdinaryUser runs with.
inline uid_t ordinaryUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Forks, drops to ordinaryUser() in the child and returns the exit code of work() run there
// (work returns an int from 0 to 255); -1 when the child could not run or did not exit.
template <typename Work>
int runAsOrdinaryUser(Work work) {
    try {
        kv::ChildProcess child = kv::forkChild({}, [&](auto) {
            if (::geteuid() == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 255;
            }
            return work();
        });
        const kv::ExitStatus status = child.wait();
        return status.end == kv::ExitStatus::End::Exited ? status.value : -1;
    } catch (const std::runtime_error&) {  // no child started, or it was lost
        return -1;
    }
}

}  // namespace kvtest
