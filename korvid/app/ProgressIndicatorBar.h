// SPDX-License-Identifier: MIT
#pragma once
// The engine's progress indicator over a progress bar component: Min, Max and Value are set
// through the bar's dispatch interface by name. A bar that lacks a name or refuses a value is
// simply not updated; nothing here ever fails the transfer that reports its progress.
//
// Each name is looked up once and its member id kept, since the engine sets Value once per byte.
// User-interface thread only, like the bar itself.

#include "korvid/engine/ProgressIndicator.h"

#include "platform/com/Activation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ProgressIndicatorBar final : public ProgressIndicator {
public:
    // Holds a reference to the bar for its own lifetime; an empty bar makes every set a no-op.
    explicit ProgressIndicatorBar(com::Dispatch bar);

    void setProperty(std::string_view name, std::int32_t value) override;

private:
    struct Member {
        std::string name;
        com::Dispid id = com::kDispidUnknown;  // kDispidUnknown: the bar has no such member
    };
    const Member& member(std::string_view name);

    com::Dispatch m_bar;
    std::vector<Member> m_members;
};
