// SPDX-License-Identifier: MIT
#pragma once
// The lines an unattended run adds on standard error to say what went wrong and what to do next.
// They never touch the message list or the exit code: the "[E]" texts stay exactly as the engine
// gives them, and a hint is one line after them. Plain C++: the callers gather what a hint needs.
// The namespace is `hints`, without the job: printable() serves the command line's messages too.

#include "base/Text.h"
#include "korvid/job/Job.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hints {

// Text made safe for a terminal (control bytes and bytes that are no UTF-8 as \xNN).
using kv::printable;

// The line for a password given without --save: it is only checked, and the stored one is sent.
std::string passwordNotSaved(bool passwordStored);

// The hint line for the usual cause of a failed job ("korvid: hint: ..."), when there is one.
// `passwordStored`: whether the settings hold a password at all.
std::optional<std::string> afterError(const job::JobOutcome& outcome, bool passwordStored);

}  // namespace hints
