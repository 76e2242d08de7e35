// SPDX-License-Identifier: MIT
#include "korvid/app/JobHints.h"

#include "base/Text.h"
#include "korvid/job/Hints.h"

namespace hints {

namespace {

constexpr std::string_view kHint = "korvid: hint: ";

}  // namespace

// Picks one of two fixed lines: with a password stored it says the stored one is sent, and with
// none stored it warns that the login goes out with an empty password, not the one just given.
std::string passwordNotSaved(bool passwordStored) {
    return passwordStored ? "korvid: the password given is not stored without --save; the stored one is used"
                          : "korvid: the password given is not stored without --save, and none is stored: the login "
                            "will send an empty password";
}

std::optional<std::string> afterError(const job::JobOutcome& outcome, bool passwordStored) {
    // job::hintFor gets korvid's program name and its own text for storing a password, so the hint
    // names korvid's options. No hint for this outcome gives nullopt; otherwise the line gets the
    // kHint prefix.
    const std::optional<std::string> hint =
        job::hintFor(outcome, {.program = "korvid",
                               .passwordStored = passwordStored,
                               .storePassword = "give it once with --password:\"HH HH \" --save"});
    if (!hint) return std::nullopt;
    return std::string(kHint) + *hint;
}

}  // namespace hints
