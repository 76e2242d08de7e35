// SPDX-License-Identifier: MIT
#pragma once
// One "name=value" line of a settings section, as clsIniFile::ReadSection splits it.

#include <string>

class clsIniSection {
public:
    std::string strName;   // the text left of the first "="
    std::string strValue;  // the text right of it

    bool operator==(const clsIniSection&) const = default;
};
