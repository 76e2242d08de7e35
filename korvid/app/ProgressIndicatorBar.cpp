// SPDX-License-Identifier: MIT
#include "korvid/app/ProgressIndicatorBar.h"

#include "base/Text.h"

#include <utility>

ProgressIndicatorBar::ProgressIndicatorBar(com::Dispatch bar) : m_bar(std::move(bar)) {}

const ProgressIndicatorBar::Member& ProgressIndicatorBar::member(std::string_view name) {
    for (const Member& known : m_members)
        if (kv::equalsIgnoreCase(known.name, name)) return known;
    Member fresh{std::string(name), com::kDispidUnknown};
    try {
        fresh.id = m_bar.idOf(name);
    } catch (...) {
        // Remembered as missing, so a bar without the member costs no lookup per byte.
    }
    m_members.push_back(std::move(fresh));
    return m_members.back();
}

void ProgressIndicatorBar::setProperty(std::string_view name, std::int32_t value) {
    if (!m_bar) return;
    try {
        const Member& target = member(name);
        if (target.id == com::kDispidUnknown) return;
        std::vector<com::Variant> args{com::Variant(value)};
        m_bar.invoke(target.id, com::kInvokePut, args);
    } catch (...) {
        // A bar that refuses a value shows the previous one; the transfer goes on.
    }
}
