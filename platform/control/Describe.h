// SPDX-License-Identifier: MIT
#pragma once
// Helpers for a control class's type description: the flags of its interfaces and class, and the
// parameters its events use. Its properties come from its table (Properties.h).

#include "platform/com/Server.h"

namespace control::describe {

inline constexpr std::uint32_t kDefaultInterface =
    com::InterfaceDual | com::InterfaceHidden | com::InterfaceNonExtensible | com::InterfaceAutomation;
inline constexpr std::uint32_t kEventInterface =
    com::InterfaceDispatchOnly | com::InterfaceHidden | com::InterfaceNonExtensible;
inline constexpr std::uint32_t kControlClass = com::ClassCanCreate | com::ClassControl;

// Status bits: set client site first, activate when visible, inside out, can't link inside,
// recompose on resize; containers add simple frame and no UI activate.
inline constexpr std::uint32_t kControlStatus = 0x20191;
inline constexpr std::uint32_t kContainerStatus = 0x34191;

inline com::Param byRef(const char* name, com::VarType type) { return com::Param(name).of(type).byRef(); }

// Button, Shift, X, Y of the mouse events.
inline std::vector<com::Param> mouseParams() {
    return {byRef("Button", com::VarType::Int16), byRef("Shift", com::VarType::Int16), byRef("X", com::VarType::Single),
            byRef("Y", com::VarType::Single)};
}
inline std::vector<com::Param> keyParams() {
    return {byRef("KeyCode", com::VarType::Int16), byRef("Shift", com::VarType::Int16)};
}
inline std::vector<com::Param> keyPressParams() { return {byRef("KeyAscii", com::VarType::Int16)}; }

}  // namespace control::describe
