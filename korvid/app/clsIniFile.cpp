// SPDX-License-Identifier: MIT
#include "korvid/app/clsIniFile.h"

#include "base/Text.h"

#include <algorithm>
#include <optional>
#include <span>

namespace {
// Fill of the buffer that ReadSection hands to profile::readSection; only the first returned
// length of it is parsed.
constexpr char kFill = '*';
}

void clsIniFile::SetFile(const std::string& p_strFile) { m_strFile = p_strFile; }

std::string clsIniFile::ReadEntry(const std::string& p_strSection, const std::string& p_strEntry,
                                  const std::string& p_strDefault) const {
    // Values are read whole: a scrambled password takes about 17 characters per byte.
    std::optional<std::string> strValue = profile::readValue(m_strFile, p_strSection, p_strEntry);
    // The loop stops at the first file that has the key, so an earlier shared file wins over a
    // later one, and a key present with an empty value also counts as found. Example: the file
    // lacks Baud, the first shared file lacks it, the second holds "9600": the result is "9600".
    for (std::size_t i = 0; !strValue && i < m_colSharedFiles.size(); ++i)
        strValue = profile::readValue(m_colSharedFiles[i], p_strSection, p_strEntry);
    return strValue ? *strValue : p_strDefault;
}

std::int32_t clsIniFile::WriteEntry(const std::string& p_strSection, const std::string& p_strEntry,
                                    const std::string& p_strValue) {
    // The key is compared without case, so "password" or "PASSWORD" is written as secret too.
    const profile::Secrecy secrecy =
        kv::equalsIgnoreCase(p_strEntry, "Password") ? profile::Secrecy::Secret : profile::Secrecy::Plain;
    const profile::WriteResult result =
        profile::writeString(m_strFile, p_strSection, p_strEntry, p_strValue, m_missingFolder, secrecy);
    // Both are overwritten on every call, success included, so they always describe the latest
    // write.
    m_strLastWriteError = result.error;
    m_strLastWriteReason = result.reason;
    return result.ok ? 1 : 0;
}

std::int32_t clsIniFile::writeEntries(const std::string& p_strSection, const std::vector<profile::Change>& changes) {
    // Only a change that sets a value makes the whole write secret; removing the Password key
    // alone is written plainly.
    const bool secret = std::ranges::any_of(
        changes, [](const profile::Change& change) { return change.value && kv::equalsIgnoreCase(change.key, "Password"); });
    const profile::WriteResult result = profile::writeEntries(m_strFile, p_strSection, changes, m_missingFolder,
                                                              secret ? profile::Secrecy::Secret : profile::Secrecy::Plain);
    m_strLastWriteError = result.error;
    m_strLastWriteReason = result.reason;
    return result.ok ? 1 : 0;
}

std::optional<std::string> clsIniFile::readSharedEntry(const std::string& p_strSection,
                                                       const std::string& p_strEntry) const {
    // Same order as ReadEntry's fallback, but the settings file itself is skipped.
    for (const std::string& shared : m_colSharedFiles)
        if (std::optional<std::string> value = profile::readValue(shared, p_strSection, p_strEntry)) return value;
    return std::nullopt;
}

std::vector<std::string> clsIniFile::readProblems() const {
    std::vector<std::string> problems;
    // The settings file first, then each shared file in its order, so the problems come in that
    // order.
    std::vector<const std::string*> files{&m_strFile};
    for (const std::string& shared : m_colSharedFiles) files.push_back(&shared);
    for (const std::string* file : files) {
        // A path that was never set has nothing to report.
        if (file->empty()) continue;
        if (std::string problem = profile::readProblem(*file); !problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}

std::vector<clsIniSection> clsIniFile::ReadSection(const std::string& p_strSection) const {
    std::string strBuffer(1000, kFill);
    const std::size_t lngLength = profile::readSection(m_strFile, p_strSection, std::span(strBuffer.data(), 1000));
    std::string strRest = strBuffer.substr(0, lngLength);
    std::vector<clsIniSection> colSection;
    // Each pass takes one "name=value" piece ending at a NUL. Example: "Port=1\0Baud=115200\0"
    // gives Port with "1", then Baud with "115200"; the rest is then empty, has no "=", and ends
    // the loop.
    for (;;) {
        const std::size_t lngNul = strRest.find('\0');
        const std::size_t lngEquals = strRest.find('=');
        // A line without "=" ends the list; taking the next line's "=" would give a name that
        // holds a NUL and the start of the next line.
        if (lngEquals == std::string::npos || lngNul < lngEquals) break;
        clsIniSection objLine;
        objLine.strName = strRest.substr(0, lngEquals);
        // Without a NUL the value runs to the end of what was read.
        objLine.strValue =
            strRest.substr(lngEquals + 1, lngNul == std::string::npos ? std::string::npos : lngNul - lngEquals - 1);
        strRest = lngNul == std::string::npos ? std::string() : strRest.substr(lngNul + 1);
        colSection.push_back(std::move(objLine));
        // A last piece without a NUL has been taken whole, so nothing is left to split.
        if (lngNul == std::string::npos) break;
    }
    return colSection;
}
