#include "korvid/app/clsIniFile.h"

#include "base/Failure.h"
#include "base/Text.h"

#include <optional>
#include <span>

namespace {
constexpr char kFill = '*';
}

void clsIniFile::SetFile(const std::string& p_strFile) try {
    KV_PROC;
    KV_STMT;
    m_strFile = p_strFile;
}
KV_RETHROW("clsIniFile.SetFile")

std::string clsIniFile::ReadEntry(const std::string& p_strSection, const std::string& p_strEntry,
                                  const std::string& p_strDefault) const try {
    KV_PROC;
    // Values are read whole: a scrambled password takes about 17 characters per byte.
    KV_STMT;
    std::optional<std::string> strValue = profile::readValue(m_strFile, p_strSection, p_strEntry);
    KV_STMT;
    for (std::size_t i = 0; !strValue && i < m_colSharedFiles.size(); ++i)
        strValue = profile::readValue(m_colSharedFiles[i], p_strSection, p_strEntry);
    KV_STMT;
    return strValue ? *strValue : p_strDefault;
}
KV_RETHROW("clsIniFile.ReadEntry")

std::int32_t clsIniFile::WriteEntry(const std::string& p_strSection, const std::string& p_strEntry,
                                    const std::string& p_strValue) try {
    KV_PROC;
    KV_STMT;
    const profile::Secrecy secrecy =
        kv::equalsIgnoreCase(p_strEntry, "Password") ? profile::Secrecy::Secret : profile::Secrecy::Plain;
    KV_STMT;
    const profile::WriteResult result =
        profile::writeString(m_strFile, p_strSection, p_strEntry, p_strValue, m_missingFolder, secrecy);
    KV_STMT;
    m_strLastWriteError = result.error;
    KV_STMT;
    return result.ok ? 1 : 0;
}
KV_RETHROW("clsIniFile.WriteEntry")

std::vector<std::string> clsIniFile::ReadProblems() const {
    std::vector<std::string> problems;
    std::vector<const std::string*> files{&m_strFile};
    for (const std::string& shared : m_colSharedFiles) files.push_back(&shared);
    for (const std::string* file : files) {
        if (file->empty()) continue;
        if (std::string problem = profile::readProblem(*file); !problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}

std::vector<clsIniSection> clsIniFile::ReadSection(const std::string& p_strSection) const try {
    KV_PROC;
    KV_STMT;
    std::string strBuffer(1000, kFill);
    KV_STMT;
    const std::size_t lngLength = profile::readSection(m_strFile, p_strSection, std::span(strBuffer.data(), 1000));
    KV_STMT;
    std::string strRest = strBuffer.substr(0, lngLength);
    std::vector<clsIniSection> colSection;
    for (;;) {
        KV_STMT;
        const std::size_t lngNul = strRest.find('\0');
        KV_STMT;
        const std::size_t lngEquals = strRest.find('=');
        // A line without "=" ends the list; taking the next line's "=" would give a name that
        // holds a NUL and the start of the next line.
        KV_STMT;
        if (lngEquals == std::string::npos || lngNul < lngEquals) break;
        clsIniSection objLine;
        KV_STMT;
        objLine.strName = strRest.substr(0, lngEquals);
        KV_STMT;
        objLine.strValue =
            strRest.substr(lngEquals + 1, lngNul == std::string::npos ? std::string::npos : lngNul - lngEquals - 1);
        KV_STMT;
        strRest = lngNul == std::string::npos ? std::string() : strRest.substr(lngNul + 1);
        KV_STMT;
        colSection.push_back(std::move(objLine));
        KV_STMT;
        if (lngNul == std::string::npos) break;
    }
    KV_STMT;
    return colSection;
}
KV_RETHROW("clsIniFile.ReadSection")
