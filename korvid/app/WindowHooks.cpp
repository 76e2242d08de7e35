// SPDX-License-Identifier: MIT
#include "korvid/app/WindowHooks.h"

#include "korvid/app/modError.h"
#include "korvid/app/modSecurity.h"
#include "platform/window/Platform.h"

#include <optional>

namespace korvid {

namespace {

// The scrambler saves the pointer, shows the hourglass and puts the saved one back; the window
// layer knows only "busy" and "not busy".
std::optional<win::BusyPointer> g_busy;

int currentPointer() { return g_busy ? modSecurity::vbHourglass : 0; }

void setPointer(int pointer) {
    if (pointer == modSecurity::vbHourglass) {
        if (!g_busy) g_busy.emplace();
    } else {
        g_busy.reset();
    }
}

}  // namespace

void installWindowHooks() noexcept {
    modError::setReportHooks({&win::setClipboardText, &win::showErrorBox});
    modSecurity::setMousePointerHooks({&currentPointer, &setPointer});
}

}  // namespace korvid
