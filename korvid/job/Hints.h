// SPDX-License-Identifier: MIT
#pragma once
// What to do next after a failed job: the usual cause of each reason, in a line for people. Both
// programs show it after the failure's line, each with its own prefix ("korvid: hint: ").

#include "korvid/job/Job.h"

#include <optional>
#include <string>
#include <string_view>

namespace job {

// The words a hint borrows from the program that shows it.
struct HintWords {
    std::string_view program;        // "korvid": where a relative image path is taken from
    bool passwordStored = true;      // false: the login's hints add how to store one
    std::string_view storePassword;  // how to store a password, for that addition
    ImageFormats formats = ImageFormats::IntelHex;  // what the program reads: the advice for other files
};

// The usual cause of the failure and what to do, when there is one to tell.
std::optional<std::string> hintFor(const JobOutcome& outcome, const HintWords& words);

}  // namespace job
