// SPDX-License-Identifier: MIT
#include "korvid/app/modError.h"

#include "korvid/app/modStringCompat.h"

#include <cstdio>

namespace modError {

namespace {

// One copy for all threads, unlike the two records below, which each thread keeps for itself.
ReportHooks g_hooks;
thread_local kv::ErrorRecord t_pending;
// SaveError parks a record here and RestoreError reads it back; ShowErrorReport empties it.
thread_local kv::ErrorRecord t_saved;

constexpr const char* kCrLf = "\r\n";

// The failure being handled by the enclosing catch block, or the pending record outside one.
kv::ErrorRecord currentFailure() noexcept {
    // std::current_exception is non-null only while an exception is being handled, so inside a
    // handler's catch block the exception wins over t_pending.
    if (auto error = std::current_exception()) return kv::describe(error);
    return t_pending;
}

}  // namespace

void setReportHooks(ReportHooks hooks) noexcept { g_hooks = hooks; }

const kv::ErrorRecord& pendingError() noexcept { return t_pending; }
void setPendingError(kv::ErrorRecord record) noexcept { t_pending = std::move(record); }
void clearPendingError() noexcept { t_pending = {}; }

std::string buildErrorReport(const std::string& functionName, const kv::ErrorRecord& failure, int statement) {
    std::string report;
    report += "An error has occurred.  Contact the support with the following information:";
    report += kCrLf;
    report += kCrLf;
    report += "\tFunction: " + functionName + kCrLf;
    report += kCrLf;
    report += "\tError Source: ";
    report += kCrLf;
    // Each colon in the source starts a new indented line; for example, "a:b" gives "a", then "b"
    // on the next line.
    report += "\t\t" + ReplaceChars(failure.source, ":", "\r\n\t\t", vbTextCompare) + kCrLf;
    report += kCrLf;
    report += "\tError Number: " + std::to_string(failure.number) + kCrLf;
    report += kCrLf;
    report += "\tError Description: " + failure.description + kCrLf;
    report += kCrLf;
    report += "THIS INFORMATION HAS BEEN COPIED TO THE CLIPBOARD.";
    // Appended only when the number is known, on the same line as the clipboard notice, after a
    // tab.
    if (statement != 0) report += "\tLast known line number: " + std::to_string(statement);
    return report;
}

void ShowErrorReport(const std::string& functionName) noexcept {
    const int statement = kv::detail::takeUnwoundStatement();
    const kv::ErrorRecord failure = currentFailure();
    t_saved = {};

    // From here on nothing may escape: whatever part of the report was built is still shown.
    std::string report;
    try {
        report = buildErrorReport(functionName, failure, statement);
    } catch (...) {}
    try {
        if (g_hooks.setClipboardText) g_hooks.setClipboardText(report);
    } catch (...) {}
    try {
        if (g_hooks.showErrorBox)
            g_hooks.showErrorBox(report, std::string(kv::kProgramSource));
        else
            std::fprintf(stderr, "%s\n", report.c_str());
    } catch (...) {}
    // Cleared last, so the next report on this thread does not show this failure again.
    t_pending = {};
}

void SaveError() noexcept {
    try {
        t_saved = currentFailure();
    } catch (...) {}
}

void RestoreError() noexcept {
    t_pending = {};
    // Fields are copied one by one into the cleared record; if a copy throws, the fields copied so
    // far stay and the rest stay empty.
    try {
        t_pending.description = t_saved.description;
        t_pending.number = t_saved.number;
        t_pending.source = t_saved.source;
    } catch (...) {}
}

std::string ReplaceChars(const std::string& text, const std::string& find, const std::string& replacement,
                         int compare) try {
    KV_PROC;
    // An empty `find` would be found at position 1 forever, so the text is returned unchanged.
    if (find.empty()) return text;
    std::string result;
    std::string remaining = text;
    KV_STMT;
    for (auto p = modStringCompat::InStr(remaining, find, 1, compare); p > 0;
         p = modStringCompat::InStr(remaining, find, 1, compare)) {
        // Positions are 1-based and 0 means not found, so p - 1 characters come before the match.
        // For example, with "a:b" and ":", p is 2, "a" is kept, and "b" remains.
        result.append(remaining, 0, static_cast<std::size_t>(p - 1));
        result += replacement;
        remaining.erase(0, static_cast<std::size_t>(p - 1) + find.size());
    }
    return result + remaining;
}
KV_RETHROW("modError.ReplaceChars")

}  // namespace modError
