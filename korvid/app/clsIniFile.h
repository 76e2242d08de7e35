// SPDX-License-Identifier: MIT
#pragma once
// The settings file of the program: one INI file, read and written key by key with no cache.
//
// Nothing here raises: a missing file or key reads as the default, and a refused write returns 0
// with lastWriteError() saying why.

#include "korvid/app/clsIniSection.h"
#include "platform/profile/Profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class clsIniFile {
public:
    // Remembers the path; the file need not exist.
    void SetFile(const std::string& p_strFile);

    // The key's whole value from the file, else from the first shared file that has it, else
    // p_strDefault.
    std::string ReadEntry(const std::string& p_strSection, const std::string& p_strEntry,
                          const std::string& p_strDefault) const;

    // Creates or replaces the key; non-zero on success, 0 when the file could not be written (the
    // file is then unchanged). Writing "Password" makes the file private to the writer.
    std::int32_t WriteEntry(const std::string& p_strSection, const std::string& p_strEntry,
                            const std::string& p_strValue);

    // Several keys in one go (one lock, one replacement of the file; all or none): a key with a
    // value is written, one without is removed from the file so that the shared files' value
    // shows through. Non-zero on success; 0 with lastWriteError() saying why.
    std::int32_t writeEntries(const std::string& p_strSection, const std::vector<profile::Change>& changes);
    // The key's value from the shared files alone (what the file would read without its own
    // entry); nothing when none of them has it.
    std::optional<std::string> readSharedEntry(const std::string& p_strSection, const std::string& p_strEntry) const;

    // The section's lines up to the first one without "=", in file order; empty when missing.
    std::vector<clsIniSection> ReadSection(const std::string& p_strSection) const;

    // Why the settings file or the shared file cannot be read, one line each; empty when both can
    // (or do not exist). Such a file reads as empty, so the program says so.
    std::vector<std::string> readProblems() const;

    // Why the last WriteEntry failed; "" after a successful one.
    const std::string& lastWriteError() const noexcept { return m_strLastWriteError; }
    // The same without the key and the file, so that the failures of several keys for one cause
    // can be told as one.
    const std::string& lastWriteReason() const noexcept { return m_strLastWriteReason; }

    const std::string& file() const noexcept { return m_strFile; }
    // Files read, highest first, for keys that the file itself lacks (a system's or an
    // installation's common settings, which may be read-only); never written.
    void setSharedFiles(std::vector<std::string> paths) { m_colSharedFiles = std::move(paths); }
    const std::vector<std::string>& sharedFiles() const noexcept { return m_colSharedFiles; }
    // Whether a write may create the file's folder (the per-user settings folder may not exist yet).
    void setMissingFolder(profile::MissingFolder folder) noexcept { m_missingFolder = folder; }

private:
    std::string m_strFile;
    std::vector<std::string> m_colSharedFiles;
    std::string m_strLastWriteError;
    std::string m_strLastWriteReason;
    profile::MissingFolder m_missingFolder = profile::MissingFolder::Fail;
};
